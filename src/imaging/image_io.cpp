#include "imaging/image_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "imaging/file_data.h"
#include "imaging/format_registry.h"
#include "support/path_text.h"

namespace sliceva {

namespace {
ByteSpan Head(ByteSpan bytes) { return bytes.first(std::min<size_t>(bytes.size(), 512)); }
}  // namespace

bool LoadImage(const std::string& path, Bitmap& image, IOParams& params) {
    if (Trim(path).empty()) return false;
    // A known extension chooses the reader; a name without any extension leaves the choice
    // to the content; an extension we do not know fails, and so does video.
    const std::string extension = FileExtOf(path, true);
    const Codec* codec = extension.empty() ? nullptr : CodecForExtension(extension);
    if (!extension.empty() && !codec) return false;
    if (codec && codec->neverLoads) return false;
    const FileData file(path);

    Bitmap decoded;
    IOParams loaded;
    const bool ownReaderFirst = codec && codec->readsBeforeContent && codec->read;
    if (!ownReaderFirst || !codec->read(file.bytes(), decoded, loaded)) {
        const Codec* byContent = CodecForContent(Head(file.bytes()));
        if (!codec || (byContent && byContent->contentOverridesExtension)) codec = byContent;
        else if (ownReaderFirst) return false;  // already tried, and nothing else claims the file
        if (!codec || !codec->read) return false;
        decoded = Bitmap();
        loaded = IOParams();
        if (!codec->read(file.bytes(), decoded, loaded)) return false;
    }
    loaded.fileName = path;
    loaded.fileType = std::string(codec->fileType);
    loaded.width = decoded.width();
    loaded.height = decoded.height();
    loaded.hasAlpha = decoded.hasAlpha();
    image = std::move(decoded);
    params = std::move(loaded);
    return true;
}

bool SaveImage(const std::string& path, const Bitmap& image, IOParams& params) {
    const Codec* codec = CodecForExtension(FileExtOf(path, true));
    if (!codec || !codec->write) return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"),
                                                       &std::fclose);
    if (!out) RaiseCannotCreate(path, errno);
    std::setvbuf(out.get(), nullptr, _IOFBF, 1 << 16);  // fewer, larger writes
    bool ok = codec->write(out.get(), image, params);
    if (std::fclose(out.release()) != 0) ok = false;
    if (ok) {
        params.fileName = path;
        params.fileType = std::string(codec->fileType);
    }
    return ok;
}

std::unique_ptr<ImageReader> OpenImageReader(const std::string& path) {
    if (Trim(path).empty()) return nullptr;
    // The same choice as LoadImage's, made from the leading bytes alone.
    const std::string extension = FileExtOf(path, true);
    const Codec* codec = extension.empty() ? nullptr : CodecForExtension(extension);
    if (!extension.empty() && !codec) return nullptr;
    if (codec && codec->neverLoads) return nullptr;
    auto whole = [&]() -> std::unique_ptr<ImageReader> {
        Bitmap image;
        IOParams params;
        if (!LoadImage(path, image, params)) return nullptr;
        return std::make_unique<WholeImageReader>(std::move(image), std::move(params));
    };
    if (codec && codec->readsBeforeContent) return whole();

    uint8_t head[512];
    ssize_t got = 0;
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) RaiseCannotOpen(path, errno);
        do got = ::read(fd, head, sizeof head);
        while (got < 0 && errno == EINTR);
        const int error = errno;
        ::close(fd);
        if (got < 0) RaiseCannotOpen(path, error);  // a directory says EISDIR here
    }
    const Codec* byContent = CodecForContent(ByteSpan(head, size_t(got)));
    if (!codec || (byContent && byContent->contentOverridesExtension)) codec = byContent;
    if (!codec || !codec->read) return nullptr;
    if (!codec->open) return whole();

    std::unique_ptr<ImageReader> reader = codec->open(path);
    if (!reader) return nullptr;
    reader->nameSource(path, codec->fileType);
    return reader;
}

std::string DetectFormat(const std::string& path) {
    try {
        const FileData file(path);
        const Codec* codec = CodecForContent(Head(file.bytes()));
        return codec ? std::string(codec->fileType) : std::string();
    } catch (...) {
        return {};
    }
}

}  // namespace sliceva

#include "imaging/image_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "imaging/file_data.h"
#include "imaging/format_registry.h"
#include "support/error.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {

// Codecs turn every exception into a plain failure. To tell the user that memory ran out
// rather than that the file is bad, a failed allocation is noted on its thread on the way
// to std::bad_alloc.
thread_local bool tAllocationFailed = false;
std::new_handler gPreviousNewHandler = nullptr;

void NoteAllocationFailure() {
    tAllocationFailed = true;
    if (gPreviousNewHandler)
        gPreviousNewHandler();
    else
        throw std::bad_alloc();
}

// Starts watching for failed allocations on this thread.
void WatchAllocations() {
    static std::once_flag installed;
    std::call_once(installed,
                   [] { gPreviousNewHandler = std::set_new_handler(&NoteAllocationFailure); });
    tAllocationFailed = false;
}

// The leading bytes the signatures look at, read into `head` without the rest of the file.
// Raises "Cannot open file" as OpenRegularFile does, or when the read fails.
ByteSpan ReadHead(const std::string& path, uint8_t (&head)[kSignatureBytes]) {
    const int fd = OpenRegularFile(path);
    ssize_t got = 0;
    do got = ::read(fd, head, sizeof head);
    while (got < 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    if (got < 0) RaiseCannotOpen(path, error);
    return ByteSpan(head, size_t(got));
}
}  // namespace

namespace {

// Sets `reason` and gives false: a load that failed says why.
bool Fail(std::string* reason, std::string why) {
    if (reason) *reason = std::move(why);
    return false;
}

constexpr const char* kUnknownContent = "the content matches no known format";

// A codec short of memory has not found the file bad: the failure names the path and why.
void RaiseIfShortOfMemory(const CodecResult& result, const std::string& path) {
    if (result.shortOfMemory())
        throw Error(texts::WithReason(texts::ImageLoadFailed(path), result.reason()));
}

bool LoadOrFail(const std::string& path, Bitmap& image, IOParams& params, std::string* reason) {
    const ReaderChoice named = ChooseByName(FileExtOf(path, true));
    if (!named.failure.empty()) return Fail(reason, named.failure);
    const FileData file(path);

    Bitmap decoded;
    IOParams loaded;
    const FormatRow* codec = named.codec;
    CodecResult result = CodecResult::Failure(std::string());
    if (named.readsFirst) result = ReadWith(*codec, file.bytes(), decoded, loaded);
    RaiseIfShortOfMemory(result, path);
    if (!result) {
        codec = ChooseByContent(named.codec, file.bytes());
        if (named.readsFirst && codec == named.codec)
            return Fail(reason, result.reason());  // already tried, and nothing else claims it
        if (!codec) return Fail(reason, kUnknownContent);
        decoded = Bitmap();
        loaded = IOParams();
        result = ReadWith(*codec, file.bytes(), decoded, loaded);
        RaiseIfShortOfMemory(result, path);
        if (!result) return Fail(reason, result.reason());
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

}  // namespace

bool LoadImage(const std::string& path, Bitmap& image, IOParams& params, std::string* reason) {
    if (Trim(path).empty()) return Fail(reason, "no file name");
    WatchAllocations();
    bool loaded = false;
    try {
        loaded = LoadOrFail(path, image, params, reason);
    } catch (const std::bad_alloc&) {
        tAllocationFailed = true;
    }
    if (!loaded && tAllocationFailed)
        throw Error(texts::WithReason(texts::ImageLoadFailed(path), std::strerror(ENOMEM)));
    return loaded;
}

const FormatRow* WriterFor(const std::string& path) {
    const FormatRow* row = CodecForExtension(FileExtOf(path, true));
    return row && row->write ? row : nullptr;
}

bool SaveImage(const std::string& path, const Bitmap& image, IOParams& params,
               std::string* reason) {
    const FormatRow* writer = WriterFor(path);
    if (!writer)
        return Fail(reason, "no writer for the extension \"" + FileExtOf(path, true) + "\"");
    return SaveImageAs(*writer, path, image, params, reason);
}

bool SaveImageAs(const FormatRow& writer, const std::string& path, const Bitmap& image,
                 IOParams& params, std::string* reason) {
    const FormatRow* codec = &writer;
    WatchAllocations();
    try {
        PendingFile out(path);
        const CodecResult written = WriteWith(*codec, out.stream(), image, params);
        // A write the system refused is its error; a writer that refuses the image
        // (beyond what the format can hold) leaves nothing and reports false.
        if (!written && tAllocationFailed) throw std::bad_alloc();
        if (!written && !out.failed()) return Fail(reason, written.reason());
        out.Commit();
    } catch (const std::bad_alloc&) {
        throw Error(texts::WithReason(texts::ImageSaveFailed(path), std::strerror(ENOMEM)));
    }
    params.fileName = path;
    params.fileType = std::string(codec->fileType);
    return true;
}

std::unique_ptr<ImageReader> OpenImageReader(const std::string& path, std::string* reason) {
    if (Trim(path).empty()) {
        Fail(reason, "no file name");
        return nullptr;
    }
    // The same choice as LoadImage's, made from the leading bytes alone.
    const ReaderChoice named = ChooseByName(FileExtOf(path, true));
    if (!named.failure.empty()) {
        Fail(reason, named.failure);
        return nullptr;
    }
    auto whole = [&]() -> std::unique_ptr<ImageReader> {
        Bitmap image;
        IOParams params;
        if (!LoadImage(path, image, params, reason)) return nullptr;
        return std::make_unique<WholeImageReader>(std::move(image), std::move(params));
    };
    // A reader tried before the content decides reads the whole file anyway.
    if (named.readsFirst) return whole();

    uint8_t head[kSignatureBytes];
    const FormatRow* codec = ChooseByContent(named.codec, ReadHead(path, head));
    if (!codec) {
        Fail(reason, kUnknownContent);
        return nullptr;
    }
    // A format without a band reader (or without any reader, which fails) goes the load's way.
    if (!codec->open) return whole();

    WatchAllocations();
    CodecResult opened = CodecResult::Success();
    std::unique_ptr<ImageReader> reader = OpenWith(*codec, path, opened);
    if (!reader && tAllocationFailed)
        throw Error(texts::WithReason(texts::ImageLoadFailed(path), std::strerror(ENOMEM)));
    RaiseIfShortOfMemory(opened, path);
    if (!reader) {
        Fail(reason, opened.reason());
        return nullptr;
    }
    reader->nameSource(path, codec->fileType);
    return reader;
}

std::string DetectFormat(const std::string& path) {
    uint8_t head[kSignatureBytes];
    const FormatRow* codec = CodecForContent(ReadHead(path, head));
    return codec ? std::string(codec->fileType) : std::string();
}

}  // namespace sliceva

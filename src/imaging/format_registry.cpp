#include "imaging/format_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "imaging/codecs/codec_list.h"

namespace sliceva {

const std::vector<const Codec*>& AllCodecs() {
    static const std::vector<const Codec*> codecs = RegisteredCodecs();
    return codecs;
}

const Codec* CodecForExtension(std::string_view extension) {
    for (const Codec* codec : AllCodecs()) {
        if (std::find(codec->extensions.begin(), codec->extensions.end(), extension) !=
            codec->extensions.end())
            return codec;
    }
    return nullptr;
}

const Codec* CodecForContent(ByteSpan head) {
    for (const Codec* codec : AllCodecs()) {
        if (codec->matches && codec->matches(head)) return codec;
    }
    return nullptr;
}

namespace {

// Runs `call` (true on success) with every exception turned into a failure. Every reason
// begins with the format's name; `refusal` is the reason when the codec returns false
// without saying more.
template <class Call>
CodecResult Guarded(const Codec& codec, Call&& call, std::string_view refusal) {
    const std::string format(codec.fileType);
    try {
        return call() ? CodecResult::Success()
                      : CodecResult::Failure(format + ": " + std::string(refusal));
    } catch (const std::bad_alloc&) {
        return CodecResult::Failure(format + ": " + std::strerror(ENOMEM));
    } catch (const std::exception& e) {
        return CodecResult::Failure(format + ": " + e.what());
    } catch (...) {
        return CodecResult::Failure(format + ": " + std::string(refusal));
    }
}

constexpr std::string_view kReadRefusal =
    "not a valid file of this format, or a kind of it not supported";

CodecResult Missing(const Codec& codec, std::string_view what) {
    return CodecResult::Failure(std::string(codec.fileType) + ": " + std::string(what));
}

}  // namespace

CodecResult ReadWith(const Codec& codec, ByteSpan file, Bitmap& image, IOParams& params) {
    if (!codec.read) return Missing(codec, "files of this kind cannot be read");
    return Guarded(
        codec, [&] { return codec.read(file, image, params); }, kReadRefusal);
}

CodecResult WriteWith(const Codec& codec, std::FILE* out, const Bitmap& image,
                      const IOParams& params) {
    if (!codec.write) return Missing(codec, "files of this kind cannot be written");
    return Guarded(
        codec, [&] { return codec.write(out, image, params); }, "the writer refused the image");
}

std::unique_ptr<ImageReader> OpenWith(const Codec& codec, const std::string& path,
                                      CodecResult& result) {
    std::unique_ptr<ImageReader> reader;
    if (!codec.open) {
        result = Missing(codec, "files of this kind cannot be read in bands");
        return nullptr;
    }
    result = Guarded(
        codec,
        [&] {
            reader = codec.open(path);
            return reader != nullptr;
        },
        kReadRefusal);
    if (!result) reader.reset();
    return reader;
}

std::unique_ptr<RowWriter> StartRowsWith(const Codec& codec, std::FILE* out, int width, int height,
                                         const IOParams& params) {
    if (!codec.startRows) return nullptr;
    std::unique_ptr<RowWriter> writer;
    const CodecResult started = Guarded(
        codec,
        [&] {
            writer = codec.startRows(out, width, height, params);
            return writer != nullptr;
        },
        "");
    if (!started) writer.reset();
    return writer;
}

}  // namespace sliceva

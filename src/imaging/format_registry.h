#pragma once
// The format table served by extension and by content, and the one place where the rest of
// the program calls a codec.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/format_table.h"

namespace sliceva {

// The format served under `extension` (lower case, with the dot), or nullptr when no row of
// the table lists it.
const FormatRow* CodecForExtension(std::string_view extension);
// The format whose signature, first in priority, recognises these leading bytes, or nullptr.
const FormatRow* CodecForContent(ByteSpan head);

// How many leading bytes the signatures look at.
constexpr size_t kSignatureBytes = 512;

// The reader choice, one for whole loads and band reads. It is made in two steps: first by
// the extension (lower case, with the dot; empty for a name without one), then by the file's
// leading bytes.
struct ReaderChoice {
    // The format the extension names; nullptr for a name without extension, or when the
    // name alone fails the file (`failure` says why).
    const FormatRow* codec = nullptr;
    std::string failure = {};
    // Whether the named format's reader is tried before the content decides; when it fails,
    // the content may still choose another format, but never the named one again.
    bool readsFirst = false;
};
// A known extension chooses the reader; a name without any extension leaves the choice to
// the content; an extension no row lists fails, and so does video.
ReaderChoice ChooseByName(const std::string& extension);
// The format that reads a file with these leading bytes: the content's when the name chose
// none or the content's format overrides the extension, else the named one. nullptr when
// neither names a format ("the content matches no known format").
const FormatRow* ChooseByContent(const FormatRow* named, ByteSpan head);

// The outcome of one call into a codec: success, or the reason it failed.
class [[nodiscard]] CodecResult {
public:
    static CodecResult Success() { return CodecResult(); }
    static CodecResult Failure(std::string reason) { return CodecResult(std::move(reason)); }
    static CodecResult ShortOfMemory(std::string reason) {
        CodecResult result(std::move(reason));
        result.shortOfMemory_ = true;
        return result;
    }

    explicit operator bool() const { return ok_; }
    // Why the call failed ("" after a success).
    const std::string& reason() const { return reason_; }
    // Whether it failed for want of memory (the codec threw MemoryShortfall), not a bad file.
    bool shortOfMemory() const { return shortOfMemory_; }

private:
    CodecResult() = default;
    explicit CodecResult(std::string reason) : ok_(false), reason_(std::move(reason)) {}

    bool ok_ = true;
    bool shortOfMemory_ = false;
    std::string reason_;
};

// Calls into a codec. Each is guarded here once: whatever a codec throws (memory running
// out, a size Bitmap refuses, an Error naming what is wrong with the file) ends here as a
// failure carrying that message, and a codec that just refuses fails with a reason naming
// its format. Nothing a codec throws reaches the caller.
CodecResult ReadWith(const FormatRow& codec, ByteSpan file, Bitmap& image, IOParams& params);
CodecResult WriteWith(const FormatRow& codec, std::FILE* out, const Bitmap& image,
                      const IOParams& params);
// nullptr, with `result` saying why, when the codec cannot open the file.
[[nodiscard]] std::unique_ptr<ImageReader> OpenWith(const FormatRow& codec, const std::string& path,
                                                    CodecResult& result);
// nullptr when the codec cannot start (or has no row writer): the caller then collects the
// whole image and calls WriteWith, which reports the failure.
[[nodiscard]] std::unique_ptr<RowWriter> StartRowsWith(const FormatRow& codec, std::FILE* out,
                                                       int width, int height,
                                                       const IOParams& params);

}  // namespace sliceva

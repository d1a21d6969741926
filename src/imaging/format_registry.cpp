/*
 * Builds, once, a list pairing every extension in the format table with its row as served under
 * that extension, and answers lookups by extension and by leading bytes from that list. A reader
 * is chosen in two steps: ChooseByName goes by extension, then ChooseByContent either keeps the
 * named row or takes the content's. Every call into a codec passes through Guarded, which turns a
 * false return or any exception into a CodecResult whose reason starts with the format's name.
 */
#include "imaging/format_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace sliceva {

namespace {

bool Lists(const std::vector<std::string_view>& extensions, std::string_view extension) {
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// The row's format as served under `extension`: read with its reader if the row reads the
// extension, written with its writer if the row writes it.
FormatRow ServedUnder(const FormatRow& row, std::string_view extension) {
    FormatRow served = row;
    // A row that lists an extension only under reads comes back without write or startRows, so
    // writing under that extension ends in Missing.
    if (!Lists(row.reads, extension)) {
        served.read = nullptr;
        served.open = nullptr;
    }
    if (!Lists(row.writes, extension)) {
        served.write = nullptr;
        served.startRows = nullptr;
    } else if (row.writerFor) {
        served.write = row.writerFor(extension);
    }
    return served;
}

struct Served {
    std::string_view extension;
    FormatRow codec;
};

// Every extension of the table with its format, in the table's order.
const std::vector<Served>& ServedExtensions() {
    // Filled on the first call and shared after that; a local static is initialised only once,
    // even with concurrent callers.
    static const std::vector<Served> kServed = [] {
        std::vector<Served> list;
        for (const FormatRow& row : FormatTable()) {
            for (std::string_view ext : row.reads) list.push_back({ext, ServedUnder(row, ext)});
            // An extension that is both read and written was already added by the reads loop, so
            // it appears once per row.
            for (std::string_view ext : row.writes)
                if (!Lists(row.reads, ext)) list.push_back({ext, ServedUnder(row, ext)});
        }
        return list;
    }();
    return kServed;
}

}  // namespace

const FormatRow* CodecForExtension(std::string_view extension) {
    // The first match wins, so when two rows list the same extension, the earlier row in the table
    // serves it.
    for (const Served& s : ServedExtensions())
        if (s.extension == extension) return &s.codec;
    return nullptr;
}

const FormatRow* CodecForContent(ByteSpan head) {
    // A format found by content is read, as under its first extension.
    for (const FormatRow& row : FormatTable())
        if (row.signature && row.signature(head)) return CodecForExtension(row.reads.front());
    return nullptr;
}

ReaderChoice ChooseByName(const std::string& extension) {
    // A name without an extension gives no codec and no failure, which leaves the choice to the
    // content.
    if (extension.empty()) return {};
    const FormatRow* named = CodecForExtension(extension);
    if (!named || named->neverLoads)
        return {.failure = "no reader for the extension \"" + extension + "\""};
    // A write-only extension has read cleared by ServedUnder, so readsFirst is false for it.
    return {.codec = named, .readsFirst = named->readsBeforeContent && named->read};
}

const FormatRow* ChooseByContent(const FormatRow* named, ByteSpan head) {
    const FormatRow* byContent =
        CodecForContent(head.first(std::min(head.size(), kSignatureBytes)));
    return !named || (byContent && byContent->contentOverridesExtension) ? byContent : named;
}

namespace {

// Runs `call` (true on success) with every exception turned into a failure. Every reason
// begins with the format's name; `refusal` is the reason when the codec returns false
// without saying more.
template <class Call>
CodecResult Guarded(const FormatRow& codec, Call&& call, std::string_view refusal) {
    const std::string format(codec.fileType);
    try {
        return call() ? CodecResult::Success()
                      : CodecResult::Failure(format + ": " + std::string(refusal));
    } catch (const std::bad_alloc&) {
        return CodecResult::Failure(format + ": " + std::strerror(ENOMEM));
    } catch (const MemoryShortfall& e) {
        return CodecResult::ShortOfMemory(format + ": " + e.what());
    } catch (const std::exception& e) {
        return CodecResult::Failure(format + ": " + e.what());
    } catch (...) {
        return CodecResult::Failure(format + ": " + std::string(refusal));
    }
}

constexpr std::string_view kReadRefusal =
    "not a valid file of this format, or a kind of it not supported";

CodecResult Missing(const FormatRow& codec, std::string_view what) {
    return CodecResult::Failure(std::string(codec.fileType) + ": " + std::string(what));
}

}  // namespace

CodecResult ReadWith(const FormatRow& codec, ByteSpan file, Bitmap& image, IOParams& params) {
    if (!codec.read) return Missing(codec, "files of this kind cannot be read");
    return Guarded(
        codec, [&] { return codec.read(file, image, params); }, kReadRefusal);
}

CodecResult WriteWith(const FormatRow& codec, std::FILE* out, const Bitmap& image,
                      const IOParams& params) {
    if (!codec.write) return Missing(codec, "files of this kind cannot be written");
    return Guarded(
        codec, [&] { return codec.write(out, image, params); }, "the writer refused the image");
}

std::unique_ptr<ImageReader> OpenWith(const FormatRow& codec, const std::string& path,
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
    // On any failure the caller gets nullptr, with the reason held in result.
    if (!result) reader.reset();
    return reader;
}

std::unique_ptr<RowWriter> StartRowsWith(const FormatRow& codec, std::FILE* out, int width,
                                         int height, const IOParams& params) {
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

#pragma once
// The functions a codec offers (a reader and a writer, either may be missing), and the one
// row that describes a format.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/image_stream.h"
#include "imaging/io_params.h"

namespace sliceva {

using ByteSpan = std::span<const uint8_t>;

// Decodes the first page into `image` (24-bit RGB or bilevel, alpha where the file has one)
// and fills the record's load fields. Returns false when the file is bad, or throws (an Error
// saying what is wrong, memory running out): the registry's guard (ReadWith and its kin in
// format_registry.h) turns either into a failure with a reason, so codecs keep no try/catch
// of their own except where a C library calls back into them.
using ReadFunction = bool (*)(ByteSpan file, Bitmap& image, IOParams& params);
// Writes `image` applying the record. Returns false (or throws) when the writer failed.
using WriteFunction = bool (*)(std::FILE* out, const Bitmap& image, const IOParams& params);
// Opens the file for reading in bands: the header now, the rows as they are asked for. Fills
// the record as a ReadFunction does (not the file name, type, size and alpha, which the
// caller sets). nullptr on any failure.
using OpenFunction = std::unique_ptr<ImageReader> (*)(const std::string& path);
// Starts writing an image of this size row by row into `out`, applying the record as the
// WriteFunction does, byte for byte. nullptr when this record needs the whole image before
// the first byte (a palette to choose, interlacing): the caller then collects the rows and
// writes the whole image.
using StartRowsFunction = std::unique_ptr<RowWriter> (*)(std::FILE* out, int width, int height,
                                                         const IOParams& params);

// What a codec throws when the image needs more memory than the process can have (seen from
// the header, or a C library's allocation failing): the load fails naming the source and this
// reason, as for an allocation of ours that fails, not as a bad file.
class MemoryShortfall : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One image format: the row of the format table (imaging/format_table.cpp) that names the
// extensions it is read and written under, the leading bytes that tell it, its priority and
// its codec's functions. CodecForExtension serves a row as seen under one extension: an
// extension that is only read has no writer there, one that is only written no reader.
struct FormatRow {
    std::string_view fileType;  // "JPEG", "PNG", ... as written in records
    // Extensions (lower case, with the dot) a load takes for this format, whether it has a
    // reader or not: a kind without one is known, and fails to load.
    std::vector<std::string_view> reads = {};
    // Extensions a save writes in this format.
    std::vector<std::string_view> writes = {};
    // Recognises the format from the file's first bytes; nullptr when the content cannot
    // tell it.
    bool (*signature)(ByteSpan head) = nullptr;
    // Content is matched against the rows in rising priority; the first signature that
    // accepts the bytes decides.
    int priority = 0;
    // A content match overrides the extension when loading (JPEG, TIFF, BMP, PNG).
    bool contentOverridesExtension = false;
    // Files with these extensions never load, whatever they hold (video).
    bool neverLoads = false;
    // The reader is tried before the content decides: camera raw files often begin like
    // TIFF files, and their first TIFF page is only a small preview of the photograph.
    bool readsBeforeContent = false;
    // The codec's functions; all nullptr for a kind the open dialog offers without a reader
    // or writer here.
    ReadFunction read = nullptr;
    WriteFunction write = nullptr;
    OpenFunction open = nullptr;  // nullptr: files are read whole
    StartRowsFunction startRows = nullptr;
    // The writer a written extension asks for where the extension says more than the image
    // does (PNM's ".pbm", ".pgm", ".ppm"); nullptr: `write` under every extension.
    WriteFunction (*writerFor)(std::string_view extension) = nullptr;
};

}  // namespace sliceva

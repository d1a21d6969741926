#pragma once
// What one image format offers the registry: its name, extensions and leading bytes,
// and a reader and a writer (either may be missing).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/image_stream.h"
#include "imaging/io_params.h"

namespace sliceva {

using ByteSpan = std::span<const uint8_t>;

struct Codec {
    std::string_view fileType;                 // "JPEG", "PNG", ...
    std::vector<std::string_view> extensions;  // lower case, with the dot
    // Recognises the format from the file's first bytes (at least 64 bytes are offered
    // when the file has them). nullptr when the format cannot be told by content.
    bool (*matches)(ByteSpan head) = nullptr;
    // Whether a content match overrides the extension when loading (JPEG, TIFF, BMP, PNG).
    bool contentOverridesExtension = false;
    // Files with this extension never load, whatever they hold (video).
    bool neverLoads = false;
    // This reader is tried before the content decides: camera raw files often begin like
    // TIFF files, and their first TIFF page is only a small preview of the photograph.
    bool readsBeforeContent = false;
    // Decodes the first page into `image` (24-bit RGB or bilevel, alpha where the file has
    // one) and fills the record's load fields. Returns false when the file is bad, or throws
    // (an Error saying what is wrong, memory running out): the registry's guard
    // (ReadWith and its kin in format_registry.h) turns either into a failure with a reason,
    // so codecs keep no try/catch of their own except where a C library calls back into them.
    bool (*read)(ByteSpan file, Bitmap& image, IOParams& params) = nullptr;
    // Writes `image` applying the record. Returns false (or throws) when the writer failed.
    bool (*write)(std::FILE* out, const Bitmap& image, const IOParams& params) = nullptr;
    // Opens the file for reading in bands: the header now, the rows as they are asked for.
    // Fills the record as `read` does (not the file name, type, size and alpha, which the
    // caller sets). nullptr on any failure. Formats without it are read whole.
    std::unique_ptr<ImageReader> (*open)(const std::string& path) = nullptr;
    // Starts writing an image of this size row by row into `out`, applying the record as
    // `write` does, byte for byte. nullptr when this record needs the whole image before
    // the first byte (a palette to choose, interlacing): the caller then collects the
    // rows and calls `write`.
    std::unique_ptr<RowWriter> (*startRows)(std::FILE* out, int width, int height,
                                            const IOParams& params) = nullptr;
};

}  // namespace sliceva

#pragma once
// TIFF through libtiff: the registry's reader and writer.
#include <cstdio>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"

namespace sliceva {

// Recognises classic TIFF ("II*\0", "MM\0*") and BigTIFF ("II+\0", "MM\0+").
bool IsTiffSignature(ByteSpan head);

// Decodes the first page as stored (the orientation tag is recorded, not applied): bilevel
// images as Bilevel, everything else as Rgb24 with alpha where an extra sample is alpha.
// Fills resolution, bits and samples as stored, the compression kind, the orientation, the
// ICC profile and, when the file has an EXIF directory, the EXIF block. A truncated,
// corrupt or implausible file gives false.
bool ReadTiffFile(ByteSpan file, Bitmap& image, IOParams& params);
// The same, a strip or a row of tiles at a time from the file, where the page's storage
// allows and it has no EXIF directory; other files are decoded whole behind the same
// interface.
std::unique_ptr<ImageReader> OpenTiffFile(const std::string& path);

// Writes one page shaped by the record: bilevel, greyscale, palette or RGB by the record's
// bits and samples, its compression, resolution, orientation and EXIF fields.
bool WriteTiffFile(std::FILE* out, const Bitmap& image, const IOParams& params);
// The same, row by row straight into the file, for RGB pages without EXIF fields; nullptr
// for the others, whose layout or metadata needs the whole page.
std::unique_ptr<RowWriter> StartTiffRows(std::FILE* out, int width, int height,
                                         const IOParams& params);

}  // namespace sliceva

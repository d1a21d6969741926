#pragma once
// JPEG through libjpeg-turbo (libjpeg 6b interface): the registry's reader and writer, and
// plain encode/decode helpers for embedded JPEG data such as EXIF thumbnails.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"

namespace sliceva {

// Encodes an Rgb24 or bilevel image as a baseline YCbCr JPEG (4:2:0) without any APPn
// segment, as EXIF thumbnails are kept. Alpha is ignored. Returns an empty vector when
// encoding fails.
std::vector<uint8_t> EncodeJpeg(const Bitmap& image, int quality);

// Decodes JPEG data into an Rgb24 image, ignoring every metadata segment. Returns false,
// leaving `out` untouched, for data that is not a complete, decodable JPEG or whose image
// has more than `maxPixels` pixels.
bool DecodeJpeg(ByteSpan data, Bitmap& out, uint64_t maxPixels = kMaxImagePixels);

// For a lossless transform, which holds every coefficient of the file at once whatever its
// coding: false when `file` is no JPEG or too short to hold that many blocks plausibly; throws
// MemoryShortfall when they need more memory than the process can have.
bool JpegCoefficientsFit(ByteSpan file);

// The reader and writer behind kJpegFunctions.
//
// ReadJpegFile decodes into Rgb24 (grey expanded, CMYK and YCCK converted) without applying
// the EXIF orientation, and fills resolution, samples, JPEG options, the segment list, EXIF,
// IPTC and the ICC profile. A truncated or corrupt file gives false.
bool ReadJpegFile(ByteSpan file, Bitmap& image, IOParams& params);
// WriteJpegFile writes the image with the record's colour space, progressive switch,
// quality, resolution, EXIF (rebuilt), segment list and IPTC.
bool WriteJpegFile(std::FILE* out, const Bitmap& image, const IOParams& params);
// The same reading scanline by scanline from the file, and the same writing row by row.
std::unique_ptr<ImageReader> OpenJpegFile(const std::string& path);
std::unique_ptr<RowWriter> StartJpegRows(std::FILE* out, int width, int height,
                                         const IOParams& params);

}  // namespace sliceva

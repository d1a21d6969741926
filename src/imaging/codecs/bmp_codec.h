#pragma once
// BMP, our own reader and writer behind kBmpFunctions.
#include <cstdio>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"

namespace sliceva {

// Whether the bytes start with "BM" followed by a file header and an info header size
// that some BMP variant uses.
bool IsBmpSignature(ByteSpan head);

// Decodes a BMP held in memory, with its 14-byte file header or without it (a packed DIB,
// as the clipboard holds it), or the first image of an OS/2 bitmap array: 1, 2, 4 and 8 bits
// with a palette (RLE4 and RLE8 too; OS/2 Huffman 1D for 1 bit), 16 and 32 bits with
// bit-field masks (5-5-5 by default for 16), 24 bits (OS/2 RLE24 too), 64 bits (fixed point,
// linear light), an embedded JPEG or PNG file; bottom-up or top-down rows; Windows headers of
// 40 bytes and the larger versions, OS/2 1.x (12 bytes) and OS/2 2.x (16 to 64 bytes). A
// 1-bit file whose palette is black and white arrives Bilevel, every other file Rgb24, with
// an alpha plane when an alpha mask gives values that are not all zero. Fills resolution,
// bits and samples per pixel, header kind and the RLE switch. False for anything damaged,
// truncated or unsupported.
bool ReadBmp(ByteSpan file, Bitmap& image, IOParams& params);
// The same, a band of rows at a time from the file where its rows are stored
// uncompressed and without an alpha mask; other files are decoded whole behind the same
// interface.
std::unique_ptr<ImageReader> OpenBmpFile(const std::string& path);

// Encodes `image` (alpha not written) at the depth the record asks for: its bits per
// sample when 1 or 4, else 8 when samples per pixel is 1, else 24. Palette depths take
// their colours from Quantize (exact when the tile has few enough colours); one bit is
// exact for two-colour tiles and a black-and-white threshold otherwise. RLE4/RLE8 when
// the record asks for RLE and the depth is 4 or 8, except with the OS/2 1.x header, which
// cannot hold compression. Header kind and resolution from the record.
bool WriteBmp(std::FILE* out, const Bitmap& image, const IOParams& params);

}  // namespace sliceva

#pragma once
// PNG through libpng: the reader and writer behind kPngFunctions.
#include <cstdio>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"

namespace sliceva {

// Whether the bytes start with the eight-byte PNG signature.
bool IsPngSignature(ByteSpan head);

// Decodes a PNG held in memory. Bilevel for a 1-bit greyscale file without transparency,
// else Rgb24 (palette expanded, 16-bit samples scaled to 8), with an alpha plane when the
// file has an alpha channel or a transparency chunk. Fills bits and samples per pixel,
// resolution, interlace, background, texts and the ICC profile. False for any damage.
// Texts of all three chunk kinds are kept as the bytes the file holds.
bool ReadPng(ByteSpan file, Bitmap& image, IOParams& params);
// The same, row by row from the file where the rows come in order and nothing but the
// end follows the image data; other files (interlaced, texts after the pixels) are
// decoded whole behind the same interface.
std::unique_ptr<ImageReader> OpenPngFile(const std::string& path);

// Encodes `image` in the colour type the record's samples and bits per pixel call for:
// 1/1 one-bit greyscale, or a one-bit palette for an image of one or two colours other
// than black and white; 1/other (but 16) 8-bit greyscale when every pixel is grey, else an 8-bit
// palette; 1/16 8-bit greyscale when all grey, else RGB; anything else 8-bit RGB. An image with an
// alpha plane keeps it, whatever the record says: 8-bit greyscale or RGB with alpha. Texts
// go to tEXt chunks byte for byte; entries whose keyword PNG cannot hold are left out.
bool WritePng(std::FILE* out, const Bitmap& image, const IOParams& params);
// The same, row by row, where the layout needs no look at the whole image: 8-bit RGB,
// not interlaced. nullptr otherwise.
std::unique_ptr<RowWriter> StartPngRows(std::FILE* out, int width, int height,
                                        const IOParams& params);

}  // namespace sliceva

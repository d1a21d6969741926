#pragma once
// GIF: our reader and giflib's writer behind kGifFunctions.
#include <cstdio>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"

namespace sliceva {

// Whether the bytes start with "GIF87a" or "GIF89a".
bool IsGifSignature(ByteSpan head);

// Decodes the first image of a GIF held in memory, at that image's own size (nothing after
// it is read), de-interlaced, as Rgb24 with an alpha plane (0 where transparent) when its
// graphics control extension names a transparent colour. A file without any colour table
// shows black and white for the first two indices, as browsers do; minimum code sizes up
// to 11 bits are read. Fills the version, interlace flag, position, delay, disposal, background
// index and colour, the transparent colour, and bits per sample from the size of the colour table
// used. False for any damage, data that ends before the image included.
bool ReadGif(ByteSpan file, Bitmap& image, IOParams& params);

// Encodes `image` (alpha not written) as one image with the colours the record's bits per
// sample allow (two for 1, 2^bits up to 256 otherwise; exact when the tile has no more),
// applying the record's version, interlace flag, position, delay, disposal, background and
// transparent colour. False when the tile does not fit GIF's 16-bit sizes or writing fails.
bool WriteGif(std::FILE* out, const Bitmap& image, const IOParams& params);

}  // namespace sliceva

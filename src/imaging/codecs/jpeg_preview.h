#pragma once
// A JPEG file read for a view that never holds the whole picture: reduced by libjpeg-turbo's
// DCT scaling, or a rectangle at full resolution with the columns around it cropped and the
// rows above it skipped.
#include <functional>
#include <string>

#include "imaging/bitmap.h"

namespace sliceva {

// Takes one band of rows; false stops the decode.
using JpegBandSink = std::function<bool(const Bitmap& band)>;

// Hands `sink` the file's rows reduced by 1/`denom` (1, 2, 4 or 8) in Rgb24 bands of at
// most `bandRows` rows, each ceil(width / denom) wide. False when the file is damaged or
// `sink` stopped; throws MemoryShortfall when the decode cannot have the memory it needs.
bool ReadJpegReduced(const std::string& path, int denom, int bandRows, const JpegBandSink& sink);

// The rectangle at x, y of w x h pixels, which lies inside the image, at full resolution
// into `out` (Rgb24). False when the file is damaged.
bool ReadJpegRegion(const std::string& path, int x, int y, int w, int h, Bitmap& out);

}  // namespace sliceva

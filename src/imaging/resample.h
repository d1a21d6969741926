#pragma once
#include "imaging/bitmap.h"

namespace sliceva {

// Resizes to width x height with a triangle (tent) filter whose support widens with the
// reduction, so that a shrink averages every source pixel. Returns 24-bit RGB.
Bitmap ResampleTriangle(const Bitmap& source, int width, int height);

}  // namespace sliceva

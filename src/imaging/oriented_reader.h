#pragma once
// The picture turned upright by its EXIF orientation, still read in bands.
#include <cstddef>
#include <memory>

#include "imaging/image_stream.h"

namespace sliceva {

// Wraps `stored`, whose record has an orientation of 2..8, and gives the upright picture:
// the header tells the upright size and resolution and orientation 1, the rows run top to
// bottom of the upright picture in the stored pixel format (bilevel stays bilevel, alpha
// stays). Mirrored rows stream as the stored rows come. A half turn, a top-to-bottom mirror
// and the quarter turns need rows the stored picture gives last: at the first readRows the
// stored rows are copied band by band into an unnamed temporary file laid out so that the
// upright rows read back band by band. Memory stays at a band or two either way: stored
// bands of `bandBytes` (0: 16 MiB) and the bands the caller asks for.
std::unique_ptr<ImageReader> TurnUpright(std::unique_ptr<ImageReader> stored, size_t bandBytes = 0);

}  // namespace sliceva

#pragma once
// Small operations on bitmaps and layered images: mirroring, making a key colour
// transparent, flattening all layers into one opaque image.
#include <cstdint>

#include "imaging/bitmap.h"
#include "imaging/layered_image.h"

namespace sliceva {

// Row r becomes row height-1-r; the pixel format is kept and the alpha plane untouched.
void MirrorTopBottom(Bitmap& bitmap);
// Column c becomes column width-1-c; the pixel format is kept and the alpha plane untouched.
void MirrorLeftRight(Bitmap& bitmap);

// Colours are 0x00BBGGRR: red in the low byte, blue in the third.
// Each channel lowered (raised) by the tolerance, floored at 0 (capped at 255); -1 for a
// negative tolerance.
int32_t ColourLowerBound(int tolerance, uint32_t colour);
int32_t ColourUpperBound(int tolerance, uint32_t colour);

// Every pixel whose channels each lie within one step of the key colour gets `alpha`; the
// alpha plane is created fully opaque first when there is none.
void MakeColourTransparent(Bitmap& bitmap, Rgb key, uint8_t alpha);

// Merges every layer into one opaque 24-bit image of layer 0's size, transparent areas
// taking the background colour; the image is left with that one layer.
void FlattenLayers(LayeredImage& image);

}  // namespace sliceva

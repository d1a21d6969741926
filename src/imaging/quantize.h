#pragma once
// Reducing an image to a palette of at most N colours, for the formats that store palette
// images (PNG, TIFF, BMP, GIF), and small colour tests the writers need.
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/bitmap.h"

namespace sliceva {

// An image as indices into a palette: indices[y * width + x] < palette.size().
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<Rgb> palette;
    std::vector<uint8_t> indices;

    Rgb pixel(int x, int y) const {
        return palette[indices[size_t(y) * size_t(width) + size_t(x)]];
    }
};

inline constexpr int kMinPaletteColours = 2;
inline constexpr int kMaxPaletteColours = 256;

// Reduces `image` (Rgb24 or Bilevel; alpha ignored) to at most `maxColours` colours, which is
// clamped to 2..256. When the image has no more distinct colours than that, the palette is
// exactly those colours in ascending (r, g, b) order and the result is lossless; otherwise
// giflib's median-cut quantiser chooses the groups and each palette entry is the mean of
// the pixels of its group. Safe to call from several threads at once.
// Throws Error when the image holds more pixels than the quantiser can count.
IndexedImage Quantize(const Bitmap& image, int maxColours);

// One bit per pixel: an image of at most two colours keeps them exactly (palette in
// ascending order); any other is cut into black and white by IsLight.
IndexedImage QuantizeToTwoColours(const Bitmap& image);

// The colours a one-bit file must keep in a palette: the image's one or two colours when
// they are not black and white (a yellow-on-blue source). Nothing for a bilevel or
// black-and-white image, which stays one-bit grey, nor for one of more colours.
std::optional<std::vector<Rgb>> OneBitPalette(const Bitmap& image);

// The distinct colours of `image` in ascending (r, g, b) order, or nothing when there are
// more than `limit` of them.
std::optional<std::vector<Rgb>> DistinctColours(const Bitmap& image, int limit);

// Whether every pixel has red = green = blue (always so for a bilevel image).
bool IsAllGrey(const Bitmap& image);

// The index of the palette entry nearest to `colour` (Euclidean distance in RGB; the lowest
// index among equally near ones); -1 for an empty palette.
int NearestPaletteIndex(const std::vector<Rgb>& palette, Rgb colour);

}  // namespace sliceva

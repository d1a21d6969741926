#pragma once
// Reducing an image to a palette of at most N colours, for the formats that store palette
// images (PNG, TIFF, BMP, GIF), and small colour tests the writers need.
#include <cstdint>
#include <memory>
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

class ColourIndexTable;

// A palette chosen for an image and how that image's pixels map onto it, row by row, so
// that a writer needs no index plane of the whole image. Cheap to copy.
class PaletteMap {
public:
    const std::vector<Rgb>& palette() const { return palette_; }
    // The palette indices of row `y` of the image the palette was chosen for (Rgb24 or
    // Bilevel): image.width() bytes into `indices`.
    void mapRow(const Bitmap& image, int y, uint8_t* indices) const;

private:
    friend PaletteMap ChoosePalette(const Bitmap& image, int maxColours);
    friend PaletteMap ChooseTwoColours(const Bitmap& image);
    enum class Rule { Exact, Cells, Light };
    Rule rule_ = Rule::Light;
    std::vector<Rgb> palette_;
    std::shared_ptr<const ColourIndexTable> exact_;      // Exact: every colour's index
    std::shared_ptr<const std::vector<uint8_t>> cells_;  // Cells: the index of each 5-bit cell
};

// Chooses at most `maxColours` colours (clamped to 2..256) for `image` (Rgb24 or Bilevel;
// alpha ignored). When the image has no more distinct colours than that, the palette is
// exactly those colours in ascending (r, g, b) order and the mapping is lossless; otherwise
// giflib's median-cut quantiser groups the pixels by 5-bit colour cell and each palette
// entry is the mean of the pixels of its group. The image is read, never copied. Safe to
// call from several threads at once.
PaletteMap ChoosePalette(const Bitmap& image, int maxColours);

// One bit per pixel: an image of at most two colours keeps them exactly (palette in
// ascending order); any other is cut into black and white by IsLight.
PaletteMap ChooseTwoColours(const Bitmap& image);

// The whole image mapped at once: ChoosePalette and ChooseTwoColours with every row's
// indices, for writers that need them together.
IndexedImage Quantize(const Bitmap& image, int maxColours);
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

/*
 * Resets the layer list to one image layer, composites every layer into one opaque bitmap, and
 * crops the image layer. mergeLayers first sizes the result from every layer's drawn rectangle. It
 * then draws the visible layers in list order, so later layers cover earlier ones.
 */
#include "imaging/layered_image.h"

#include <algorithm>

namespace sliceva {

// Keeps the first slot rather than emptying the vector, because layers must never be empty; the
// load record in params is left as it is.
void LayeredImage::clear() {
    layers.resize(1);
    layers.front() = Layer{};
    sourcePath.clear();
}

namespace {
// Source pixel of a layer drawn at its explicit size (nearest neighbour when stretched).
struct LayerSampler {
    const Layer& layer;
    const Bitmap& rgb;
    int dw, dh;
    // Maps a drawn column to a source column by scaling, in 64 bits so that wide layers cannot
    // overflow: a drawn width of 200 over a 100-pixel bitmap sends x = 199 to 99.
    int sx(int x) const { return dw == rgb.width() ? x : int(int64_t{x} * rgb.width() / dw); }
    int sy(int y) const { return dh == rgb.height() ? y : int(int64_t{y} * rgb.height() / dh); }
};
}  // namespace

void LayeredImage::mergeLayers() {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const Layer& l : layers) {
        const int r = l.x + l.drawnWidth(), b = l.y + l.drawnHeight();
        if (first) {
            // The origin always lies inside the result: a first layer at (10, 10) still gives left
            // and top 0, while right and bottom come from the layers alone.
            left = std::min(0, l.x);
            top = std::min(0, l.y);
            right = r;
            bottom = b;
            first = false;
        } else {
            left = std::min(left, l.x);
            top = std::min(top, l.y);
            right = std::max(right, r);
            bottom = std::max(bottom, b);
        }
    }
    Bitmap merged(std::max(0, right - left), std::max(0, bottom - top));
    merged.fill(background);

    for (const Layer& l : layers) {
        if (!l.visible || l.bitmap.empty()) continue;
        const Bitmap converted =
            l.bitmap.format() == PixelFormat::Rgb24 ? Bitmap() : l.bitmap.toRgb24();
        const Bitmap& rgb = l.bitmap.format() == PixelFormat::Rgb24 ? l.bitmap : converted;
        const LayerSampler s{l, rgb, l.drawnWidth(), l.drawnHeight()};
        for (int y = 0; y < s.dh; ++y) {
            const int sy = s.sy(y);
            const uint8_t* src = rgb.row(sy);
            const uint8_t* alpha = rgb.hasAlpha() ? rgb.alphaRow(sy) : nullptr;
            // Top and left never exceed any layer's position, so these offsets are never negative.
            uint8_t* dst = merged.row(l.y - top + y) + size_t(l.x - left) * 3;
            for (int x = 0; x < s.dw; ++x, dst += 3) {
                const int sx = s.sx(x);
                // The pixel's alpha is scaled by the layer's transparency, then blended with
                // rounding: alpha 128 mixes source 200 over 100 into (25600 + 12700 + 127) / 255 =
                // 150.
                const unsigned a = (alpha ? alpha[sx] : 255u) * l.transparency / 255u;
                if (a == 0) continue;
                for (int c = 0; c < 3; ++c)
                    dst[c] = uint8_t((src[sx * 3 + c] * a + dst[c] * (255u - a) + 127u) / 255u);
            }
        }
    }
    layers.resize(1);
    Layer& only = layers.front();
    only = Layer{};
    only.bitmap = std::move(merged);
}

void LayeredImage::crop(int left, int top, int right, int bottom) {
    Bitmap& b = image().bitmap;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, b.width() - 1);
    bottom = std::min(bottom, b.height() - 1);
    // The corners are clamped to the bitmap first. A rectangle that covers it all leaves it
    // untouched, and one with nothing left empties the image layer: a 100 x 50 image cropped to
    // (-5, 10, 200, 20) keeps 100 x 11.
    if (left == 0 && top == 0 && right == b.width() - 1 && bottom == b.height() - 1) return;
    if (right < left || bottom < top) {
        b = Bitmap();
        return;
    }
    b = b.crop(left, top, right - left + 1, bottom - top + 1);
}

}  // namespace sliceva

/*
 * Mirrors bitmaps in place in either pixel format, builds per-channel colour ranges on packed
 * 0x00BBGGRR values, keys a colour to an alpha value and flattens a layered image.
 * MakeColourTransparent takes its range from ColourLowerBound and ColourUpperBound at a tolerance
 * of 1. FlattenLayers reads layer 0's drawn size and the layer offsets before merging, then crops
 * the merged result.
 */
#include "imaging/bitmap_helpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/pixel_rules.h"

namespace sliceva {

void MirrorTopBottom(Bitmap& bitmap) {
    // Whole rows are swapped through one buffer of stride bytes, which serves both formats; the
    // padding bits travel with their row.
    std::vector<uint8_t> line(bitmap.stride());
    for (int top = 0, bottom = bitmap.height() - 1; top < bottom; ++top, --bottom) {
        std::memcpy(line.data(), bitmap.row(top), line.size());
        std::memcpy(bitmap.row(top), bitmap.row(bottom), line.size());
        std::memcpy(bitmap.row(bottom), line.data(), line.size());
    }
}

void MirrorLeftRight(Bitmap& bitmap) {
    const int w = bitmap.width();
    for (int y = 0; y < bitmap.height(); ++y) {
        uint8_t* p = bitmap.row(y);
        if (bitmap.format() == PixelFormat::Rgb24) {
            for (int l = 0, r = w - 1; l < r; ++l, --r)
                for (int c = 0; c < 3; ++c) std::swap(p[l * 3 + c], p[r * 3 + c]);
            continue;
        }
        // Bilevel columns are not byte-aligned, so they are swapped one bit at a time.
        for (int l = 0, r = w - 1; l < r; ++l, --r) {
            const bool lb = BitAt(p, l);
            const bool rb = BitAt(p, r);
            PutBit(p, l, rb);
            PutBit(p, r, lb);
        }
    }
}

namespace {
int32_t ShiftChannels(int tolerance, uint32_t colour, int sign) {
    // As an unsigned value, -1 has every bit set.
    if (tolerance < 0) return -1;
    int32_t result = 0;
    // Shifts 0, 8 and 16 are red, green and blue; the top byte stays 0. For example, 0x0000FF10
    // raised by 1 gives red 0x11 and green 256, capped to 0xFF.
    for (int shift = 0; shift <= 16; shift += 8) {
        const int c = int((colour >> shift) & 0xFF) + sign * tolerance;
        result |= int32_t(std::clamp(c, 0, 255)) << shift;
    }
    return result;
}
}  // namespace

int32_t ColourLowerBound(int tolerance, uint32_t colour) {
    return ShiftChannels(tolerance, colour, -1);
}
int32_t ColourUpperBound(int tolerance, uint32_t colour) {
    return ShiftChannels(tolerance, colour, +1);
}

void MakeColourTransparent(Bitmap& bitmap, Rgb key, uint8_t alpha) {
    const uint32_t colour = key.r | uint32_t(key.g) << 8 | uint32_t(key.b) << 16;
    const uint32_t lo = uint32_t(ColourLowerBound(1, colour));
    const uint32_t hi = uint32_t(ColourUpperBound(1, colour));
    const uint8_t lr = lo & 0xFF, lg = (lo >> 8) & 0xFF, lb = (lo >> 16) & 0xFF;
    const uint8_t hr = hi & 0xFF, hg = (hi >> 8) & 0xFF, hb = (hi >> 16) & 0xFF;
    // An existing alpha plane is kept, so pixels outside the range keep their earlier alpha.
    bitmap.createAlpha(255);
    for (int y = 0; y < bitmap.height(); ++y) {
        uint8_t* a = bitmap.alphaRow(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            const Rgb p = bitmap.pixel(x, y);
            // For a black key, each channel must lie in 0..1.
            if (p.r >= lr && p.r <= hr && p.g >= lg && p.g <= hg && p.b >= lb && p.b <= hb)
                a[x] = alpha;
        }
    }
}

void FlattenLayers(LayeredImage& image) {
    const Layer& base = image.image();
    const int w0 = base.drawnWidth(), h0 = base.drawnHeight();
    // Both start at 0 and only decrease, ending at the most negative offset among the layers after
    // layer 0.
    int mx = 0, my = 0;
    for (size_t i = 1; i < image.layers.size(); ++i) {
        mx = std::min(mx, image.layers[i].x);
        my = std::min(my, image.layers[i].y);
    }
    image.mergeLayers();
    // The last two arguments are the start plus layer 0's size minus one, so the crop covers w0 by
    // h0 pixels from (-mx, -my).
    image.crop(-mx, -my, -mx + w0 - 1, -my + h0 - 1);
}

}  // namespace sliceva

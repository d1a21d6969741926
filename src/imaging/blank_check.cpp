/*
 * Keeps the lowest and highest value of each channel across every rectangle given to add, and
 * whether every alpha value seen was zero. blank and colour read only this state, so rectangles
 * may come from any band in any order; no rectangle with pixels means not blank.
 */
#include "imaging/blank_check.h"

#include <algorithm>

namespace sliceva {

void BlankCheck::add(const Bitmap& image, int left, int top, int width, int height) {
    if (width <= 0 || height <= 0) return;
    anyPixel_ = true;
    const bool rgb = image.format() == PixelFormat::Rgb24;
    for (int y = top; y < top + height; ++y) {
        // One row without an alpha plane, or with any nonzero alpha, ends the transparency test
        // for good.
        if (allTransparent_) {
            const uint8_t* alpha = image.hasAlpha() ? image.alphaRow(y) + left : nullptr;
            allTransparent_ =
                alpha && std::all_of(alpha, alpha + width, [](uint8_t a) { return a == 0; });
        }
        if (rgb) {
            const uint8_t* p = image.row(y) + size_t(left) * 3;
            // The bytes are interleaved, so x % 3 picks the channel.
            for (int x = 0; x < width * 3; ++x) {
                low_[x % 3] = std::min(low_[x % 3], p[x]);
                high_[x % 3] = std::max(high_[x % 3], p[x]);
            }
            continue;
        }
        for (int x = left; x < left + width; ++x) {
            const Rgb c = image.pixel(x, y);
            const std::array<uint8_t, 3> v = {c.r, c.g, c.b};
            for (int i = 0; i < 3; ++i) {
                low_[i] = std::min(low_[i], v[i]);
                high_[i] = std::max(high_[i], v[i]);
            }
        }
    }
}

bool BlankCheck::blank() const {
    if (!anyPixel_) return false;
    if (allTransparent_) return true;
    for (int i = 0; i < 3; ++i)
        if (high_[i] - low_[i] > 2 * tolerance_) return false;
    return true;
}

Rgb BlankCheck::colour() const {
    if (!anyPixel_) return {};
    // The midpoint rounds up: 100 and 105 give 103.
    const auto middle = [this](int i) { return uint8_t((low_[i] + high_[i] + 1) / 2); };
    return {middle(0), middle(1), middle(2)};
}

}  // namespace sliceva

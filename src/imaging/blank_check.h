#pragma once
// Whether a picture is blank: every pixel within a tolerance of one colour, channel by
// channel, or every pixel fully transparent. Fed rectangle by rectangle as bands pass, so a
// tile is judged without ever being held whole.
#include <array>
#include <cstdint>

#include "imaging/bitmap.h"

namespace sliceva {

class BlankCheck {
public:
    // `tolerance`: how far (0..255) a channel may stray from the one colour.
    explicit BlankCheck(int tolerance) : tolerance_(tolerance) {}

    // Takes the pixels of `image` inside the rectangle (left, top, width, height).
    void add(const Bitmap& image, int left, int top, int width, int height);
    bool blank() const;
    // The colour in the middle of the values met: within the tolerance of every pixel of a
    // blank picture that is not wholly transparent.
    Rgb colour() const;

private:
    int tolerance_;
    // Lowest and highest value met, per channel: the pixels lie within the tolerance of one
    // colour exactly when no channel spans more than twice the tolerance.
    std::array<uint8_t, 3> low_ = {255, 255, 255};
    std::array<uint8_t, 3> high_ = {0, 0, 0};
    bool anyPixel_ = false;
    bool allTransparent_ = true;
};

}  // namespace sliceva

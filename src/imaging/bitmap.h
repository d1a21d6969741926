#pragma once
// An image in memory: 24-bit RGB or 1-bit bilevel, with an optional 8-bit alpha plane.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sliceva {

enum class PixelFormat {
    Rgb24,    // three bytes per pixel, R G B
    Bilevel,  // one bit per pixel, most significant bit first, 1 = white, rows padded to bytes
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The black-and-white rule of the whole system: a pixel is white when it is light (its
// three components add up to at least 384), black otherwise. Bilevel bitmaps store colours
// by it, and every writer that cuts a tile to one bit applies it.
inline bool IsLight(Rgb c) { return int(c.r) + c.g + c.b >= 384; }

// The level a colour is stored at where a file holds only grey: a grey pixel keeps its
// level, any other takes its luma, rounded.
inline uint8_t GreyLevel(Rgb c) {
    if (c.r == c.g && c.g == c.b) return c.r;
    return uint8_t((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
}

// Images larger than this many pixels are refused before any memory is taken, so that a
// file claiming absurd dimensions fails cleanly.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 31;

// Some coded data cannot be bounded exactly by its size: a run-length delta skips pixels for
// nothing, a fax row of one colour costs a bit. So that a few bytes cannot claim gigabytes
// of image, a reader of such data refuses an image of more than 2^24 pixels whose data holds
// less than one byte per 4096 pixels, before allocating anything.
inline constexpr uint64_t kPixelsFreeOfDataBound = uint64_t{1} << 24;
inline constexpr uint64_t kMaxPixelsPerCodedByte = 4096;
inline bool CodedDataCouldFill(uint64_t pixels, uint64_t dataBytes) {
    return pixels <= kPixelsFreeOfDataBound || pixels <= dataBytes * kMaxPixelsPerCodedByte;
}

class Bitmap {
public:
    Bitmap() = default;
    // Throws Error when the size is negative or exceeds kMaxImagePixels.
    Bitmap(int width, int height, PixelFormat format = PixelFormat::Rgb24);

    // Whether an image of this size may be allocated at all.
    static bool SizeAllowed(int64_t width, int64_t height);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    size_t stride() const { return stride_; }

    uint8_t* row(int y) { return pixels_.data() + size_t(y) * stride_; }
    const uint8_t* row(int y) const { return pixels_.data() + size_t(y) * stride_; }
    uint8_t* data() { return pixels_.data(); }
    const uint8_t* data() const { return pixels_.data(); }

    Rgb pixel(int x, int y) const;
    void setPixel(int x, int y, Rgb c);

    bool hasAlpha() const { return !alpha_.empty(); }
    // Creates the alpha plane with every pixel at `fill` when there is none.
    void createAlpha(uint8_t fill = 255);
    void removeAlpha() {
        alpha_.clear();
        alpha_.shrink_to_fit();
    }
    uint8_t* alphaRow(int y) { return alpha_.data() + size_t(y) * width_; }
    const uint8_t* alphaRow(int y) const { return alpha_.data() + size_t(y) * width_; }

    void fill(Rgb c);
    // A copy of a rectangle that lies inside the image; alpha included.
    Bitmap crop(int x, int y, int w, int h) const;
    // The same image as 24-bit RGB (bilevel expands to black and white).
    Bitmap toRgb24() const;
    // Releases the pixels; the bitmap becomes 0 x 0.
    void clear();
    // Makes this a width x height bitmap of `format` without alpha, reusing the memory it
    // holds where that suffices. The pixels are left unspecified: this is for a decoder that
    // fills every row. Throws Error as the constructor does.
    void reshape(int width, int height, PixelFormat format);

private:
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::Rgb24;
    size_t stride_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> alpha_;
};

}  // namespace sliceva

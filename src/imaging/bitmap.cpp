/*
 * Implements Bitmap's storage: all pixels sit in one byte vector, with rows stride_ bytes apart
 * (three bytes a pixel for Rgb24, the width rounded up to whole bytes for Bilevel), and alpha in a
 * separate plane of width times height bytes that exists only once created. Every change of size
 * passes SizeAllowed before memory is taken. pixel, setPixel, row and alphaRow expect coordinates
 * inside the image.
 */
#include "imaging/bitmap.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixel_rules.h"
#include "support/error.h"

namespace sliceva {

bool Bitmap::SizeAllowed(int64_t width, int64_t height) {
    // The arguments are 64-bit so negative or oversized values are refused before multiplying; two
    // factors up to INT32_MAX cannot overflow the unsigned 64-bit product.
    return width >= 0 && height >= 0 && width <= INT32_MAX && height <= INT32_MAX &&
           uint64_t(width) * uint64_t(height) <= kMaxImagePixels;
}

Bitmap::Bitmap(int width, int height, PixelFormat format) : format_(format) {
    if (!SizeAllowed(width, height)) throw Error("image too large");
    width_ = width;
    height_ = height;
    // For example, a width of 10 gives 30 bytes for Rgb24 and (10 + 7) / 8 = 2 bytes for Bilevel.
    stride_ = format == PixelFormat::Rgb24 ? size_t(width) * 3 : (size_t(width) + 7) / 8;
    pixels_.assign(stride_ * size_t(height), 0);
}

Rgb Bitmap::pixel(int x, int y) const {
    const uint8_t* p = row(y);
    if (format_ == PixelFormat::Rgb24) return {p[x * 3], p[x * 3 + 1], p[x * 3 + 2]};
    const uint8_t v = BitAt(p, x) ? 255 : 0;
    return {v, v, v};
}

void Bitmap::setPixel(int x, int y, Rgb c) {
    uint8_t* p = row(y);
    if (format_ == PixelFormat::Rgb24) {
        p[x * 3] = c.r;
        p[x * 3 + 1] = c.g;
        p[x * 3 + 2] = c.b;
        return;
    }
    // Bilevel stores only the IsLight threshold: (128, 128, 127) sums to 383 and becomes black.
    PutBit(p, x, IsLight(c));
}

void Bitmap::createAlpha(uint8_t fill) {
    if (alpha_.empty()) alpha_.assign(size_t(width_) * size_t(height_), fill);
}

void Bitmap::fill(Rgb c) {
    if (format_ == PixelFormat::Bilevel) {
        // Filling whole bytes also sets the padding bits at each row's end.
        std::fill(pixels_.begin(), pixels_.end(), IsLight(c) ? 0xFF : 0x00);
        return;
    }
    for (int y = 0; y < height_; ++y) {
        uint8_t* p = row(y);
        for (int x = 0; x < width_; ++x, p += 3) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

Bitmap Bitmap::crop(int x, int y, int w, int h) const {
    // The sums are taken in 64 bits so that x + w cannot overflow int.
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + int64_t{w} > width_ || y + int64_t{h} > height_)
        throw Error("crop rectangle outside the image");
    // The new bitmap starts zeroed, so the bilevel copy below only has to set the white bits.
    Bitmap out(w, h, format_);
    for (int r = 0; r < h; ++r) {
        const uint8_t* src = row(y + r);
        uint8_t* dst = out.row(r);
        if (format_ == PixelFormat::Rgb24) {
            std::memcpy(dst, src + size_t(x) * 3, size_t(w) * 3);
        } else {
            for (int c = 0; c < w; ++c) {
                const int sx = x + c;
                if (BitAt(src, sx)) SetBit(dst, c);
            }
        }
    }
    if (hasAlpha()) {
        out.createAlpha();
        for (int r = 0; r < h; ++r) std::memcpy(out.alphaRow(r), alphaRow(y + r) + x, size_t(w));
    }
    return out;
}

Bitmap Bitmap::toRgb24() const {
    if (format_ == PixelFormat::Rgb24) return *this;
    Bitmap out(width_, height_, PixelFormat::Rgb24);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* src = row(y);
        uint8_t* dst = out.row(y);
        for (int x = 0; x < width_; ++x) {
            const uint8_t v = BitAt(src, x) ? 255 : 0;
            dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = v;
        }
    }
    // The alpha plane does not depend on the pixel format, so it is copied as it is.
    out.alpha_ = alpha_;
    return out;
}

void Bitmap::clear() { *this = Bitmap(); }

void Bitmap::reshape(int width, int height, PixelFormat format) {
    if (!SizeAllowed(width, height)) throw Error("image too large");
    width_ = width;
    height_ = height;
    format_ = format;
    stride_ = format == PixelFormat::Rgb24 ? size_t(width) * 3 : (size_t(width) + 7) / 8;
    // Resizing keeps the buffer's existing capacity; bytes left from the old image stay in it.
    pixels_.resize(stride_ * size_t(height));
    alpha_.clear();
}

}  // namespace sliceva

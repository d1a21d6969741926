/*
 * Reads a DIB's info header, palette and uncompressed rows into a Bitmap. ReadInfoHeader tells the
 * header variant by its size through KindOfInfoSize, reads fields from a zero-padded copy, and
 * fixes the bit-field masks and where the palette starts. ReadPalette expects h.dataOffset to be
 * filled in, because it reads only the bytes between the palette offset and the pixels. DecodeRows
 * steps through rows at the padded stride, mapping file order to image rows. DecodeRow turns each
 * row into bilevel bits, palette RGB, converted 64-bit linear samples, or masked components.
 */
#include "imaging/codecs/dib.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "imaging/codecs/small_codec_util.h"

namespace sliceva::dib {

namespace {

using small::Le16;
using small::Le32;

int32_t SignedLe32(const uint8_t* p) { return int32_t(Le32(p)); }

// One colour component of a bit-field pixel, widened to 8 bits by repeating its bits (as
// most readers do, so 5-bit 31 becomes 255 and 0 stays 0).
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // The shift is the count of trailing zeros and the width runs to the top set bit. For mask
    // 0x03E0 the shift is 5 and the width is 5.
    explicit Field(uint32_t m = 0) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = 32 - std::countl_zero(m >> shift);
    }
    uint8_t operator()(uint32_t pixel) const {
        if (bits == 0) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        // Fields wider than 8 bits keep only their top 8 bits.
        if (bits >= 8) return uint8_t(v >> (bits - 8));
        uint32_t out = 0;
        // Repeats the field's bits down from bit 7 until they are used up. For a 5-bit 31, this is
        // 31 << 3 = 248 OR 31 >> 2 = 7, giving 255.
        for (int at = 8 - bits; at > -bits; at -= bits) out |= at >= 0 ? v << at : v >> -at;
        return uint8_t(out);
    }
};

// A 64-bit pixel's sample, 0 to 1.
double FixedPoint(const uint8_t* p) { return std::clamp(int16_t(Le16(p)) / 8192.0, 0.0, 1.0); }

uint8_t LinearToSrgb(double v) {
    // This is the sRGB encoding. A linear 0.5 gives 1.055 × 0.5^(1/2.4) − 0.055 ≈ 0.735, and 0.735
    // × 255 rounds to 188.
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return uint8_t(std::lround(encoded * 255));
}

}  // namespace

bool KindOfInfoSize(uint32_t size, BmpHeaderKind& kind) {
    switch (size) {
        case 12:
            kind = BmpHeaderKind::Os2_12;
            return true;
        case 40:
        case 52:
        case 56:
        case 108:
        case 124:
            kind = BmpHeaderKind::Windows40;
            return true;
        default:
            break;
    }
    // Sizes 40, 52 and 56 were already taken as Windows above, so only the other multiples of 4
    // from 16 to 64 land here.
    if (size >= 16 && size <= 64 && size % 4 == 0) {
        kind = BmpHeaderKind::Os2_64;
        return true;
    }
    // Sizes no version uses but within the largest: a Windows header with extra bytes, as
    // other readers take it (its fields are where the 40-byte header has them).
    if (size > 64 && size < kMaxInfoHeaderSize) {
        kind = BmpHeaderKind::Windows40;
        return true;
    }
    return false;
}

bool ReadInfoHeader(ByteSpan bytes, size_t at, InfoHeader& h) {
    if (bytes.size() < at + 4) return false;
    h.infoSize = Le32(bytes.data() + at);
    // The subtraction cannot wrap, since the first check guarantees at + 4 bytes.
    if (!KindOfInfoSize(h.infoSize, h.kind) || bytes.size() - at < h.infoSize) return false;
    // The copy is zero-filled up to the largest size, so fields past the end of a short header
    // read as 0. In a 16-byte OS/2 2.x header, for example, compression and colours used both read
    // as 0.
    std::array<uint8_t, kMaxInfoHeaderSize> info{};
    std::memcpy(info.data(), bytes.data() + at, h.infoSize);
    const uint8_t* p = info.data();

    int64_t width = 0, height = 0;
    if (h.kind == BmpHeaderKind::Os2_12) {
        // OS/2 1.x sizes are unsigned 16 bits, so such a file is always bottom-up.
        width = Le16(p + 4);
        height = Le16(p + 6);
        h.planes = Le16(p + 8);
        h.bits = Le16(p + 10);
        h.paletteEntrySize = 3;
    } else {
        width = SignedLe32(p + 4);
        height = SignedLe32(p + 8);
        h.planes = Le16(p + 12);
        h.bits = Le16(p + 14);
        h.compression = Le32(p + 16);
        h.ppmX = SignedLe32(p + 24);
        h.ppmY = SignedLe32(p + 28);
        h.coloursUsed = Le32(p + 32);
    }
    // INT32_MIN is refused because its negation does not fit in 32 bits.
    if (width <= 0 || height == 0 || height == INT32_MIN) return false;
    h.topDown = height < 0;
    h.width = int(width);
    h.height = int(height < 0 ? -height : height);

    h.paletteOffset = at + h.infoSize;
    const bool os2 = h.kind == BmpHeaderKind::Os2_64;
    if (!os2 && (h.compression == kBiBitFields || h.compression == kBiAlphaBitFields)) {
        if (h.infoSize >= 52) {  // the masks are part of the header
            h.masks = {Le32(p + 40), Le32(p + 44), Le32(p + 48), 0};
            if (h.infoSize >= 56) h.masks[3] = Le32(p + 52);
        } else {  // they follow a 40-byte header
            // Masks after a 40-byte header shift the palette by 12 bytes, or by 16 with the alpha
            // mask.
            const size_t count = h.compression == kBiAlphaBitFields ? 4 : 3;
            if (bytes.size() < h.paletteOffset + 4 * count) return false;
            for (size_t i = 0; i < count; ++i)
                h.masks[i] = Le32(bytes.data() + h.paletteOffset + 4 * i);
            h.paletteOffset += 4 * count;
        }
    } else if (h.bits == 16) {
        // Without masks, 16-bit pixels are 5-5-5 with the top bit unused.
        h.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (h.bits == 24 || h.bits == 32) {
        h.masks = {0xFF0000, 0xFF00, 0xFF, 0};
        // Only the later Windows headers can say that the fourth byte is alpha.
        if (h.bits == 32 && h.kind == BmpHeaderKind::Windows40 && h.infoSize >= 56)
            h.masks[3] = Le32(p + 52);
    }
    return true;
}

bool ReadPalette(ByteSpan bytes, const InfoHeader& h, std::array<Rgb, 256>& palette, int& count) {
    palette.fill(Rgb{});
    count = 0;
    if (h.bits > 8) return true;
    const uint32_t full = 1u << h.bits;
    // A count of 0 means the full palette, and a larger count is capped. For 8 bits with 300
    // colours used, 256 are read.
    uint32_t wanted = h.coloursUsed == 0 ? full : std::min(h.coloursUsed, full);
    // The OS/2 1.x header has no colours-used field, so its palette is always full.
    if (h.kind == BmpHeaderKind::Os2_12) wanted = full;
    // The pixels start where the container says; a palette never runs into them.
    const size_t space = h.dataOffset - h.paletteOffset;
    size_t entrySize = h.paletteEntrySize;
    // OS/2 2.x entries have four bytes, but some writers give them three: when only
    // three-byte entries fit before the pixels, that is what the file holds.
    if (h.kind == BmpHeaderKind::Os2_64 && space < wanted * 4 && space >= wanted * 3) entrySize = 3;
    // The count is cut to what fits before the pixels. Reading none counts as a failure.
    count = int(std::min<size_t>(wanted, space / entrySize));
    if (count == 0) return false;
    const uint8_t* p = bytes.data() + h.paletteOffset;
    // Entries are stored blue, green, red.
    for (int i = 0; i < count; ++i, p += entrySize) palette[i] = {p[2], p[1], p[0]};
    return true;
}

// Rows are padded to whole 32-bit words. A width of 5 at 4 bits is 20 bits, and (20 + 31) / 32 × 4
// gives 4 bytes.
size_t RowBytes(int width, int bits) { return (size_t(width) * size_t(bits) + 31) / 32 * 4; }

void DecodeRow(const uint8_t* in, const InfoHeader& h, const std::array<Rgb, 256>& palette,
               Bitmap& image, int y) {
    uint8_t* out = image.row(y);
    if (image.format() == PixelFormat::Bilevel) {
        // The bits are copied as they are, but inverted when palette entry 0 is white.
        const bool invert = palette[0] == Rgb{255, 255, 255};
        const size_t bytes = (size_t(h.width) + 7) / 8;
        for (size_t i = 0; i < bytes; ++i) out[i] = invert ? uint8_t(~in[i]) : in[i];
        // Clears the unused bits of the last byte. A width of 10 keeps the mask 0xFF << 6 = 0xC0.
        if (h.width & 7) out[bytes - 1] &= uint8_t(0xFF << (8 - (h.width & 7)));
        return;
    }
    uint8_t* a = image.hasAlpha() ? image.alphaRow(y) : nullptr;
    if (h.bits <= 8) {
        for (int x = 0; x < h.width; ++x, out += 3) {
            const size_t bit = size_t(x) * size_t(h.bits);
            // Indices are packed from the high bits down. At 4 bits, x = 1 starts at bit 4, so the
            // shift is 8 − 4 − 4 = 0, which takes the low nibble.
            const unsigned index = (in[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
            const Rgb c = palette[index];
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
        return;
    }
    if (h.bits == 64) {
        // Blue, green, red, alpha: signed 16-bit fixed point with 13 fraction bits, linear
        // light.
        for (int x = 0; x < h.width; ++x, out += 3) {
            const uint8_t* q = in + size_t(x) * 8;
            out[0] = LinearToSrgb(FixedPoint(q + 4));
            out[1] = LinearToSrgb(FixedPoint(q + 2));
            out[2] = LinearToSrgb(FixedPoint(q));
            // Alpha is scaled straight to 8 bits, without the sRGB encoding the colours get.
            if (a) a[x] = uint8_t(std::lround(FixedPoint(q + 6) * 255));
        }
        return;
    }
    const Field red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    for (int x = 0; x < h.width; ++x, out += 3) {
        uint32_t pixel = 0;
        if (h.bits == 24) {
            const uint8_t* q = in + size_t(x) * 3;
            // The file's bytes are blue, green, red, so the default mask 0xFF0000 picks red from
            // q[2].
            pixel = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
        } else if (h.bits == 16) {
            pixel = Le16(in + size_t(x) * 2);
        } else {
            pixel = Le32(in + size_t(x) * 4);
        }
        out[0] = red(pixel);
        out[1] = green(pixel);
        out[2] = blue(pixel);
        if (a) a[x] = alpha(pixel);
    }
}

void DecodeRows(const uint8_t* data, const InfoHeader& h, const std::array<Rgb, 256>& palette,
                Bitmap& image) {
    const size_t stride = RowBytes(h.width, h.bits);
    // For bottom-up files, file row 0 lands on the image's last row.
    for (int r = 0; r < h.height; ++r)
        DecodeRow(data + size_t(r) * stride, h, palette, image, h.topDown ? r : h.height - 1 - r);
}

}  // namespace sliceva::dib

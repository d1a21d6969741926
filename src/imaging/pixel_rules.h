#pragma once
// The pixel rules every reader and writer shares: the resolution assumed when a file gives
// none and its conversions, how bilevel and packed palette rows hold their pixels, and how
// inks become colours.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace sliceva {

// Dots per inch of a file that gives no resolution, and of a record that holds none.
inline constexpr int kDefaultDpi = 96;

// The record's resolution, or kDefaultDpi where it holds none (0 or less).
constexpr int DpiOrDefault(int dpi) { return dpi > 0 ? dpi : kDefaultDpi; }

// A resolution for a 16-bit field (PCX, PSD, JFIF): kDefaultDpi where the record holds
// none, at most 65535.
constexpr uint16_t Dpi16(int dpi) { return uint16_t(dpi > 0 ? std::min(dpi, 65535) : kDefaultDpi); }

// Dots per inch of a pixels-per-metre field (BMP, PNG), rounded; kDefaultDpi for 0 or less
// and for densities that round to 0.
constexpr int DpiFromPixelsPerMetre(int64_t ppm) {
    if (ppm <= 0) return kDefaultDpi;
    const int64_t dpi = (ppm * 254 + 5000) / 10000;
    return dpi == 0 ? kDefaultDpi : int(std::min<int64_t>(dpi, INT32_MAX));
}

// Pixels per metre of the record's resolution (dpi x 100 / 2.54, rounded); a record without
// one is written as kDefaultDpi.
constexpr uint32_t PixelsPerMetreFromDpi(int dpi) {
    return uint32_t((int64_t{DpiOrDefault(dpi)} * 20000 + 254) / 508);
}

// Bilevel rows hold 8 pixels a byte, the leftmost pixel in the highest bit.
constexpr uint8_t BitMask(int x) { return uint8_t(0x80u >> (x & 7)); }
inline bool BitAt(const uint8_t* row, int x) { return (row[x >> 3] & BitMask(x)) != 0; }
inline void SetBit(uint8_t* row, int x) { row[x >> 3] |= BitMask(x); }
inline void PutBit(uint8_t* row, int x, bool on) {
    if (on)
        row[x >> 3] |= BitMask(x);
    else
        row[x >> 3] &= uint8_t(~BitMask(x));
}

// Clears the unused low bits of the last byte of a bilevel row `width` pixels wide, so
// that padding never carries stray pixels.
inline void ClearPaddingBits(uint8_t* row, size_t rowBytes, int width) {
    if (width & 7) row[rowBytes - 1] &= uint8_t(0xFF << (8 - (width & 7)));
}

// Packed rows of 1, 2, 4 or 8 bits a pixel, the leftmost pixel in the highest bits.
inline unsigned PackedAt(const uint8_t* row, int x, int bits) {
    const size_t bit = size_t(x) * size_t(bits);
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}
inline void PutPacked(uint8_t* row, int x, int bits, unsigned value) {
    const size_t bit = size_t(x) * size_t(bits);
    row[bit / 8] |= uint8_t(value << (8 - bits - bit % 8));
}

// One colour channel of a CMYK pixel: no ink is white, and each ink takes its share of what
// black leaves, rounded. `ink` and `black` run from 0 (none) to `max` (255 for 8-bit
// samples); files that store inks inverted (255 = none, as Adobe's do) pass `max - sample`.
constexpr uint32_t InkedChannel(uint32_t ink, uint32_t black, uint32_t max = 255) {
    return uint32_t((uint64_t{max - ink} * (max - black) + max / 2) / max);
}

}  // namespace sliceva

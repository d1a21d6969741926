#pragma once
// Little helpers shared by our own readers and writers of the small formats (PCX, ICO,
// Targa, anymaps, WBMP, PSD): bounded byte reading, an output buffer, and small pixel and
// size helpers. The pixel rules every writer applies (IsLight, GreyLevel) are Bitmap's; the
// resolution and bit-packing rules are in imaging/pixel_rules.h.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"

namespace sliceva::small {

// A cursor over the file that never reads past its end: every read says whether the
// bytes were there, so a cut or lying file fails instead of reading garbage.
class Reader {
public:
    explicit Reader(ByteSpan bytes, size_t pos = 0) : bytes_(bytes), pos_(pos) {}

    size_t pos() const { return pos_; }
    size_t size() const { return bytes_.size(); }
    size_t left() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }
    bool seek(uint64_t pos) {
        if (pos > bytes_.size()) return false;
        pos_ = size_t(pos);
        return true;
    }
    bool skip(uint64_t count) { return count <= left() && seek(pos_ + count); }
    const uint8_t* take(size_t count) {
        if (count > left()) return nullptr;
        const uint8_t* p = bytes_.data() + pos_;
        pos_ += count;
        return p;
    }
    bool u8(uint8_t& v) {
        const uint8_t* p = take(1);
        if (p) v = p[0];
        return p != nullptr;
    }
    bool le16(uint16_t& v) {
        const uint8_t* p = take(2);
        if (p) v = uint16_t(p[0] | p[1] << 8);
        return p != nullptr;
    }
    bool le32(uint32_t& v) {
        const uint8_t* p = take(4);
        if (p)
            v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return p != nullptr;
    }
    bool be16(uint16_t& v) {
        const uint8_t* p = take(2);
        if (p) v = uint16_t(p[0] << 8 | p[1]);
        return p != nullptr;
    }
    bool be32(uint32_t& v) {
        const uint8_t* p = take(4);
        if (p)
            v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        return p != nullptr;
    }

private:
    ByteSpan bytes_;
    size_t pos_;
};

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes of a file being written, kept in memory and written in one go at the end.
class Output {
public:
    std::vector<uint8_t>& bytes() { return bytes_; }
    void u8(unsigned v) { bytes_.push_back(uint8_t(v)); }
    void le16(unsigned v) {
        u8(v & 0xFF);
        u8(v >> 8 & 0xFF);
    }
    void le32(uint32_t v) {
        le16(v & 0xFFFF);
        le16(v >> 16);
    }
    void be16(unsigned v) {
        u8(v >> 8 & 0xFF);
        u8(v & 0xFF);
    }
    void be32(uint32_t v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    }
    void text(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    void append(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    void zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    bool flush(std::FILE* out) const {
        return out && std::fwrite(bytes_.data(), 1, bytes_.size(), out) == bytes_.size();
    }

private:
    std::vector<uint8_t> bytes_;
};

// The pixel of an RGB row at `rgb`.
inline Rgb RgbAt(const uint8_t* rgb) { return {rgb[0], rgb[1], rgb[2]}; }

// A sample of `maxValue` levels scaled to 0..255, rounded to the nearest level.
inline uint8_t ScaleTo8(uint32_t v, uint32_t maxValue) {
    if (v >= maxValue) return 255;
    return uint8_t((uint64_t(v) * 255 + maxValue / 2) / maxValue);
}

// Whether `available` bytes could possibly decode to `needed` bytes when one input byte
// yields at most `ratio` output bytes. Checked before allocating, so that a tiny file
// claiming a huge image fails at once instead of taking gigabytes of memory first.
inline bool CouldHold(uint64_t needed, uint64_t available, uint64_t ratio) {
    return available >= needed / ratio;
}

// The image as 24-bit RGB; `storage` keeps the converted copy when one is needed.
inline const Bitmap& AsRgb(const Bitmap& image, Bitmap& storage) {
    if (image.format() == PixelFormat::Rgb24) return image;
    storage = image.toRgb24();
    return storage;
}

}  // namespace sliceva::small

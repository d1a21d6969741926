// Wireless bitmaps, type 0: a one-bit image, 1 = white, rows padded to whole bytes, after
// a header of multi-byte integers. The format has no signature.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/small_codec_util.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

namespace {

using small::Output;
using small::Reader;

// Seven bits a byte, high bit set on every byte but the last. Five bytes carry 35 bits,
// enough for any size; longer chains, or values past INT32_MAX, are refused.
bool ReadMultiByte(Reader& r, uint32_t& value) {
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = 0;
        if (!r.u8(b)) return false;
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            if (v > INT32_MAX) return false;
            value = uint32_t(v);
            return true;
        }
    }
    return false;
}

void PutMultiByte(Output& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0) out.u8(groups[n] | (n > 0 ? 0x80u : 0u));
}

bool Decode(ByteSpan file, Bitmap& image, IOParams& params) {
    Reader r(file);
    uint32_t type = 0, width = 0, height = 0;
    uint8_t fixed = 0;
    if (!ReadMultiByte(r, type) || type != 0 || !r.u8(fixed)) return false;
    if (fixed & 0x80) {
        // Extension headers of type 00 are a chain of bytes with the continuation bit; the
        // other kinds are not defined for type 0 images.
        if (fixed & 0x60) return false;
        uint8_t b = 0x80;
        while (b & 0x80)
            if (!r.u8(b)) return false;
    }
    if (!ReadMultiByte(r, width) || !ReadMultiByte(r, height) || width == 0 || height == 0)
        return false;
    if (!Bitmap::SizeAllowed(width, height)) return false;
    const uint64_t stride = (uint64_t(width) + 7) / 8;
    if (r.left() < stride * height) return false;

    Bitmap out(int(width), int(height), PixelFormat::Bilevel);
    for (int y = 0; y < int(height); ++y) {
        uint8_t* row = out.row(y);
        std::memcpy(row, r.take(size_t(stride)), size_t(stride));
        ClearPaddingBits(row, stride, width);
    }
    IOParams loaded;
    loaded.bitsPerSample = 1;
    loaded.samplesPerPixel = 1;
    image = std::move(out);
    params = std::move(loaded);
    return true;
}

bool ReadWbmp(ByteSpan file, Bitmap& image, IOParams& params) {
    return Decode(file, image, params);
}

bool WriteWbmp(std::FILE* file, const Bitmap& source, const IOParams&) {
    if (!file || source.empty()) return false;
    Bitmap converted;
    const Bitmap& image = small::AsRgb(source, converted);
    Output out;
    PutMultiByte(out, 0);  // type 0
    out.u8(0);             // fixed header: no extensions
    PutMultiByte(out, uint32_t(image.width()));
    PutMultiByte(out, uint32_t(image.height()));
    const size_t w = size_t(image.width());
    std::vector<uint8_t> line((w + 7) / 8);
    for (int y = 0; y < image.height(); ++y) {
        std::fill(line.begin(), line.end(), 0);
        const uint8_t* row = image.row(y);
        for (size_t x = 0; x < w; ++x)
            if (IsLight(small::RgbAt(row + 3 * x))) SetBit(line.data(), x);
        out.append(line.data(), line.size());
    }
    return out.flush(file);
}

}  // namespace

FormatRow WithWbmpCodec(FormatRow row) {
    row.read = &ReadWbmp;
    row.write = &WriteWbmp;
    return row;
}

}  // namespace sliceva

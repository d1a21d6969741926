// Reading BMP files from memory. Every offset and size the file states is checked against
// the buffer before it is used, and the image size against Bitmap's limit (and run-length
// data against CodedDataCouldFill) before anything is allocated; run-length data is clipped
// at the row end and refused past the image end.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

#include "imaging/codecs/bmp_codec.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

namespace {

enum Compression : uint32_t {
    kBiRgb = 0,
    kBiRle8 = 1,
    kBiRle4 = 2,
    kBiBitFields = 3,  // OS/2 2.x: Huffman 1D (fax coding)
    kBiJpeg = 4,       // OS/2 2.x: RLE24
    kBiPng = 5,
    kBiAlphaBitFields = 6,
};

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kMaxInfoHeaderSize = 124;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t S32(const uint8_t* p) { return int32_t(U32(p)); }

// One colour component of a bit-field pixel, widened to 8 bits by repeating its bits (as
// most readers do, so 5-bit 31 becomes 255 and 0 stays 0).
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Field(uint32_t m = 0) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = 32 - std::countl_zero(m >> shift);
    }
    uint8_t operator()(uint32_t pixel) const {
        if (bits == 0) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return uint8_t(v >> (bits - 8));
        uint32_t out = 0;
        for (int at = 8 - bits; at > -bits; at -= bits) out |= at >= 0 ? v << at : v >> -at;
        return uint8_t(out);
    }
};

struct Header {
    uint32_t infoSize = 0;
    BmpHeaderKind kind = BmpHeaderKind::Windows40;
    int width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t compression = kBiRgb;
    int32_t ppmX = 0, ppmY = 0;
    uint32_t coloursUsed = 0;
    std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
    size_t paletteOffset = 0;
    size_t paletteEntrySize = 4;
    size_t dataOffset = 0;
};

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

bool ParseHeader(ByteSpan file, Header& h) {
    if (file.size() < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') return false;
    h.dataOffset = U32(file.data() + 10);
    h.infoSize = U32(file.data() + kFileHeaderSize);
    if (!KindOfInfoSize(h.infoSize, h.kind)) return false;
    if (file.size() < kFileHeaderSize + h.infoSize) return false;

    // Headers cut short (OS/2 2.x allows it) read as if the missing fields were zero.
    std::array<uint8_t, kMaxInfoHeaderSize> info{};
    std::memcpy(info.data(), file.data() + kFileHeaderSize, h.infoSize);
    const uint8_t* p = info.data();

    int64_t width = 0, height = 0;
    int planes = 0;
    if (h.kind == BmpHeaderKind::Os2_12) {
        width = U16(p + 4);
        height = U16(p + 6);
        planes = U16(p + 8);
        h.bits = U16(p + 10);
        h.paletteEntrySize = 3;
    } else {
        width = S32(p + 4);
        height = S32(p + 8);
        planes = U16(p + 12);
        h.bits = U16(p + 14);
        h.compression = U32(p + 16);
        h.ppmX = S32(p + 24);
        h.ppmY = S32(p + 28);
        h.coloursUsed = U32(p + 32);
    }
    if (planes != 1 || width <= 0 || height == 0) return false;
    h.topDown = height < 0;
    if (height < 0) height = -height;
    if (!Bitmap::SizeAllowed(width, height)) return false;
    h.width = int(width);
    h.height = int(height);

    const bool os2 = h.kind == BmpHeaderKind::Os2_64;
    switch (h.bits) {
        case 0:  // a JPEG or PNG file in place of the pixels says nothing of its depth here
            if (os2 || (h.compression != kBiJpeg && h.compression != kBiPng)) return false;
            break;
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
        case 64:  // 16 bits a channel, fixed point, linear light
            break;
        default:
            return false;
    }
    switch (h.compression) {
        case kBiRgb:
            break;
        case kBiRle8:
            if (h.bits != 8) return false;
            break;
        case kBiRle4:
            if (h.bits != 4) return false;
            break;
        case kBiBitFields:
        case kBiAlphaBitFields:
            if (os2) {
                if (h.compression != kBiBitFields || h.bits != 1) return false;  // Huffman 1D
                break;
            }
            if (h.bits != 16 && h.bits != 32) return false;
            break;
        case kBiJpeg:
            if (os2 && h.bits != 24) return false;  // RLE24; else a whole JPEG file
            break;
        case kBiPng:
            if (os2) return false;
            break;
        default:
            return false;
    }
    if (h.bits == 64 && h.compression != kBiRgb) return false;

    h.paletteOffset = kFileHeaderSize + h.infoSize;
    if (!os2 && (h.compression == kBiBitFields || h.compression == kBiAlphaBitFields)) {
        if (h.infoSize >= 52) {  // the masks are part of the header
            h.masks = {U32(p + 40), U32(p + 44), U32(p + 48), 0};
            if (h.infoSize >= 56) h.masks[3] = U32(p + 52);
        } else {  // they follow a 40-byte header
            const size_t count = h.compression == kBiAlphaBitFields ? 4 : 3;
            if (file.size() < h.paletteOffset + 4 * count) return false;
            for (size_t i = 0; i < count; ++i)
                h.masks[i] = U32(file.data() + h.paletteOffset + 4 * i);
            h.paletteOffset += 4 * count;
        }
    } else if (h.bits == 16) {
        h.masks = {0x7C00, 0x03E0, 0x001F, 0};
    } else if (h.bits == 24 || h.bits == 32) {
        h.masks = {0xFF0000, 0xFF00, 0xFF, 0};
        // Only the later Windows headers can say that the fourth byte is alpha.
        if (h.bits == 32 && h.kind == BmpHeaderKind::Windows40 && h.infoSize >= 56)
            h.masks[3] = U32(p + 52);
    }
    return h.dataOffset >= h.paletteOffset && h.dataOffset <= file.size();
}

// The palette, padded with black to 256 entries so that any index a file holds is safe
// to look up. False when a palette image has no room for a single entry.
bool ReadPalette(ByteSpan file, const Header& h, std::array<Rgb, 256>& palette, int& count) {
    palette.fill(Rgb{});
    count = 0;
    if (h.bits > 8) return true;
    const uint32_t full = 1u << h.bits;
    uint32_t wanted = h.coloursUsed == 0 ? full : std::min(h.coloursUsed, full);
    if (h.kind == BmpHeaderKind::Os2_12) wanted = full;
    // The pixels start where the file header says; a palette never runs into them.
    const size_t space = h.dataOffset - h.paletteOffset;
    size_t entrySize = h.paletteEntrySize;
    // OS/2 2.x entries have four bytes, but some writers give them three: when only
    // three-byte entries fit before the pixels, that is what the file holds.
    if (h.kind == BmpHeaderKind::Os2_64 && space < wanted * 4 && space >= wanted * 3) entrySize = 3;
    count = int(std::min<size_t>(wanted, space / entrySize));
    if (count == 0) return false;
    const uint8_t* p = file.data() + h.paletteOffset;
    for (int i = 0; i < count; ++i, p += entrySize) palette[i] = {p[2], p[1], p[0]};
    return true;
}

bool IsBlackAndWhite(const std::array<Rgb, 256>& palette, int count) {
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    return count == 2 && ((palette[0] == black && palette[1] == white) ||
                          (palette[0] == white && palette[1] == black));
}

// A 64-bit pixel's sample, 0 to 1.
double FixedPoint(const uint8_t* p) { return std::clamp(int16_t(U16(p)) / 8192.0, 0.0, 1.0); }

uint8_t LinearToSrgb(double v) {
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return uint8_t(std::lround(encoded * 255));
}

size_t RowBytes(int width, int bits) { return (size_t(width) * size_t(bits) + 31) / 32 * 4; }

void PutIndex(Bitmap& image, int x, int y, const std::array<Rgb, 256>& palette, uint8_t index) {
    uint8_t* p = image.row(y) + size_t(x) * 3;
    const Rgb c = palette[index];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

// Uncompressed rows. `data` holds at least every row the header promises (the last row's
// padding may be missing).
void DecodeRows(const uint8_t* data, const Header& h, const std::array<Rgb, 256>& palette,
                Bitmap& image) {
    const size_t stride = RowBytes(h.width, h.bits);
    const Field red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    const bool invert = image.format() == PixelFormat::Bilevel && palette[0] == Rgb{255, 255, 255};
    const size_t bilevelBytes = (size_t(h.width) + 7) / 8;
    for (int r = 0; r < h.height; ++r) {
        const int y = h.topDown ? r : h.height - 1 - r;
        const uint8_t* in = data + size_t(r) * stride;
        if (image.format() == PixelFormat::Bilevel) {
            uint8_t* out = image.row(y);
            for (size_t i = 0; i < bilevelBytes; ++i) out[i] = invert ? uint8_t(~in[i]) : in[i];
            ClearPaddingBits(out, bilevelBytes, h.width);
            continue;
        }
        uint8_t* out = image.row(y);
        uint8_t* a = image.hasAlpha() ? image.alphaRow(y) : nullptr;
        for (int x = 0; x < h.width; ++x, out += 3) {
            if (h.bits <= 8) {
                const Rgb c = palette[PackedAt(in, x, h.bits)];
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
                continue;
            }
            if (h.bits == 64) {
                // Blue, green, red, alpha: signed 16-bit fixed point with 13 fraction bits,
                // linear light.
                const uint8_t* q = in + size_t(x) * 8;
                out[0] = LinearToSrgb(FixedPoint(q + 4));
                out[1] = LinearToSrgb(FixedPoint(q + 2));
                out[2] = LinearToSrgb(FixedPoint(q));
                if (a) a[x] = uint8_t(std::lround(FixedPoint(q + 6) * 255));
                continue;
            }
            uint32_t pixel = 0;
            if (h.bits == 24) {
                const uint8_t* q = in + size_t(x) * 3;
                pixel = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
            } else if (h.bits == 16) {
                pixel = U16(in + size_t(x) * 2);
            } else {
                pixel = U32(in + size_t(x) * 4);
            }
            out[0] = red(pixel);
            out[1] = green(pixel);
            out[2] = blue(pixel);
            if (a) a[x] = alpha(pixel);
        }
    }
}

// OS/2's Huffman 1D is fax coding (Group 3, one-dimensional) of palette indices, rows in the
// file's order: libtiff decodes it once the data is wrapped in a TIFF page.
bool DecodeHuffman(ByteSpan file, const Header& h, const std::array<Rgb, 256>& palette,
                   Bitmap& image) {
    const size_t data = file.size() - h.dataOffset;
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) tiff.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t entries[][3] = {// tag, type (3 short, 4 long), value
                                   {256, 4, uint32_t(h.width)},
                                   {257, 4, uint32_t(h.height)},
                                   {258, 3, 1},
                                   {259, 3, 3},
                                   {262, 3, 1},
                                   {273, 4, 0},
                                   {277, 3, 1},
                                   {278, 4, uint32_t(h.height)},
                                   {279, 4, uint32_t(data)},
                                   {292, 4, 0}};
    const uint32_t count = uint32_t(std::size(entries));
    const uint32_t stripAt = 8 + 2 + 12 * count + 4;
    put(count, 2);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(1, 4);
        put(e[0] == 273 ? stripAt : e[2], 4);
    }
    put(0, 4);
    tiff.insert(tiff.end(), file.begin() + ptrdiff_t(h.dataOffset), file.end());
    Bitmap fax;
    IOParams ignored;
    if (!ReadTiffFile(ByteSpan(tiff.data(), tiff.size()), fax, ignored) ||
        fax.format() != PixelFormat::Bilevel || fax.width() != h.width || fax.height() != h.height)
        return false;
    // A black run (1 in the fax page, white in our bilevel bitmap) is index 1.
    for (int r = 0; r < h.height; ++r) {
        const int y = h.topDown ? r : h.height - 1 - r;
        for (int x = 0; x < h.width; ++x)
            image.setPixel(x, y, palette[fax.pixel(x, r) == Rgb{255, 255, 255} ? 1 : 0]);
    }
    return true;
}

// A whole JPEG or PNG file in place of the pixels.
bool DecodeEmbedded(ByteSpan file, const Header& h, Bitmap& image, IOParams& params) {
    const ByteSpan data = file.subspan(h.dataOffset);
    Bitmap decoded;
    IOParams inner;
    const bool ok = h.compression == kBiJpeg ? ReadJpegFile(data, decoded, inner)
                                             : ReadPng(data, decoded, inner);
    if (!ok || decoded.width() != h.width || decoded.height() != h.height) return false;
    IOParams loaded;
    loaded.bitsPerSample = 8;
    loaded.samplesPerPixel = decoded.hasAlpha() ? 4 : 3;
    loaded.dpiX = DpiFromPixelsPerMetre(h.ppmX);
    loaded.dpiY = DpiFromPixelsPerMetre(h.ppmY);
    loaded.bmp.header = h.kind;
    image = std::move(decoded);
    params = std::move(loaded);
    return true;
}

// RLE4, RLE8 and OS/2's RLE24 (runs and literals of 3-byte colours). Pixels the stream skips
// (delta, end of line, end of bitmap) keep palette entry 0. A run reaching past the row end is cut
// there; pixels below the last row, or a stream that stops before its end-of-bitmap mark, fail the
// load.
bool DecodeRle(ByteSpan file, const Header& h, const std::array<Rgb, 256>& palette, Bitmap& image) {
    const uint8_t* d = file.data();
    const size_t end = file.size();
    size_t pos = h.dataOffset;
    const bool four = h.compression == kBiRle4;
    const bool colour = h.bits == 24;
    int64_t x = 0, row = 0;
    auto putColour = [&](Rgb c) {
        if (x < h.width) {
            const int y = h.topDown ? int(row) : h.height - 1 - int(row);
            uint8_t* p = image.row(y) + size_t(x) * 3;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
        ++x;
    };
    auto put = [&](uint8_t index) { putColour(palette[index]); };
    for (;;) {
        if (end - pos < 2) return row >= h.height;  // complete without the final mark
        const uint8_t count = d[pos], code = d[pos + 1];
        pos += 2;
        if (count > 0 && colour) {
            if (row >= h.height || end - pos < 2) return false;
            const Rgb c{d[pos + 1], d[pos], code};
            pos += 2;
            for (int i = 0; i < count && x < h.width; ++i) putColour(c);
            continue;
        }
        if (count > 0) {
            if (row >= h.height) return false;
            for (int i = 0; i < count && x < h.width; ++i)
                put(four ? uint8_t(i % 2 ? code & 0x0F : code >> 4) : code);
            continue;
        }
        switch (code) {
            case 0:  // end of line
                x = 0;
                if (++row > h.height) return false;
                break;
            case 1:
                return true;  // end of bitmap
            case 2:           // delta
                if (end - pos < 2) return false;
                x += d[pos];
                row += d[pos + 1];
                pos += 2;
                if (row > h.height) return false;
                break;
            default: {  // absolute run of `code` pixels, padded to an even byte count
                if (row >= h.height) return false;
                const size_t bytes = four     ? (size_t(code) + 1) / 2
                                     : colour ? size_t(code) * 3
                                              : code;
                if (end - pos < bytes) return false;
                for (int i = 0; i < code && x < h.width && colour; ++i) {
                    const uint8_t* p = d + pos + size_t(i) * 3;
                    putColour({p[2], p[1], p[0]});
                }
                for (int i = 0; i < code && x < h.width && !colour; ++i) {
                    const uint8_t b = d[pos + (four ? size_t(i) / 2 : size_t(i))];
                    put(four ? uint8_t(i % 2 ? b & 0x0F : b >> 4) : b);
                }
                pos += std::min(end - pos, bytes + (bytes & 1));
                break;
            }
        }
    }
}

// A packed DIB (what the clipboard holds, and some ".dib" files) is a BMP without its
// 14-byte file header: the info header comes first, then the masks, the palette and the
// pixels. The file header is put back, with the pixel offset that this order gives.
bool WithFileHeader(ByteSpan dib, std::vector<uint8_t>& file) {
    if (dib.size() < 16) return false;
    const uint32_t infoSize = U32(dib.data());
    BmpHeaderKind kind;
    if (!KindOfInfoSize(infoSize, kind) || dib.size() < infoSize) return false;
    const bool os2 = kind == BmpHeaderKind::Os2_12;
    const int bits = os2 ? U16(dib.data() + 10) : U16(dib.data() + 14);
    const uint32_t compression = os2 || infoSize < 20 ? kBiRgb : U32(dib.data() + 16);
    const uint32_t used = infoSize >= 36 ? U32(dib.data() + 32) : 0;
    uint64_t offset = kFileHeaderSize + infoSize;
    if (infoSize == 40 && compression == kBiBitFields) offset += 12;
    if (infoSize == 40 && compression == kBiAlphaBitFields) offset += 16;
    const uint64_t entries = bits >= 1 && bits <= 8
                                 ? (used == 0 ? 1u << bits : std::min(used, 1u << bits))
                                 : std::min<uint32_t>(used, 256);
    offset += entries * (os2 ? 3 : 4);
    if (offset > kFileHeaderSize + dib.size()) return false;
    file.resize(kFileHeaderSize + dib.size());
    const uint32_t fields[] = {uint32_t(file.size()), 0, uint32_t(offset)};
    file[0] = 'B';
    file[1] = 'M';
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) file[2 + 4 * i + k] = uint8_t(fields[i] >> (8 * k));
    std::memcpy(file.data() + kFileHeaderSize, dib.data(), dib.size());
    return true;
}

// OS/2's bitmap array: a 14-byte "BA" header before each image's own file header, whose
// offsets count from the start of the array. The first image is taken, its offset made its own.
bool FirstOfBitmapArray(ByteSpan array, std::vector<uint8_t>& file) {
    constexpr size_t kArrayHeader = 14;
    if (array.size() < kArrayHeader + kFileHeaderSize || array[kArrayHeader] != 'B' ||
        array[kArrayHeader + 1] != 'M')
        return false;
    file.assign(array.begin() + kArrayHeader, array.end());
    const uint32_t offset = U32(file.data() + 10);
    if (offset < kArrayHeader) return false;
    for (int k = 0; k < 4; ++k) file[size_t(10 + k)] = uint8_t((offset - kArrayHeader) >> (8 * k));
    return true;
}

bool Decode(ByteSpan file, Bitmap& image, IOParams& params) {
    std::vector<uint8_t> withHeader;
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'A') {
        if (!FirstOfBitmapArray(file, withHeader)) return false;
        file = ByteSpan(withHeader.data(), withHeader.size());
    } else if (file.size() >= 2 && (file[0] != 'B' || file[1] != 'M')) {
        if (!WithFileHeader(file, withHeader)) return false;
        file = ByteSpan(withHeader.data(), withHeader.size());
    }
    Header h;
    if (!ParseHeader(file, h)) return false;
    const bool os2 = h.kind == BmpHeaderKind::Os2_64;
    if (!os2 && (h.compression == kBiJpeg || h.compression == kBiPng))
        return DecodeEmbedded(file, h, image, params);
    std::array<Rgb, 256> palette;
    int paletteSize = 0;
    if (!ReadPalette(file, h, palette, paletteSize)) return false;

    const bool huffman = os2 && h.compression == kBiBitFields;
    const bool rle =
        h.compression == kBiRle4 || h.compression == kBiRle8 || (os2 && h.compression == kBiJpeg);
    if (!rle && !huffman) {
        // The whole pixel array must be there before a byte of it is allocated.
        const uint64_t lastRow = (uint64_t(h.width) * uint64_t(h.bits) + 7) / 8;
        const uint64_t needed =
            uint64_t(RowBytes(h.width, h.bits)) * uint64_t(h.height - 1) + lastRow;
        if (needed > file.size() - h.dataOffset) return false;
    } else {
        // Deltas and line ends skip pixels for nothing: the data bounds the image only loosely.
        const uint64_t dataBytes = file.size() - h.dataOffset;
        if (dataBytes < 2 || !CodedDataCouldFill(uint64_t(h.width) * uint64_t(h.height), dataBytes))
            return false;
    }

    const bool bilevel = h.bits == 1 && IsBlackAndWhite(palette, paletteSize);
    Bitmap decoded(h.width, h.height, bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
    if (h.masks[3] != 0 || h.bits == 64) decoded.createAlpha(0);
    if (huffman) {
        if (!DecodeHuffman(file, h, palette, decoded)) return false;
    } else if (rle) {
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) PutIndex(decoded, x, y, palette, 0);
        if (!DecodeRle(file, h, palette, decoded)) return false;
    } else {
        DecodeRows(file.data() + h.dataOffset, h, palette, decoded);
    }
    if (decoded.hasAlpha()) {
        // Writers often set an alpha mask and leave the byte zero: that is not an image
        // that is transparent everywhere.
        bool anyAlpha = false;
        for (int y = 0; y < h.height && !anyAlpha; ++y) {
            const uint8_t* a = decoded.alphaRow(y);
            anyAlpha = std::any_of(a, a + h.width, [](uint8_t v) { return v != 0; });
        }
        if (!anyAlpha) decoded.removeAlpha();
    }

    IOParams loaded;
    loaded.bitsPerSample = h.bits <= 8 ? h.bits : 8;
    loaded.samplesPerPixel = h.bits <= 8 ? 1 : 3;
    loaded.dpiX = DpiFromPixelsPerMetre(h.ppmX);
    loaded.dpiY = DpiFromPixelsPerMetre(h.ppmY);
    loaded.bmp.header = h.kind;
    loaded.bmp.rle = rle;
    image = std::move(decoded);
    params = std::move(loaded);
    return true;
}

}  // namespace

bool ReadBmp(ByteSpan file, Bitmap& image, IOParams& params) { return Decode(file, image, params); }

}  // namespace sliceva

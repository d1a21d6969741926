// Reading BMP files from memory. Every offset and size the file states is checked against
// the buffer before it is used, and the image size against Bitmap's limit (and run-length
// data against CodedDataCouldFill) before anything is allocated; run-length data is clipped
// at the row end and refused past the image end.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>
#include <vector>

#include "imaging/codecs/bmp_codec.h"
#include "imaging/codecs/dib.h"
#include "imaging/codecs/jpeg_codec.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/row_reading.h"
#include "imaging/codecs/small_codec_util.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

namespace {

using dib::InfoHeader;
using enum dib::Compression;
using small::Le32;

constexpr size_t kFileHeaderSize = 14;

// Whether the depth and the compression go together in the header's variant.
bool StorageAllowed(const InfoHeader& h) {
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
    return h.bits != 64 || h.compression == kBiRgb;
}

// The file header and the info header, from the first bytes of a file of `fileSize` bytes
// (at least its headers); false for what no BMP reader takes.
bool ParseHeader(ByteSpan file, uint64_t fileSize, InfoHeader& h) {
    if (file.size() < kFileHeaderSize + 4 || file[0] != 'B' || file[1] != 'M') return false;
    if (!dib::ReadInfoHeader(file, kFileHeaderSize, h) || h.planes != 1 ||
        !Bitmap::SizeAllowed(h.width, h.height) || !StorageAllowed(h))
        return false;
    h.dataOffset = Le32(file.data() + 10);
    return h.dataOffset >= h.paletteOffset && h.dataOffset <= fileSize;
}

bool IsBlackAndWhite(const std::array<Rgb, 256>& palette, int count) {
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    return count == 2 && ((palette[0] == black && palette[1] == white) ||
                          (palette[0] == white && palette[1] == black));
}

void PutIndex(Bitmap& image, int x, int y, const std::array<Rgb, 256>& palette, uint8_t index) {
    uint8_t* p = image.row(y) + size_t(x) * 3;
    const Rgb c = palette[index];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

// OS/2's Huffman 1D is fax coding (Group 3, one-dimensional) of palette indices, rows in the
// file's order: libtiff decodes it once the data is wrapped in a TIFF page.
bool DecodeHuffman(ByteSpan file, const InfoHeader& h, const std::array<Rgb, 256>& palette,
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
bool DecodeEmbedded(ByteSpan file, const InfoHeader& h, Bitmap& image, IOParams& params) {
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

// Where run-length pixels land. The cursor runs on past the row end (a run is cut there, a
// delta may move back in), and pixels right of the image are dropped.
struct RlePen {
    const InfoHeader& h;
    const std::array<Rgb, 256>& palette;
    Bitmap& image;
    int64_t x = 0, row = 0;

    void putColour(Rgb c) {
        if (x < h.width) {
            const int y = h.topDown ? int(row) : h.height - 1 - int(row);
            uint8_t* p = image.row(y) + size_t(x) * 3;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
        ++x;
    }
    void put(uint8_t index) { putColour(palette[index]); }
};

// An absolute run of `count` pixels at `pos`, padded to an even byte count; false when it lies
// below the last row or the data stops inside it.
bool PutAbsoluteRun(ByteSpan file, size_t& pos, uint8_t count, RlePen& pen) {
    const InfoHeader& h = pen.h;
    if (pen.row >= h.height) return false;
    const bool four = h.compression == kBiRle4;
    const bool colour = h.bits == 24;
    const uint8_t* d = file.data();
    const size_t end = file.size();
    const size_t bytes = four ? (size_t(count) + 1) / 2 : colour ? size_t(count) * 3 : count;
    if (end - pos < bytes) return false;
    for (int i = 0; i < count && pen.x < h.width && colour; ++i) {
        const uint8_t* p = d + pos + size_t(i) * 3;
        pen.putColour({p[2], p[1], p[0]});
    }
    for (int i = 0; i < count && pen.x < h.width && !colour; ++i) {
        const uint8_t b = d[pos + (four ? size_t(i) / 2 : size_t(i))];
        pen.put(four ? uint8_t(i % 2 ? b & 0x0F : b >> 4) : b);
    }
    pos += std::min(end - pos, bytes + (bytes & 1));
    return true;
}

// RLE4, RLE8 and OS/2's RLE24 (runs and literals of 3-byte colours). Pixels the stream skips
// (delta, end of line, end of bitmap) keep palette entry 0. A run reaching past the row end is cut
// there; pixels below the last row, or a stream that stops before its end-of-bitmap mark, fail the
// load.
bool DecodeRle(ByteSpan file, const InfoHeader& h, const std::array<Rgb, 256>& palette,
               Bitmap& image) {
    const uint8_t* d = file.data();
    const size_t end = file.size();
    size_t pos = h.dataOffset;
    const bool four = h.compression == kBiRle4;
    const bool colour = h.bits == 24;
    RlePen pen{h, palette, image};
    for (;;) {
        if (end - pos < 2) return pen.row >= h.height;  // complete without the final mark
        const uint8_t count = d[pos], code = d[pos + 1];
        pos += 2;
        if (count > 0 && colour) {
            if (pen.row >= h.height || end - pos < 2) return false;
            const Rgb c{d[pos + 1], d[pos], code};
            pos += 2;
            for (int i = 0; i < count && pen.x < h.width; ++i) pen.putColour(c);
            continue;
        }
        if (count > 0) {
            if (pen.row >= h.height) return false;
            for (int i = 0; i < count && pen.x < h.width; ++i)
                pen.put(four ? uint8_t(i % 2 ? code & 0x0F : code >> 4) : code);
            continue;
        }
        switch (code) {
            case 0:  // end of line
                pen.x = 0;
                if (++pen.row > h.height) return false;
                break;
            case 1:
                return true;  // end of bitmap
            case 2:           // delta
                if (end - pos < 2) return false;
                pen.x += d[pos];
                pen.row += d[pos + 1];
                pos += 2;
                if (pen.row > h.height) return false;
                break;
            default:
                if (!PutAbsoluteRun(file, pos, code, pen)) return false;
                break;
        }
    }
}

// A packed DIB (what the clipboard holds, and some ".dib" files) is a BMP without its
// 14-byte file header: the info header comes first, then the masks, the palette and the
// pixels. The file header is put back, with the pixel offset that this order gives.
bool WithFileHeader(ByteSpan dib, std::vector<uint8_t>& file) {
    InfoHeader h;
    if (dib.size() < 16 || !dib::ReadInfoHeader(dib, 0, h)) return false;
    uint64_t offset = kFileHeaderSize + h.paletteOffset;
    const uint64_t entries =
        h.bits >= 1 && h.bits <= 8
            ? (h.coloursUsed == 0 ? 1u << h.bits : std::min(h.coloursUsed, 1u << h.bits))
            : std::min<uint32_t>(h.coloursUsed, 256);
    offset += entries * h.paletteEntrySize;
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
    const uint32_t offset = Le32(file.data() + 10);
    if (offset < kArrayHeader) return false;
    for (int k = 0; k < 4; ++k) file[size_t(10 + k)] = uint8_t((offset - kArrayHeader) >> (8 * k));
    return true;
}

// What the headers say about the pixels of a "BM" file.
struct Layout {
    InfoHeader h;
    std::array<Rgb, 256> palette;
    int paletteSize = 0;
    bool embedded = false;  // a whole JPEG or PNG file
    bool huffman = false;
    bool rle = false;
    bool bilevel = false;
};

// Reads the headers and the palette from the first bytes of a file of `fileSize` bytes
// (all of them, or at least kHeadBytes), and checks that the file is large enough for the
// pixels it claims before anything is allocated.
bool ReadLayout(ByteSpan file, uint64_t fileSize, Layout& l) {
    InfoHeader& h = l.h;
    if (!ParseHeader(file, fileSize, h)) return false;
    const bool os2 = h.kind == BmpHeaderKind::Os2_64;
    l.embedded = !os2 && (h.compression == kBiJpeg || h.compression == kBiPng);
    if (l.embedded) return true;
    if (!dib::ReadPalette(file, h, l.palette, l.paletteSize)) return false;

    l.huffman = os2 && h.compression == kBiBitFields;
    l.rle =
        h.compression == kBiRle4 || h.compression == kBiRle8 || (os2 && h.compression == kBiJpeg);
    l.bilevel = h.bits == 1 && IsBlackAndWhite(l.palette, l.paletteSize);
    const uint64_t dataBytes = fileSize - h.dataOffset;
    if (!l.rle && !l.huffman) {
        // The whole pixel array must be there before a byte of it is allocated.
        const uint64_t lastRow = (uint64_t(h.width) * uint64_t(h.bits) + 7) / 8;
        const uint64_t needed =
            uint64_t(dib::RowBytes(h.width, h.bits)) * uint64_t(h.height - 1) + lastRow;
        return needed <= dataBytes;
    }
    // Deltas and line ends skip pixels for nothing: the data bounds the image only loosely.
    return dataBytes >= 2 && CodedDataCouldFill(uint64_t(h.width) * uint64_t(h.height), dataBytes);
}

IOParams RecordOf(const Layout& l) {
    IOParams loaded;
    loaded.bitsPerSample = l.h.bits <= 8 ? l.h.bits : 8;
    loaded.samplesPerPixel = l.h.bits <= 8 ? 1 : 3;
    loaded.dpiX = DpiFromPixelsPerMetre(l.h.ppmX);
    loaded.dpiY = DpiFromPixelsPerMetre(l.h.ppmY);
    loaded.bmp.header = l.h.kind;
    loaded.bmp.rle = l.rle;
    return loaded;
}

// Where a version 5 header's embedded colour profile lies in a file of `fileSize` bytes, read
// from the header at the start of `head`; false for none, or for one that is not inside the
// file or is larger than any real profile.
bool ProfilePlace(ByteSpan head, uint64_t fileSize, uint64_t& at, size_t& size) {
    constexpr size_t kV5HeaderSize = 124;
    constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
    constexpr size_t kMaxProfileBytes = size_t{8} << 20;
    const uint8_t* h = head.data() + kFileHeaderSize;
    if (head.size() < kFileHeaderSize + kV5HeaderSize || Le32(h) < kV5HeaderSize ||
        Le32(h + 56) != kProfileEmbedded)
        return false;
    at = kFileHeaderSize + uint64_t(Le32(h + 112));
    size = Le32(h + 116);
    return size > 0 && size <= kMaxProfileBytes && at <= fileSize && size <= fileSize - at;
}

// An alpha mask whose bytes may all be zero, which the whole image must be seen to tell.
bool MayHaveAlpha(const InfoHeader& h) { return h.masks[3] != 0 || h.bits == 64; }

bool Decode(ByteSpan file, Bitmap& image, IOParams& params) {
    std::vector<uint8_t> withHeader;
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'A') {
        if (!FirstOfBitmapArray(file, withHeader)) return false;
        file = ByteSpan(withHeader.data(), withHeader.size());
    } else if (file.size() >= 2 && (file[0] != 'B' || file[1] != 'M')) {
        if (!WithFileHeader(file, withHeader)) return false;
        file = ByteSpan(withHeader.data(), withHeader.size());
    }
    Layout l;
    if (!ReadLayout(file, file.size(), l)) return false;
    const InfoHeader& h = l.h;
    if (l.embedded) return DecodeEmbedded(file, h, image, params);

    Bitmap decoded(h.width, h.height, l.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
    if (MayHaveAlpha(h)) decoded.createAlpha(0);
    if (l.huffman) {
        if (!DecodeHuffman(file, h, l.palette, decoded)) return false;
    } else if (l.rle) {
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) PutIndex(decoded, x, y, l.palette, 0);
        if (!DecodeRle(file, h, l.palette, decoded)) return false;
    } else {
        dib::DecodeRows(file.data() + h.dataOffset, h, l.palette, decoded);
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
    image = std::move(decoded);
    params = RecordOf(l);
    uint64_t profileAt = 0;
    size_t profileSize = 0;
    if (ProfilePlace(file, file.size(), profileAt, profileSize))
        params.iccProfile.assign(file.begin() + long(profileAt),
                                 file.begin() + long(profileAt + profileSize));
    return true;
}

// Enough of a file for its headers, masks and the largest palette.
constexpr size_t kHeadBytes = 4096;

}  // namespace

// Plain "BM" files with uncompressed rows and no alpha mask are read a band at a time, the
// others whole.
std::unique_ptr<ImageReader> OpenBmpFile(const std::string& path) {
    OpenedFile file;
    if (!file.open(path, kHeadBytes)) return nullptr;
    const ByteSpan head = file.head();
    Layout l;
    if (head.size() < 2 || head[0] != 'B' || head[1] != 'M' || !ReadLayout(head, file.size(), l) ||
        l.embedded || l.huffman || l.rle || MayHaveAlpha(l.h))
        return ReadWholeFile(path, &ReadBmp);
    const InfoHeader& h = l.h;
    StoredRows rows;
    rows.offset = h.dataOffset;
    rows.rowBytes = dib::RowBytes(h.width, h.bits);
    rows.lastRowBytes = (size_t(h.width) * size_t(h.bits) + 7) / 8;
    rows.bottomUp = !h.topDown;
    rows.format = l.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24;
    IOParams params = RecordOf(l);
    params.width = h.width;
    params.height = h.height;
    uint64_t profileAt = 0;
    size_t profileSize = 0, got = 0;
    if (ProfilePlace(head, file.size(), profileAt, profileSize)) {
        params.iccProfile.resize(profileSize);
        if (!file.readAt(profileAt, params.iccProfile.data(), profileSize, got) ||
            got != profileSize)
            return nullptr;
    }
    return ReadStoredRows(std::move(file), rows, std::move(params),
                          [h, palette = l.palette](const uint8_t* stored, Bitmap& band, int y) {
                              dib::DecodeRow(stored, h, palette, band, y);
                              return true;
                          });
}

bool ReadBmp(ByteSpan file, Bitmap& image, IOParams& params) { return Decode(file, image, params); }

}  // namespace sliceva

// Windows icons (.ico) and cursors (.cur): the first image of the directory, whether it is
// stored BMP-style (colour bitmap of doubled height followed by a 1-bit AND mask) or as a
// PNG. Icons are written as one 32-bit BMP-style entry; an image over 256 pixels, which an
// icon directory cannot describe, goes into a PNG entry whose size bytes read 0, as
// current readers expect for large entries. Cursors are read only.
#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/dib.h"
#include "imaging/codecs/png_codec.h"
#include "imaging/codecs/small_codec_util.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

namespace {

using small::Output;
using small::Reader;

constexpr size_t kDirHeader = 6;
constexpr size_t kDirEntry = 16;
constexpr int kMaxEntries = 1024;
constexpr int kMaxBmpEntrySide = 256;

enum IconType : uint16_t { kIcon = 1, kCursor = 2 };

bool MatchesIconType(ByteSpan head, uint16_t type) {
    if (head.size() < kDirHeader) return false;
    const uint8_t* p = head.data();
    const int count = small::Le16(p + 4);
    if (small::Le16(p) != 0 || small::Le16(p + 2) != type || count < 1 || count > kMaxEntries)
        return false;
    if (head.size() < kDirHeader + kDirEntry) return true;
    // The first entry's data must lie after the directory. Its stated byte size is not
    // tested: writers get it wrong, and readers go by the image's own header.
    const uint32_t offset = small::Le32(p + 18);
    return offset >= kDirHeader + kDirEntry * size_t(count);
}

}  // namespace

bool IsIconSignature(ByteSpan head) { return MatchesIconType(head, kIcon); }
bool IsCursorSignature(ByteSpan head) { return MatchesIconType(head, kCursor); }

namespace {

// A BMP-style entry: a DIB whose stored height covers the colour bitmap and, below it, a
// 1-bit AND mask of the same size. Only uncompressed entries exist.
bool DecodeDib(ByteSpan bytes, Bitmap& image, IOParams& params) {
    dib::InfoHeader h;
    if (!dib::ReadInfoHeader(bytes, 0, h) || h.infoSize < 40 || h.compression != dib::kBiRgb)
        return false;
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return false;
    h.height /= 2;
    if (h.height == 0 || !Bitmap::SizeAllowed(h.width, h.height)) return false;
    uint64_t paletteSize = 0;
    if (h.bits <= 8) {
        paletteSize = h.coloursUsed != 0 ? h.coloursUsed : (1u << h.bits);
        if (paletteSize > 256) return false;
    }
    h.dataOffset = h.paletteOffset + 4 * paletteSize;
    h.masks[3] = h.bits == 32 ? 0xFF000000 : 0;  // the fourth byte is alpha in icons
    const uint64_t andStride = dib::RowBytes(h.width, 1);
    const uint64_t andStart = h.dataOffset + dib::RowBytes(h.width, h.bits) * uint64_t(h.height);
    const bool hasMask = andStart + andStride * uint64_t(h.height) <= bytes.size();
    // The colour bitmap must be whole; the mask may only be missing where alpha is stored.
    if (andStart > bytes.size() || (!hasMask && h.bits != 32)) return false;
    std::array<Rgb, 256> palette;
    int paletteCount = 0;
    if (!dib::ReadPalette(bytes, h, palette, paletteCount)) return false;

    Bitmap out(h.width, h.height);
    out.createAlpha();
    dib::DecodeRows(bytes.data() + h.dataOffset, h, palette, out);
    bool anyAlpha = false;
    for (int y = 0; y < h.height && h.bits == 32 && !anyAlpha; ++y) {
        const uint8_t* a = out.alphaRow(y);
        anyAlpha = std::any_of(a, a + h.width, [](uint8_t v) { return v != 0; });
    }
    // The AND mask gives the transparency of images without an alpha channel of their own
    // (and of 32-bit images whose alpha was left empty by older writers).
    if (hasMask && (h.bits != 32 || !anyAlpha)) {
        for (int y = 0; y < h.height; ++y) {
            const int fileRow = h.topDown ? y : h.height - 1 - y;
            const uint8_t* mask = bytes.data() + andStart + andStride * uint64_t(fileRow);
            uint8_t* alpha = out.alphaRow(y);
            for (int x = 0; x < h.width; ++x) alpha[x] = BitAt(mask, x) ? 0 : 255;
        }
    } else if (!hasMask && !anyAlpha) {
        out.removeAlpha();  // an empty alpha channel and no mask: nothing is transparent
    }

    IOParams loaded;
    loaded.bitsPerSample = h.bits <= 8 ? h.bits : 8;
    loaded.samplesPerPixel = h.bits <= 8 ? 1 : h.bits == 32 ? 4 : 3;  // 32-bit stores alpha
    image = std::move(out);
    params = std::move(loaded);
    return true;
}

bool DecodeIcon(ByteSpan file, Bitmap& image, IOParams& params) {
    if (!IsIconSignature(file) && !IsCursorSignature(file)) return false;
    Reader reader(file, kDirHeader);
    const uint8_t* entry = reader.take(kDirEntry);
    if (!entry) return false;
    const uint32_t bytes = small::Le32(entry + 8), offset = small::Le32(entry + 12);
    if (offset >= file.size()) return false;
    // The entry's size and dimensions in the directory are often wrong: the image's own
    // header decides, within the entry's stated bytes when they hold the image, else within
    // the rest of the file.
    const ByteSpan rest = file.subspan(offset);
    if (IsPngSignature(rest)) {
        Bitmap decoded;
        IOParams png;
        if (!ReadPng(rest, decoded, png)) return false;
        IOParams loaded;
        loaded.bitsPerSample = png.bitsPerSample;
        loaded.samplesPerPixel = png.samplesPerPixel;
        image = std::move(decoded);
        params = std::move(loaded);
        return true;
    }
    if (bytes > 0 && bytes < rest.size() && DecodeDib(rest.first(bytes), image, params))
        return true;
    return DecodeDib(rest, image, params);
}

bool ReadIcon(ByteSpan file, Bitmap& image, IOParams& params) {
    return DecodeIcon(file, image, params);
}

// ---- writing ----------------------------------------------------------------------------

void PutDirectory(Output& out, int width, int height, uint32_t bytes) {
    out.le16(0);
    out.le16(kIcon);
    out.le16(1);
    out.u8(width >= 256 ? 0 : unsigned(width));  // 0 stands for 256 and, for PNG entries, more
    out.u8(height >= 256 ? 0 : unsigned(height));
    out.u8(0);  // no palette
    out.u8(0);
    out.le16(1);   // planes
    out.le16(32);  // bits per pixel
    out.le32(bytes);
    out.le32(uint32_t(kDirHeader + kDirEntry));
}

bool WriteBmpEntry(std::FILE* file, const Bitmap& image) {
    const int w = image.width(), h = image.height();
    const uint32_t andStride = (uint32_t(w) + 31) / 32 * 4;
    const uint32_t pixelBytes = uint32_t(w) * uint32_t(h) * 4 + andStride * uint32_t(h);
    Output out;
    PutDirectory(out, w, h, 40 + pixelBytes);
    out.le32(40);
    out.le32(uint32_t(w));
    out.le32(uint32_t(2 * h));  // colour bitmap and mask
    out.le16(1);
    out.le16(32);
    out.le32(0);  // uncompressed
    out.le32(pixelBytes);
    out.zeros(16);
    for (int y = h - 1; y >= 0; --y) {
        const uint8_t* row = image.row(y);
        for (int x = 0; x < w; ++x) {
            out.u8(row[3 * x + 2]);
            out.u8(row[3 * x + 1]);
            out.u8(row[3 * x]);
            out.u8(255);
        }
    }
    out.zeros(size_t(andStride) * size_t(h));  // every pixel opaque
    return out.flush(file);
}

// The directory is written first with the entry's size left open, then patched once the
// PNG encoder has written the data.
bool WritePngEntry(std::FILE* file, const Bitmap& image, const IOParams& params) {
    const long start = std::ftell(file);
    if (start < 0) return false;
    Output directory;
    PutDirectory(directory, image.width(), image.height(), 0);
    if (!directory.flush(file)) return false;
    IOParams png;
    png.dpiX = params.dpiX;
    png.dpiY = params.dpiY;
    png.samplesPerPixel = 3;
    png.bitsPerSample = 8;
    if (!WritePng(file, image, png)) return false;
    const long end = std::ftell(file);
    const long bytes = end - start - long(kDirHeader + kDirEntry);
    if (end < 0 || bytes <= 0 || uint64_t(bytes) > UINT32_MAX) return false;
    Output size;
    size.le32(uint32_t(bytes));
    return std::fseek(file, start + 14, SEEK_SET) == 0 && size.flush(file) &&
           std::fseek(file, end, SEEK_SET) == 0;
}

bool WriteIcon(std::FILE* file, const Bitmap& source, const IOParams& params) {
    if (!file || source.empty()) return false;
    Bitmap converted;
    const Bitmap& image = small::AsRgb(source, converted);
    if (image.width() <= kMaxBmpEntrySide && image.height() <= kMaxBmpEntrySide)
        return WriteBmpEntry(file, image);
    return WritePngEntry(file, image, params);
}

}  // namespace

FormatRow WithIconCodec(FormatRow row) {
    row.read = &ReadIcon;
    row.write = &WriteIcon;
    return row;
}

}  // namespace sliceva

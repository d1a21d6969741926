// Writing BMP files: palette and indices are prepared first, then the headers, the
// palette and the rows (bottom-up) go out; run-length data is built in memory because
// the header states its size.
#include <algorithm>
#include <exception>
#include <vector>

#include "imaging/codecs/bmp_codec.h"
#include "imaging/codecs/icc_profile.h"
#include "imaging/pixel_rules.h"
#include "imaging/quantize.h"

namespace sliceva {

namespace {

enum Compression : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2 };

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kV5HeaderSize = 124;
constexpr uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr uint32_t kIntentImages = 4;              // LCS_GM_IMAGES: perceptual

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Run-length encoding of one row of indices, with runs and absolute (literal) stretches;
// RLE4 packs two indices per byte. Runs of three or more equal pixels are worth a run; a
// shorter stretch between them goes literal when it is at least three pixels long, as
// absolute mode needs, else as runs of one or two.
void EncodeRleRow(const uint8_t* row, int width, bool four, std::vector<uint8_t>& out) {
    int i = 0;
    while (i < width) {
        int run = 1;
        while (i + run < width && run < 255 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            out.push_back(uint8_t(run));
            out.push_back(four ? uint8_t(row[i] << 4 | row[i]) : row[i]);
            i += run;
            continue;
        }
        int j = i;
        while (j < width && j - i < 255) {
            if (j + 2 < width && row[j] == row[j + 1] && row[j + 1] == row[j + 2]) break;
            ++j;
        }
        const int n = j - i;
        if (n < 3) {
            for (int k = i; k < j; ++k) {
                out.push_back(1);
                out.push_back(four ? uint8_t(row[k] << 4) : row[k]);
            }
        } else {
            out.push_back(0);
            out.push_back(uint8_t(n));
            size_t bytes = 0;
            if (four) {
                for (int k = 0; k < n; k += 2, ++bytes)
                    out.push_back(uint8_t(row[i + k] << 4 | (k + 1 < n ? row[i + k + 1] : 0)));
            } else {
                out.insert(out.end(), row + i, row + j);
                bytes = size_t(n);
            }
            if (bytes & 1) out.push_back(0);
        }
        i = j;
    }
}

std::vector<uint8_t> EncodeRle(const IndexedImage& indexed, bool four) {
    std::vector<uint8_t> out;
    for (int r = 0; r < indexed.height; ++r) {
        const int y = indexed.height - 1 - r;
        EncodeRleRow(indexed.indices.data() + size_t(y) * size_t(indexed.width), indexed.width,
                     four, out);
        out.push_back(0);
        out.push_back(r + 1 == indexed.height ? 1 : 0);  // end of bitmap after the last row
    }
    return out;
}

// One uncompressed row in file order, padded to four bytes.
void PackRow(const Bitmap& image, const IndexedImage& indexed, int bits, int y,
             std::vector<uint8_t>& out) {
    std::fill(out.begin(), out.end(), 0);
    if (bits == 24) {
        const uint8_t* rgb = image.format() == PixelFormat::Rgb24 ? image.row(y) : nullptr;
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t* p = rgb ? rgb + size_t(x) * 3 : nullptr;
            const Rgb c = p ? Rgb{p[0], p[1], p[2]} : image.pixel(x, y);
            out[size_t(x) * 3] = c.b;
            out[size_t(x) * 3 + 1] = c.g;
            out[size_t(x) * 3 + 2] = c.r;
        }
        return;
    }
    const uint8_t* in = indexed.indices.data() + size_t(y) * size_t(indexed.width);
    for (int x = 0; x < indexed.width; ++x) PutPacked(out.data(), x, bits, in[x]);
}

// How the file stores the image: the header variant, the depth and the compression, from
// the saved settings as far as the header can state them.
struct Storage {
    BmpHeaderKind kind;
    int bits;
    bool rle;
    // The colour profile, carried by a version 5 header after the pixels; null for none.
    const std::vector<uint8_t>* profile;
};

Storage ChooseStorage(const IOParams& params, int width, int height) {
    int bits = 24;
    if (params.bitsPerSample == 1 || params.bitsPerSample == 4)
        bits = params.bitsPerSample;
    else if (params.samplesPerPixel == 1)
        bits = 8;

    BmpHeaderKind kind = params.bmp.header;
    // The OS/2 1.x header holds 16-bit sizes; a larger tile gets the Windows header rather
    // than a file whose size field is wrong.
    if (kind == BmpHeaderKind::Os2_12 && (width > 0xFFFF || height > 0xFFFF))
        kind = BmpHeaderKind::Windows40;
    // Run-length compression exists only for 4 and 8 bits and only in the Windows and
    // OS/2 2.x headers; the OS/2 1.x header has no compression field.
    const bool rle = params.bmp.rle && (bits == 4 || bits == 8) && kind != BmpHeaderKind::Os2_12;
    // Palette entries are RGB whatever the depth, so only an RGB profile describes them; the
    // OS/2 headers have no place for one.
    const bool profile =
        kind == BmpHeaderKind::Windows40 && IccProfileFits(params.iccProfile, true);
    return {kind, bits, rle, profile ? &params.iccProfile : nullptr};
}

// The version 5 header's fields after those of the 40-byte header: no masks (the rows are
// BI_RGB), no end points or gamma, and the profile `profileAt` bytes from the header's start.
void PutProfileFields(std::vector<uint8_t>& head, uint32_t profileAt, size_t profileSize) {
    head.resize(head.size() + 16, 0);  // red, green, blue and alpha masks
    Put32(head, kProfileEmbedded);
    head.resize(head.size() + 36 + 12, 0);  // end points, gamma of red, green and blue
    Put32(head, kIntentImages);
    Put32(head, profileAt);
    Put32(head, uint32_t(profileSize));
    Put32(head, 0);  // reserved
}

void PutInfoHeader(std::vector<uint8_t>& head, const Storage& s, int width, int height,
                   uint64_t imageSize, size_t colours, const IOParams& params) {
    if (s.kind == BmpHeaderKind::Os2_12) {
        Put16(head, uint32_t(width));
        Put16(head, uint32_t(height));
        Put16(head, 1);
        Put16(head, uint32_t(s.bits));
        return;
    }
    Put32(head, uint32_t(width));
    Put32(head, uint32_t(height));
    Put16(head, 1);
    Put16(head, uint32_t(s.bits));
    Put32(head, s.rle ? (s.bits == 4 ? kBiRle4 : kBiRle8) : kBiRgb);
    Put32(head, uint32_t(imageSize));
    Put32(head, PixelsPerMetreFromDpi(params.dpiX));
    Put32(head, PixelsPerMetreFromDpi(params.dpiY));
    Put32(head, uint32_t(colours));  // colours used
    Put32(head, 0);                  // all colours important
    // OS/2 2.x adds units (metres), reserved, bottom-up recording, no halftoning,
    // two halftoning parameters, RGB colour encoding and an application word: all 0.
    if (s.kind == BmpHeaderKind::Os2_64) head.resize(head.size() + 24, 0);
}

// Everything before the pixels: the file header, the info header and the palette. Empty
// when the file would be larger than the file header can state.
std::vector<uint8_t> Headers(const Storage& s, int width, int height, uint64_t imageSize,
                             const std::vector<Rgb>& palette, const IOParams& params) {
    const uint32_t infoSize = s.profile                         ? kV5HeaderSize
                              : s.kind == BmpHeaderKind::Os2_12 ? 12
                              : s.kind == BmpHeaderKind::Os2_64 ? 64
                                                                : 40;
    const uint32_t entrySize = s.kind == BmpHeaderKind::Os2_12 ? 3 : 4;
    const uint64_t dataOffset = kFileHeaderSize + infoSize + palette.size() * entrySize;
    const uint64_t fileSize = dataOffset + imageSize + (s.profile ? s.profile->size() : 0);
    if (fileSize > 0xFFFFFFFFu) return {};

    std::vector<uint8_t> head;
    head.reserve(dataOffset);
    head.push_back('B');
    head.push_back('M');
    Put32(head, uint32_t(fileSize));
    Put32(head, 0);
    Put32(head, uint32_t(dataOffset));
    Put32(head, infoSize);
    PutInfoHeader(head, s, width, height, imageSize, palette.size(), params);
    if (s.profile)
        PutProfileFields(head, uint32_t(dataOffset + imageSize - kFileHeaderSize),
                         s.profile->size());
    for (const Rgb c : palette) {
        head.push_back(c.b);
        head.push_back(c.g);
        head.push_back(c.r);
        if (entrySize == 4) head.push_back(0);
    }
    return head;
}

bool Encode(std::FILE* out, const Bitmap& image, const IOParams& params) {
    if (!out || image.empty()) return false;
    const int width = image.width(), height = image.height();
    const Storage s = ChooseStorage(params, width, height);

    IndexedImage indexed;
    if (s.bits == 1) indexed = QuantizeToTwoColours(image);
    if (s.bits == 4 || s.bits == 8) indexed = Quantize(image, 1 << s.bits);
    std::vector<Rgb> palette = indexed.palette;
    if (s.bits <= 8) palette.resize(size_t(1) << s.bits, Rgb{0, 0, 0});

    const uint64_t stride = (uint64_t(width) * uint64_t(s.bits) + 31) / 32 * 4;
    std::vector<uint8_t> rleData;
    uint64_t imageSize = stride * uint64_t(height);
    if (s.rle) {
        rleData = EncodeRle(indexed, s.bits == 4);
        imageSize = rleData.size();
    }

    const std::vector<uint8_t> head = Headers(s, width, height, imageSize, palette, params);
    if (head.empty() || std::fwrite(head.data(), 1, head.size(), out) != head.size()) return false;

    if (s.rle) {
        if (std::fwrite(rleData.data(), 1, rleData.size(), out) != rleData.size()) return false;
    } else {
        std::vector<uint8_t> row(stride);
        for (int r = 0; r < height; ++r) {
            PackRow(image, indexed, s.bits, height - 1 - r, row);
            if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) return false;
        }
    }
    return !s.profile ||
           std::fwrite(s.profile->data(), 1, s.profile->size(), out) == s.profile->size();
}

}  // namespace

bool WriteBmp(std::FILE* out, const Bitmap& image, const IOParams& params) {
    return Encode(out, image, params);
}

}  // namespace sliceva

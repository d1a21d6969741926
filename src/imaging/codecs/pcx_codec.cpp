// PCX (ZSoft Paintbrush) and DCX, its multi-page container. We read the first page of
// every common layout (1-bit, EGA planes, CGA, 16 and 256 colours, 24 and 32-bit planes) and
// write one page in the kind the record asks for, run-length encoded as PCX always is.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/small_codec_util.h"
#include "imaging/pixel_rules.h"
#include "imaging/quantize.h"

namespace sliceva {

namespace {

using small::Output;
using small::Reader;

constexpr size_t kHeaderSize = 128;
constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr size_t kDcxTableEntries = 1024;
constexpr size_t kPaletteTail = 769;  // 0x0C and 256 RGB triplets after the pixels
// A two-byte run gives at most 63 bytes.
constexpr uint64_t kMaxRleRatio = 32;

}  // namespace

bool IsPcxSignature(ByteSpan head) {
    if (head.size() < 4 || head[0] != 0x0A) return false;
    const uint8_t version = head[1], encoding = head[2], bits = head[3];
    return (version == 0 || (version >= 2 && version <= 5)) && encoding <= 1 &&
           (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

bool IsDcxSignature(ByteSpan head) {
    return head.size() >= 4 && small::Le32(head.data()) == kDcxMagic;
}

namespace {

// The bytes of the pixel data, decoded one at a time. A run may carry on into the next
// scan line, as some writers let it; a run that goes past the image is simply dropped.
class PixelStream {
public:
    PixelStream(Reader& reader, bool rle) : reader_(reader), rle_(rle) {}
    bool fill(uint8_t* out, size_t count) {
        for (size_t i = 0; i < count;) {
            if (pending_ == 0) {
                uint8_t b = 0;
                if (!reader_.u8(b)) return false;
                if (rle_ && (b & 0xC0) == 0xC0) {
                    pending_ = b & 0x3F;
                    if (!reader_.u8(value_)) return false;
                    continue;  // a run of zero bytes is legal and yields nothing
                }
                out[i++] = b;
                continue;
            }
            const size_t n = std::min<size_t>(pending_, count - i);
            std::fill_n(out + i, n, value_);
            i += n;
            pending_ -= int(n);
        }
        return true;
    }

private:
    Reader& reader_;
    bool rle_;
    uint8_t value_ = 0;
    int pending_ = 0;
};

struct Header {
    int width = 0, height = 0;
    int bits = 0, planes = 0;
    size_t bytesPerLine = 0;
    bool rle = true;
    int dpiX = 0, dpiY = 0;
    std::array<Rgb, 256> palette{};
};

bool ParseHeader(ByteSpan page, Header& h) {
    if (page.size() < kHeaderSize || !IsPcxSignature(page)) return false;
    const uint8_t* p = page.data();
    h.rle = p[2] == 1;
    h.bits = p[3];
    const int xmin = small::Le16(p + 4), ymin = small::Le16(p + 6);
    const int xmax = small::Le16(p + 8), ymax = small::Le16(p + 10);
    if (xmax < xmin || ymax < ymin) return false;
    h.width = xmax - xmin + 1;
    h.height = ymax - ymin + 1;
    h.dpiX = small::Le16(p + 12);
    h.dpiY = small::Le16(p + 14);
    for (int i = 0; i < 16; ++i) h.palette[i] = {p[16 + 3 * i], p[17 + 3 * i], p[18 + 3 * i]};
    h.planes = p[65];
    h.bytesPerLine = small::Le16(p + 66);

    const bool known = (h.bits == 1 && h.planes >= 1 && h.planes <= 4) ||
                       ((h.bits == 2 || h.bits == 4) && h.planes == 1) ||
                       (h.bits == 8 && (h.planes == 1 || h.planes == 3 || h.planes == 4));
    if (!known) return false;
    if (h.bytesPerLine < (size_t(h.width) * h.bits + 7) / 8) return false;
    return Bitmap::SizeAllowed(h.width, h.height);
}

// The 256-colour palette of an 8-bit page: right after the pixels, or else in the last
// 769 bytes of the page; a grey ramp when the page has none.
void ReadTailPalette(ByteSpan page, size_t afterPixels, Header& h) {
    size_t at = SIZE_MAX;
    if (afterPixels + kPaletteTail <= page.size() && page[afterPixels] == 0x0C)
        at = afterPixels;
    else if (page.size() >= kHeaderSize + kPaletteTail && page[page.size() - kPaletteTail] == 0x0C)
        at = page.size() - kPaletteTail;
    for (int i = 0; i < 256; ++i) {
        if (at == SIZE_MAX) {
            h.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        } else {
            const uint8_t* c = page.data() + at + 1 + 3 * i;
            h.palette[i] = {c[0], c[1], c[2]};
        }
    }
}

// Whether the page is long enough for the pixels its header promises.
bool HoldsPixels(ByteSpan page, const Header& h) {
    const uint64_t needed = uint64_t(h.bytesPerLine) * uint64_t(h.planes) * uint64_t(h.height);
    const uint64_t available = page.size() - kHeaderSize;
    return h.rle ? small::CouldHold(needed, available, kMaxRleRatio) : available >= needed;
}

// How a page's pixels become ours.
enum class PageKind {
    Bilevel,          // one bit, black on white: copied
    InvertedBilevel,  // one bit, white on black: inverted
    Direct,           // 8-bit planes of red, green and blue, and alpha when there are four
    Indexed,          // palette indices, looked up once the palette is known
};

// A one-bit page takes its two colours from the header, as they may be any two; black and
// white (in either order, or a header that leaves them equal) make a bilevel image.
PageKind KindOf(const Header& h) {
    if (h.bits == 8 && h.planes >= 3) return PageKind::Direct;
    if (h.bits == 1 && h.planes == 1) {
        const Rgb black{0, 0, 0}, white{255, 255, 255};
        if (h.palette[0] == h.palette[1] || (h.palette[0] == black && h.palette[1] == white))
            return PageKind::Bilevel;
        if (h.palette[0] == white && h.palette[1] == black) return PageKind::InvertedBilevel;
    }
    return PageKind::Indexed;
}

void PutBilevelRow(const uint8_t* line, bool inverted, Bitmap& out, int y) {
    uint8_t* row = out.row(y);
    std::memcpy(row, line, out.stride());
    if (inverted)
        for (size_t i = 0; i < out.stride(); ++i) row[i] = uint8_t(~row[i]);
    ClearPaddingBits(row, out.stride(), out.width());
}

void PutDirectRow(const uint8_t* line, const Header& h, Bitmap& out, int y) {
    uint8_t* row = out.row(y);
    const uint8_t* r = line;
    const uint8_t* g = r + h.bytesPerLine;
    const uint8_t* b = g + h.bytesPerLine;
    const size_t w = size_t(h.width);
    for (size_t x = 0; x < w; ++x) {
        row[3 * x] = r[x];
        row[3 * x + 1] = g[x];
        row[3 * x + 2] = b[x];
    }
    if (h.planes == 4) std::memcpy(out.alphaRow(y), b + h.bytesPerLine, w);
}

// The palette indices of one scan line: one bit of each in every plane, or packed.
void PutIndexRow(const uint8_t* line, const Header& h, uint8_t* idx) {
    for (size_t x = 0; x < size_t(h.width); ++x) {
        if (h.planes > 1) {
            int v = 0;
            for (int p = 0; p < h.planes; ++p) {
                if (BitAt(line + size_t(p) * h.bytesPerLine, int(x))) v |= 1 << p;
            }
            idx[x] = uint8_t(v);
        } else if (h.bits == 8) {
            idx[x] = line[x];
        } else {
            idx[x] = uint8_t(PackedAt(line, int(x), h.bits));
        }
    }
}

// Decodes the scan lines into `out`, or, for palette pages, into `indices`; `afterPixels`
// is where the pixel data ended.
bool DecodePixels(ByteSpan page, const Header& h, PageKind kind, Bitmap& out,
                  std::vector<uint8_t>& indices, size_t& afterPixels) {
    const size_t w = size_t(h.width);
    if (kind == PageKind::Indexed) indices.resize(w * size_t(h.height));
    Reader reader(page, kHeaderSize);
    PixelStream stream(reader, h.rle);
    std::vector<uint8_t> line(h.bytesPerLine * size_t(h.planes));
    for (int y = 0; y < h.height; ++y) {
        if (!stream.fill(line.data(), line.size())) return false;
        if (kind == PageKind::Direct)
            PutDirectRow(line.data(), h, out, y);
        else if (kind == PageKind::Indexed)
            PutIndexRow(line.data(), h, indices.data() + size_t(y) * w);
        else
            PutBilevelRow(line.data(), kind == PageKind::InvertedBilevel, out, y);
    }
    afterPixels = reader.pos();
    return true;
}

void ApplyPalette(const std::vector<uint8_t>& indices, const Header& h, Bitmap& out) {
    const size_t w = size_t(h.width);
    for (int y = 0; y < h.height; ++y) {
        const uint8_t* idx = indices.data() + size_t(y) * w;
        uint8_t* row = out.row(y);
        for (size_t x = 0; x < w; ++x) {
            const Rgb c = h.palette[idx[x]];
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
        }
    }
}

bool DecodePage(ByteSpan page, Bitmap& image, IOParams& params) {
    Header h;
    if (!ParseHeader(page, h) || !HoldsPixels(page, h)) return false;
    const PageKind kind = KindOf(h);
    const bool bilevel = kind == PageKind::Bilevel || kind == PageKind::InvertedBilevel;
    const bool direct = kind == PageKind::Direct;
    Bitmap out(h.width, h.height, bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
    if (direct && h.planes == 4) out.createAlpha();

    // Palette pixels are decoded to indices first; the 256-colour palette follows the pixels.
    std::vector<uint8_t> indices;
    size_t afterPixels = 0;
    if (!DecodePixels(page, h, kind, out, indices, afterPixels)) return false;
    if (kind == PageKind::Indexed) {
        if (h.bits == 8) ReadTailPalette(page, afterPixels, h);
        ApplyPalette(indices, h, out);
    }

    IOParams loaded;
    loaded.dpiX = DpiOrDefault(h.dpiX);
    loaded.dpiY = DpiOrDefault(h.dpiY);
    loaded.bitsPerSample = direct ? 8 : h.bits * h.planes;
    loaded.samplesPerPixel = direct ? h.planes : 1;
    image = std::move(out);
    params = std::move(loaded);
    return true;
}

bool ReadPcx(ByteSpan file, Bitmap& image, IOParams& params) {
    return DecodePage(file, image, params);
}

bool ReadDcx(ByteSpan file, Bitmap& image, IOParams& params) {
    Reader reader(file);
    uint32_t magic = 0, first = 0;
    if (!reader.le32(magic) || magic != kDcxMagic || !reader.le32(first)) return false;
    if (first < 8 || first >= file.size()) return false;
    // The page ends where the next one starts, or with the file.
    size_t end = file.size();
    uint32_t next = 0;
    if (reader.le32(next) && next > first && next <= file.size()) end = next;
    return ReadPcx(file.subspan(first, end - first), image, params);
}

// ---- writing ----------------------------------------------------------------------------

void PutRleLine(Output& out, const uint8_t* line, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t v = line[i];
        size_t run = 1;
        while (i + run < n && run < 63 && line[i + run] == v) ++run;
        // A lone byte with both top bits set would read as a run count: it needs a run of one.
        if (run > 1 || (v & 0xC0) == 0xC0) out.u8(0xC0 | unsigned(run));
        out.u8(v);
        i += run;
    }
}

enum class Kind { Bilevel, Palette8, Rgb24 };

// The 128-byte header of a page of `kind`.
void PutHeader(Output& out, const Bitmap& image, const IOParams& params, Kind kind, int planes,
               size_t bytesPerLine) {
    out.u8(0x0A);
    out.u8(5);  // version 3.0 and later: palette information present
    out.u8(1);  // run-length encoded
    out.u8(kind == Kind::Bilevel ? 1 : 8);
    out.le16(0);
    out.le16(0);
    out.le16(unsigned(image.width() - 1));
    out.le16(unsigned(image.height() - 1));
    out.le16(Dpi16(params.dpiX));
    out.le16(Dpi16(params.dpiY));
    std::array<uint8_t, 48> egaPalette{};
    if (kind == Kind::Bilevel) std::fill_n(egaPalette.begin() + 3, 3, 255);  // 0 black, 1 white
    out.append(egaPalette.data(), egaPalette.size());
    out.u8(0);
    out.u8(unsigned(planes));
    out.le16(unsigned(bytesPerLine));
    out.le16(1);  // colour palette
    out.le16(0);
    out.le16(0);
    out.zeros(54);
}

// Every scan line, plane by plane, run-length encoded.
void PutScanLines(Output& out, const Bitmap& image, Kind kind, int planes, size_t bytesPerLine,
                  const IndexedImage& indexed) {
    const size_t w = size_t(image.width());
    std::vector<uint8_t> line(bytesPerLine);
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.row(y);
        for (int p = 0; p < planes; ++p) {
            std::fill(line.begin(), line.end(), 0);
            for (size_t x = 0; x < w; ++x) {
                switch (kind) {
                    case Kind::Bilevel:
                        if (IsLight(small::RgbAt(row + 3 * x))) SetBit(line.data(), x);
                        break;
                    case Kind::Palette8:
                        line[x] = indexed.indices[size_t(y) * w + x];
                        break;
                    case Kind::Rgb24:
                        line[x] = row[3 * x + size_t(p)];
                        break;
                }
            }
            PutRleLine(out, line.data(), line.size());
        }
    }
}

// The 256-colour palette after the pixels, padded with black.
void PutTailPalette(Output& out, const std::vector<Rgb>& palette) {
    out.u8(0x0C);
    for (int i = 0; i < 256; ++i) {
        const Rgb c = i < int(palette.size()) ? palette[size_t(i)] : Rgb{};
        out.u8(c.r);
        out.u8(c.g);
        out.u8(c.b);
    }
}

bool EncodePage(Output& out, const Bitmap& source, const IOParams& params) {
    if (source.empty() || source.width() > 65536 || source.height() > 65536) return false;
    Bitmap converted;
    const Bitmap& image = small::AsRgb(source, converted);
    const Kind kind = params.samplesPerPixel == 1
                          ? (params.bitsPerSample == 1 ? Kind::Bilevel : Kind::Palette8)
                          : Kind::Rgb24;
    const size_t w = size_t(image.width());
    const int planes = kind == Kind::Rgb24 ? 3 : 1;
    size_t bytesPerLine = kind == Kind::Bilevel ? (w + 7) / 8 : w;
    bytesPerLine += bytesPerLine & 1;  // scan lines hold an even number of bytes
    if (bytesPerLine > 65535) return false;

    IndexedImage indexed;
    if (kind == Kind::Palette8) indexed = Quantize(image, kMaxPaletteColours);
    PutHeader(out, image, params, kind, planes, bytesPerLine);
    PutScanLines(out, image, kind, planes, bytesPerLine, indexed);
    if (kind == Kind::Palette8) PutTailPalette(out, indexed.palette);
    return true;
}

bool WritePcx(std::FILE* file, const Bitmap& image, const IOParams& params) {
    Output out;
    return EncodePage(out, image, params) && out.flush(file);
}

// One page behind a full page table, as the format lays it out.
bool WriteDcx(std::FILE* file, const Bitmap& image, const IOParams& params) {
    Output out;
    out.le32(kDcxMagic);
    out.le32(uint32_t(4 + 4 * kDcxTableEntries));
    out.zeros(4 * (kDcxTableEntries - 1));
    return EncodePage(out, image, params) && out.flush(file);
}

}  // namespace

FormatRow WithPcxCodec(FormatRow row) {
    row.read = &ReadPcx;
    row.write = &WritePcx;
    return row;
}

FormatRow WithDcxCodec(FormatRow row) {
    row.read = &ReadDcx;
    row.write = &WriteDcx;
    return row;
}

}  // namespace sliceva

// Truevision Targa: colour-mapped, grey (8-bit, or 16-bit with alpha) and true-colour
// (15/16/24/32-bit) images, plain or run-length encoded, from either origin. Written as
// plain 24-bit images from the bottom-left corner, the layout every Targa reader knows.
//
// The format has no signature, so it is chosen by extension only. Reading and writing know
// different extensions (".pix" is read only, ".win" written only): the format table lists
// them apart.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/row_reading.h"
#include "imaging/codecs/small_codec_util.h"

namespace sliceva {

namespace {

using small::Output;
using small::Reader;

constexpr int kMaxRunPixels = 128;

enum ImageType : uint8_t {
    kMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kRleMapped = 9,
    kRleTrueColour = 10,
    kRleGrey = 11,
};

struct Header {
    uint8_t idLength = 0, mapType = 0, type = 0;
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapBits = 0;
    uint16_t width = 0, height = 0;
    uint8_t depth = 0, descriptor = 0;

    bool rle() const { return type >= kRleMapped; }
    int kind() const { return rle() ? type - 8 : type; }
    size_t pixelBytes() const { return (size_t(depth) + 7) / 8; }
};

bool ParseHeader(Reader& r, Header& h) {
    if (!r.u8(h.idLength) || !r.u8(h.mapType) || !r.u8(h.type) || !r.le16(h.mapFirst) ||
        !r.le16(h.mapLength) || !r.u8(h.mapBits) || !r.skip(4) || !r.le16(h.width) ||
        !r.le16(h.height) || !r.u8(h.depth) || !r.u8(h.descriptor))
        return false;
    if (h.mapType > 1 || h.width == 0 || h.height == 0) return false;
    switch (h.kind()) {
        case kMapped:
            return h.mapType == 1 && h.mapLength > 0 && (h.depth == 8 || h.depth == 16) &&
                   (h.mapBits == 15 || h.mapBits == 16 || h.mapBits == 24 || h.mapBits == 32);
        case kTrueColour:
            return h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
        case kGrey:
            return h.depth == 8 || h.depth == 16;  // 16: grey, then alpha
        default:
            return false;
    }
}

// 5 bits each of red, green and blue, little endian; the top bit is not used as alpha,
// since writers disagree on what it means.
Rgb From555(const uint8_t* p) {
    const unsigned v = small::Le16(p);
    return {small::ScaleTo8(v >> 10 & 31, 31), small::ScaleTo8(v >> 5 & 31, 31),
            small::ScaleTo8(v & 31, 31)};
}

struct Colour {
    Rgb rgb;
    uint8_t alpha = 255;
};

Colour ColourOf(const uint8_t* p, int bits) {
    switch (bits) {
        case 32:
            return {{p[2], p[1], p[0]}, p[3]};
        case 24:
            return {{p[2], p[1], p[0]}, 255};
        default:
            return {From555(p), 255};
    }
}

// Pixels in file order, each `size` bytes. A run that goes past the image is dropped.
class PixelStream {
public:
    PixelStream(Reader& reader, bool rle, size_t size) : reader_(reader), rle_(rle), size_(size) {}
    bool fill(uint8_t* out, size_t count) {
        if (!rle_) {
            const uint8_t* p = reader_.take(count * size_);
            if (p) std::memcpy(out, p, count * size_);
            return p != nullptr;
        }
        for (size_t i = 0; i < count;) {
            if (left_ == 0) {
                uint8_t packet = 0;
                if (!reader_.u8(packet)) return false;
                left_ = (packet & 0x7F) + 1;
                repeat_ = (packet & 0x80) != 0;
                if (repeat_) {
                    const uint8_t* p = reader_.take(size_);
                    if (!p) return false;
                    std::memcpy(value_.data(), p, size_);
                }
            }
            const size_t n = std::min<size_t>(size_t(left_), count - i);
            if (repeat_) {
                for (size_t k = 0; k < n; ++k)
                    std::memcpy(out + (i + k) * size_, value_.data(), size_);
            } else {
                const uint8_t* p = reader_.take(n * size_);
                if (!p) return false;
                std::memcpy(out + i * size_, p, n * size_);
            }
            i += n;
            left_ -= int(n);
        }
        return true;
    }

private:
    Reader& reader_;
    bool rle_;
    size_t size_;
    int left_ = 0;
    bool repeat_ = false;
    std::array<uint8_t, 4> value_{};
};

// What comes before the pixels, and how they are laid out.
struct Layout {
    Header h;
    std::vector<Colour> map;
    size_t dataOffset = 0;
    bool hasAlpha = false;
    bool topDown = false;
    bool rightToLeft = false;
};

// Reads the header and the colour map from the first bytes of a file of `fileSize` bytes,
// and checks that the file holds the least data the pixels need before anything is
// allocated.
bool ReadLayout(ByteSpan file, uint64_t fileSize, Layout& l) {
    Reader reader(file);
    Header& h = l.h;
    if (!ParseHeader(reader, h) || !reader.skip(h.idLength)) return false;
    if (!Bitmap::SizeAllowed(h.width, h.height)) return false;

    const size_t mapEntryBytes = (size_t(h.mapBits) + 7) / 8;
    if (h.kind() == kMapped) {
        l.map.resize(h.mapLength);
        for (Colour& c : l.map) {
            const uint8_t* p = reader.take(mapEntryBytes);
            if (!p) return false;
            c = ColourOf(p, h.mapBits);
        }
    } else if (h.mapType == 1 && !reader.skip(uint64_t(h.mapLength) * mapEntryBytes)) {
        return false;  // a colour map the pixels do not use
    }
    l.dataOffset = reader.pos();

    const size_t bpp = h.pixelBytes();
    const uint64_t pixels = uint64_t(h.width) * h.height;
    const uint64_t minBytes =
        h.rle() ? (pixels + kMaxRunPixels - 1) / kMaxRunPixels * (1 + bpp) : pixels * bpp;
    if (fileSize - l.dataOffset < minBytes) return false;

    l.hasAlpha = (h.kind() == kTrueColour && h.depth == 32) ||
                 (h.kind() == kMapped && h.mapBits == 32) || (h.kind() == kGrey && h.depth == 16);
    l.topDown = (h.descriptor & 0x20) != 0;
    l.rightToLeft = (h.descriptor & 0x10) != 0;
    return true;
}

// One row of pixels in file order into row `y` of `image`; false for a colour-map index
// outside the map. `anyAlpha` is set when a pixel is not fully transparent.
bool ConvertRow(const Layout& l, const uint8_t* line, Bitmap& image, int y, bool& anyAlpha) {
    const Header& h = l.h;
    const size_t bpp = h.pixelBytes();
    const int w = h.width;
    uint8_t* row = image.row(y);
    uint8_t* alpha = l.hasAlpha ? image.alphaRow(y) : nullptr;
    for (int i = 0; i < w; ++i) {
        const uint8_t* p = line + size_t(i) * bpp;
        Colour c;
        switch (h.kind()) {
            case kMapped: {
                const unsigned value = bpp == 1 ? p[0] : small::Le16(p);
                if (value < h.mapFirst || value - h.mapFirst >= l.map.size()) return false;
                c = l.map[value - h.mapFirst];
                break;
            }
            case kGrey:
                c = {{p[0], p[0], p[0]}, bpp == 2 ? p[1] : uint8_t(255)};
                break;
            default:
                c = ColourOf(p, h.depth);
                break;
        }
        const int x = l.rightToLeft ? w - 1 - i : i;
        row[3 * x] = c.rgb.r;
        row[3 * x + 1] = c.rgb.g;
        row[3 * x + 2] = c.rgb.b;
        if (alpha) {
            alpha[x] = c.alpha;
            anyAlpha = anyAlpha || c.alpha != 0;
        }
    }
    return true;
}

IOParams RecordOf(const Layout& l, bool alpha) {
    IOParams loaded;
    loaded.bitsPerSample = 8;
    loaded.samplesPerPixel = l.h.kind() == kTrueColour ? (alpha ? 4 : 3)
                             : l.h.kind() == kGrey     ? (alpha ? 2 : 1)
                                                       : 1;
    return loaded;
}

bool Decode(ByteSpan file, Bitmap& image, IOParams& params) {
    Layout l;
    if (!ReadLayout(file, file.size(), l)) return false;
    const Header& h = l.h;
    Bitmap out(h.width, h.height);
    if (l.hasAlpha) out.createAlpha();

    Reader reader(file, l.dataOffset);
    PixelStream stream(reader, h.rle(), h.pixelBytes());
    std::vector<uint8_t> line(size_t(h.width) * h.pixelBytes());
    bool anyAlpha = false;
    for (int fileRow = 0; fileRow < h.height; ++fileRow) {
        if (!stream.fill(line.data(), size_t(h.width))) return false;
        const int y = l.topDown ? fileRow : h.height - 1 - fileRow;
        if (!ConvertRow(l, line.data(), out, y, anyAlpha)) return false;
    }
    // Writers that declare no alpha bits sometimes leave the fourth byte zero: such an
    // image is opaque, not invisible.
    if (l.hasAlpha && !anyAlpha && (h.descriptor & 0x0F) == 0) out.removeAlpha();

    params = RecordOf(l, out.hasAlpha());
    image = std::move(out);
    return true;
}

bool ReadTga(ByteSpan file, Bitmap& image, IOParams& params) { return Decode(file, image, params); }

// Enough of a file for its header and image identifier; a colour map beyond is read with
// the whole file.
constexpr size_t kHeadBytes = 4096;

// Plain true-colour and grey images without alpha give their rows a band at a time;
// run-length, colour-mapped and alpha images are decoded whole, since whether alpha is
// kept and whether every index is in the map take the whole image to tell.
std::unique_ptr<ImageReader> OpenTgaFile(const std::string& path) {
    OpenedFile file;
    if (!file.open(path, kHeadBytes)) return nullptr;
    auto layout = std::make_shared<Layout>();
    if (!ReadLayout(file.head(), file.size(), *layout) || layout->h.rle() ||
        layout->h.kind() == kMapped || layout->hasAlpha)
        return ReadWholeFile(path, &ReadTga);
    const Header& h = layout->h;
    StoredRows rows;
    rows.offset = layout->dataOffset;
    rows.rowBytes = rows.lastRowBytes = size_t(h.width) * h.pixelBytes();
    rows.bottomUp = !layout->topDown;
    IOParams params = RecordOf(*layout, false);
    params.width = h.width;
    params.height = h.height;
    return ReadStoredRows(std::move(file), rows, std::move(params),
                          [layout](const uint8_t* stored, Bitmap& band, int y) {
                              bool anyAlpha = false;
                              return ConvertRow(*layout, stored, band, y, anyAlpha);
                          });
}

bool WriteTga(std::FILE* file, const Bitmap& source, const IOParams&) {
    if (source.empty() || source.width() > 65535 || source.height() > 65535) return false;
    Bitmap converted;
    const Bitmap& image = small::AsRgb(source, converted);
    Output out;
    out.u8(0);  // no image id
    out.u8(0);  // no colour map
    out.u8(kTrueColour);
    out.zeros(5);  // colour map fields: first entry, length, entry size
    out.le16(0);
    out.le16(0);
    out.le16(unsigned(image.width()));
    out.le16(unsigned(image.height()));
    out.u8(24);
    out.u8(0);  // bottom-left origin, no alpha bits
    for (int y = image.height() - 1; y >= 0; --y) {
        const uint8_t* row = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            out.u8(row[3 * x + 2]);
            out.u8(row[3 * x + 1]);
            out.u8(row[3 * x]);
        }
    }
    // The version 2 footer, without extension or developer areas.
    out.le32(0);
    out.le32(0);
    out.text("TRUEVISION-XFILE.");
    out.u8(0);
    return out.flush(file);
}

}  // namespace

FormatRow WithTgaCodec(FormatRow row) {
    row.read = &ReadTga;
    row.write = &WriteTga;
    row.open = &OpenTgaFile;
    return row;
}

}  // namespace sliceva

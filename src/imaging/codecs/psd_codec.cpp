// Photoshop documents. Reading takes the merged composite image of the image data section
// (bitmap, grey, duotone, indexed, RGB and CMYK; 8 or 16 bits; raw or PackBits), with alpha
// where the document declares the composite's extra channel as its transparency; layers
// are not read. Writing makes a flat 8-bit RGB document without layers, PackBits-compressed,
// with the resolution resource.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/small_codec_util.h"
#include "imaging/pixel_rules.h"

namespace sliceva {

namespace {

using small::Output;
using small::Reader;

constexpr uint16_t kResolutionInfo = 0x03ED;
constexpr int kMaxSide = 30000;  // the limit of version 1 documents
// Two bytes of PackBits give at most 128 bytes.
constexpr uint64_t kMaxPackBitsRatio = 64;

enum Mode : uint16_t {
    kBitmap = 0,
    kGrey = 1,
    kIndexed = 2,
    kRgb = 3,
    kCmyk = 4,
    kDuotone = 8,
};

}  // namespace

bool IsPsdSignature(ByteSpan head) {
    return head.size() >= 6 && std::memcmp(head.data(), "8BPS", 4) == 0 && head[4] == 0 &&
           head[5] == 1;
}

namespace {

int ColourChannels(uint16_t mode) {
    switch (mode) {
        case kRgb:
            return 3;
        case kCmyk:
            return 4;
        default:
            return 1;
    }
}

// Unpacks one PackBits row into exactly `out.size()` bytes; bytes beyond the row are
// dropped, a row that comes out short fails.
bool UnpackBits(ByteSpan in, std::vector<uint8_t>& out) {
    size_t o = 0, i = 0;
    while (o < out.size() && i < in.size()) {
        const int n = int8_t(in[i++]);
        if (n >= 0) {
            const size_t count = size_t(n) + 1;
            if (count > in.size() - i) return false;
            const size_t keep = std::min(count, out.size() - o);
            std::memcpy(out.data() + o, in.data() + i, keep);
            o += keep;
            i += count;
        } else if (n != -128) {
            if (i >= in.size()) return false;
            const size_t keep = std::min(size_t(1 - n), out.size() - o);
            std::fill_n(out.begin() + long(o), keep, in[i++]);
            o += keep;
        }
    }
    return o == out.size();
}

// The horizontal and vertical resolution from the ResolutionInfo resource (16.16 fixed
// point, always pixels per inch whatever unit it is shown in); 0 when there is none.
void ReadResolution(ByteSpan resources, int& dpiX, int& dpiY) {
    Reader r(resources);
    while (r.left() >= 12) {
        const uint8_t* signature = r.take(4);
        uint16_t id = 0;
        uint8_t nameLength = 0;
        uint32_t size = 0;
        if (std::memcmp(signature, "8BIM", 4) != 0 || !r.be16(id) || !r.u8(nameLength) ||
            !r.skip(nameLength + ((nameLength + 1) & 1)) || !r.be32(size) || size > r.left())
            return;
        const uint8_t* data = r.take(size);
        if (id == kResolutionInfo && size >= 16) {
            Reader res(ByteSpan(data, size));
            uint32_t h = 0, v = 0;
            res.be32(h);
            res.skip(4);
            res.be32(v);
            dpiX = int((uint64_t(h) + 0x8000) >> 16);
            dpiY = int((uint64_t(v) + 0x8000) >> 16);
        }
        if (!r.skip(size & 1)) return;
    }
}

// Photoshop stores the composite of a document with transparency matted against white;
// the colours under partial transparency are recovered by undoing that blend.
void RemoveWhiteMatte(Bitmap& image) {
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = image.row(y);
        const uint8_t* alpha = image.alphaRow(y);
        for (int x = 0; x < image.width(); ++x) {
            const int a = alpha[x];
            if (a == 0 || a == 255) continue;
            for (int c = 0; c < 3; ++c) {
                const int v = ((int(row[3 * x + c]) - 255 + a) * 255 * 2 + a) / (2 * a);
                row[3 * x + c] = uint8_t(std::clamp(v, 0, 255));
            }
        }
    }
}

// The file header after the signature and version.
struct Header {
    uint16_t channels = 0, depth = 0, mode = 0;
    uint32_t height = 0, width = 0;
    int colourChannels = 0;
};

bool ReadHeader(Reader& r, Header& h) {
    if (!r.skip(6) || !r.be16(h.channels) || !r.be32(h.height) || !r.be32(h.width) ||
        !r.be16(h.depth) || !r.be16(h.mode))
        return false;
    if (h.channels < 1 || h.channels > 56 || h.width == 0 || h.height == 0) return false;
    const bool known =
        (h.mode == kBitmap && h.depth == 1) ||
        ((h.mode == kGrey || h.mode == kDuotone || h.mode == kRgb || h.mode == kCmyk) &&
         (h.depth == 8 || h.depth == 16)) ||
        (h.mode == kIndexed && h.depth == 8);
    h.colourChannels = ColourChannels(h.mode);
    if (!known || h.channels < h.colourChannels) return false;
    return Bitmap::SizeAllowed(h.width, h.height);
}

// A section that begins with its length; false when the file ends first.
bool TakeSection(Reader& r, ByteSpan& section) {
    uint32_t length = 0;
    if (!r.be32(length) || length > r.left()) return false;
    section = ByteSpan(r.take(length), length);
    return true;
}

using Palette = std::array<Rgb, 256>;

// Colour mode data: the palette of indexed images, three planes of 256.
bool ReadPalette(ByteSpan modeData, uint16_t mode, Palette& palette) {
    if (mode != kIndexed) return true;
    if (modeData.size() < 768) return false;
    for (size_t i = 0; i < 256; ++i)
        palette[i] = {modeData[i], modeData[256 + i], modeData[512 + i]};
    return true;
}

// Layers are not read: the composite is enough. A negative layer count says that the
// composite's first extra channel is its transparency; other extra channels are saved
// selections, not transparency.
bool CompositeIsTransparent(ByteSpan layerSection) {
    Reader layers(layerSection);
    uint32_t layerInfoLength = 0;
    uint16_t layerCount = 0;
    return layers.be32(layerInfoLength) && layerInfoLength >= 2 && layers.be16(layerCount) &&
           int16_t(layerCount) < 0;
}

// Where the rows of the composite's channels lie in the file: raw rows one after another,
// or PackBits rows whose lengths come first.
struct ChannelRows {
    bool packed = false;
    uint64_t rowBytes = 0;                // of a decoded row
    uint64_t dataStart = 0;               // of the first raw row
    std::vector<uint64_t> start, length;  // of each packed row we use
};

// Reads the compression and locates the rows of the first `used` channels.
bool LocateRows(Reader& r, ByteSpan file, const Header& h, int used, ChannelRows& rows) {
    uint16_t compression = 0;
    if (!r.be16(compression) || compression > 1) return false;
    rows.packed = compression == 1;
    rows.rowBytes = h.depth == 1 ? (uint64_t(h.width) + 7) / 8 : uint64_t(h.width) * (h.depth / 8);
    const uint64_t needed = rows.rowBytes * h.height * uint64_t(used);
    if (!rows.packed) {
        rows.dataStart = r.pos();
        return r.left() >= needed;
    }
    const uint64_t count = uint64_t(h.channels) * h.height;
    if (r.left() < count * 2) return false;
    rows.start.resize(size_t(uint64_t(used) * h.height));
    rows.length.resize(rows.start.size());
    uint64_t at = r.pos() + count * 2, usedBytes = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint16_t n = 0;
        r.be16(n);
        if (i < rows.start.size()) {
            rows.start[i] = at;
            rows.length[i] = n;
            usedBytes += n;
        }
        at += n;
    }
    // Rows are stored one after another, so the last row we use ends the data we need.
    if (rows.start.back() + rows.length.back() > file.size()) return false;
    return small::CouldHold(needed, usedBytes, kMaxPackBitsRatio);
}

// Row `index` of the channels' rows (channel by channel, each top to bottom), decoded.
bool ReadChannelRow(ByteSpan file, const ChannelRows& rows, uint64_t index,
                    std::vector<uint8_t>& line) {
    if (!rows.packed) {
        std::memcpy(line.data(), file.data() + rows.dataStart + index * rows.rowBytes,
                    size_t(rows.rowBytes));
        return true;
    }
    return UnpackBits(file.subspan(size_t(rows.start[index]), size_t(rows.length[index])), line);
}

// Sample `x` of a channel's row, in 8 bits.
unsigned SampleAt(const Header& h, const std::vector<uint8_t>& line, uint32_t x) {
    const uint8_t* p = line.data();
    return h.depth == 8 ? p[x] : small::ScaleTo8(uint32_t(p[2 * x] << 8 | p[2 * x + 1]), 65535);
}

using ChannelLines = std::vector<std::vector<uint8_t>>;

Rgb ColourAt(const Header& h, const ChannelLines& line, const Palette& palette, uint32_t x) {
    auto sample = [&](int c) { return SampleAt(h, line[size_t(c)], x); };
    switch (h.mode) {
        case kIndexed:
            return palette[line[0][x]];
        case kRgb:
            return {uint8_t(sample(0)), uint8_t(sample(1)), uint8_t(sample(2))};
        case kCmyk: {
            // Ink is stored inverted: 255 is none.
            const uint32_t k = 255u - sample(3);
            return {uint8_t(InkedChannel(255u - sample(0), k)),
                    uint8_t(InkedChannel(255u - sample(1), k)),
                    uint8_t(InkedChannel(255u - sample(2), k))};
        }
        default: {
            const uint8_t v = uint8_t(sample(0));
            return {v, v, v};
        }
    }
}

// Row `y` of the composite from its channels' rows.
void ComposeRow(const Header& h, const ChannelLines& line, const Palette& palette, Bitmap& out,
                int y) {
    uint8_t* row = out.row(y);
    if (h.mode == kBitmap) {  // 1 is black
        for (size_t i = 0; i < out.stride(); ++i) row[i] = uint8_t(~line[0][i]);
        ClearPaddingBits(row, out.stride(), int(h.width));
        return;
    }
    for (uint32_t x = 0; x < h.width; ++x) {
        const Rgb colour = ColourAt(h, line, palette, x);
        row[3 * x] = colour.r;
        row[3 * x + 1] = colour.g;
        row[3 * x + 2] = colour.b;
        if (out.hasAlpha())
            out.alphaRow(y)[x] = uint8_t(SampleAt(h, line[size_t(h.colourChannels)], x));
    }
}

// The composite image: its colour channels, and its transparency when `alpha`.
bool DecodeComposite(ByteSpan file, const Header& h, const ChannelRows& rows,
                     const Palette& palette, bool alpha, Bitmap& out) {
    const int used = h.colourChannels + (alpha ? 1 : 0);
    out = Bitmap(int(h.width), int(h.height),
                 h.mode == kBitmap ? PixelFormat::Bilevel : PixelFormat::Rgb24);
    if (alpha) out.createAlpha();
    ChannelLines line(size_t(used), std::vector<uint8_t>(size_t(rows.rowBytes)));
    for (uint32_t y = 0; y < h.height; ++y) {
        for (int c = 0; c < used; ++c)
            if (!ReadChannelRow(file, rows, uint64_t(c) * h.height + y, line[size_t(c)]))
                return false;
        ComposeRow(h, line, palette, out, int(y));
    }
    if (alpha) RemoveWhiteMatte(out);
    return true;
}

bool Decode(ByteSpan file, Bitmap& image, IOParams& params) {
    if (!IsPsdSignature(file)) return false;
    Reader r(file, 6);
    Header h;
    if (!ReadHeader(r, h)) return false;
    ByteSpan modeData, resources, layers;
    Palette palette{};
    if (!TakeSection(r, modeData) || !ReadPalette(modeData, h.mode, palette)) return false;
    if (!TakeSection(r, resources)) return false;
    int dpiX = 0, dpiY = 0;
    ReadResolution(resources, dpiX, dpiY);
    if (!TakeSection(r, layers)) return false;
    const bool alpha = CompositeIsTransparent(layers) && h.mode != kBitmap && h.mode != kIndexed &&
                       h.channels > h.colourChannels;
    ChannelRows rows;
    Bitmap out;
    if (!LocateRows(r, file, h, h.colourChannels + (alpha ? 1 : 0), rows) ||
        !DecodeComposite(file, h, rows, palette, alpha, out))
        return false;

    IOParams loaded;
    loaded.dpiX = DpiOrDefault(dpiX);
    loaded.dpiY = DpiOrDefault(dpiY);
    loaded.bitsPerSample = h.depth;
    loaded.samplesPerPixel = (h.mode == kRgb || h.mode == kCmyk ? 3 : 1) + (alpha ? 1 : 0);
    image = std::move(out);
    params = std::move(loaded);
    return true;
}

bool ReadPsd(ByteSpan file, Bitmap& image, IOParams& params) { return Decode(file, image, params); }

// ---- writing ----------------------------------------------------------------------------

void PackBits(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 2) {
            out.push_back(uint8_t(257 - run));  // -(run - 1)
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // Literal bytes up to the next run of three or more.
        size_t j = i;
        while (j < n && j - i < 128 && !(j + 2 < n && in[j] == in[j + 1] && in[j] == in[j + 2]))
            ++j;
        out.push_back(uint8_t(j - i - 1));
        out.insert(out.end(), in + i, in + j);
        i = j;
    }
}

bool WritePsd(std::FILE* file, const Bitmap& source, const IOParams& params) {
    if (!file || source.empty() || source.width() > kMaxSide || source.height() > kMaxSide)
        return false;
    Bitmap converted;
    const Bitmap& image = small::AsRgb(source, converted);
    const int w = image.width(), h = image.height();
    Output out;
    out.text("8BPS");
    out.be16(1);
    out.zeros(6);
    out.be16(3);
    out.be32(uint32_t(h));
    out.be32(uint32_t(w));
    out.be16(8);
    out.be16(kRgb);
    out.be32(0);  // no colour mode data

    out.be32(28);  // image resources: ResolutionInfo only
    out.text("8BIM");
    out.be16(kResolutionInfo);
    out.be16(0);  // empty name, padded to an even length
    out.be32(16);
    for (const int dpi : {params.dpiX, params.dpiY}) {
        out.be32(uint32_t(Dpi16(dpi)) << 16);
        out.be16(1);  // shown as pixels per inch
        out.be16(1);  // size shown in inches
    }
    out.be32(0);  // no layers: the composite below is the whole document

    out.be16(1);  // PackBits
    std::vector<uint8_t> packed;
    std::vector<uint16_t> lengths;
    std::vector<uint8_t> plane(static_cast<size_t>(w));
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = image.row(y);
            for (int x = 0; x < w; ++x) plane[size_t(x)] = row[3 * x + c];
            const size_t before = packed.size();
            PackBits(plane.data(), plane.size(), packed);
            lengths.push_back(uint16_t(packed.size() - before));  // at most w + w / 128 + 1
        }
    }
    for (const uint16_t n : lengths) out.be16(n);
    out.append(packed.data(), packed.size());
    return out.flush(file);
}

}  // namespace

FormatRow WithPsdCodec(FormatRow row) {
    row.read = &ReadPsd;
    row.write = &WritePsd;
    return row;
}

}  // namespace sliceva

// GIF: the reader stops after the first image, so a long animation is never decoded whole;
// the writer hands giflib one prepared palette and the rows in the order the file stores them.
#include "imaging/codecs/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/pixel_rules.h"
#include "imaging/quantize.h"

namespace sliceva {

FormatRow WithGifCodec(FormatRow row) {
    row.read = &ReadGif;
    row.write = &WriteGif;
    return row;
}

bool IsGifSignature(ByteSpan head) {
    return head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 ||
                                std::memcmp(head.data(), "GIF89a", 6) == 0);
}

namespace {

// Interlaced images store every 8th row from 0, every 8th from 4, every 4th from 2, then
// every 2nd from 1.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

// Calls `visit(y)` for every row in the order the file stores the rows.
template <typename Visit>
bool ForEachStoredRow(int height, bool interlaced, Visit&& visit) {
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            if (!visit(y)) return false;
        return true;
    }
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kPassStart[pass]; y < height; y += kPassStep[pass])
            if (!visit(y)) return false;
    return true;
}

// ---- reading ----------------------------------------------------------------------------
//
// Our own parser and LZW decoder rather than giflib's: giflib refuses files that every
// browser shows (no colour table at all, a minimum code size above 8 bits) and fails a
// whole image whose data ends early.

class ByteCursor {
public:
    explicit ByteCursor(ByteSpan bytes) : bytes_(bytes) {}
    bool u8(uint8_t& v) {
        if (pos_ >= bytes_.size()) return false;
        v = bytes_[pos_++];
        return true;
    }
    bool le16(int& v) {
        if (bytes_.size() - pos_ < 2) return false;
        v = bytes_[pos_] | bytes_[pos_ + 1] << 8;
        pos_ += 2;
        return true;
    }
    const uint8_t* take(size_t n) {
        if (bytes_.size() - pos_ < n) return nullptr;
        pos_ += n;
        return bytes_.data() + pos_ - n;
    }
    size_t left() const { return bytes_.size() - pos_; }

private:
    ByteSpan bytes_;
    size_t pos_ = 0;
};

// A colour table of 2 << (packed & 7) entries, when the flag in `packed` says one follows.
bool ReadColourTable(ByteCursor& in, uint8_t packed, std::vector<Rgb>& table, int& bits) {
    if (!(packed & 0x80)) return true;
    bits = (packed & 7) + 1;
    const size_t entries = size_t(1) << bits;
    const uint8_t* p = in.take(entries * 3);
    if (!p) return false;
    table.resize(entries);
    for (size_t i = 0; i < entries; ++i) table[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    return true;
}

struct Control {
    int disposal = 0, delay = 0;
    int transparent = -1;
};

// Skips data sub-blocks up to their terminator; the first one is handed to `first`.
template <typename First>
bool ReadSubBlocks(ByteCursor& in, First&& first) {
    for (bool isFirst = true;; isFirst = false) {
        uint8_t size = 0;
        if (!in.u8(size)) return false;
        if (size == 0) return true;
        const uint8_t* p = in.take(size);
        if (!p) return false;
        if (isFirst) first(p, size);
    }
}

// The LZW code stream of one image, as codes of the current width, across its sub-blocks.
class CodeReader {
public:
    explicit CodeReader(ByteCursor& in) : in_(in) {}
    // False at the end of the data (its terminator, or the end of the file).
    bool next(int width, int& code) {
        while (bitCount_ < width) {
            if (blockLeft_ == 0) {
                uint8_t size = 0;
                if (ended_ || !in_.u8(size) || size == 0) {
                    ended_ = true;
                    return false;
                }
                blockLeft_ = size;
            }
            uint8_t byte = 0;
            if (!in_.u8(byte)) {
                ended_ = true;
                return false;
            }
            --blockLeft_;
            bits_ |= uint32_t(byte) << bitCount_;
            bitCount_ += 8;
        }
        code = int(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        bitCount_ -= width;
        return true;
    }

private:
    ByteCursor& in_;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    int blockLeft_ = 0;
    bool ended_ = false;
};

constexpr int kMaxCodes = 4096;  // codes are at most 12 bits wide

// Decodes LZW codes into colour indices, handing each decoded string to `put` until it
// returns false (the image is full) or the data ends or breaks.
template <typename Put>
void DecodeLzw(CodeReader& codes, int minimumCodeSize, Put&& put) {
    const int clear = 1 << minimumCodeSize, end = clear + 1;
    // Each table entry is an earlier entry plus one index; `first` is its string's first index.
    std::vector<uint16_t> prefix(kMaxCodes), suffix(kMaxCodes), first(kMaxCodes), length(kMaxCodes);
    std::vector<uint16_t> string(kMaxCodes);
    for (int c = 0; c < clear; ++c) {
        suffix[size_t(c)] = first[size_t(c)] = uint16_t(c);
        length[size_t(c)] = 1;
    }
    int width = minimumCodeSize + 1, next = clear + 2, previous = -1;
    int code = 0;
    while (codes.next(width, code)) {
        if (code == clear) {
            width = minimumCodeSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) return;
        if (previous < 0) {
            if (code > end) return;  // a string before any was defined: damaged data
        } else {
            if (code > next) return;  // not in the table (yet): damaged data
            if (next < kMaxCodes) {
                // The new entry: the previous string plus the first index of this one (of
                // the previous one when this code is the entry being made).
                const size_t n = size_t(next);
                prefix[n] = uint16_t(previous);
                suffix[n] = code < next ? first[size_t(code)] : first[size_t(previous)];
                first[n] = first[size_t(previous)];
                length[n] = uint16_t(length[size_t(previous)] + 1);
                ++next;
                if (next == (1 << width) && width < 12) ++width;
            }
        }
        // Spell the string backwards from its last index.
        const int n = length[size_t(code)];
        int c = code;
        for (int i = n - 1; i >= 0; --i, c = prefix[size_t(c)])
            string[size_t(i)] = suffix[size_t(c)];
        if (!put(string.data(), n)) return;
        previous = code;
    }
}

// Where no colour table is given, browsers use one that begins with black and white.
std::vector<Rgb> DefaultColourTable(int bits) {
    std::vector<Rgb> table(size_t(1) << bits, Rgb{0, 0, 0});
    table[1] = {255, 255, 255};
    return table;
}

// The longest pixel string one LZW code can stand for, and the fewest bits a code takes:
// a file with fewer data bytes than this allows cannot hold the pixels its image claims.
constexpr uint64_t kMaxPixelsPerCode = 4096;
constexpr uint64_t kMinCodeBits = 3;

// The logical screen descriptor and the global colour table.
struct Screen {
    uint8_t backgroundIndex = 0;
    std::vector<Rgb> global;
    int globalBits = 0;
};

bool ReadScreen(ByteCursor& in, Screen& screen) {
    uint8_t packed = 0, aspect = 0;
    int width = 0, height = 0;
    return in.take(6) && in.le16(width) && in.le16(height) && in.u8(packed) &&
           in.u8(screen.backgroundIndex) && in.u8(aspect) &&
           ReadColourTable(in, packed, screen.global, screen.globalBits);
}

// Extensions up to the first image; the last graphics control block before it is its own.
bool ReadExtensions(ByteCursor& in, Control& control) {
    for (;;) {
        uint8_t introducer = 0;
        if (!in.u8(introducer)) return false;
        if (introducer == 0x2C) return true;
        if (introducer != 0x21) return false;  // the trailer, or damage: no image
        uint8_t label = 0;
        if (!in.u8(label)) return false;
        const bool ok = ReadSubBlocks(in, [&](const uint8_t* p, uint8_t size) {
            if (label != 0xF9 || size < 4) return;
            control.disposal = (p[0] >> 2) & 7;
            control.delay = p[1] | p[2] << 8;
            control.transparent = (p[0] & 1) ? p[3] : -1;
        });
        if (!ok) return false;
    }
}

// The first image's descriptor, its local colour table and its LZW code size.
struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    uint8_t minimumCodeSize = 0;
    std::vector<Rgb> local;
    int localBits = 0;
};

bool ReadFrame(ByteCursor& in, Frame& f) {
    uint8_t packed = 0;
    if (!in.le16(f.left) || !in.le16(f.top) || !in.le16(f.width) || !in.le16(f.height) ||
        !in.u8(packed))
        return false;
    f.interlaced = (packed & 0x40) != 0;
    if (!ReadColourTable(in, packed, f.local, f.localBits) || !in.u8(f.minimumCodeSize))
        return false;
    // The first image at its own size. Where it covers the logical screen (the usual case)
    // this is the screen; an image placed inside a larger screen is taken without the
    // background around it, its position kept in the record; an image larger than a
    // (broken) screen is not cropped to it.
    if (f.width <= 0 || f.height <= 0 || !Bitmap::SizeAllowed(f.width, f.height)) return false;
    // Codes are at most 12 bits, and the two control codes must fit beside the indices.
    if (f.minimumCodeSize < 1 || f.minimumCodeSize > 11) return false;
    const uint64_t pixels = uint64_t(f.width) * uint64_t(f.height);
    return pixels <= in.left() * 8 / kMinCodeBits * kMaxPixelsPerCode + kMaxPixelsPerCode;
}

// Whether the image data ahead of `in` holds every pixel of the frame. A large image is
// allocated only once this is known.
bool DataHoldsEveryPixel(ByteCursor in, const Frame& f) {
    const uint64_t pixels = uint64_t(f.width) * uint64_t(f.height);
    if (pixels <= kPixelsFreeOfDataBound) return true;
    CodeReader counter(in);
    uint64_t held = 0;
    DecodeLzw(counter, f.minimumCodeSize, [&](const uint16_t*, int count) {
        held += uint64_t(count);
        return held < pixels;
    });
    return held >= pixels;
}

// The frame's colour table: its own, else the global one, else the default.
struct ColourTable {
    std::vector<Rgb> colours;
    int bits = 0;
};

ColourTable TableOf(const Frame& f, const Screen& screen) {
    if (!f.local.empty()) return {f.local, f.localBits};
    if (!screen.global.empty()) return {screen.global, screen.globalBits};
    const int bits = std::min<int>(f.minimumCodeSize, 8);
    return {DefaultColourTable(bits), bits};
}

// Decodes the frame's pixels; false when the data ends before the image does.
bool DecodeFrame(ByteCursor& in, const Frame& f, const std::vector<Rgb>& table, int transparent,
                 Bitmap& decoded) {
    const uint64_t pixels = uint64_t(f.width) * uint64_t(f.height);
    decoded = Bitmap(f.width, f.height);
    if (transparent >= 0) decoded.createAlpha(255);
    // Rows in the order the file stores them.
    std::vector<int> rowOrder;
    rowOrder.reserve(size_t(f.height));
    ForEachStoredRow(f.height, f.interlaced, [&](int y) {
        rowOrder.push_back(y);
        return true;
    });
    uint64_t done = 0;
    CodeReader codes(in);
    DecodeLzw(codes, f.minimumCodeSize, [&](const uint16_t* indices, int count) {
        for (int i = 0; i < count && done < pixels; ++i, ++done) {
            const int x = int(done % uint64_t(f.width));
            const int y = rowOrder[size_t(done / uint64_t(f.width))];
            const uint16_t index = indices[i];
            // Indices past the table show black.
            const Rgb c = index < table.size() ? table[index] : Rgb{0, 0, 0};
            uint8_t* out = decoded.row(y) + size_t(x) * 3;
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            if (index == transparent) decoded.alphaRow(y)[x] = 0;
        }
        return done < pixels;
    });
    return done >= pixels;
}

IOParams RecordOf(ByteSpan file, const Screen& screen, const Frame& f, const Control& control,
                  const ColourTable& table) {
    IOParams loaded;
    loaded.bitsPerSample = table.bits;
    loaded.samplesPerPixel = 1;
    loaded.dpiX = loaded.dpiY = kDefaultDpi;  // GIF has no resolution
    GifParams& g = loaded.gif;
    g.version.assign(reinterpret_cast<const char*>(file.data()), 6);
    g.interlaced = f.interlaced;
    g.left = f.left;
    g.top = f.top;
    g.delay = control.delay;
    g.disposal = control.disposal;
    g.backgroundIndex = screen.backgroundIndex;
    if (screen.backgroundIndex < screen.global.size())
        g.background = screen.global[screen.backgroundIndex];
    if (control.transparent >= 0) {
        g.hasTransparent = true;
        g.transparent = size_t(control.transparent) < table.colours.size()
                            ? table.colours[size_t(control.transparent)]
                            : Rgb{0, 0, 0};
    }
    return loaded;
}

bool Decode(ByteSpan file, Bitmap& image, IOParams& params) {
    if (!IsGifSignature(file)) return false;
    ByteCursor in(file);
    Screen screen;
    Control control;
    Frame frame;
    if (!ReadScreen(in, screen) || !ReadExtensions(in, control) || !ReadFrame(in, frame) ||
        !DataHoldsEveryPixel(in, frame))
        return false;
    const ColourTable table = TableOf(frame, screen);
    Bitmap decoded;
    if (!DecodeFrame(in, frame, table.colours, control.transparent, decoded)) return false;
    params = RecordOf(file, screen, frame, control, table);
    image = std::move(decoded);
    return true;
}

// ---- writing ----------------------------------------------------------------------------

int WriteToFile(GifFileType* gif, const GifByteType* data, int length) {
    if (length <= 0) return 0;
    return int(std::fwrite(data, 1, size_t(length), static_cast<std::FILE*>(gif->UserData)));
}

struct CloseWriter {
    void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
struct FreeMap {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

constexpr int kMaxGifSide = 0xFFFF;

// giflib's colour tables have a power-of-two size, at least two entries.
int TableBits(size_t colours) {
    int bits = 1;
    while ((size_t(1) << bits) < colours) ++bits;
    return bits;
}

// The palette as a giflib colour table of 2^tableBits entries; the extra entries are black.
std::unique_ptr<ColorMapObject, FreeMap> ColourMapOf(const std::vector<Rgb>& palette,
                                                     int tableBits) {
    std::vector<GifColorType> colours(size_t(1) << tableBits, GifColorType{0, 0, 0});
    for (size_t i = 0; i < palette.size(); ++i)
        colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    return std::unique_ptr<ColorMapObject, FreeMap>(
        GifMakeMapObject(int(colours.size()), colours.data()));
}

// The graphics control extension: disposal, delay and the transparent index.
bool PutControl(GifFileType* gif, int disposal, int delay, int transparent) {
    GraphicsControlBlock gcb{disposal, false, delay, transparent};
    GifByteType extension[4];
    EGifGCBToExtension(&gcb, extension);
    return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR;
}

bool Encode(std::FILE* out, const Bitmap& image, const IOParams& params) {
    if (!out || image.empty()) return false;
    const int width = image.width(), height = image.height();
    if (width > kMaxGifSide || height > kMaxGifSide) return false;
    const GifParams& g = params.gif;

    const int bits = params.bitsPerSample;
    // The rows are mapped to the palette as they are written: no index plane of the tile.
    const PaletteMap indexed = bits == 1
                                   ? ChooseTwoColours(image)
                                   : ChoosePalette(image, bits >= 1 && bits < 8 ? 1 << bits : 256);
    const std::vector<Rgb>& palette = indexed.palette();

    const int tableBits = TableBits(palette.size());
    const std::unique_ptr<ColorMapObject, FreeMap> map = ColourMapOf(palette, tableBits);
    if (!map) return false;

    // The tile is the whole picture, so the logical screen is its size. A position other
    // than 0,0 is kept, and the screen then grows to hold the image at that place rather
    // than leave it outside the screen, which readers treat in different ways.
    const int left = std::clamp(g.left, 0, kMaxGifSide - width);
    const int top = std::clamp(g.top, 0, kMaxGifSide - height);
    const int background = NearestPaletteIndex(palette, g.background);
    const int transparent =
        g.hasTransparent ? NearestPaletteIndex(palette, g.transparent) : NO_TRANSPARENT_COLOR;
    const int delay = std::clamp(g.delay, 0, 0xFFFF);
    const int disposal = std::clamp(g.disposal, 0, 7);
    // A graphics control extension exists only from GIF89a on; a record asking for one
    // (transparency, delay, disposal) gets that version whatever its version text says.
    const bool needsControl = g.hasTransparent || delay != 0 || disposal != 0;
    const bool gif89 = needsControl || g.version != "GIF87a";

    int error = 0;
    std::unique_ptr<GifFileType, CloseWriter> gif(EGifOpen(out, &WriteToFile, &error));
    if (!gif) return false;
    EGifSetGifVersion(gif.get(), gif89);
    if (EGifPutScreenDesc(gif.get(), left + width, top + height, tableBits, background,
                          map.get()) == GIF_ERROR)
        return false;
    if (needsControl && !PutControl(gif.get(), disposal, delay, transparent)) return false;
    if (EGifPutImageDesc(gif.get(), left, top, width, height, g.interlaced, nullptr) == GIF_ERROR)
        return false;
    std::vector<GifPixelType> line(static_cast<size_t>(width));  // giflib masks the line in place
    const bool ok = ForEachStoredRow(height, g.interlaced, [&](int y) {
        indexed.mapRow(image, y, line.data());
        return EGifPutLine(gif.get(), line.data(), width) != GIF_ERROR;
    });
    if (!ok) return false;
    // giflib does not check every write it makes (the trailer among them); the stream does.
    return EGifCloseFile(gif.release(), &error) != GIF_ERROR && std::ferror(out) == 0;
}

}  // namespace

bool ReadGif(ByteSpan file, Bitmap& image, IOParams& params) { return Decode(file, image, params); }

bool WriteGif(std::FILE* out, const Bitmap& image, const IOParams& params) {
    return Encode(out, image, params);
}

}  // namespace sliceva

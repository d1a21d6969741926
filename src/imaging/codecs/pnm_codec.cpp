// Portable anymaps: bitmaps, greymaps and pixmaps, plain (P1-P3) and raw (P4-P6), with
// comments and sample ranges up to 65535.
//
// Writing: ".pbm", ".pgm" and ".ppm" name their kind, so those extensions always give P4,
// P5 and P6; ".pxm" names none and follows the record: P4 for a bilevel record, P5 for a
// one-sample record whose tile is all grey, P6 otherwise. A writer does not see the file
// name, so WriterFor gives the format table the writer each extension asks for.
#include <algorithm>
#include <string>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/row_reading.h"
#include "imaging/codecs/small_codec_util.h"
#include "imaging/pixel_rules.h"
#include "imaging/quantize.h"

namespace sliceva {

namespace {

using small::Output;

}  // namespace

bool IsPnmSignature(ByteSpan head) {
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
           (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r' ||
            head[2] == '#');
}

namespace {

bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text parts of a file: numbers separated by white space and '#' comments.
class Scanner {
public:
    explicit Scanner(ByteSpan bytes) : b_(bytes) {}
    size_t pos() const { return pos_; }
    size_t left() const { return b_.size() - pos_; }
    void skipSpace() {
        while (pos_ < b_.size()) {
            if (IsSpace(b_[pos_])) {
                ++pos_;
            } else if (b_[pos_] == '#') {
                while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
    }
    // A decimal number of at most `limit`; a larger one fails rather than wrapping.
    bool number(uint32_t& v, uint32_t limit) {
        skipSpace();
        size_t digits = 0;
        uint64_t value = 0;
        while (pos_ < b_.size() && b_[pos_] >= '0' && b_[pos_] <= '9') {
            value = value * 10 + uint32_t(b_[pos_++] - '0');
            if (value > limit) return false;
            ++digits;
        }
        v = uint32_t(value);
        return digits > 0;
    }
    // One '0' or '1' of a plain bitmap, which need not be separated from the next.
    bool bit(bool& black) {
        skipSpace();
        if (pos_ >= b_.size() || (b_[pos_] != '0' && b_[pos_] != '1')) return false;
        black = b_[pos_++] == '1';
        return true;
    }
    // The single white-space byte that ends the header of a raw file.
    bool headerEnd() {
        if (pos_ >= b_.size() || !IsSpace(b_[pos_])) return false;
        ++pos_;
        return true;
    }
    const uint8_t* take(uint64_t n) {
        if (n > left()) return nullptr;
        const uint8_t* p = b_.data() + pos_;
        pos_ += size_t(n);
        return p;
    }

private:
    ByteSpan b_;
    size_t pos_ = 0;
};

struct Header {
    int kind = 0;  // the digit after 'P'
    uint32_t width = 0, height = 0, maxValue = 1;
    size_t dataOffset = 0;  // where the pixels begin

    bool bitmap() const { return kind == 1 || kind == 4; }
    bool raw() const { return kind >= 4; }
    int samples() const { return kind == 3 || kind == 6 ? 3 : 1; }
    size_t sampleBytes() const { return maxValue > 255 ? 2 : 1; }
    // Bytes of one row of a raw file.
    size_t rowBytes() const {
        return kind == 4 ? (size_t(width) + 7) / 8 : size_t(width) * samples() * sampleBytes();
    }
};

// Reads the header from the first bytes of a file of `fileSize` bytes, and checks that the
// file holds the least data the claimed image needs before anything is allocated.
bool ReadHeader(ByteSpan file, uint64_t fileSize, Header& h) {
    if (!IsPnmSignature(file)) return false;
    h.kind = file[1] - '0';
    Scanner s(file.subspan(2));
    if (!s.number(h.width, INT32_MAX) || !s.number(h.height, INT32_MAX) || h.width == 0 ||
        h.height == 0)
        return false;
    if (!h.bitmap() && (!s.number(h.maxValue, 65535) || h.maxValue == 0)) return false;
    if (h.raw() && !s.headerEnd()) return false;
    if (!Bitmap::SizeAllowed(h.width, h.height)) return false;
    h.dataOffset = 2 + s.pos();

    const uint64_t count = uint64_t(h.width) * h.height * uint64_t(h.samples());
    uint64_t minBytes = 0;
    switch (h.kind) {
        case 1:
            minBytes = count;
            break;
        case 4:
            minBytes = (uint64_t(h.width) + 7) / 8 * h.height;
            break;
        case 2:
        case 3:
            minBytes = 2 * count - 1;
            break;
        default:
            minBytes = count * h.sampleBytes();
            break;
    }
    return fileSize - h.dataOffset >= minBytes;
}

// One row of a raw file into row `y` of `image`.
void ConvertRawRow(const Header& h, const uint8_t* p, Bitmap& image, int y) {
    uint8_t* row = image.row(y);
    const size_t w = h.width;
    if (h.kind == 4) {
        const size_t bytes = h.rowBytes();
        for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(~p[i]);  // 1 is black
        ClearPaddingBits(row, bytes, w);
        return;
    }
    const int samples = h.samples();
    const bool wide = h.sampleBytes() == 2;
    for (size_t x = 0; x < w; ++x) {
        uint32_t v[3] = {0, 0, 0};
        for (int c = 0; c < samples; ++c, p += wide ? 2 : 1)
            v[c] = wide ? uint32_t(p[0] << 8 | p[1]) : p[0];
        if (samples == 1) v[1] = v[2] = v[0];
        for (int c = 0; c < 3; ++c) row[3 * x + size_t(c)] = small::ScaleTo8(v[c], h.maxValue);
    }
}

// One row of a plain (text) file into row `y` of `image`.
bool ConvertPlainRow(const Header& h, Scanner& s, Bitmap& image, int y) {
    uint8_t* row = image.row(y);
    const size_t w = h.width;
    if (h.kind == 1) {
        for (size_t x = 0; x < w; ++x) {
            bool black = false;
            if (!s.bit(black)) return false;
            if (!black) SetBit(row, x);
        }
        return true;
    }
    const int samples = h.samples();
    for (size_t x = 0; x < w; ++x) {
        uint32_t v[3] = {0, 0, 0};
        for (int c = 0; c < samples; ++c)
            if (!s.number(v[c], 65535)) return false;
        if (samples == 1) v[1] = v[2] = v[0];
        for (int c = 0; c < 3; ++c) row[3 * x + size_t(c)] = small::ScaleTo8(v[c], h.maxValue);
    }
    return true;
}

IOParams RecordOf(const Header& h) {
    IOParams loaded;
    loaded.bitsPerSample = h.bitmap() ? 1 : (h.maxValue > 255 ? 16 : 8);
    loaded.samplesPerPixel = h.samples();
    return loaded;
}

PixelFormat FormatOf(const Header& h) {
    return h.bitmap() ? PixelFormat::Bilevel : PixelFormat::Rgb24;
}

bool Decode(ByteSpan file, Bitmap& image, IOParams& params) {
    Header h;
    if (!ReadHeader(file, file.size(), h)) return false;
    Bitmap out(int(h.width), int(h.height), FormatOf(h));
    if (h.raw()) {
        const size_t rowBytes = h.rowBytes();
        for (int y = 0; y < int(h.height); ++y)
            ConvertRawRow(h, file.data() + h.dataOffset + size_t(y) * rowBytes, out, y);
    } else {
        Scanner s(file.subspan(h.dataOffset));
        for (int y = 0; y < int(h.height); ++y)
            if (!ConvertPlainRow(h, s, out, y)) return false;
    }
    image = std::move(out);
    params = RecordOf(h);
    return true;
}

bool ReadPnm(ByteSpan file, Bitmap& image, IOParams& params) { return Decode(file, image, params); }

// A header longer than this (comments) is read with the whole file.
constexpr size_t kHeadBytes = 4096;

// Raw files give their rows a band at a time; plain ones are decoded whole.
std::unique_ptr<ImageReader> OpenPnmFile(const std::string& path) {
    OpenedFile file;
    if (!file.open(path, kHeadBytes)) return nullptr;
    Header h;
    if (!ReadHeader(file.head(), file.size(), h) || !h.raw()) return ReadWholeFile(path, &ReadPnm);
    StoredRows rows;
    rows.offset = h.dataOffset;
    rows.rowBytes = rows.lastRowBytes = h.rowBytes();
    rows.format = FormatOf(h);
    IOParams params = RecordOf(h);
    params.width = int(h.width);
    params.height = int(h.height);
    return ReadStoredRows(std::move(file), rows, std::move(params),
                          [h](const uint8_t* stored, Bitmap& band, int y) {
                              ConvertRawRow(h, stored, band, y);
                              return true;
                          });
}

// ---- writing ----------------------------------------------------------------------------

enum class Kind { Bitmap, Greymap, Pixmap };

bool Encode(std::FILE* file, const Bitmap& source, Kind kind) {
    if (!file || source.empty()) return false;
    Bitmap converted;
    const Bitmap& image = small::AsRgb(source, converted);
    const char* magic = kind == Kind::Bitmap ? "P4" : kind == Kind::Greymap ? "P5" : "P6";
    Output out;
    out.text(std::string(magic) + "\n" + std::to_string(image.width()) + " " +
             std::to_string(image.height()) + "\n" + (kind == Kind::Bitmap ? "" : "255\n"));
    const size_t w = size_t(image.width());
    std::vector<uint8_t> line(kind == Kind::Bitmap    ? (w + 7) / 8
                              : kind == Kind::Greymap ? w
                                                      : 3 * w);
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.row(y);
        switch (kind) {
            case Kind::Bitmap:
                std::fill(line.begin(), line.end(), 0);
                for (size_t x = 0; x < w; ++x)
                    if (!IsLight(small::RgbAt(row + 3 * x))) SetBit(line.data(), x);
                break;
            case Kind::Greymap:
                for (size_t x = 0; x < w; ++x) line[x] = GreyLevel(small::RgbAt(row + 3 * x));
                break;
            case Kind::Pixmap:
                std::copy_n(row, 3 * w, line.begin());
                break;
        }
        out.append(line.data(), line.size());
    }
    return out.flush(file);
}

bool WriteByRecord(std::FILE* file, const Bitmap& image, const IOParams& params) {
    Kind kind = Kind::Pixmap;
    if (params.samplesPerPixel == 1 && params.bitsPerSample == 1)
        kind = Kind::Bitmap;
    else if (params.samplesPerPixel == 1 && IsAllGrey(image))
        kind = Kind::Greymap;
    return Encode(file, image, kind);
}

bool WriteBitmap(std::FILE* file, const Bitmap& image, const IOParams&) {
    return Encode(file, image, Kind::Bitmap);
}
bool WriteGreymap(std::FILE* file, const Bitmap& image, const IOParams&) {
    return Encode(file, image, Kind::Greymap);
}
bool WritePixmap(std::FILE* file, const Bitmap& image, const IOParams&) {
    return Encode(file, image, Kind::Pixmap);
}

// ".pbm", ".pgm" and ".ppm" name the kind written; ".pxm" leaves it to the record.
WriteFunction WriterFor(std::string_view extension) {
    if (extension == ".pbm") return &WriteBitmap;
    if (extension == ".pgm") return &WriteGreymap;
    if (extension == ".ppm") return &WritePixmap;
    return &WriteByRecord;
}

}  // namespace

FormatRow WithPnmCodec(FormatRow row) {
    row.read = &ReadPnm;
    row.write = &WriteByRecord;
    row.open = &OpenPnmFile;
    row.writerFor = &WriterFor;
    return row;
}

}  // namespace sliceva

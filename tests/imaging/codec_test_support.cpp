/*
 * Test helpers for image codecs. They find format rows by extension or file type, decode and
 * encode through those rows, and build fixed sample bitmaps. They also pack integers in little-
 * and big-endian order, and compare images either pixel by pixel or through the ImageMagick tools
 * convert, identify and compare. Decode copies the string into a byte vector and hands ReadWith a
 * span over it; DecodeFile and RefusesLeavingTargetAlone both go through Decode. The tool helpers
 * build shell commands with ShellQuote and RunCommand, and report tool failure as -1 or 1.0 rather
 * than throwing.
 */
#include "imaging/codec_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "imaging/format_registry.h"

namespace sliceva::test {

// Throws instead of returning null, so a test with an unknown extension fails loudly.
const FormatRow& CodecFor(std::string_view extension) {
    const FormatRow* codec = CodecForExtension(extension);
    if (!codec) throw std::invalid_argument("no format under " + std::string(extension));
    return *codec;
}

// Linear scan; the first row whose fileType matches exactly wins.
const FormatRow& RowOf(std::string_view fileType) {
    for (const FormatRow& row : FormatTable())
        if (row.fileType == fileType) return row;
    throw std::invalid_argument("no row for " + std::string(fileType));
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool Decode(const FormatRow& codec, const std::string& bytes, Bitmap& image, IOParams& params) {
    const std::vector<uint8_t> data = Bytes(bytes);
    return bool(ReadWith(codec, ByteSpan(data.data(), data.size()), image, params));
}

bool DecodeFile(const FormatRow& codec, const std::string& path, Bitmap& image, IOParams& params) {
    return Decode(codec, ReadFile(path), image, params);
}

bool EncodeFile(const FormatRow& codec, const std::string& path, const Bitmap& image,
                const IOParams& params) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = bool(WriteWith(codec, out, image, params));
    // fclose runs even when writing failed, and a failing close also makes the result false.
    return std::fclose(out) == 0 && ok;
}

::testing::AssertionResult RefusesLeavingTargetAlone(const FormatRow& codec,
                                                     const std::string& bytes) {
    // Distinctive image and record values, so any write made by a refused decode shows up in the
    // checks below.
    const Rgb marked{9, 8, 7};
    Bitmap image(2, 3);
    image.setPixel(1, 2, marked);
    IOParams params;
    params.bitsPerSample = 3;
    params.dpiX = 55;
    params.fileType = "before";
    // A successful decode is itself a failure here, because these bytes must be refused.
    if (Decode(codec, bytes, image, params)) return ::testing::AssertionFailure() << "it loaded";
    if (image.width() != 2 || image.height() != 3 || image.pixel(1, 2) != marked)
        return ::testing::AssertionFailure() << "the image was changed";
    if (params.bitsPerSample != 3 || params.dpiX != 55 || params.fileType != "before")
        return ::testing::AssertionFailure() << "the record was changed";
    return ::testing::AssertionSuccess();
}

uint32_t Le16At(const std::string& s, size_t at) {
    // Each char goes through uint8_t so bytes above 0x7F are not sign-extended; s.at throws past
    // the end. Example: "\x34\x12" gives 0x1234.
    return uint32_t(uint8_t(s.at(at))) | uint32_t(uint8_t(s.at(at + 1))) << 8;
}
uint32_t Le32At(const std::string& s, size_t at) { return Le16At(s, at) | Le16At(s, at + 2) << 16; }
// Only the low 16 bits are used; Le16(0x1234) is "\x34\x12", and Be16 of the same value is
// "\x12\x34".
std::string Le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be16(uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

std::string DataPath(const std::string& name) {
    return std::string(SLICEVA_TEST_DATA) + "/" + name;
}
std::string DataFile(const std::string& name) { return ReadFile(DataPath(name)); }

Bitmap BlackWhiteTile() {
    Bitmap b(19, 7);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, (x * y + x) % 3 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    return b;
}

Bitmap BilevelTile() {
    Bitmap b(21, 9, PixelFormat::Bilevel);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, (x + 2 * y) % 5 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    return b;
}

Bitmap FewColourTile() {
    Bitmap b(37, 23);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, {uint8_t((x / 4) * 25), uint8_t((y / 4) * 40), uint8_t(x % 3 * 100)});
    return b;
}

Bitmap ManyColourTile() {
    Bitmap b(64, 48);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, {uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2)});
    return b;
}

Bitmap Thresholded(const Bitmap& tile) {
    Bitmap out(tile.width(), tile.height());
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x) {
            const Rgb c = tile.pixel(x, y);
            // A channel sum of 384 or more becomes white: (128,128,128) is white, (127,128,128) is
            // black.
            const uint8_t v = int(c.r) + c.g + c.b >= 384 ? 255 : 0;
            out.setPixel(x, y, {v, v, v});
        }
    return out;
}

long DifferentPixels(const Bitmap& a, const Bitmap& b) {
    // -1 marks a size mismatch, which no pixel count can equal.
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // An image without alpha counts as fully opaque, so it matches an opaque alpha
            // channel.
            const int alphaA = a.hasAlpha() ? a.alphaRow(y)[x] : 255;
            const int alphaB = b.hasAlpha() ? b.alphaRow(y)[x] : 255;
            if (a.pixel(x, y) != b.pixel(x, y) || alphaA != alphaB) ++n;
        }
    return n;
}

::testing::AssertionResult MakeWithImageMagick(const std::string& args, const std::string& output) {
    // args is inserted unquoted so callers can pass several options; only output is quoted.
    return Succeeds("convert " + args + " " + ShellQuote(output));
}

std::string Identify(const std::string& format, const std::string& path) {
    // stderr is discarded, so a failure yields whatever reached stdout, possibly nothing.
    return RunCommand("identify -format " + ShellQuote(format) + " " + ShellQuote(path) +
                      " 2>/dev/null")
        .out;
}

void WritePam(const std::string& path, const Bitmap& image) {
    const Bitmap rgb = image.toRgb24();
    const bool alpha = rgb.hasAlpha();
    std::string out = "P7\nWIDTH " + std::to_string(rgb.width()) + "\nHEIGHT " +
                      std::to_string(rgb.height()) + "\nDEPTH " + (alpha ? "4" : "3") +
                      "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            // Writes interleaved tuples, R G B then alpha when present, reading 3 bytes per pixel
            // from row(y).
            out.append(reinterpret_cast<const char*>(rgb.row(y) + x * 3), 3);
            if (alpha) out += char(rgb.alphaRow(y)[x]);
        }
    WriteFile(path, out);
}

long DifferentPixels(const std::string& a, const std::string& b, const std::string& feed) {
    // A non-empty feed is a command whose output is piped into compare; 2>&1 captures the metric,
    // which compare prints to stderr.
    const CommandResult r = RunCommand((feed.empty() ? "" : feed + " | ") + "compare -metric AE " +
                                       ShellQuote(a) + " " + ShellQuote(b) + " null: 2>&1");
    // compare exits 1 when the images differ, 2 when it could not compare them.
    if (r.status != 0 && r.status != 1) return -1;
    try {
        // stod accepts the count in floating form, and the cast truncates it.
        return long(std::stod(r.out));
    } catch (...) {
        return -1;
    }
}

double NormalisedRmse(const std::string& a, const std::string& b) {
    const CommandResult r =
        RunCommand("compare -metric RMSE " + ShellQuote(a) + " " + ShellQuote(b) + " null: 2>&1");
    // "absolute (normalised)"
    const size_t open = r.out.find('(');
    // With no parenthesised value there is nothing to parse, and 1.0 is returned as the worst
    // normalised error.
    if (open == std::string::npos) return 1.0;
    try {
        // stod stops at the closing parenthesis, so "1234.5 (0.0188)" gives 0.0188.
        return std::stod(r.out.substr(open + 1));
    } catch (...) {
        return 1.0;
    }
}

std::string DifferenceFromImageMagick(const Bitmap& ours, const std::string& input,
                                      const PeerDecode& how) {
    // The reference is 16-bit big-endian RGBA, 8 bytes per pixel; how.options adjusts how
    // ImageMagick decodes the input.
    const std::string reference = RunCommand("convert " + ShellQuote(input) + " " + how.options +
                                             " -depth 16 -endian MSB rgba:- 2>/dev/null")
                                      .out;
    const Bitmap rgb = ours.toRgb24();
    if (reference.size() != size_t(rgb.width()) * size_t(rgb.height()) * 8)
        return "ImageMagick gave " + std::to_string(reference.size()) + " bytes for " +
               std::to_string(rgb.width()) + "x" + std::to_string(rgb.height());
    long differing = 0;
    int worst = 0;
    std::string first;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const Rgb p = rgb.pixel(x, y);
            const int alpha = rgb.hasAlpha() ? rgb.alphaRow(y)[x] : 255;
            const int mine[4] = {p.r, p.g, p.b, alpha};
            const size_t at = (size_t(y) * size_t(rgb.width()) + size_t(x)) * 8;
            for (int k = 0; k < 4; ++k) {
                // The colour of fully transparent pixels is skipped unless
                // how.colourWhereTransparent is set; alpha is always compared.
                if (k < 3 && alpha == 0 && !how.colourWhereTransparent) continue;
                const unsigned v = unsigned(uint8_t(reference[at + 2 * k])) << 8 |
                                   uint8_t(reference[at + 2 * k + 1]);
                // (v+128)/257 rounds 16-bit to 8-bit: 65535 gives 255, and 32896 gives 33024/257,
                // which truncates to 128.
                const int difference = std::abs(mine[k] - int((v + 128) / 257));
                if (difference <= how.tolerance) continue;
                worst = std::max(worst, difference);
                // Only the first differing sample is described, with ImageMagick's value left in
                // 16-bit units.
                if (differing++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " channel " +
                            std::to_string(k) + ": ours " + std::to_string(mine[k]) +
                            ", ImageMagick " + std::to_string(v) + " of 65535";
            }
        }
    // An empty string means every compared sample was within tolerance.
    if (differing == 0) return "";
    return std::to_string(differing) + " samples differ, by up to " + std::to_string(worst) +
           "; first " + first;
}

}  // namespace sliceva::test

// The BMP codec against ImageMagick: ImageMagick makes the sources and judges the files we
// write, so a matching pair of faults in our reader and writer cannot hide. Variants that
// ImageMagick does not write (RLE4, top-down rows, OS/2 2.x headers, odd masks) are built
// byte by byte here, with the pixels they must give.
#include "imaging/codecs/bmp_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/codec_list.h"
#include "imaging/image_io.h"
#include "imaging/tile_writer.h"

namespace sliceva::test {
namespace {

// Runs the `file` tool in brief mode and returns its description, which names the header variant
// (e.g. Windows 3.x format) and the size. This gives a judgement independent of both ImageMagick
// and our reader.
std::string FileKind(const std::string& path) {
    return RunCommand("file -b " + ShellQuote(path)).out;
}

// ---- tiles ------------------------------------------------------------------------------

Bitmap TwoColourTile() {
    // 21x5 in exactly two colours: bands three pixels wide that alternate and shift by one band on
    // each row, for a 1-bit palette to keep.
    Bitmap b(21, 5);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, (x / 3 + y) % 2 ? Rgb{200, 30, 40} : Rgb{10, 90, 250});
    return b;
}

// At most 16 colours, in runs of every length and in single pixels, odd width.
Bitmap SixteenColourTile() {
    Bitmap b(37, 11);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            // Rows with y % 3 == 0 change index every y + 1 pixels, so their runs are 1, 4, 7 and
            // 10 long. The other rows step by 7 indices mod 16, so neighbours always differ. Width
            // 37 is odd, so a 4-bit row ends in half a byte.
            const int i = y % 3 == 0 ? (x / (y + 1)) % 16 : (x * 7 + y) % 16;
            // For i from 0 to 15, i*17, 255 - i*13 and i*5 + 40 stay within 0..255 and differ for
            // each i, giving exactly 16 colours.
            b.setPixel(x, y, {uint8_t(i * 17), uint8_t(255 - i * 13), uint8_t(i * 5 + 40)});
        }
    return b;
}

// Rows that push a run-length encoder to its limits: a run longer than 255 pixels, a
// literal stretch longer than 255, alternating pixels, pairs, and runs of three.
Bitmap LongRunsTile(int colours) {
    // 601 pixels is more than a single count byte, at most 255, can hold.
    Bitmap b(601, 5);
    auto colour = [&](int i) {
        // colours bounds the palette: 16 for the 4-bit encoder and 256 for the 8-bit one.
        i %= colours;
        return Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
    };
    for (int x = 0; x < b.width(); ++x) {
        // Row by row: one colour over all 601 pixels; a new index on every pixel; two alternating
        // colours; pairs; and runs of three broken at every 97th pixel by an index shifted by 5.
        b.setPixel(x, 0, colour(7));
        b.setPixel(x, 1, colour(x));
        b.setPixel(x, 2, colour(x % 2 ? 3 : 9));
        b.setPixel(x, 3, colour(x / 2));
        b.setPixel(x, 4, colour(x / 3 + (x % 97 == 0 ? 5 : 0)));
    }
    return b;
}

class BmpCodecTest : public ImageMagickTest {
protected:
    void SetUp() override {
        ImageMagickTest::SetUp();
        // The `file` tool is needed on top of what the ImageMagick fixture checks.
        ASSERT_TRUE(ToolsAvailable({"file"}));
    }
};

// ---- reading what ImageMagick writes ------------------------------------------------------

TEST_F(BmpCodecTest, DecodesWhatImageMagickWrites) {
    struct Case {
        const char* name;
        std::string args;
        const char* prefix;
        uint32_t infoSize;  // what ImageMagick must have written, to be sure of the variant
        uint32_t fileBits;
        uint32_t compression;
        int bitsPerSample, samplesPerPixel;
        bool bilevel, alpha;
        BmpHeaderKind kind;
    };
    const std::string rgbaRose = std::string("rose: ") + kAlphaRamp;
    const BmpHeaderKind win = BmpHeaderKind::Windows40, os2 = BmpHeaderKind::Os2_12;
    // Each case gives the ImageMagick arguments and the output prefix that picks the variant. It
    // states the header size, bit count and compression the file must show, and what our reader
    // must report; only the monochrome sources must load bilevel.
    const Case cases[] = {
        {"24-bit", "rose:", "BMP3:", 40, 24, 0, 8, 3, false, false, win},
        {"8-bit palette", "rose: -colors 50 -type Palette -compress None", "BMP3:", 40, 8, 0, 8, 1,
         false, false, win},
        {"4-bit palette", "rose: -colors 12 -type Palette -compress None", "BMP3:", 40, 4, 0, 4, 1,
         false, false, win},
        {"1-bit black and white", "rose: -monochrome", "BMP3:", 40, 1, 0, 1, 1, true, false, win},
        {"1-bit two colours",
         "-size 33x9 xc:red -fill blue -draw 'rectangle 3,2 20,6' -type Palette", "BMP3:", 40, 1, 0,
         1, 1, false, false, win},
        {"RLE8", "rose: -colors 50 -type Palette -compress RLE", "BMP3:", 40, 8, 1, 8, 1, false,
         false, win},
        {"OS/2 24-bit", "rose:", "BMP2:", 12, 24, 0, 8, 3, false, false, os2},
        {"OS/2 8-bit", "rose: -colors 50 -type Palette", "BMP2:", 12, 8, 0, 8, 1, false, false,
         os2},
        {"OS/2 1-bit", "rose: -monochrome", "BMP2:", 12, 1, 0, 1, 1, true, false, os2},
        {"V5 24-bit", "rose: -define bmp:format=bmp4", "BMP:", 124, 24, 0, 8, 3, false, false, win},
        {"V5 8-bit palette",
         "rose: -colors 50 -type Palette -compress None -define bmp:format=bmp4", "BMP:", 124, 8, 0,
         8, 1, false, false, win},
        {"16-bit RGB565", "rose: -define bmp:subtype=RGB565", "BMP:", 124, 16, 3, 8, 3, false,
         false, win},
        {"16-bit RGB555", "rose: -define bmp:subtype=RGB555", "BMP:", 124, 16, 3, 8, 3, false,
         false, win},
        {"32-bit with alpha", rgbaRose, "BMP:", 124, 32, 3, 8, 3, false, true, win},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("source.bmp");
        ASSERT_TRUE(MakeWithImageMagick(c.args, c.prefix + source));
        const std::string bytes = ReadFile(source);
        // The info header's size sits at offset 14, after the 14-byte file header. The bit count
        // follows the size, width, height and planes fields: at 14 + 4 + 2 + 2 + 2 = 24 in the
        // 12-byte header with 16-bit sizes, and at 14 + 4 + 4 + 4 + 2 = 28 otherwise.
        ASSERT_EQ(Le32At(bytes, 14), c.infoSize);
        ASSERT_EQ(Le16At(bytes, c.infoSize == 12 ? 24 : 28), c.fileBits);
        // Only headers longer than 12 bytes carry the compression field, at offset 30.
        if (c.infoSize != 12) {
            ASSERT_EQ(Le32At(bytes, 30), c.compression);
        }

        Bitmap image;
        IOParams params;
        ASSERT_TRUE(DecodeFile(CodecFor(".bmp"), source, image, params));
        EXPECT_EQ(image.format(), c.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
        EXPECT_EQ(image.hasAlpha(), c.alpha);
        EXPECT_EQ(params.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(params.samplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(params.bmp.header, c.kind);
        // Compression 1 is RLE8 and 2 is RLE4; bit fields (3) do not count as run-length.
        EXPECT_EQ(params.bmp.rle, c.compression == 1 || c.compression == 2);
        EXPECT_EQ(params.dpiX, 96);
        // An empty string means ImageMagick's own reading of the same file gives the same pixels.
        EXPECT_EQ(DifferenceFromImageMagick(image, source), "");
    }
}

TEST_F(BmpCodecTest, ReadsResolutionFromPixelsPerMetre) {
    struct Case {
        const char* args;
        const char* prefix;
        int dpiX, dpiY;
    };
    const Case cases[] = {
        {"rose: -units PixelsPerInch -density 300", "BMP3:", 300, 300},
        {"rose: -units PixelsPerInch -density 72x150", "BMP3:", 72, 150},
        {"rose: -units PixelsPerCentimeter -density 40", "BMP3:", 102, 102},
        {"rose: -units PixelsPerInch -density 300", "BMP2:", 96, 96},  // OS/2 1.x has none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + c.args);
        const std::string source = Path("source.bmp");
        ASSERT_TRUE(MakeWithImageMagick(c.args, c.prefix + source));
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(DecodeFile(CodecFor(".bmp"), source, image, params));
        EXPECT_EQ(params.dpiX, c.dpiX);
        EXPECT_EQ(params.dpiY, c.dpiY);
    }
}

// ---- reading hand-made variants -----------------------------------------------------------

// A BMP assembled field by field.
struct BmpParts {
    // The header size selects what Assemble writes: for 12, the OS/2 1.x layout; for anything
    // else, the 40-byte Windows fields, padded or cut to the size given.
    uint32_t infoSize = 40;
    // Signed, so a negative height can ask for top-down rows.
    int32_t width = 0, height = 0;
    uint32_t bits = 8;
    uint32_t compression = 0;
    std::vector<Rgb> palette;
    // Bytes per palette entry: 4 with a reserved zero byte, or 3.
    uint32_t entrySize = 4;
    std::vector<uint32_t> masks;  // after a 40-byte header, inside a larger one
    // Raw pixel bytes, with rows already padded by each test.
    std::string pixels;
    int32_t ppmX = 0, ppmY = 0;
    uint32_t planes = 1;
    uint32_t coloursUsed = 0xFFFFFFFF;  // the palette's size unless set
};

// Builds a whole file: 'BM', the file size, four zero bytes and the pixel offset, then the info
// header, any separate masks, the palette and the pixels, in that order.
std::string Assemble(const BmpParts& b) {
    std::string info;
    info += Le32(b.infoSize);
    // The OS/2 1.x header has 16-bit width and height and nothing after the bit count: no
    // compression, resolution or palette count.
    if (b.infoSize == 12) {
        info += Le16(uint32_t(b.width));
        info += Le16(uint32_t(b.height));
        info += Le16(b.planes);
        info += Le16(b.bits);
    } else {
        info += Le32(uint32_t(b.width));
        info += Le32(uint32_t(b.height));
        info += Le16(b.planes);
        info += Le16(b.bits);
        info += Le32(b.compression);
        // The image-size field is the length of the pixel bytes given.
        info += Le32(uint32_t(b.pixels.size()));
        info += Le32(uint32_t(b.ppmX));
        info += Le32(uint32_t(b.ppmY));
        // The sentinel 0xFFFFFFFF means the palette's own length; any other value is written as it
        // is.
        info += Le32(b.coloursUsed == 0xFFFFFFFF ? uint32_t(b.palette.size()) : b.coloursUsed);
        info += Le32(0);
        // In a header larger than 40 bytes the masks follow its first 40 bytes, inside the header
        // itself.
        if (b.infoSize > 40)
            for (uint32_t m : b.masks) info += Le32(m);
    }
    // Zero-pads to infoSize or cuts to it: at 16 bytes only size, width, height, planes and bit
    // count remain.
    info.resize(b.infoSize, '\0');
    std::string extra;
    // A 40-byte header takes its masks as separate words right after it, and they count towards
    // the pixel offset.
    if (b.infoSize == 40)
        for (uint32_t m : b.masks) extra += Le32(m);
    std::string palette;
    for (const Rgb& c : b.palette) {
        // Entries are stored blue, green, red.
        palette += char(c.b);
        palette += char(c.g);
        palette += char(c.r);
        if (b.entrySize == 4) palette += '\0';
    }
    // For example, a 40-byte header with four 4-byte entries puts the pixels at 14 + 40 + 16 = 70.
    const uint32_t offset = uint32_t(14 + info.size() + extra.size() + palette.size());
    std::string file = "BM";
    file += Le32(offset + uint32_t(b.pixels.size()));
    file += Le32(0);
    file += Le32(offset);
    return file + info + extra + palette + b.pixels;
}

// Turns a list of byte values into a string; values above 127 pass through char as the same byte.
std::string Row(std::initializer_list<int> bytes) {
    std::string s;
    for (int v : bytes) s += char(v);
    return s;
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0};
const Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

// 16 entries that differ in every channel, used where indices 0..15 must map to distinct colours.
std::vector<Rgb> SixteenColours() {
    std::vector<Rgb> p;
    for (int i = 0; i < 16; ++i) p.push_back({uint8_t(i * 16), uint8_t(i * 8), uint8_t(255 - i)});
    return p;
}

TEST_F(BmpCodecTest, DecodesHandMadeVariants) {
    struct Case {
        const char* name;
        BmpParts parts;
        int width, height;
        std::vector<Rgb> pixels;     // top row first
        std::vector<uint8_t> alpha;  // empty: no alpha plane
        bool bilevel;
        BmpHeaderKind kind;
        bool imageMagickReadsIt;  // ImageMagick judges too where it reads the variant right
    };
    const std::vector<Rgb> four = {kRed, kGreen, kBlue, kYellow};
    const std::vector<Rgb> sixteen = SixteenColours();
    // s0 and s(i) are shorthand for the sixteen-colour palette's entries.
    const Rgb s0 = sixteen[0];
    auto s = [&](int i) { return sixteen[size_t(i)]; };
    std::vector<Case> cases;

    {  // rows stored top first when the height is negative
        BmpParts p;
        p.width = 3;
        // Height -2 means rows run top first. Each 24-bit row is 3 × 3 = 9 bytes padded to 12, and
        // pixels are stored blue, green, red, so 0,0,255 is red.
        p.height = -2;
        p.bits = 24;
        p.pixels = Row({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}) +
                   Row({0, 0, 0, 255, 255, 255, 0, 255, 255, 0, 0, 0});
        cases.push_back({"top-down 24-bit",
                         p,
                         3,
                         2,
                         {kRed, kGreen, kBlue, kBlack, kWhite, kYellow},
                         {},
                         false,
                         BmpHeaderKind::Windows40,
                         true});
    }
    {  // a black-and-white palette stored white first still loads bilevel, 1 = white
        BmpParts p;
        p.width = 10;
        p.height = 2;
        p.bits = 1;
        // Entry 0 is white, so a set bit is black. Rows are stored bottom first, so the first row
        // given is y = 1: 0xF0 sets x 0..3 and 0x40 sets x 9, and those are the black pixels.
        p.palette = {kWhite, kBlack};
        p.pixels = Row({0xF0, 0x40, 0, 0}) + Row({0x81, 0x80, 0, 0});
        std::vector<Rgb> px;
        for (int x = 0; x < 10; ++x) px.push_back(x == 0 || x == 7 || x == 8 ? kBlack : kWhite);
        for (int x = 0; x < 10; ++x) px.push_back(x < 4 || x == 9 ? kBlack : kWhite);
        cases.push_back(
            {"1-bit white-first palette", p, 10, 2, px, {}, true, BmpHeaderKind::Windows40, true});
    }
    {  // 16 bits without masks: 5-5-5
        BmpParts p;
        p.width = 3;
        p.height = 1;
        p.bits = 16;
        // 0x7C00 is full red and 0x03E0 full green; 0x0421 is 1 in each 5-bit field, which reads
        // as 8.
        p.pixels = Row({0x00, 0x7C, 0xE0, 0x03, 0x21, 0x04, 0, 0});  // red, green, (1,1,1)
        cases.push_back({"16-bit default 5-5-5",
                         p,
                         3,
                         1,
                         {kRed, kGreen, {8, 8, 8}},
                         {},
                         false,
                         BmpHeaderKind::Windows40,
                         true});
    }
    {  // bit fields after a 40-byte header, the colours in an unusual order
        BmpParts p;
        p.width = 2;
        p.height = 1;
        p.bits = 32;
        p.compression = 3;
        // With red in the lowest byte, the stored bytes 10,20,30,0 form 0x001E140A, so red is 10,
        // green 20 and blue 30.
        p.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        p.pixels = Row({10, 20, 30, 0, 200, 100, 50, 0});
        cases.push_back({"32-bit masks after a 40-byte header",
                         p,
                         2,
                         1,
                         {{10, 20, 30}, {200, 100, 50}},
                         {},
                         false,
                         BmpHeaderKind::Windows40,
                         true});
    }
    {  // an alpha mask whose values are all zero gives no alpha plane
        BmpParts p;
        p.infoSize = 124;
        p.width = 2;
        p.height = 1;
        p.bits = 32;
        p.compression = 3;
        // The top byte of both pixels is 0, so the alpha mask finds nothing but zero.
        p.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        p.pixels = Row({30, 20, 10, 0, 50, 100, 200, 0});
        cases.push_back({"32-bit alpha mask, alpha all zero",
                         p,
                         2,
                         1,
                         {{10, 20, 30}, {200, 100, 50}},
                         {},
                         false,
                         BmpHeaderKind::Windows40,
                         false});
    }
    {
        BmpParts p;
        p.width = 2;
        p.height = 1;
        p.bits = 32;
        p.compression = 6;  // alpha bit fields after a 40-byte header
        p.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        // The fourth bytes, 0 and 128, become the alpha values.
        p.pixels = Row({30, 20, 10, 0, 50, 100, 200, 128});
        cases.push_back({"32-bit alpha bit fields",
                         p,
                         2,
                         1,
                         {{10, 20, 30}, {200, 100, 50}},
                         {0, 128},
                         false,
                         BmpHeaderKind::Windows40,
                         false});
    }
    {  // RLE8: runs, an odd absolute stretch with its pad byte, a delta, end of line, end
        BmpParts p;
        p.width = 6;
        p.height = 3;
        p.compression = 1;
        p.palette = four;
        p.pixels = Row({3, 1, 0, 3, 2, 3, 1, 0,  // bottom row: G G G, abs B Y G, pad
                        0, 0,                    // end of line
                        0, 2, 2, 0,              // delta: 2 right, same row
                        2, 3,                    // Y Y at x 2..3
                        0, 0,                    // end of line
                        6, 2,                    // top row: six blue
                        0, 1});
        // Read top row first: six blue. The middle row has x 0..1 skipped by the delta and x 4..5
        // by the end of line, all palette entry 0 (red), with yellow between. The bottom row is G
        // G G B Y G.
        cases.push_back({"RLE8 runs, absolute, delta",
                         p,
                         6,
                         3,
                         {kBlue, kBlue, kBlue, kBlue, kBlue, kBlue, kRed, kRed, kYellow, kYellow,
                          kRed, kRed, kGreen, kGreen, kGreen, kBlue, kYellow, kGreen},
                         {},
                         false,
                         BmpHeaderKind::Windows40,
                         true});
    }
    {  // RLE4: an alternating run, an odd absolute stretch padded to a word, a delta
        BmpParts p;
        p.width = 7;
        p.height = 2;
        p.bits = 4;
        p.compression = 2;
        p.palette = sixteen;
        p.pixels = Row({5, 0x12,                    // 1 2 1 2 1
                        0, 0,                       // end of line
                        0, 2, 1, 0,                 // delta one right
                        0, 5, 0xAB, 0xCD, 0xE0, 0,  // abs A B C D E, pad to a word
                        0, 1});
        // The bottom row is 1 2 1 2 1, then two pixels left by the end of line. The top row starts
        // one to the right with A..E, and x 6 is left; every skipped pixel is entry 0.
        cases.push_back(
            {"RLE4 alternating run, absolute, delta",
             p,
             7,
             2,
             {s0, s(10), s(11), s(12), s(13), s(14), s0, s(1), s(2), s(1), s(2), s(1), s0, s0},
             {},
             false,
             BmpHeaderKind::Windows40,
             true});
    }
    {  // a run past the row end is cut there and does not spill into the next row
        BmpParts p;
        p.width = 3;
        p.height = 2;
        p.compression = 1;
        p.palette = four;
        // The run of 200 green is cut after three pixels. An end of line follows, then one blue on
        // the top row, whose other two pixels are skipped to entry 0 (red).
        p.pixels = Row({200, 1, 0, 0, 1, 2, 0, 1});
        cases.push_back({"RLE8 run past the row end",
                         p,
                         3,
                         2,
                         {kBlue, kRed, kRed, kGreen, kGreen, kGreen},
                         {},
                         false,
                         BmpHeaderKind::Windows40,
                         false});
    }
    {  // the stream may end after the last row's end of line without an end-of-bitmap mark
        BmpParts p;
        p.width = 2;
        p.height = 2;
        p.compression = 1;
        p.palette = four;
        // Yellow, yellow on the bottom row and green, green on top; the data stops after the final
        // end of line.
        p.pixels = Row({2, 3, 0, 0, 2, 1, 0, 0});
        cases.push_back({"RLE8 without end-of-bitmap",
                         p,
                         2,
                         2,
                         {kGreen, kGreen, kYellow, kYellow},
                         {},
                         false,
                         BmpHeaderKind::Windows40,
                         true});
    }
    {  // OS/2 2.x header cut short to 16 bytes
        BmpParts p;
        p.infoSize = 16;
        p.width = 2;
        p.height = 2;
        // A header cut at 16 bytes has no colours-used field, so this 8-bit file carries a full
        // 256-entry palette, of which only the first four entries are used.
        p.palette = std::vector<Rgb>(256, kBlack);
        std::copy(four.begin(), four.end(), p.palette.begin());
        p.pixels = Row({0, 1, 0, 0, 2, 3, 0, 0});
        cases.push_back({"OS/2 2.x 16-byte header",
                         p,
                         2,
                         2,
                         {kBlue, kYellow, kRed, kGreen},
                         {},
                         false,
                         BmpHeaderKind::Os2_64,
                         false});
    }
    {
        BmpParts p;
        p.infoSize = 64;
        p.width = 2;
        p.height = 1;
        p.palette = four;
        p.pixels = Row({3, 1, 0, 0});
        cases.push_back({"OS/2 2.x 64-byte header",
                         p,
                         2,
                         1,
                         {kYellow, kGreen},
                         {},
                         false,
                         BmpHeaderKind::Os2_64,
                         false});
        p.entrySize = 3;  // what some writers do; only three-byte entries fit
        // The same parts reused with three-byte entries, the form ImageMagick expects with a
        // 64-byte header, so only this one is judged by it.
        cases.push_back({"OS/2 2.x with three-byte palette entries",
                         p,
                         2,
                         1,
                         {kYellow, kGreen},
                         {},
                         false,
                         BmpHeaderKind::Os2_64,
                         true});
    }
    {  // an 8-bit image with a palette of two entries; indices past it are black
        BmpParts p;
        p.width = 3;
        p.height = 1;
        p.palette = {kRed, kBlue};
        // Index 7 lies past the two entries and reads as black.
        p.pixels = Row({1, 0, 7, 0});
        cases.push_back({"8-bit with a short palette",
                         p,
                         3,
                         1,
                         {kBlue, kRed, kBlack},
                         {},
                         false,
                         BmpHeaderKind::Windows40,
                         false});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Assemble(c.parts);
        Bitmap image;
        IOParams params;
        // Decode reads the bytes in memory; a file is written only when ImageMagick judges.
        ASSERT_TRUE(Decode(CodecFor(".bmp"), bytes, image, params));
        ASSERT_EQ(image.width(), c.width);
        ASSERT_EQ(image.height(), c.height);
        EXPECT_EQ(image.format(), c.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
        EXPECT_EQ(params.bmp.header, c.kind);
        EXPECT_EQ(params.bmp.rle, c.parts.compression == 1 || c.parts.compression == 2);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Expected pixels are listed row-major, top row first.
                const Rgb want = c.pixels[size_t(y * c.width + x)];
                const Rgb got = image.pixel(x, y);
                EXPECT_EQ(got, want) << "at " << x << "," << y << ": " << int(got.r) << " "
                                     << int(got.g) << " " << int(got.b);
            }
        // Alpha is checked in row 0 only; each case with alpha is one row high.
        ASSERT_EQ(image.hasAlpha(), !c.alpha.empty());
        for (int x = 0; x < int(c.alpha.size()); ++x)
            EXPECT_EQ(image.alphaRow(0)[x], c.alpha[size_t(x)]);
        if (c.imageMagickReadsIt) {
            const std::string path = Path("handmade.bmp");
            WriteFile(path, bytes);
            EXPECT_EQ(DifferenceFromImageMagick(image, path), "");
        }
    }
}

// ---- writing ----------------------------------------------------------------------------

// An OS/2 2.x file is a Windows 3 file with 24 more header bytes; without them ImageMagick
// (which takes three-byte palette entries for 64-byte headers) can judge its pixels.
std::string AsWindowsHeader(std::string bytes) {
    // Expects a 64-byte header and drops the 24 bytes after its first 40. It then rewrites the
    // file size at 2, the pixel offset at 10 (24 less) and the header size at 14, leaving the
    // palette entries and pixels as they were written.
    const uint32_t offset = Le32At(bytes, 10);
    bytes.erase(14 + 40, 24);
    bytes.replace(2, 4, Le32(uint32_t(bytes.size())));
    bytes.replace(10, 4, Le32(offset - 24));
    bytes.replace(14, 4, Le32(40));
    return bytes;
}

// The variant names that `file` prints, matched against its output below.
const char* KindName(BmpHeaderKind kind) {
    switch (kind) {
        case BmpHeaderKind::Os2_12:
            return "OS/2 1.x";
        case BmpHeaderKind::Os2_64:
            return "OS/2 2.x";
        case BmpHeaderKind::Windows40:
            break;
    }
    return "Windows 3.x";
}

TEST_F(BmpCodecTest, RoundTripsEveryDepthCompressionAndHeader) {
    struct Depth {
        int depth, bitsPerSample, samplesPerPixel;
        Bitmap tile;
    };
    // Six tiles: one for each depth, plus the long-run tiles at 4 and 8 bits. bitsPerSample and
    // samplesPerPixel form the record that asks for each depth.
    const Depth depths[] = {
        {1, 1, 1, BlackWhiteTile()},  {4, 4, 1, SixteenColourTile()}, {8, 8, 1, FewColourTile()},
        {24, 8, 3, ManyColourTile()}, {4, 4, 1, LongRunsTile(16)},    {8, 8, 1, LongRunsTile(256)},
    };
    // 3 header kinds × with and without RLE × 6 tiles gives 36 files.
    for (BmpHeaderKind kind :
         {BmpHeaderKind::Windows40, BmpHeaderKind::Os2_12, BmpHeaderKind::Os2_64})
        for (bool rle : {false, true})
            for (const Depth& d : depths) {
                SCOPED_TRACE(std::string(KindName(kind)) + (rle ? " RLE " : " ") +
                             std::to_string(d.depth) + " bits, " + std::to_string(d.tile.width()) +
                             " wide");
                IOParams params;
                params.bitsPerSample = d.bitsPerSample;
                params.samplesPerPixel = d.samplesPerPixel;
                params.bmp.header = kind;
                params.bmp.rle = rle;
                const std::string written = Path("tile.bmp");
                ASSERT_TRUE(EncodeFile(CodecFor(".bmp"), written, d.tile, params));

                const std::string bytes = ReadFile(written);
                const uint32_t infoSize = kind == BmpHeaderKind::Os2_12   ? 12
                                          : kind == BmpHeaderKind::Os2_64 ? 64
                                                                          : 40;
                // RLE applies only at 4 and 8 bits and needs the compression field that the
                // 12-byte header lacks; every other combination must come out uncompressed.
                const bool compressed =
                    rle && (d.depth == 4 || d.depth == 8) && kind != BmpHeaderKind::Os2_12;
                // RLE4 is compression 2 and RLE8 is compression 1.
                const uint32_t compression = !compressed ? 0 : d.depth == 4 ? 2 : 1;
                // The file-size field at offset 2 must equal the real length.
                EXPECT_EQ(Le32At(bytes, 2), bytes.size());
                EXPECT_EQ(Le32At(bytes, 14), infoSize);
                EXPECT_EQ(Le16At(bytes, infoSize == 12 ? 24 : 28), uint32_t(d.depth));
                if (infoSize != 12) {
                    EXPECT_EQ(Le32At(bytes, 30), compression);
                }
                if (d.depth <= 8) {  // a full palette: 2, 16 or 256 entries
                    // Pixels start after a full palette: for 8 bits in a Windows header that is 14
                    // + 40 + 4 × 256 = 1078, and OS/2 1.x entries are three bytes each.
                    EXPECT_EQ(Le32At(bytes, 10),
                              14 + infoSize + (infoSize == 12 ? 3u : 4u) * (1u << d.depth));
                }
                const std::string kindText = FileKind(written);
                EXPECT_NE(kindText.find(std::string(KindName(kind)) + " format"), std::string::npos)
                    << kindText;

                // ImageMagick's judgement of the pixels and of the compression.
                std::string judged = written;
                // ImageMagick reads 64-byte headers with three-byte entries, so it judges a copy
                // rewritten with a 40-byte header instead.
                if (kind == BmpHeaderKind::Os2_64) {
                    judged = Path("as-windows.bmp");
                    WriteFile(judged, AsWindowsHeader(bytes));
                }
                // %C prints the compression that ImageMagick sees.
                EXPECT_EQ(Identify("%C", judged), compressed ? "RLE" : "None");
                const std::string expected = Path("expected.pam");
                WritePam(expected, d.tile);
                EXPECT_EQ(DifferentPixels(expected, judged), 0);

                // Reread with our own decoder: header kind, RLE, the depth record and every pixel
                // must come back unchanged.
                Bitmap image;
                IOParams reread;
                ASSERT_TRUE(DecodeFile(CodecFor(".bmp"), written, image, reread));
                EXPECT_EQ(image.format(), d.depth == 1 ? PixelFormat::Bilevel : PixelFormat::Rgb24);
                EXPECT_EQ(reread.bmp.header, kind);
                EXPECT_EQ(reread.bmp.rle, compressed);
                EXPECT_EQ(reread.bitsPerSample, d.bitsPerSample);
                EXPECT_EQ(reread.samplesPerPixel, d.samplesPerPixel);
                EXPECT_EQ(DifferentPixels(image, d.tile), 0);
            }
}

TEST_F(BmpCodecTest, ReducesColoursToTheDepth) {
    struct Case {
        const char* name;
        Bitmap tile;
        int bitsPerSample, samplesPerPixel;
        int depth;
        int maxColours;
        bool exact;
        bool thresholded;  // light pixels white, the rest black
    };
    const Bitmap bilevel = BilevelTile();
    // The record's bitsPerSample and samplesPerPixel pick the depth; with one sample, 2 or 16 bits
    // per sample still lead to an 8-bit palette. maxColours bounds the distinct-colour count
    // identify reports.
    const Case cases[] = {
        {"1 bit, two colours kept", TwoColourTile(), 1, 1, 1, 2, true, false},
        {"1 bit, many colours thresholded", ManyColourTile(), 1, 1, 1, 2, false, true},
        {"1 bit from a bilevel bitmap", bilevel, 1, 1, 1, 2, true, false},
        {"4 bits, many colours", ManyColourTile(), 4, 1, 4, 16, false, false},
        {"8 bits, many colours", ManyColourTile(), 8, 1, 8, 256, false, false},
        {"8 bits from 2 bits per sample", FewColourTile(), 2, 1, 8, 256, true, false},
        {"8 bits from 16 bits per sample", FewColourTile(), 16, 1, 8, 256, true, false},
        {"24 bits from 3 samples", ManyColourTile(), 8, 3, 24, 1 << 24, true, false},
        {"24 bits from a bilevel bitmap", bilevel, 8, 3, 24, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOParams params;
        params.bitsPerSample = c.bitsPerSample;
        params.samplesPerPixel = c.samplesPerPixel;
        const std::string written = Path("tile.bmp");
        ASSERT_TRUE(EncodeFile(CodecFor(".bmp"), written, c.tile, params));
        const std::string bytes = ReadFile(written);
        EXPECT_EQ(Le16At(bytes, 28), uint32_t(c.depth));
        // %k is the number of distinct colours in the written file.
        EXPECT_LE(std::stoi(Identify("%k", written)), c.maxColours);

        const std::string expected = Path("expected.pam");
        WritePam(expected, c.thresholded ? Thresholded(c.tile) : c.tile);
        // Exact cases must match pixel for pixel, and the thresholded one must match
        // Thresholded(tile). Reduced palettes need only a small normalised RMSE, with a looser
        // bound at 16 colours.
        if (c.exact || c.thresholded)
            EXPECT_EQ(DifferentPixels(expected, written), 0);
        else
            EXPECT_LT(NormalisedRmse(expected, written), c.depth == 4 ? 0.12 : 0.05);
    }
}

TEST_F(BmpCodecTest, ResolutionIsWrittenInPixelsPerMetre) {
    struct Case {
        int dpiX, dpiY;
        uint32_t ppmX, ppmY;
        int readX, readY;
    };
    // Pixels per metre are dpi ÷ 0.0254: 300 → 11811.02 → 11811, 72 → 2834.6 → 2835 and 150 →
    // 5905.5 → 5906. A dpi of 0 is written as 3780, which is 96 dpi, and reads back as 96.
    const Case cases[] = {
        {300, 300, 11811, 11811, 300, 300},
        {72, 150, 2835, 5906, 72, 150},
        {0, 0, 3780, 3780, 96, 96},  // 96 dpi where the record has none
    };
    for (BmpHeaderKind kind : {BmpHeaderKind::Windows40, BmpHeaderKind::Os2_64})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.dpiX) + "x" + std::to_string(c.dpiY) + " " +
                         KindName(kind));
            IOParams params;
            params.dpiX = c.dpiX;
            params.dpiY = c.dpiY;
            params.bmp.header = kind;
            const std::string written = Path("tile.bmp");
            ASSERT_TRUE(EncodeFile(CodecFor(".bmp"), written, FewColourTile(), params));
            const std::string bytes = ReadFile(written);
            // The resolution fields sit at 38 and 42 in both the 40-byte and the 64-byte header.
            EXPECT_EQ(Le32At(bytes, 38), c.ppmX);
            EXPECT_EQ(Le32At(bytes, 42), c.ppmY);
            Bitmap image;
            IOParams reread;
            ASSERT_TRUE(DecodeFile(CodecFor(".bmp"), written, image, reread));
            EXPECT_EQ(reread.dpiX, c.readX);
            EXPECT_EQ(reread.dpiY, c.readY);
        }
    const std::string windows = Path("windows.bmp");
    IOParams params;
    params.dpiX = params.dpiY = 300;
    ASSERT_TRUE(EncodeFile(CodecFor(".bmp"), windows, FewColourTile(), params));
    // This is ImageMagick's reading of the same fields, in dots per inch.
    EXPECT_EQ(
        RunCommand("identify -units PixelsPerInch -format '%x %y' " + ShellQuote(windows)).out,
        "300 300");
}

// ---- tiles through the tile writer --------------------------------------------------------

TEST_F(BmpCodecTest, TilesKeepTheSourcesDepthHeaderAndCompression) {
    struct Case {
        const char* name;
        std::string args;    // ImageMagick source, or "" for a record made by hand
        const char* prefix;  // ImageMagick output prefix
        IOParams record;     // used when args is empty
        bool fromOurWriter;  // the source is written by our writer with `record`
        uint32_t infoSize, depth, compression;
    };
    IOParams pngPalette;  // what loading an 8-bit palette PNG leaves in the record
    pngPalette.fileType = "PNG";
    pngPalette.samplesPerPixel = 1;
    pngPalette.bitsPerSample = 8;
    IOParams rle4;
    rle4.samplesPerPixel = 1;
    rle4.bitsPerSample = 4;
    rle4.bmp.rle = true;
    IOParams os2v2Rle;
    os2v2Rle.samplesPerPixel = 1;
    os2v2Rle.bitsPerSample = 8;
    os2v2Rle.bmp.header = BmpHeaderKind::Os2_64;
    os2v2Rle.bmp.rle = true;
    IOParams os2v1Rle = os2v2Rle;
    os2v1Rle.bmp.header = BmpHeaderKind::Os2_12;
    // Each case gives the header size, bit count and compression the written tile must have.
    const Case cases[] = {
        {"8-bit palette PNG source", "", "", pngPalette, false, 40, 8, 0},
        {"OS/2 1.x 8-bit source", "rose: -colors 50 -type Palette", "BMP2:", {}, false, 12, 8, 0},
        {"OS/2 1.x 24-bit source", "rose:", "BMP2:", {}, false, 12, 24, 0},
        {"RLE8 source",
         "rose: -colors 50 -type Palette -compress RLE",
         "BMP3:",
         {},
         false,
         40,
         8,
         1},
        {"1-bit source", "rose: -monochrome", "BMP3:", {}, false, 40, 1, 0},
        {"RLE4 source", "", "", rle4, true, 40, 4, 2},
        {"OS/2 2.x RLE8 source", "", "", os2v2Rle, true, 64, 8, 1},
        // RLE needs a compression field, which the OS/2 1.x header lacks: uncompressed
        {"OS/2 1.x record asking for RLE", "", "", os2v1Rle, false, 12, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap source;
        IOParams record;
        // A file source, from ImageMagick or from our writer for variants ImageMagick does not
        // make, is loaded so that its record comes from the file. Otherwise the record is used as
        // given, with FewColourTile.
        if (!c.args.empty() || c.fromOurWriter) {
            const std::string path = Path("source.bmp");
            if (c.fromOurWriter)
                ASSERT_TRUE(EncodeFile(CodecFor(".bmp"), path, SixteenColourTile(), c.record));
            else
                ASSERT_TRUE(MakeWithImageMagick(c.args, c.prefix + path));
            ASSERT_TRUE(LoadImage(path, source, record));
            EXPECT_EQ(record.fileType, "BMP");
        } else {
            source = FewColourTile();
            record = c.record;
        }
        // The tile is cut from an Rgb24 copy, so its depth, header and compression in the file
        // come from the record and not from the bitmap's format.
        const Bitmap tile = source.toRgb24().crop(3, 2, 17, 9);
        const std::string target = Path("out/tile.bmp");
        WriteTileImage(tile, target, record);
        const std::string bytes = ReadFile(target);
        EXPECT_EQ(Le32At(bytes, 14), c.infoSize);
        EXPECT_EQ(Le16At(bytes, c.infoSize == 12 ? 24 : 28), c.depth);
        if (c.infoSize != 12) {
            EXPECT_EQ(Le32At(bytes, 30), c.compression);
        }
        std::string judged = target;
        // A 64-byte header is judged through its 40-byte rewrite.
        if (c.infoSize == 64) {
            judged = Path("as-windows.bmp");
            WriteFile(judged, AsWindowsHeader(bytes));
        }
        const std::string expected = Path("expected.pam");
        WritePam(expected, tile);
        EXPECT_EQ(DifferentPixels(expected, judged), 0);
    }
}

TEST_F(BmpCodecTest, RegistryChoosesTheBmpCodecByNameAndContent) {
    const std::string bmp = Path("source.bmp");
    ASSERT_TRUE(MakeWithImageMagick("rose:", "BMP3:" + bmp));
    // The leading bytes choose the reader, whatever the name says.
    const std::string misnamed = Path("really-a-bmp.jpg");
    WriteFile(misnamed, ReadFile(bmp));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(misnamed, image, params));
    EXPECT_EQ(params.fileType, "BMP");
    // DetectFormat also goes by the content.
    EXPECT_EQ(DetectFormat(misnamed), "BMP");
    // Saving under each of these names must go through the BMP codec and produce a file starting
    // with BM.
    for (const char* name : {"tile.bmp", "tile.dib", "tile.rle"}) {
        SCOPED_TRACE(name);
        IOParams record;
        ASSERT_TRUE(SaveImage(Path(name), image, record));
        EXPECT_EQ(record.fileType, "BMP");
        EXPECT_EQ(ReadFile(Path(name)).substr(0, 2), "BM");
    }
}

TEST(BmpSignature, NeedsBmAndAHeaderSizeSomeVariantUses) {
    struct Case {
        uint32_t infoSize;
        const char* magic;
        bool matches;
    };
    // Accepted header sizes are 12, 16, 40, 56, 64, 108 and 124; 41, 8, 200 and 0 are refused, as
    // is the magic BA.
    const Case cases[] = {
        {40, "BM", true},  {12, "BM", true},   {16, "BM", true}, {64, "BM", true},
        {108, "BM", true}, {124, "BM", true},  {56, "BM", true}, {41, "BM", false},
        {8, "BM", false},  {200, "BM", false}, {0, "BM", false}, {40, "BA", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " " + std::to_string(c.infoSize));
        // 'BM' zero-padded to the 14-byte file header, then the header size, then zeros up to 64
        // bytes.
        std::string head = c.magic;
        head.resize(14, '\0');
        head += Le32(c.infoSize);
        head.resize(64, '\0');
        const std::vector<uint8_t> bytes(head.begin(), head.end());
        EXPECT_EQ(IsBmpSignature(ByteSpan(bytes.data(), bytes.size())), c.matches);
    }
    // Four bytes are too short to hold the header size.
    const std::vector<uint8_t> shortHead = {'B', 'M', 0, 0};
    EXPECT_FALSE(IsBmpSignature(ByteSpan(shortHead.data(), shortHead.size())));
}

// ---- damaged and hostile files --------------------------------------------------------

TEST_F(BmpCodecTest, RefusesDamagedAndHostileFiles) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"claims 100000 x 100000", DataFile("claims-100000x100000.bmp")},
        {"RLE8 run past the image end", DataFile("bmp-rle8-run-past-image-end.bmp")},
    };
    // The base is a valid 4x2 8-bit file with two palette entries and 8 bytes of index 1, two rows
    // of 4 that need no padding; each case changes one thing.
    BmpParts base;
    base.width = 4;
    base.height = 2;
    base.palette = {kRed, kGreen};
    base.pixels = std::string(8, '\1');
    // Copies the base, applies the change and adds the assembled bytes under the given name.
    auto with = [&](const char* name, auto change) {
        BmpParts p = base;
        change(p);
        cases.push_back({name, Assemble(p)});
    };
    with("40000 x 40000 with a few bytes of pixels", [](BmpParts& p) {
        // Claims 40000 × 40000 × 3 bytes of pixels against only 8 present.
        p.width = p.height = 40000;
        p.bits = 24;
        p.palette.clear();
    });
    with("zero width", [](BmpParts& p) { p.width = 0; });
    with("negative width", [](BmpParts& p) { p.width = -4; });
    with("zero height", [](BmpParts& p) { p.height = 0; });
    // INT32_MIN has no positive counterpart in 32 bits.
    with("most negative height", [](BmpParts& p) { p.height = INT32_MIN; });
    with("two planes", [](BmpParts& p) { p.planes = 2; });
    with("3 bits per pixel", [](BmpParts& p) { p.bits = 3; });
    with("embedded JPEG", [](BmpParts& p) { p.compression = 4; });
    with("embedded PNG", [](BmpParts& p) { p.compression = 5; });
    with("RLE8 at 4 bits", [](BmpParts& p) {
        p.bits = 4;
        p.compression = 1;
    });
    with("bit fields at 8 bits", [](BmpParts& p) {
        p.compression = 3;
        // Bit fields with 8-bit pixels.
        p.masks = {0xE0, 0x1C, 0x03};
    });
    with("OS/2 2.x Huffman", [](BmpParts& p) {
        p.infoSize = 64;
        p.bits = 1;
        // In a 64-byte header, compression 3 at 1 bit is the Huffman case this name refers to.
        p.compression = 3;
    });
    with("pixels cut short", [](BmpParts& p) { p.pixels.resize(5); });
    with("palette without room", [](BmpParts& p) { p.palette.clear(); });
    with("RLE8 delta past the image end", [](BmpParts& p) {
        p.compression = 1;
        // 0,2 is a delta: 0 right and 3 up lands past the two rows.
        p.pixels = Row({0, 2, 0, 3, 2, 1, 0, 1});
    });
    with("RLE8 stopping before the last row", [](BmpParts& p) {
        p.compression = 1;
        // A run of four fills the first row and an end of line follows; two more pixels come, and
        // then the data ends with the last row unfinished.
        p.pixels = Row({4, 1, 0, 0, 2, 1});
    });
    with("RLE8 absolute stretch cut short", [](BmpParts& p) {
        p.compression = 1;
        // 0,4 announces four literal bytes, but only two follow.
        p.pixels = Row({0, 4, 1, 1});
    });
    with("RLE4 run past the image end", [](BmpParts& p) {
        p.bits = 4;
        p.compression = 2;
        // Two ends of line use up both rows, so the four-pixel run falls on a third row.
        p.pixels = Row({0, 0, 0, 0, 4, 0x11, 0, 1});
    });
    {
        std::string s = Assemble(base);
        // The pixel offset points 10 bytes past the end of the file.
        s.replace(10, 4, Le32(uint32_t(s.size()) + 10));  // pixels past the end of the file
        cases.push_back({"data offset past the end", s});
        // 20 lies inside the 54 bytes of file and info header.
        s.replace(10, 4, Le32(20));  // pixels inside the header
        cases.push_back({"data offset inside the header", s});
        s = Assemble(base);
        s.replace(14, 4, Le32(200));
        cases.push_back({"header size 200", s});
        // 0xFFFFFFF0 is just under 4 GiB, far past any header size the signature accepts.
        s.replace(14, 4, Le32(0xFFFFFFF0u));
        cases.push_back({"header size near 4 GiB", s});
    }
    // A good file cut anywhere before its last pixel byte.
    const std::string good = Path("good.bmp");
    ASSERT_TRUE(
        MakeWithImageMagick("rose: -colors 50 -type Palette -compress None", "BMP3:" + good));
    const std::string whole = ReadFile(good);
    // Cuts at fixed offsets, including 14 and 54 where the two headers end, and at points measured
    // from the end, so every part of the file is cut somewhere.
    for (size_t cut : {size_t(1), size_t(14), size_t(20), size_t(54), size_t(600), size_t(1078),
                       whole.size() / 2, whole.size() - 72})
        cases.push_back({"8-bit file cut at " + std::to_string(cut), whole.substr(0, cut)});
    const std::string goodRle = Path("good-rle.bmp");
    ASSERT_TRUE(
        MakeWithImageMagick("rose: -colors 50 -type Palette -compress RLE", "BMP3:" + goodRle));
    const std::string wholeRle = ReadFile(goodRle);
    for (size_t cut : {size_t(1078), wholeRle.size() / 2, wholeRle.size() - 40})
        cases.push_back({"RLE8 file cut at " + std::to_string(cut), wholeRle.substr(0, cut)});

    // RefusesLeavingTargetAlone must hold for every case, named in any failure.
    for (const auto& [name, bytes] : cases)
        EXPECT_TRUE(RefusesLeavingTargetAlone(CodecFor(".bmp"), bytes)) << name;
}

// Run-length data bounds the image only loosely: past 2^24 pixels a file needs a byte of it
// per 4096 pixels. Here the data ends the bitmap at once and the rest is padding.
TEST(BmpRunLength, LargeImagesNeedAByteOfDataPer4096Pixels) {
    struct Case {
        int32_t width, height;
        size_t dataBytes;
        bool loads;
    };
    // Up to 2^24 = 16,777,216 pixels, no amount of data is required. 4097 × 4096 = 16,781,312
    // pixels, and ÷ 4096 that is 4097 bytes, so 4097 loads and 4096 does not; 4096 × 4097 is the
    // same count.
    const Case cases[] = {
        {4096, 4096, 2, true},      // 2^24 pixels: any data will do
        {4097, 4096, 4097, true},   // one byte per 4096 pixels
        {4097, 4096, 4096, false},  // a byte short
        {4096, 4097, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " in " +
                     std::to_string(c.dataBytes) + " bytes");
        BmpParts p;
        p.width = c.width;
        p.height = c.height;
        p.compression = 1;
        p.palette = {kGreen, kRed};
        // 0,1 ends the bitmap at once, and the zeros after it pad the data to the tested length.
        p.pixels = Row({0, 1});
        p.pixels.resize(c.dataBytes, '\0');
        Bitmap image;
        IOParams params;
        ASSERT_EQ(Decode(CodecFor(".bmp"), Assemble(p), image, params), c.loads);
        if (c.loads) {
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.pixel(c.width - 1, c.height - 1), kGreen);  // skipped: entry 0
        }
    }
}

TEST_F(BmpCodecTest, WriterRefusesWhatItCannotWrite) {
    IOParams params;
    const std::string path = Path("empty.bmp");
    // An empty Bitmap is refused.
    EXPECT_FALSE(EncodeFile(CodecFor(".bmp"), path, Bitmap(), params));
    // An OS/2 1.x header cannot state a width past 65535: the Windows header is used.
    Bitmap wide(70000, 1);
    params.bmp.header = BmpHeaderKind::Os2_12;
    ASSERT_TRUE(EncodeFile(CodecFor(".bmp"), path, wide, params));
    // The header size at 14 is 40: the Windows header replaced the requested OS/2 1.x one.
    EXPECT_EQ(Le32At(ReadFile(path), 14), 40u);
    // ImageMagick's policy here refuses images this wide; file reads the header.
    EXPECT_NE(FileKind(path).find("Windows 3.x format, 70000 x 1 x 24"), std::string::npos)
        << FileKind(path);
    Bitmap image;
    IOParams reread;
    ASSERT_TRUE(DecodeFile(CodecFor(".bmp"), path, image, reread));
    EXPECT_EQ(image.width(), 70000);
}

}  // namespace
}  // namespace sliceva::test

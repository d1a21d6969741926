// The PNG codec against ImageMagick: ImageMagick makes the sources and judges the files we
// write, so a matching pair of faults in our reader and writer cannot hide.
#include "imaging/codecs/png_codec.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/codec_list.h"
#include "imaging/format_registry.h"
#include "imaging/quantize.h"

namespace sliceva::test {
namespace {

// Runs identify -verbose and returns only its standard output, with errors discarded; the tests
// search this text for lines of ImageMagick's report.
std::string Verbose(const std::string& path) {
    return RunCommand("identify -verbose " + ShellQuote(path) + " 2>/dev/null").out;
}

// Adds nothing to ImageMagickTest; it only gives the PNG tests their own fixture name.
class PngCodecTest : public ImageMagickTest {};

// ---- reading ------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    // Concatenated in front of the output path, so an empty prefix leaves the format to the
    // extension and the -define options.
    const char* args;    // ImageMagick arguments before the output name
    const char* prefix;  // ImageMagick output format prefix
    // Expected in the IOParams the decoder fills, not in the bitmap, which is 8-bit or bilevel
    // whatever the file's depth.
    int samplesPerPixel, bitsPerSample;
    // bilevel expects a PixelFormat::Bilevel bitmap, otherwise Rgb24; alpha expects hasAlpha();
    // interlaced expects params.png.interlaced.
    bool bilevel, alpha, interlaced;
};

// These are namespace-scope strings defined before kReadCases, so their c_str() pointers are
// already valid when the table below is initialised in the same file.
const std::string kRgbaRose = std::string("rose: ") + kAlphaRamp;
const std::string kGreyAlphaRose = std::string("rose: -colorspace Gray ") + kAlphaRamp;
const std::string kRgbaRoseInterlaced = kRgbaRose + " -interlace PNG";
const std::string kRgbaRose16 = kRgbaRose + " -depth 16";

// Only the 1-bit grey cases expect a bilevel bitmap; palette, grey and 16-bit sources all decode
// to Rgb24, and the tRNS cases expect an alpha channel although the file has no alpha samples.
const ReadCase kReadCases[] = {
    {"rgb8", "rose:", "PNG24:", 3, 8, false, false, false},
    {"grey8", "rose: -colorspace Gray -define png:color-type=0 -define png:bit-depth=8", "", 1, 8,
     false, false, false},
    {"grey4", "rose: -colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4",
     "", 1, 4, false, false, false},
    {"grey1", "rose: -monochrome -define png:color-type=0 -define png:bit-depth=1", "", 1, 1, true,
     false, false},
    {"grey1 interlaced",
     "rose: -monochrome -interlace PNG -define png:color-type=0 -define png:bit-depth=1", "", 1, 1,
     true, false, true},
    {"palette8", "rose: -colors 50", "PNG8:", 1, 8, false, false, false},
    {"palette4", "rose: -colors 12 -define png:bit-depth=4 -define png:color-type=3", "", 1, 4,
     false, false, false},
    {"palette with tRNS", "rose: -fuzz 20% -transparent black -colors 30", "PNG8:", 1, 8, false,
     true, false},
    {"grey with tRNS",
     "rose: -colorspace Gray -depth 8 -transparent 'gray(100)' -define png:color-type=0", "", 1, 8,
     false, true, false},
    {"grey+alpha", kGreyAlphaRose.c_str(), "PNG:", 2, 8, false, true, false},
    {"rgba8", kRgbaRose.c_str(), "PNG32:", 4, 8, false, true, false},
    {"rgba8 interlaced", kRgbaRoseInterlaced.c_str(), "PNG32:", 4, 8, false, true, true},
    {"rgb16", "-size 300x20 gradient:#000000-#00ff80 -depth 16", "PNG48:", 3, 16, false, false,
     false},
    {"grey16",
     "-size 300x20 gradient:black-white -depth 16 -define png:color-type=0 -define "
     "png:bit-depth=16",
     "", 1, 16, false, false, false},
    {"rgba16", kRgbaRose16.c_str(), "PNG64:", 4, 16, false, true, false},
    {"rgb8 interlaced", "rose: -interlace PNG", "PNG24:", 3, 8, false, false, true},
};

// Every case rewrites the same source path, so each decode reads only the file its case just made.
TEST_F(PngCodecTest, DecodesWhatImageMagickDecodes) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("source.png");
        ASSERT_TRUE(MakeWithImageMagick(c.args, c.prefix + source));
        // c.name is a plain pointer, so it is turned into a std::string to compare text rather
        // than addresses; the assertion makes sure IHDR really holds colour type 4, or the
        // expectations would test another type.
        if (c.name == std::string("grey+alpha")) {  // ImageMagick picks the type by content
            ASSERT_EQ(Identify("%[png:IHDR.color-type-orig]", source), "4");
        }

        Bitmap image;
        IOParams params;
        ASSERT_TRUE(DecodeFile(CodecFor(".png"), source, image, params));
        EXPECT_EQ(params.samplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(params.bitsPerSample, c.bitsPerSample);
        // Everything but 1-bit grey widens to RGB: a 4-bit grey or palette file still yields
        // Rgb24.
        EXPECT_EQ(image.format(), c.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
        EXPECT_EQ(image.hasAlpha(), c.alpha);
        EXPECT_EQ(params.png.interlaced, c.interlaced);

        // ImageMagick's own decode at 16 bits; ours must be it scaled to 8 with rounding.
        EXPECT_EQ(DifferenceFromImageMagick(image, source), "");
    }
}

TEST_F(PngCodecTest, ReadsResolutionAndBackground) {
    struct Case {
        const char* name;
        const char* args;
        const char* prefix;
        int dpiX, dpiY;
        Rgb background;
    };
    // Per centimetre, 40 px/cm times 2.54 is 101.6, expected as 102 dpi. Without pHYs and bKGD the
    // expectation is 96 dpi and a black background. A 4-bit gray(40%) is sample 6 of 15, and 6 ×
    // 17 gives 102. The 16-bit bKGD must come back scaled to 8 bits, as 51,102,153.
    const Case cases[] = {
        {"300 dpi",
         "rose: -units PixelsPerInch -density 300 -background '#336699'",
         "",
         300,
         300,
         {51, 102, 153}},
        {"72 x 150 dpi",
         "rose: -units PixelsPerInch -density 72x150",
         "",
         72,
         150,
         {255, 255, 255}},
        {"per centimetre",
         "rose: -units PixelsPerCentimeter -density 40",
         "",
         102,
         102,
         {255, 255, 255}},
        {"no pHYs", "rose: -define png:exclude-chunks=pHYs,bKGD", "", 96, 96, {0, 0, 0}},
        {"4-bit grey background",
         "rose: -colorspace Gray -background 'gray(40%)' -depth 4 -define png:color-type=0 "
         "-define png:bit-depth=4",
         "",
         96,
         96,
         {102, 102, 102}},
        {"16-bit background",
         "-size 20x20 gradient: -background '#336699'",
         "PNG48:",
         96,
         96,
         {51, 102, 153}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One file name serves every case; each MakeWithImageMagick call replaces it.
        const std::string source = Path("source.png");
        ASSERT_TRUE(MakeWithImageMagick(c.args, c.prefix + source));
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(DecodeFile(CodecFor(".png"), source, image, params));
        EXPECT_EQ(params.dpiX, c.dpiX);
        EXPECT_EQ(params.dpiY, c.dpiY);
        EXPECT_EQ(params.png.background, c.background);
    }
}

TEST_F(PngCodecTest, TextsSurviveBothWays) {
    const std::string source = Path("source.png");
    ASSERT_TRUE(MakeWithImageMagick("rose: -set Author \"A B\" -set Title caf\xC3\xA9", source));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(DecodeFile(CodecFor(".png"), source, image, params));
    // Returns the first entry with that keyword, or "<missing>" so that an absent text fails the
    // comparison with a readable value.
    auto find = [&](const std::string& key) -> std::string {
        for (const PngTextEntry& e : params.png.texts)
            if (e.keyword == key) return e.text;
        return "<missing>";
    };
    EXPECT_EQ(find("Author"), "A B");
    EXPECT_EQ(find("Title"), "caf\xC3\xA9");  // the bytes as the file holds them

    // Only the first three keywords keep PNG's rules (1 to 79 bytes, no leading, trailing or
    // doubled spaces, no control or excluded bytes); the checks below expect the writer to drop
    // the other seven.
    params.png.texts = {
        {"Author", "A B"},
        {"Title", "caf\xC3\xA9"},
        {"Description", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"", "empty keyword"},
        {std::string(80, 'k'), "keyword too long"},
        {" Lead", "leading space"},
        {"Two  Spaces", "doubled space"},
        {"Ctrl\x01", "control byte"},
        {"Bad\x85", "byte PNG keywords exclude"},
        {"Trailing ", "trailing space"},
    };
    const std::string written = Path("written.png");
    ASSERT_TRUE(EncodeFile(CodecFor(".png"), written, image, params));
    // ImageMagick reports each text as a property; the three are joined with '|' so one comparison
    // covers them.
    EXPECT_EQ(Identify("%[Author]|%[Title]|%[Description]", written),
              "A B|caf\xC3\xA9|\xE4\xB8\xAD\xE6\x96\x87");
    // The count in ImageMagick's report covers every kind of text chunk, so it proves that none of
    // the seven bad entries was written in another form.
    EXPECT_NE(Verbose(written).find("png:text: 3 tEXt/zTXt/iTXt chunks were found"),
              std::string::npos);

    Bitmap again;
    IOParams reread;
    ASSERT_TRUE(DecodeFile(CodecFor(".png"), written, again, reread));
    // The texts come back in the order written, which puts Description third.
    ASSERT_EQ(reread.png.texts.size(), 3u);
    EXPECT_EQ(reread.png.texts[2].keyword, "Description");
    EXPECT_EQ(reread.png.texts[2].text, "\xE4\xB8\xAD\xE6\x96\x87");
}

// ---- writing ------------------------------------------------------------------------

Bitmap GreyTile() {
    // The sample x*7 + y*3 wraps in uint8_t: at x=36, y=22 it is 318, stored as 62. So the tile is
    // all grey, with many levels and no gradient a reduction could hide.
    Bitmap b(37, 23);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t v = uint8_t(x * 7 + y * 3);
            b.setPixel(x, y, {v, v, v});
        }
    return b;
}

// Yellow and blue stripes: what a two-colour palette source gives.
Bitmap TwoColourTile() {
    // A pixel is blue where (x + y) % 3 is 0 and yellow elsewhere: (0,0) is blue, (1,0) and (2,0)
    // yellow, (3,0) blue.
    Bitmap b(29, 11);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, (x + y) % 3 ? Rgb{255, 255, 0} : Rgb{0, 0, 255});
    return b;
}

Bitmap OneColourTile() {
    Bitmap b(9, 5);
    b.fill({200, 30, 40});
    return b;
}

// Takes the bitmap by value, so the caller's tile keeps no alpha, and returns the copy with
// createAlpha(10) applied.
Bitmap WithAlpha(Bitmap b) {
    b.createAlpha(10);
    return b;
}

// How a case's written pixels are judged: Exact compares pixel for pixel with the tile,
// Thresholded with Thresholded(tile), and Quantised allows at most 256 colours and a small RMSE.
enum class Pixels { Exact, Thresholded, Quantised };

TEST_F(PngCodecTest, WritesTheColourTypeTheRecordCallsFor) {
    struct Case {
        const char* name;
        Bitmap tile;
        int samplesPerPixel, bitsPerSample;
        const char* typeAndDepth;  // as identify reports them
        Pixels pixels;
    };
    // In this table a 1-bit record gives grey depth 1, thresholding colour unless the tile has at
    // most two colours, in which case it gives a 1-bit palette. Depths 2 and 4 and 16 are written
    // at 8. Three samples give RGB even for grey or bilevel tiles. One sample with 16 bits and a
    // coloured tile gives RGB. An alpha tile gives type 6.
    const Case cases[] = {
        {"1/1 black and white", BlackWhiteTile(), 1, 1, "0 1", Pixels::Exact},
        {"1/1 coloured", FewColourTile(), 1, 1, "0 1", Pixels::Thresholded},
        {"1/1 two colours", TwoColourTile(), 1, 1, "3 1", Pixels::Exact},
        {"1/1 one colour", OneColourTile(), 1, 1, "3 1", Pixels::Exact},
        {"1/1 bilevel bitmap", BilevelTile(), 1, 1, "0 1", Pixels::Exact},
        {"1/8 grey", GreyTile(), 1, 8, "0 8", Pixels::Exact},
        {"1/8 few colours", FewColourTile(), 1, 8, "3 8", Pixels::Exact},
        {"1/8 many colours", ManyColourTile(), 1, 8, "3 8", Pixels::Quantised},
        {"1/4 grey", GreyTile(), 1, 4, "0 8", Pixels::Exact},
        {"1/4 few colours", FewColourTile(), 1, 4, "3 8", Pixels::Exact},
        {"1/2 many colours", ManyColourTile(), 1, 2, "3 8", Pixels::Quantised},
        {"1/8 bilevel bitmap", BilevelTile(), 1, 8, "0 8", Pixels::Exact},
        {"1/16 grey", GreyTile(), 1, 16, "0 8", Pixels::Exact},
        {"1/16 coloured", ManyColourTile(), 1, 16, "2 8", Pixels::Exact},
        {"3/8", ManyColourTile(), 3, 8, "2 8", Pixels::Exact},
        {"3/8 grey tile", GreyTile(), 3, 8, "2 8", Pixels::Exact},
        {"3/16", ManyColourTile(), 3, 16, "2 8", Pixels::Exact},
        {"2/8", GreyTile(), 2, 8, "2 8", Pixels::Exact},
        {"4/8 image with alpha keeps it", WithAlpha(ManyColourTile()), 4, 8, "6 8", Pixels::Exact},
        {"3/8 bilevel bitmap", BilevelTile(), 3, 8, "2 8", Pixels::Exact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOParams params;
        params.samplesPerPixel = c.samplesPerPixel;
        params.bitsPerSample = c.bitsPerSample;
        const std::string written = Path("tile.png");
        // Only samplesPerPixel and bitsPerSample are set; every other field keeps its IOParams
        // default.
        ASSERT_TRUE(EncodeFile(CodecFor(".png"), written, c.tile, params));
        EXPECT_EQ(Identify("%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", written),
                  c.typeAndDepth);

        // A copy, so that c.tile keeps its alpha for the opacity check two lines down.
        Bitmap opaque = c.tile;
        opaque.removeAlpha();  // the colours are compared; alpha only says whether it was kept
        const std::string expected = Path("expected.pam");
        WritePam(expected, c.pixels == Pixels::Thresholded ? Thresholded(opaque) : opaque);
        // The file must be reported opaque exactly when the tile had no alpha; the answer is
        // compared without regard to case.
        EXPECT_EQ(strcasecmp(Identify("%[opaque]", written).c_str(), "true") == 0,
                  !c.tile.hasAlpha());
        if (c.pixels == Pixels::Quantised) {
            // %k is ImageMagick's count of distinct colours, which a palette file cannot take
            // beyond 256.
            EXPECT_LE(std::stoi(Identify("%k", written)), 256);
            EXPECT_LT(NormalisedRmse(expected, written), 0.05);
        } else {
            EXPECT_EQ(DifferentPixels(expected, written), 0);
        }
    }
}

TEST_F(PngCodecTest, ResolutionIsWrittenInPixelsPerMetre) {
    struct Case {
        int dpiX, dpiY;
        const char* pHYs;
    };
    // pHYs holds pixels per metre, dpi / 0.0254 rounded: 300 gives 11811.02, so 11811; 72 gives
    // 2834.6, so 2835; 150 gives 5905.5, so 5906; and the default 96 gives 3779.5, so 3780.
    // units=1 means metre.
    const Case cases[] = {
        {300, 300, "x_res=11811, y_res=11811, units=1"},
        {72, 150, "x_res=2835, y_res=5906, units=1"},
        {0, 0, "x_res=3780, y_res=3780, units=1"},  // 96 dpi where the record has none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pHYs);
        IOParams params;
        params.dpiX = c.dpiX;
        params.dpiY = c.dpiY;
        const std::string written = Path("tile.png");
        ASSERT_TRUE(EncodeFile(CodecFor(".png"), written, GreyTile(), params));
        EXPECT_EQ(Identify("%[png:pHYs]", written), c.pHYs);
    }
}

TEST_F(PngCodecTest, SourceSettingsCarryOverToTiles) {
    // A 300 dpi interlaced source with a background colour and a text, read and written
    // back the way a tile is: every setting must reach the tile file.
    const std::string source = Path("source.png");
    // PNG24 keeps the source RGB, so the written tile's type comes from the record rather than
    // from content alone.
    ASSERT_TRUE(MakeWithImageMagick(
        "rose: -units PixelsPerInch -density 300 -background '#336699' -interlace PNG "
        "-set Author Somebody",
        "PNG24:" + source));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(DecodeFile(CodecFor(".png"), source, image, params));

    const std::string tile = Path("tile.png");
    // The cropped tile is written with the params the decode filled, which is how the density,
    // interlace, background and text reach it.
    ASSERT_TRUE(EncodeFile(CodecFor(".png"), tile, image.crop(10, 5, 30, 20), params));
    // Asking identify for pixels per inch turns the tile's pixels-per-metre pHYs back into 300
    // dpi; a result of 299 would show a rounding loss.
    EXPECT_EQ(
        RunCommand("identify -units PixelsPerInch -format '%x %y %[interlace]' " + ShellQuote(tile))
            .out,
        "300 300 PNG");
    EXPECT_EQ(Identify("%[Author]", tile), "Somebody");
    EXPECT_NE(Verbose(tile).find("Background color: srgb(51,102,153)"), std::string::npos);

    // Clearing the flag alone must turn interlacing off, so the writer takes it from the params
    // and from nothing else it read.
    params.png.interlaced = false;
    ASSERT_TRUE(EncodeFile(CodecFor(".png"), tile, image, params));
    EXPECT_EQ(Identify("%[interlace]", tile), "None");
}

TEST_F(PngCodecTest, BackgroundFollowsTheColourType) {
    struct Case {
        const char* name;
        Bitmap tile;
        int samplesPerPixel, bitsPerSample;
        Rgb background;
        const char* shown;  // identify -verbose
    };
    // Putting the background colour into one pixel puts it into the palette, so bKGD can name that
    // entry exactly.
    Bitmap paletteTile = FewColourTile();
    paletteTile.setPixel(0, 0, {51, 102, 153});
    // The nearest-entry case expects {1,2,99}, absent from the tile, to be written as the palette
    // entry shown as srgb(0,0,100). In the 1-bit case grey 200 becomes white. The grey and alpha
    // tile, written with four samples requested, is expected as grey plus alpha.
    const Case cases[] = {
        {"rgb", ManyColourTile(), 3, 8, {51, 102, 153}, "srgb(51,102,153)"},
        {"grey", GreyTile(), 1, 8, {90, 90, 90}, "gray(90)"},
        {"palette, colour in the palette", paletteTile, 1, 8, {51, 102, 153}, "srgb(51,102,153)"},
        {"palette, nearest entry", FewColourTile(), 1, 8, {1, 2, 99}, "srgb(0,0,100)"},
        {"1-bit", BlackWhiteTile(), 1, 1, {200, 200, 200}, "gray(255)"},
        {"rgba", WithAlpha(ManyColourTile()), 4, 8, {51, 102, 153}, "srgba(51,102,153,1)"},
        {"grey and alpha", WithAlpha(GreyTile()), 4, 8, {90, 90, 90}, "graya(90,1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOParams params;
        params.samplesPerPixel = c.samplesPerPixel;
        params.bitsPerSample = c.bitsPerSample;
        params.png.background = c.background;
        const std::string written = Path("tile.png");
        ASSERT_TRUE(EncodeFile(CodecFor(".png"), written, c.tile, params));
        // The trailing newline makes the match cover the whole value, not a prefix of a longer
        // one; on failure the full report is printed.
        EXPECT_NE(Verbose(written).find(std::string("Background color: ") + c.shown + "\n"),
                  std::string::npos)
            << Verbose(written);

        Bitmap image;
        IOParams reread;
        ASSERT_TRUE(DecodeFile(CodecFor(".png"), written, image, reread));
        // The reread background is compared only in these two cases, where the written colour is
        // the requested one.
        if (c.name == std::string("rgb") ||
            c.name == std::string("palette, colour in the palette")) {
            EXPECT_EQ(reread.png.background, c.background);
        }
    }
}

TEST_F(PngCodecTest, PaletteTileWithFewColoursIsPixelExactAfterRoundTrip) {
    const Bitmap tile = FewColourTile();
    IOParams params;
    params.samplesPerPixel = 1;
    params.bitsPerSample = 8;
    params.png.interlaced = true;
    const std::string written = Path("tile.png");
    ASSERT_TRUE(EncodeFile(CodecFor(".png"), written, tile, params));
    // Checking palette type and interlace first makes sure the pixel comparison below exercises
    // that path and not a plain RGB one.
    ASSERT_EQ(Identify("%[png:IHDR.color-type-orig] %[interlace]", written), "3 PNG");
    Bitmap image;
    IOParams reread;
    ASSERT_TRUE(DecodeFile(CodecFor(".png"), written, image, reread));
    ASSERT_EQ(image.width(), tile.width());
    ASSERT_EQ(image.height(), tile.height());
    // ASSERT_EQ returns from the test at the first mismatch, so a wrong tile reports one pixel
    // rather than hundreds.
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x) ASSERT_EQ(image.pixel(x, y), tile.pixel(x, y));
}

// ---- damaged and hostile files --------------------------------------------------------

std::string Chunk(const std::string& type, const std::string& data) {
    // A PNG chunk is the 4-byte big-endian length of the data alone, then type and data, then a
    // CRC-32 over type and data but not the length.
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return Be32(uint32_t(data.size())) + body + Be32(uint32_t(crc));
}

std::string Deflate(const std::string& raw) {
    // compress writes a zlib stream, header and Adler-32 included, which is the form IDAT, zTXt
    // and iCCP data take; size starts at the bound and is cut to the bytes actually written.
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    out.resize(size);
    return out;
}

// The eight-byte PNG signature that every file below starts with.
const std::string kSignature = "\x89PNG\r\n\x1a\n";

std::string Ihdr(uint32_t width, uint32_t height, int depth, int colourType) {
    return Chunk(
        "IHDR", Be32(width) + Be32(height) + char(depth) + char(colourType) + std::string(3, '\0'));
}

// A 3 x 2 8-bit greyscale PNG with chunks of our choosing between the header and the pixels.
std::string SmallGreyPng(const std::string& extra = "") {
    // Two scanlines, each a filter byte 0 (none) and three grey samples: 0x10 0x20 0x30, then 0x40
    // 0x50 0x60. The length is given because the literal holds NUL bytes.
    const std::string raw = std::string("\0\x10\x20\x30\0\x40\x50\x60", 8);
    // Extra chunks go between IHDR and IDAT.
    return kSignature + Ihdr(3, 2, 8, 0) + extra + Chunk("IDAT", Deflate(raw)) + Chunk("IEND", "");
}

TEST(PngCodecBytes, ReadsTextChunksOfAllThreeKinds) {
    // zTXt data: keyword, NUL, compression method 0, then the deflated text.
    const std::string zText = std::string("Comment\0\0", 9) + Deflate("compressed \xE9t\xE9");
    // iTXt data: keyword and NUL, compression flag 0, method 0, an empty language tag and an empty
    // translated keyword with their NULs, then the uncompressed UTF-8 text.
    const std::string iText = std::string("Title\0\0\0\0\0", 10) + "\xE4\xB8\xAD";
    const std::string file = SmallGreyPng(Chunk("tEXt", std::string("Author\0plain", 12)) +
                                          Chunk("zTXt", zText) + Chunk("iTXt", iText));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(Decode(CodecFor(".png"), file, image, params));
    ASSERT_EQ(params.png.texts.size(), 3u);
    EXPECT_EQ(params.png.texts[0].text, "plain");
    // The inflated bytes come back as stored, with no conversion of their non-ASCII bytes.
    EXPECT_EQ(params.png.texts[1].text, "compressed \xE9t\xE9");
    EXPECT_EQ(params.png.texts[2].keyword, "Title");
    EXPECT_EQ(params.png.texts[2].text, "\xE4\xB8\xAD");
    // (2,1) is the last sample of the second row, 0x60, widened to three equal channels.
    EXPECT_EQ(image.pixel(2, 1), (Rgb{0x60, 0x60, 0x60}));
}

TEST(PngCodecBytes, ReadsTheColourProfile) {
    // A grey display profile: a valid header, no tags, and a body that does not compress
    // well, because libpng ignores iCCP chunks of fewer than 92 bytes.
    std::string profile(232, '\0');
    // Fields of the 128-byte ICC header: size at 0, version at 8, device class, colour space and
    // connection space at 12, the signature at 36 and the illuminant at 68.
    profile.replace(0, 4, Be32(232));
    profile.replace(8, 4, Be32(0x02100000));
    profile.replace(12, 12, "mntrGRAYXYZ ");
    profile.replace(36, 4, "acsp");
    profile.replace(68, 12, Be32(0xF6D6) + Be32(0x10000) + Be32(0xD32D));  // D50
    // Bytes from 132 on, past the header and a tag count left at zero, follow (i*37 + 11) % 251,
    // so the deflated profile stays above the 92-byte floor.
    for (size_t i = 132; i < profile.size(); ++i) profile[i] = char((i * 37 + 11) % 251);
    const std::string file =
        SmallGreyPng(Chunk("iCCP", std::string("test\0\0", 6) + Deflate(profile)));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(Decode(CodecFor(".png"), file, image, params));
    // The decoder must hand back the inflated profile byte for byte.
    EXPECT_EQ(params.iccProfile, Bytes(profile));
}

TEST(PngCodecBytes, ResolutionWithoutUnitIsIgnored) {
    // Unit byte 0 says the numbers give only an aspect ratio, so 5000 per unit must not become a
    // resolution; the default 96 dpi stays.
    const std::string file = SmallGreyPng(Chunk("pHYs", Be32(5000) + Be32(5000) + '\0'));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(Decode(CodecFor(".png"), file, image, params));
    EXPECT_EQ(params.dpiX, 96);
    EXPECT_EQ(params.dpiY, 96);
}

TEST(PngCodecBytes, DamagedFilesFailCleanly) {
    // tEXt data "Author\0x" is 8 bytes, so with length, type and CRC the chunk takes the 20 bytes
    // used in the offsets below.
    const std::string good = SmallGreyPng(Chunk("tEXt", std::string("Author\0x", 8)));
    {
        // The unchanged file must decode, so each failure below comes from its one change.
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(Decode(CodecFor(".png"), good, image, params));
    }
    // Signature 8 bytes, IHDR chunk 25, tEXt chunk 20; chunk data follows 8 bytes of
    // length and type.
    const size_t ihdrCrc = 8 + 8 + 13;
    const size_t textData = 8 + 25 + 8;
    const size_t idatData = 8 + 25 + 20 + 8;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // XOR with 0x5A always changes the byte, so each flipped copy differs from the good file in
    // exactly one place.
    auto flip = [&](size_t at) {
        std::string b = good;
        b[at] = char(b[at] ^ 0x5A);
        return b;
    };
    // Offset 33 is where the signature and IHDR end, so the header cases reuse the good file's
    // chunks after it. IEND is 12 bytes with no data. Colour type 5 is undefined. Four inflated
    // bytes fall short of the 8 the two rows need. Type 3 needs a PLTE chunk.
    const Case cases[] = {
        {"empty", ""},
        {"signature only", good.substr(0, 8)},
        {"inside IHDR", good.substr(0, 20)},
        {"after IHDR", good.substr(0, 33)},
        {"inside IDAT", good.substr(0, idatData + 4)},
        {"without IEND", good.substr(0, good.size() - 12)},
        {"last byte missing", good.substr(0, good.size() - 1)},
        {"bad IHDR CRC", flip(ihdrCrc)},
        {"bad tEXt CRC", flip(textData + 2)},
        {"bad IDAT CRC", flip(idatData + 3)},
        {"bad signature", flip(1)},
        {"zero width", kSignature + Ihdr(0, 2, 8, 0) + good.substr(33)},
        {"bad colour type", kSignature + Ihdr(3, 2, 8, 5) + good.substr(33)},
        {"no image data", kSignature + Ihdr(3, 2, 8, 0) + Chunk("IEND", "")},
        {"too little image data", kSignature + Ihdr(3, 2, 8, 0) +
                                      Chunk("IDAT", Deflate(std::string(4, '\0'))) +
                                      Chunk("IEND", "")},
        {"garbage image data",
         kSignature + Ihdr(3, 2, 8, 0) + Chunk("IDAT", "not deflate data") + Chunk("IEND", "")},
        {"palette without PLTE", kSignature + Ihdr(3, 2, 8, 3) +
                                     Chunk("IDAT", Deflate(std::string(8, '\0'))) +
                                     Chunk("IEND", "")},
    };
    // The case name is printed with any failing case, since the loop has no SCOPED_TRACE.
    for (const Case& c : cases)
        EXPECT_TRUE(RefusesLeavingTargetAlone(CodecFor(".png"), c.bytes)) << c.name;
}

TEST(PngCodecBytes, AbsurdDimensionsAreRefusedBeforeAllocating) {
    struct Case {
        uint32_t width, height;
    };
    // Beyond the pixel limit, and within it but far more pixels than the data can hold.
    const Case cases[] = {{100000, 100000}, {40000, 40000}, {2147483647u, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string file = kSignature + Ihdr(c.width, c.height, 8, 2) +
                                 Chunk("IDAT", Deflate(std::string(1000, '\0'))) +
                                 Chunk("IEND", "");
        EXPECT_TRUE(RefusesLeavingTargetAlone(CodecFor(".png"), file));
    }
}

TEST(PngCodecBytes, RecognisesTheSignatureAndRegistersItself) {
    const std::string file = SmallGreyPng();
    EXPECT_TRUE(IsPngSignature(ByteSpan(reinterpret_cast<const uint8_t*>(file.data()), 8)));
    // Differs from the signature only in its last byte.
    const std::string notPng = "\x89PNG\r\n\x1a\x0b";
    EXPECT_FALSE(IsPngSignature(ByteSpan(reinterpret_cast<const uint8_t*>(notPng.data()), 8)));
    // Four matching bytes are too few; the whole eight must be given.
    EXPECT_FALSE(IsPngSignature(ByteSpan(reinterpret_cast<const uint8_t*>(file.data()), 4)));
    EXPECT_EQ(CodecFor(".png").fileType, "PNG");
    EXPECT_TRUE(CodecFor(".png").contentOverridesExtension);
    // The registry row must list .png, and only .png, both to read and to write.
    EXPECT_EQ(RowOf("PNG").reads, std::vector<std::string_view>{".png"});
    EXPECT_EQ(RowOf("PNG").writes, std::vector<std::string_view>{".png"});
}

TEST(PngCodecBytes, WriteFailuresAreReported) {
    IOParams params;
    ScratchDir dir;
    const std::string path = dir / "empty.png";
    // An empty bitmap must be refused.
    EXPECT_FALSE(EncodeFile(CodecFor(".png"), path, Bitmap(), params));
    // A stream that cannot be written to.
    std::FILE* readOnly = std::fopen("/dev/null", "rb");
    ASSERT_NE(readOnly, nullptr);
    // The stream is open for reading only, so the writes fail, and the failure must come back as
    // false.
    EXPECT_FALSE(WriteWith(CodecFor(".png"), readOnly, GreyTile(), params));
    // The stream stays the test's to close; WriteWith is given it but not its ownership.
    std::fclose(readOnly);
}

}  // namespace
}  // namespace sliceva::test

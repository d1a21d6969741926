// The TIFF codec against peers: ImageMagick and libtiff's tools make the sources, and
// tiffinfo, ImageMagick and exiftool judge the files we write, so a matching pair of faults
// in our reader and writer cannot hide.
#include "imaging/codecs/tiff_codec.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/tiff_internal.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/tile_writer.h"

namespace sliceva::test {
namespace {

// Runs tiffinfo with stderr folded into stdout, so its error and warning lines land in the text
// that the tests search for "Error".
std::string TiffInfo(const std::string& path) {
    return RunCommand("tiffinfo " + ShellQuote(path) + " 2>&1").out;
}

// With -s3, exiftool prints bare values one per line and no tag names. A tag that is absent gives
// an empty string, which some tests compare against.
std::string ExifTool(const std::string& args, const std::string& path) {
    return RunCommand("exiftool -s3 " + args + " " + ShellQuote(path)).out;
}

// A picture with many colours, a grey one with many levels, and black-and-white line art;
// widths that are not multiples of 8 so that row padding shows.
Bitmap ColourPicture(int width = 83, int height = 37) {
    // Red steps by 3 per column. Green wraps past 255: at x = 82, y = 36 it is 298, stored as 42.
    // Blue cycles modulo 251, so the picture has many distinct colours.
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, {uint8_t(x * 3), uint8_t(y * 6 + x), uint8_t((x * y) % 251)});
    return b;
}

Bitmap GreyPicture(int width = 83, int height = 37) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The level steps by 5 per column and 7 per row and wraps at 256, so an 83 x 37
            // picture spreads across most grey levels.
            const uint8_t v = uint8_t((x * 5 + y * 7) % 256);
            b.setPixel(x, y, {v, v, v});
        }
    return b;
}

Bitmap LineArt(int width = 83, int height = 37) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A pixel is black on a repeating band where (x/3 + y/2) is a multiple of 4, on the
            // diagonal x == y, and in a solid block with y > 20 and 40 < x < 60. Every other pixel
            // is white, so only two values ever occur.
            const bool black = (x / 3 + y / 2) % 4 == 0 || x == y || (y > 20 && x > 40 && x < 60);
            b.setPixel(x, y, black ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
        }
    return b;
}

// A picture with exactly `count` distinct colours.
Bitmap FewColours(int count, int width = 64, int height = 32) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The pixel index modulo count cycles through 0..count-1, and 64 x 32 gives 2048
            // pixels, enough for every index to appear. Red is i*37 modulo 256, and 37 is odd, so
            // the colours stay distinct for any count up to 256.
            const int i = (x + y * width) % count;
            b.setPixel(x, y, {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 91)});
        }
    return b;
}

// A minimal little-endian TIFF with one strip, for inputs no tool would write.
class TiffBuilder {
public:
    // Type 3 is a TIFF SHORT and type 4 a LONG, each a single value held inside the entry.
    void Short(uint16_t tag, uint16_t value) { entries_.push_back({tag, 3, 1, value, {}}); }
    void Long(uint16_t tag, uint32_t value) { entries_.push_back({tag, 4, 1, value, {}}); }
    // Type 5 is a RATIONAL: its eight bytes do not fit in the entry, so Build stores the numerator
    // and denominator after the strip and puts their offset in the entry.
    void Rational(uint16_t tag, uint32_t num, uint32_t den) {
        entries_.push_back({tag, 5, 1, 0, {num, den}});
    }
    // The strip follows the header; its byte count is the strip's size unless claimed.
    std::string Build(const std::string& strip, long claimedBytes = -1) const {
        // Build works on a copy, so it can be called repeatedly and does not change the builder's
        // own list.
        std::vector<Entry> entries = entries_;
        // Adds StripOffsets (273), pointing at offset 8 just past the header, and StripByteCounts
        // (279). The byte count is the strip's true size unless claimedBytes overrides it, for
        // example 100 real bytes claimed as 4096.
        entries.push_back({273, 4, 1, 8, {}});
        entries.push_back(
            {279, 4, 1, uint32_t(claimedBytes < 0 ? strip.size() : claimedBytes), {}});
        // TIFF directories list entries in ascending tag order. Sorting lets callers add tags in
        // any order and still interleave them with the two strip tags.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        std::string extra;  // rationals, after the strip
        // Rationals follow the strip. With a 2-byte strip, extraAt is 10, so the first rational
        // takes bytes 10-17 and a second takes 18-25, and each entry's value becomes its offset.
        const uint32_t extraAt = uint32_t(8 + strip.size());
        for (Entry& e : entries) {
            if (e.type != 5) continue;
            e.value = extraAt + uint32_t(extra.size());
            extra += Le32(e.rational[0]) + Le32(e.rational[1]);
        }
        // The header holds the little-endian byte order, the magic 42, and the offset of the
        // single directory, which comes after the strip and the rationals: 26 in the example
        // above.
        std::string out = std::string("II*\0", 4) + Le32(extraAt + uint32_t(extra.size()));
        out += strip + extra + Le16(uint32_t(entries.size()));
        // Each 12-byte entry holds tag, type, count and value. A SHORT is left-justified in the
        // four value bytes, hence the two zero bytes after it.
        for (const Entry& e : entries)
            out += Le16(e.tag) + Le16(e.type) + Le32(e.count) +
                   (e.type == 3 ? Le16(e.value) + Le16(0) : Le32(e.value));
        // A next-directory offset of zero makes this the only page.
        return out + Le32(0);
    }

private:
    // value is the inline number for SHORT and LONG entries and, once Build has run, the file
    // offset for RATIONAL ones. Only type 5 uses rational.
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
        uint32_t rational[2];
    };
    std::vector<Entry> entries_;
};

// A grey image of the given size, 8 bits, uncompressed unless told.
TiffBuilder GreyHeader(uint32_t width, uint32_t height, uint16_t compression = 1, uint16_t bits = 8,
                       uint16_t photometric = 1) {
    // Sets width (256), length (257), bits per sample (258), compression (259), photometric (262),
    // one sample per pixel (277), and rows per strip (278) equal to the height, so the whole image
    // is the single strip that Build places.
    TiffBuilder b;
    b.Long(256, width);
    b.Long(257, height);
    b.Short(258, bits);
    b.Short(259, compression);
    b.Short(262, photometric);
    b.Short(277, 1);
    b.Long(278, height);
    return b;
}

class TiffCodecTest : public ImageMagickTest {
protected:
    // Every test in this fixture also shells out to libtiff's tools and exiftool. The fatal
    // assertion ends the test here when ToolsAvailable reports any of them missing.
    void SetUp() override {
        ImageMagickTest::SetUp();
        ASSERT_TRUE(ToolsAvailable({"tiffinfo", "tiffcp", "tiffset", "exiftool"}));
    }
};

// ---- recognising --------------------------------------------------------------------

TEST(TiffSignature, ClassicAndBigTiffInBothByteOrders) {
    struct Case {
        std::string head;
        bool tiff;
    };
    // Accepted: II followed by 42 or 43 in little-endian order, and MM followed by them in
    // big-endian order; 43 is BigTIFF. Rejected: a byte-order mark paired with the magic in the
    // other order, a 3-byte prefix, a BMP head and a PNG head.
    const Case cases[] = {
        {std::string("II*\0", 4), true},    {std::string("MM\0*", 4), true},
        {std::string("II+\0", 4), true},    {std::string("MM\0+", 4), true},
        {std::string("II\0*", 4), false},   {std::string("MM*\0", 4), false},
        {std::string("II*", 3), false},     {"BM6\0", false},
        {std::string("\x89PNG", 4), false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> head = Bytes(c.head);
        EXPECT_EQ(IsTiffSignature(ByteSpan(head.data(), head.size())), c.tiff) << c.head;
    }
}

TEST(TiffRegistry, ExtensionsAndContent) {
    // Each extension must map to the writable TIFF row, and that row's content check takes
    // precedence over the extension.
    for (const char* ext : {".tif", ".tiff", ".fax", ".g3f", ".g3n"}) {
        const FormatRow* codec = CodecForExtension(ext);
        ASSERT_NE(codec, nullptr) << ext;
        EXPECT_EQ(codec->fileType, "TIFF");
        EXPECT_TRUE(codec->write) << ext;
        EXPECT_TRUE(codec->contentOverridesExtension);
    }
    // ".xif" opens as TIFF but the writer table does not list it.
    const FormatRow* xif = CodecForExtension(".xif");
    ASSERT_NE(xif, nullptr);
    EXPECT_EQ(xif->fileType, "TIFF");
    EXPECT_TRUE(xif->read);
    EXPECT_FALSE(xif->write);

    // A big-endian classic header with its first directory at offset 8 is enough for content
    // sniffing. The comparison is by address, so it must find the very row that ".tif" maps to.
    const std::vector<uint8_t> head = Bytes(std::string("MM\0*\0\0\0\x08", 8));
    EXPECT_EQ(CodecForContent(ByteSpan(head.data(), head.size())), &CodecFor(".tif"));
}

// ---- reading ------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    const char* make;  // shell command with $OUT for the file, or ImageMagick arguments
    // These are what the file stores, not what the bitmap holds: palette files report one sample,
    // and 16-bit files still decode to Rgb24.
    int samplesPerPixel, bitsPerSample;
    bool bilevel, alpha;
    // The compression kind our reader records in params.tiff.compression.
    int kind;
    // The orientation value read from the file, which is 1 when none is set. The bottom-right,
    // left-bottom and bottom-left cases expect 3, 8 and 4, and the pixels stay in stored order.
    int orientation;
    int tolerance;  // largest difference per channel from ImageMagick's decode
};

// Alpha rises from 0 at column 0 to (w-1)/w at the right edge, so fully transparent, partly
// transparent and nearly opaque pixels all occur.
constexpr const char* kAlphaRamp = "-alpha set -channel A -fx 'i/w' +channel";

const std::string kRgba = std::string("rose: ") + kAlphaRamp;
const std::string kRgbaAssociated = kRgba + " -define tiff:alpha=associated";
const std::string kGreyAlpha = std::string("rose: -colorspace Gray ") + kAlphaRamp;
// -interlace plane makes ImageMagick store each channel as its own plane, so the reader's
// separate-plane path is exercised.
const std::string kRgbaSeparate = kRgba + " -interlace plane";

// A make string starting with "convert " runs as a shell command, so tiffcp and tiffset can
// produce what plain ImageMagick arguments do not: compression tag 32946, JPEG written by tiffcp,
// and 2-d Group 3. Tolerance grows only for lossy, YCbCr, CMYK or associated-alpha data.
const ReadCase kReadCases[] = {
    {"rgb8", "rose: -compress None", 3, 8, false, false, kTiffNone, 1, 0},
    {"rgb8 lzw", "rose: -compress LZW", 3, 8, false, false, kTiffLzw, 1, 0},
    {"rgb8 lzw predictor", "rose: -compress LZW -define tiff:predictor=2", 3, 8, false, false,
     kTiffLzw, 1, 0},
    {"rgb8 packbits", "rose: -compress RLE", 3, 8, false, false, kTiffPackBits, 1, 0},
    {"rgb8 adobe deflate", "rose: -compress Zip", 3, 8, false, false, kTiffZip, 1, 0},
    {"rgb8 deflate 32946",
     "convert rose: -compress None $OUT.in.tif && tiffcp -c zip $OUT.in.tif $OUT.z.tif && "
     "tiffset -s 259 32946 $OUT.z.tif && cp $OUT.z.tif $OUT",
     3, 8, false, false, kTiffDeflate, 1, 0},
    {"rgb8 tiled", "rose: -define tiff:tile-geometry=32x32", 3, 8, false, false, kTiffNone, 1, 0},
    {"rgb8 tiled separate planes", "rose: -define tiff:tile-geometry=32x16 -interlace plane", 3, 8,
     false, false, kTiffNone, 1, 0},
    {"bigtiff", "convert rose: -compress LZW TIFF64:$OUT", 3, 8, false, false, kTiffLzw, 1, 0},
    {"rgb8 separate planes", "rose: -interlace plane", 3, 8, false, false, kTiffNone, 1, 0},
    {"rgb8 bottom-right stored as is", "rose: -orient bottom-right", 3, 8, false, false, kTiffNone,
     3, 0},
    {"rgb8 separate planes, left-bottom, stored as is",
     "rose: -interlace plane -orient left-bottom", 3, 8, false, false, kTiffNone, 8, 0},
    {"rgb16 big-endian", "rose: -depth 16 -endian MSB", 3, 16, false, false, kTiffNone, 1, 0},
    {"rgba unassociated", kRgba.c_str(), 4, 8, false, true, kTiffNone, 1, 0},
    {"rgba associated", kRgbaAssociated.c_str(), 4, 8, false, true, kTiffNone, 1, 1},
    {"rgba separate planes", kRgbaSeparate.c_str(), 4, 8, false, true, kTiffNone, 1, 1},
    {"grey+alpha", kGreyAlpha.c_str(), 2, 8, false, true, kTiffNone, 1, 0},
    {"grey8", "rose: -colorspace Gray", 1, 8, false, false, kTiffNone, 1, 0},
    {"grey16", "-size 300x20 gradient:black-white -depth 16 -colorspace Gray", 1, 16, false, false,
     kTiffNone, 1, 0},
    {"grey4", "rose: -colorspace Gray -depth 4", 1, 4, false, false, kTiffNone, 1, 0},
    {"grey2", "rose: -colorspace Gray -depth 2", 1, 2, false, false, kTiffNone, 1, 0},
    {"palette8", "rose: -colors 50 -type Palette", 1, 8, false, false, kTiffNone, 1, 0},
    {"palette4", "rose: -colors 12 -type Palette -depth 4", 1, 4, false, false, kTiffNone, 1, 0},
    {"cmyk", "rose: -colorspace CMYK", 4, 8, false, false, kTiffNone, 1, 1},
    {"cmyk16 lzw", "rose: -colorspace CMYK -depth 16 -compress LZW", 4, 16, false, false, kTiffLzw,
     1, 1},
    {"ycbcr uncompressed", "rose: -colorspace YCbCr", 3, 8, false, false, kTiffNone, 1, 2},
    {"ycbcr uncompressed, bottom-left, stored as is", "rose: -colorspace YCbCr -orient bottom-left",
     3, 8, false, false, kTiffNone, 4, 2},
    {"jpeg rgb", "rose: -compress JPEG -quality 90", 3, 8, false, false, kTiffJpeg, 1, 2},
    {"jpeg ycbcr",
     "convert rose: -compress None $OUT.in.tif && tiffcp -c jpeg:90 -r 16 $OUT.in.tif $OUT", 3, 8,
     false, false, kTiffJpeg, 1, 3},
    {"jpeg grey", "rose: -colorspace Gray -compress JPEG", 1, 8, false, false, kTiffJpeg, 1, 1},
    {"bilevel min-is-black", "rose: -monochrome -depth 1", 1, 1, true, false, kTiffNone, 1, 0},
    {"bilevel group 4", "rose: -monochrome -compress Group4", 1, 1, true, false, kTiffG4, 1, 0},
    {"bilevel group 4 lsb fill order",
     "rose: -monochrome -depth 1 -define tiff:fill-order=lsb -compress Group4", 1, 1, true, false,
     kTiffG4, 1, 0},
    {"bilevel group 3 1-d", "rose: -monochrome -compress Fax", 1, 1, true, false, kTiffG3OneDim, 1,
     0},
    {"bilevel group 3 2-d",
     "convert rose: -monochrome -compress Fax $OUT.in.tif && tiffcp -c g3:2d $OUT.in.tif $OUT", 1,
     1, true, false, kTiffG3TwoDim, 1, 0},
    {"bilevel tiled", "rose: -monochrome -depth 1 -define tiff:tile-geometry=16x16", 1, 1, true,
     false, kTiffNone, 1, 0},
};

// For each case: build the source, decode it with our codec, check the recorded fields, then
// compare the pixels with ImageMagick's own decode.
TEST_F(TiffCodecTest, DecodesWhatImageMagickDecodes) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("source.tif");
        const std::string make = c.make;
        // rfind at position 0 tests whether the string starts with "convert ".
        if (make.rfind("convert ", 0) == 0) {
            // Every $OUT becomes the quoted source path. A suffix such as .in.tif stays right
            // after the closing quote, and the shell joins the two into one word, so the scratch
            // files sit beside the source.
            std::string command = make;
            for (size_t at; (at = command.find("$OUT")) != std::string::npos;)
                command.replace(at, 4, ShellQuote(source));
            ASSERT_TRUE(Succeeds(command));
        } else {
            ASSERT_TRUE(MakeWithImageMagick(make, source));
        }

        Bitmap image;
        IOParams params;
        ASSERT_TRUE(DecodeFile(CodecFor(".tif"), source, image, params));
        EXPECT_EQ(params.samplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(params.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(image.format(), c.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
        EXPECT_EQ(image.hasAlpha(), c.alpha);
        EXPECT_EQ(params.tiff.compression, c.kind);
        EXPECT_EQ(params.orientation, c.orientation);
        // None of these sources carries EXIF, so the reader must not report any.
        EXPECT_FALSE(params.exif.present);

        // ImageMagick's own decode (stored order, no orientation applied) at 16 bits; ours
        // must be it scaled to 8 bits with rounding. Colour under full transparency carries
        // no information.
        PeerDecode how;
        how.tolerance = c.tolerance;
        how.colourWhereTransparent = false;
        EXPECT_EQ(DifferenceFromImageMagick(image, source, how), "");
    }
}

TEST_F(TiffCodecTest, MinIsWhiteGreyIsInverted) {
    // Photometric 0 means 0 is white, so the reader inverts each byte: 0x00 gives 255, 0x40 gives
    // 255 - 64 = 0xBF, and 0xFF gives 0.
    TiffBuilder b = GreyHeader(4, 2, 1, 8, /*min-is-white*/ 0);
    // Two rows of four bytes. Row 1 is 10 20 30 40, so pixel (3, 1) is 0x40 and reads back like
    // (1, 0).
    const std::string file = b.Build(std::string("\x00\x40\x80\xff\x10\x20\x30\x40", 8));
    // The same bytes also go to disk, so that ImageMagick can decode them independently for the
    // comparison below.
    WriteFile(Path("white.tif"), file);
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(Decode(CodecFor(".tif"), file, image, params));
    EXPECT_EQ(image.pixel(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(image.pixel(1, 0), (Rgb{0xBF, 0xBF, 0xBF}));
    EXPECT_EQ(image.pixel(3, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(image.pixel(3, 1), (Rgb{0xBF, 0xBF, 0xBF}));
    // ImageMagick agrees.
    WritePam(Path("ours.pam"), image);
    EXPECT_EQ(DifferentPixels(Path("white.tif"), Path("ours.pam")), 0);
}

TEST_F(TiffCodecTest, MultiPageLoadsItsFirstPage) {
    // Three frames: the built-in 70 x 46 rose and two solid frames.
    const std::string source = Path("pages.tif");
    ASSERT_TRUE(
        MakeWithImageMagick("rose: \\( -size 20x10 xc:red \\) \\( -size 5x5 xc:blue \\)", source));
    // identify repeats the %n format once per frame, so only the first line is checked, and it
    // must give the count 3.
    ASSERT_EQ(Identify("%n\n", source).substr(0, 2), "3\n");
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(source, image, params));
    // Only the first page is loaded: its size is the rose's, and "[0]" makes ImageMagick compare
    // against that same frame.
    EXPECT_EQ(params.width, 70);
    EXPECT_EQ(params.height, 46);
    EXPECT_EQ(params.fileType, "TIFF");
    WritePam(Path("ours.pam"), image);
    EXPECT_EQ(DifferentPixels(source + "[0]", Path("ours.pam")), 0);
}

TEST_F(TiffCodecTest, XifFilesOpenAsTiff) {
    const std::string source = Path("scan.xif");
    // The tiff: prefix makes ImageMagick write TIFF bytes whatever the file's extension.
    ASSERT_TRUE(MakeWithImageMagick("rose:", "tiff:" + source));
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(source, image, params));
    EXPECT_EQ(params.fileType, "TIFF");
    EXPECT_EQ(image.width(), 70);
    // No writer: saving under that name writes nothing.
    EXPECT_FALSE(SaveImage(Path("tile.xif"), image, params));
    EXPECT_FALSE(std::filesystem::exists(Path("tile.xif")));
}

TEST_F(TiffCodecTest, ResolutionInDotsPerInch) {
    struct Case {
        const char* name;
        std::string file;
        int dpiX, dpiY;
    };
    // Each call rewrites the same res.tif and returns its bytes, so each case holds its own copy
    // of the file.
    auto made = [&](const std::string& args) {
        const std::string path = Path("res.tif");
        EXPECT_TRUE(MakeWithImageMagick(args, path));
        return ReadFile(path);
    };
    // One header has no resolution tags at all, and the other gives both resolutions as 0/1 with
    // unit 2, inches. Both must fall back to 96 dpi.
    TiffBuilder none = GreyHeader(2, 1);
    TiffBuilder zero = GreyHeader(2, 1);
    zero.Rational(282, 0, 1);
    zero.Rational(283, 0, 1);
    zero.Short(296, 2);
    // Unit 3 is centimetres. Dots per inch is the value times 2.54, rounded to the nearest whole
    // number: 299.9994 becomes 300 and 6.35 becomes 6.
    TiffBuilder fraction = GreyHeader(2, 1);
    fraction.Rational(282, 11811, 100);  // 118.11 dots per centimetre: 299.9994 dpi
    fraction.Rational(283, 5, 2);        // 2.5 dots per centimetre: 6.35 dpi
    fraction.Short(296, 3);
    // ImageMagick's 118 per centimetre is 118 x 2.54 = 299.72, which rounds to 300.
    const Case cases[] = {
        {"300 dpi", made("rose: -units PixelsPerInch -density 300"), 300, 300},
        {"118 dots per cm", made("rose: -units PixelsPerCentimeter -density 118"), 300, 300},
        {"72 x 150 dpi", made("rose: -units PixelsPerInch -density 72x150"), 72, 150},
        {"no resolution", none.Build(std::string(2, '\x80')), 96, 96},
        {"zero resolution", zero.Build(std::string(2, '\x80')), 96, 96},
        {"rounded", fraction.Build(std::string(2, '\x80')), 300, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(Decode(CodecFor(".tif"), c.file, image, params));
        EXPECT_EQ(params.dpiX, c.dpiX);
        EXPECT_EQ(params.dpiY, c.dpiY);
    }
}

// ---- hostile and broken input ------------------------------------------------------

TEST_F(TiffCodecTest, BrokenAndHostileFilesFail) {
    const std::string rgb = Path("rgb.tif"), g4 = Path("g4.tif"), jpeg = Path("jpeg.tif");
    ASSERT_TRUE(MakeWithImageMagick("rose: -compress LZW", rgb));
    ASSERT_TRUE(MakeWithImageMagick("rose: -monochrome -compress Group4", g4));
    ASSERT_TRUE(MakeWithImageMagick("rose: -compress JPEG", jpeg));
    // LZW colour, Group 4 bilevel and JPEG files made by a peer. Their halves and an overwritten
    // strip become truncation cases below.
    const std::string rgbBytes = ReadFile(rgb), g4Bytes = ReadFile(g4), jpegBytes = ReadFile(jpeg);

    // Our peers put the pixels first and the directory last: cutting such a file loses
    // the directory.
    const std::string strip16(16, '\0');
    // Built with 100 data bytes but a claimed byte count of 4096, so the strip runs past the end
    // of the file.
    TiffBuilder shortStrip = GreyHeader(64, 64);
    TiffBuilder tileAbsurd = GreyHeader(64, 64);
    // Tile width (322) and tile length (323) of 0x10000000 each, alongside the strip tags that
    // Build adds.
    tileAbsurd.Long(322, 0x10000000);
    tileAbsurd.Long(323, 0x10000000);

    struct Case {
        const char* name;
        std::string bytes;
    };
    // "directory beyond the end" points at offset 65535 in an 8-byte file. The "claims" cases pair
    // huge sizes with a 16-byte strip: 40000 x 40000 at 8 bits is 1.6 GB of pixels from 16 bytes.
    // Compression 5 is LZW, 32946 is deflate and 4 is Group 4.
    const Case cases[] = {
        {"empty", ""},
        {"header only", std::string("II*\0", 4)},
        {"directory beyond the end", std::string("II*\0\xff\xff\x00\x00", 8)},
        {"claims 100000 x 100000", GreyHeader(100000, 100000).Build(strip16)},
        {"claims 40000 x 40000 in 16 LZW bytes", GreyHeader(40000, 40000, 5).Build(strip16)},
        {"claims 40000 x 40000 in 16 deflate bytes",
         GreyHeader(40000, 40000, 32946).Build(strip16)},
        {"claims 40000 x 40000 uncompressed in 16 bytes", GreyHeader(40000, 40000).Build(strip16)},
        {"claims 40000 x 50000 bilevel in 16 group 4 bytes",
         GreyHeader(40000, 50000, 4, 1, 0).Build(strip16)},
        {"strip byte count past the end", shortStrip.Build(std::string(100, 'x'), 4096)},
        {"absurd tiles", tileAbsurd.Build(strip16)},
        {"zero width", GreyHeader(0, 10).Build(strip16)},
        {"LZW cut in half", rgbBytes.substr(0, rgbBytes.size() / 2)},
        {"group 4 cut in half", g4Bytes.substr(0, g4Bytes.size() / 2)},
        {"JPEG cut in half", jpegBytes.substr(0, jpegBytes.size() / 2)},
        {"LZW strip cut short",
         // The strip is at the front: keep the directory, drop most of the data.
         [&] {
             std::string b = rgbBytes;
             // Bytes from 8, just past the header, up to half the file or 4000 bytes, whichever is
             // smaller, become 0xFF. The directory at the end survives, so the damage reaches the
             // LZW decoder rather than the directory parser.
             std::fill(b.begin() + 8, b.begin() + std::min<size_t>(b.size() / 2, 4000), '\xff');
             return b;
         }()},
    };
    // Every broken input goes through the shared RefusesLeavingTargetAlone check, and the case
    // name is printed on failure.
    for (const Case& c : cases)
        EXPECT_TRUE(RefusesLeavingTargetAlone(CodecFor(".tif"), c.bytes)) << c.name;
}

// ---- writing ------------------------------------------------------------------------

Bitmap Colour() { return ColourPicture(); }
// Wrappers with no parameters, because WriteCase holds a plain function pointer taking no
// arguments and the generators have default parameters.
Bitmap Grey() { return GreyPicture(); }
Bitmap Art() { return LineArt(); }
// JPEG is judged on a smooth picture: fine colour detail is what 4:2:0 sampling drops.
Bitmap Smooth() {
    // Red reaches at most 246 and green at most 216, and blue, 255 - x - 2y, never goes below 255
    // - 82 - 72 = 101, so no channel wraps and the picture stays smooth.
    Bitmap b(83, 37);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, {uint8_t(x * 3), uint8_t(y * 6), uint8_t(255 - x - y * 2)});
    return b;
}

// Twelve colours fit a 4-bit palette of 16 entries.
Bitmap Twelve() { return FewColours(12); }
// Yellow and blue, which fall on either side of both black-and-white rules.
Bitmap Two() {
    // Every white line-art pixel (nonzero red) becomes yellow, and every black one becomes blue.
    Bitmap b = LineArt();
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, b.pixel(x, y).r ? Rgb{255, 255, 0} : Rgb{0, 0, 255});
    return b;
}
// 200 colours fit an 8-bit palette, so an 8-bit grey record can keep them exactly.
Bitmap Colours200() { return FewColours(200); }
Bitmap GreyLevels16() {
    Bitmap b(32, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            // The levels are 0, 17, ..., 255, each an exact 4-bit value scaled by 17 (15 x 17 =
            // 255), so a 4-bit grey file keeps them without loss.
            const uint8_t v = uint8_t((x % 16) * 17);
            b.setPixel(x, y, {v, v, v});
        }
    return b;
}
Bitmap GreyLevels4() {
    Bitmap b(13, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) {
            // The levels 0, 85, 170 and 255 are the four values 2 bits hold exactly. 13 columns
            // need 26 bits, so each row ends in a partly filled byte.
            const uint8_t v = uint8_t((x % 4) * 85);
            b.setPixel(x, y, {v, v, v});
        }
    return b;
}

// What our writer makes of a picture under a record's depth, sample count and compression.
struct WriteCase {
    const char* name;
    Bitmap (*picture)();
    // The record the writer is given, as a loaded source would carry it.
    int bitsPerSample, samplesPerPixel, kind;  // the record
    const char* scheme;                        // tiffinfo's "Compression Scheme"
    const char* photometric;                   // tiffinfo's "Photometric Interpretation"
    int bitsOut, samplesOut;                   // tiffinfo's "Bits/Sample" and "Samples/Pixel"
    int kindBack;                              // what our reader records
    // -1 compares against Thresholded(picture) instead of the picture itself.
    double rmse;  // 0: exact; -1: exactly the picture cut to black and white; else the largest
                  // error allowed
};

// ZIP is written as Deflate and reads back as kTiffDeflate. Old-style JPEG, and the fax kinds on
// non-bilevel pages, are replaced. 16-bit records come out at 8 bits. The 8-bit grey record with
// the full-colour picture becomes a palette page and is allowed an error of 0.05, while the
// 200-colour tile is exact.
const WriteCase kWrites[] = {
    // Every compression.
    {"bilevel none", &Art, 1, 1, kTiffNone, "None", "min-is-black", 1, 1, kTiffNone, 0},
    {"bilevel CCITT RLE", &Art, 1, 1, kTiffCcittRle, "CCITT RLE", "min-is-white", 1, 1,
     kTiffCcittRle, 0},
    {"bilevel group 3 1-d", &Art, 1, 1, kTiffG3OneDim, "CCITT Group 3", "min-is-white", 1, 1,
     kTiffG3OneDim, 0},
    {"bilevel group 3 2-d", &Art, 1, 1, kTiffG3TwoDim, "CCITT Group 3", "min-is-white", 1, 1,
     kTiffG3TwoDim, 0},
    {"bilevel group 4", &Art, 1, 1, kTiffG4, "CCITT Group 4", "min-is-white", 1, 1, kTiffG4, 0},
    {"bilevel LZW", &Art, 1, 1, kTiffLzw, "LZW", "min-is-black", 1, 1, kTiffLzw, 0},
    {"rgb none", &Colour, 8, 3, kTiffNone, "None", "RGB color", 8, 3, kTiffNone, 0},
    {"rgb LZW", &Colour, 8, 3, kTiffLzw, "LZW", "RGB color", 8, 3, kTiffLzw, 0},
    {"rgb JPEG", &Smooth, 8, 3, kTiffJpeg, "JPEG", "YCbCr", 8, 3, kTiffJpeg, 0.02},
    {"rgb old-style JPEG written as JPEG", &Smooth, 8, 3, kTiffOldJpeg, "JPEG", "YCbCr", 8, 3,
     kTiffJpeg, 0.02},
    {"rgb PackBits", &Colour, 8, 3, kTiffPackBits, "PackBits", "RGB color", 8, 3, kTiffPackBits, 0},
    {"rgb ZIP", &Colour, 8, 3, kTiffZip, "Deflate", "RGB color", 8, 3, kTiffDeflate, 0},
    {"rgb Deflate", &Colour, 8, 3, kTiffDeflate, "Deflate", "RGB color", 8, 3, kTiffDeflate, 0},
    {"rgb with a fax kind stays uncompressed", &Colour, 8, 3, kTiffG4, "None", "RGB color", 8, 3,
     kTiffNone, 0},
    {"grey none", &Grey, 8, 1, kTiffNone, "None", "min-is-black", 8, 1, kTiffNone, 0},
    {"grey LZW", &Grey, 8, 1, kTiffLzw, "LZW", "min-is-black", 8, 1, kTiffLzw, 0},
    {"grey JPEG", &Grey, 8, 1, kTiffJpeg, "JPEG", "min-is-black", 8, 1, kTiffJpeg, 0.02},
    {"grey PackBits", &Grey, 8, 1, kTiffPackBits, "PackBits", "min-is-black", 8, 1, kTiffPackBits,
     0},
    {"grey ZIP", &Grey, 8, 1, kTiffZip, "Deflate", "min-is-black", 8, 1, kTiffDeflate, 0},
    {"grey Deflate", &Grey, 8, 1, kTiffDeflate, "Deflate", "min-is-black", 8, 1, kTiffDeflate, 0},
    // The kind of pixels follows the record and the tile.
    {"8-bit grey record, colour tile", &Colours200, 8, 1, kTiffLzw, "LZW", "palette", 8, 1,
     kTiffLzw, 0},
    {"8-bit grey record, many colours", &Colour, 8, 1, kTiffNone, "None", "palette", 8, 1,
     kTiffNone, 0.05},
    {"4-bit record, grey tile", &GreyLevels16, 4, 1, kTiffNone, "None", "min-is-black", 4, 1,
     kTiffNone, 0},
    {"4-bit record, colour tile", &Twelve, 4, 1, kTiffPackBits, "PackBits", "palette", 4, 1,
     kTiffPackBits, 0},
    {"2-bit record, grey tile", &GreyLevels4, 2, 1, kTiffNone, "None", "min-is-black", 2, 1,
     kTiffNone, 0},
    {"16-bit grey record, grey tile", &Grey, 16, 1, kTiffNone, "None", "min-is-black", 8, 1,
     kTiffNone, 0},
    {"16-bit grey record, colour tile", &Colours200, 16, 1, kTiffNone, "None", "palette", 8, 1,
     kTiffNone, 0},
    {"16-bit rgb record", &Colour, 16, 3, kTiffNone, "None", "RGB color", 8, 3, kTiffNone, 0},
    {"rgba record", &Colour, 8, 4, kTiffNone, "None", "RGB color", 8, 3, kTiffNone, 0},
    {"palette record with JPEG stays uncompressed", &Colours200, 8, 1, kTiffJpeg, "None", "palette",
     8, 1, kTiffNone, 0},
    {"4-bit grey record with JPEG stays uncompressed", &GreyLevels16, 4, 1, kTiffJpeg, "None",
     "min-is-black", 4, 1, kTiffNone, 0},
    {"bilevel record with JPEG stays uncompressed", &Art, 1, 1, kTiffJpeg, "None", "min-is-black",
     1, 1, kTiffNone, 0},
    // Two colours that are not black and white keep them on a one-bit palette page.
    {"bilevel record, two colours", &Two, 1, 1, kTiffLzw, "LZW", "palette", 1, 1, kTiffLzw, 0},
    {"bilevel record, two colours, fax kind", &Two, 1, 1, kTiffG4, "CCITT Group 4", "min-is-white",
     1, 1, kTiffG4, -1},
};

// Each case is encoded under its record, checked in tiffinfo's report, then compared against the
// same source.pam twice: once as ImageMagick decodes the file and once as our reader does.
TEST_F(TiffCodecTest, WritesTheKindAndCompressionTheRecordCallsFor) {
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.name);
        const Bitmap picture = c.picture();
        IOParams params;
        params.bitsPerSample = c.bitsPerSample;
        params.samplesPerPixel = c.samplesPerPixel;
        params.tiff.compression = c.kind;
        const std::string file = Path("out.tif");
        ASSERT_TRUE(EncodeFile(CodecFor(".tif"), file, picture, params));

        const std::string info = TiffInfo(file);
        // Lines are matched with their trailing newline where one is added, so that "Bits/Sample:
        // 1" cannot match "Bits/Sample: 16".
        for (const std::string& line : {std::string("Compression Scheme: ") + c.scheme + "\n",
                                        std::string("Photometric Interpretation: ") + c.photometric,
                                        "Bits/Sample: " + std::to_string(c.bitsOut) + "\n",
                                        "Samples/Pixel: " + std::to_string(c.samplesOut) + "\n"})
            EXPECT_NE(info.find(line), std::string::npos) << line << "in\n" << info;
        // Group 3 1-d and 2-d both report as CCITT Group 3; only the options line tells them
        // apart.
        if (c.kind == kTiffG3TwoDim) {
            EXPECT_NE(info.find("2-d encoding"), std::string::npos) << info;
        } else if (c.kind == kTiffG3OneDim) {
            EXPECT_EQ(info.find("2-d encoding"), std::string::npos) << info;
        }
        // Any error line from tiffinfo fails the case, even when every field above is right.
        EXPECT_EQ(info.find("Error"), std::string::npos) << info;

        // ImageMagick sees our picture (cut to black and white where the case says -1).
        WritePam(Path("source.pam"), c.rmse < 0 ? Thresholded(picture) : picture);
        // Both 0 and -1 mean an exact comparison; they differ only in which reference was written
        // above.
        if (c.rmse <= 0) {
            EXPECT_EQ(DifferentPixels(file, Path("source.pam")), 0);
        } else {
            EXPECT_LT(NormalisedRmse(file, Path("source.pam")), c.rmse);
        }
        if (std::string(c.photometric) == "palette") {
            // ImageMagick's %k is the number of distinct colours, and a palette page here must
            // hold no more than 256.
            EXPECT_LE(std::stoi(Identify("%k", file)), 256);
        }

        // And so does our reader, with the kind of the compression.
        Bitmap back;
        IOParams loaded;
        ASSERT_TRUE(DecodeFile(CodecFor(".tif"), file, back, loaded));
        EXPECT_EQ(loaded.tiff.compression, c.kindBack);
        // Only true black-and-white pages decode as Bilevel. A one-bit palette page holds two
        // colours and decodes to Rgb24.
        const bool bilevel = c.bitsOut == 1 && std::string(c.photometric) != "palette";
        EXPECT_EQ(back.format(), bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
        WritePam(Path("back.pam"), back);
        if (c.rmse <= 0) {
            EXPECT_EQ(DifferentPixels(Path("back.pam"), Path("source.pam")), 0);
        } else {
            EXPECT_LT(NormalisedRmse(Path("back.pam"), Path("source.pam")), c.rmse);
        }
    }
}

TEST_F(TiffCodecTest, BilevelInputIsWrittenBitForBit) {
    // A bilevel bitmap (what a fax source decodes to) goes out without passing through RGB.
    const Bitmap art = LineArt(61, 29);
    // LineArt holds only black and white, so copying it into a Bilevel bitmap loses nothing and
    // art.pam is an exact reference.
    Bitmap bilevel(art.width(), art.height(), PixelFormat::Bilevel);
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x) bilevel.setPixel(x, y, art.pixel(x, y));
    // Both an uncompressed page and a Group 4 page must match.
    for (const int kind : {kTiffNone, kTiffG4}) {
        SCOPED_TRACE(kind);
        IOParams params;
        params.bitsPerSample = 1;
        params.samplesPerPixel = 1;
        params.tiff.compression = kind;
        ASSERT_TRUE(EncodeFile(CodecFor(".tif"), Path("out.tif"), bilevel, params));
        WritePam(Path("art.pam"), art);
        EXPECT_EQ(DifferentPixels(Path("out.tif"), Path("art.pam")), 0);
    }
}

TEST_F(TiffCodecTest, ColoursAreThresholdedForBilevel) {
    Bitmap picture(4, 1);
    picture.setPixel(0, 0, {40, 40, 40});
    picture.setPixel(1, 0, {220, 220, 220});
    picture.setPixel(2, 0, {255, 0, 0});  // dark red: luma 76
    picture.setPixel(3, 0, {0, 255, 0});  // bright green: luma 150
    IOParams params;
    params.bitsPerSample = 1;
    params.samplesPerPixel = 1;
    params.tiff.compression = kTiffG4;
    ASSERT_TRUE(EncodeFile(CodecFor(".tif"), Path("out.tif"), picture, params));
    // ImageMagick's raw grey dump gives one byte per pixel. Grey 40 and dark red come out black,
    // while grey 220 and bright green come out white, so the cut lies between luma 76 and 150.
    EXPECT_EQ(RunCommand("convert " + ShellQuote(Path("out.tif")) + " -depth 8 gray:-").out,
              std::string("\x00\xff\x00\xff", 4));
}

TEST_F(TiffCodecTest, ResolutionAndOrientationAreWritten) {
    struct Case {
        int dpiX, dpiY, orientation;
        const char* resolution;
        const char* orientationText;
    };
    // A resolution of 0 means unset: the file gets 96 and the reader returns 96. tiffinfo spells
    // out orientations 1, 6 and 3 in words, and the reader must return the number that was
    // written.
    const Case cases[] = {
        {300, 150, 1, "Resolution: 300, 150 pixels/inch", "row 0 top, col 0 lhs"},
        {0, 0, 6, "Resolution: 96, 96 pixels/inch", "row 0 rhs, col 0 top"},
        {72, 72, 3, "Resolution: 72, 72 pixels/inch", "row 0 bottom, col 0 rhs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        IOParams params;
        params.dpiX = c.dpiX;
        params.dpiY = c.dpiY;
        params.orientation = c.orientation;
        ASSERT_TRUE(EncodeFile(CodecFor(".tif"), Path("out.tif"), GreyPicture(), params));
        const std::string info = TiffInfo(Path("out.tif"));
        EXPECT_NE(info.find(c.resolution), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Orientation: ") + c.orientationText), std::string::npos)
            << info;
        Bitmap back;
        IOParams loaded;
        ASSERT_TRUE(DecodeFile(CodecFor(".tif"), Path("out.tif"), back, loaded));
        EXPECT_EQ(loaded.dpiX, c.dpiX ? c.dpiX : 96);
        EXPECT_EQ(loaded.dpiY, c.dpiY ? c.dpiY : 96);
        EXPECT_EQ(loaded.orientation, c.orientation);
    }
}

// ---- tiles --------------------------------------------------------------------------

TEST_F(TiffCodecTest, Group4SourceGivesGroup4BilevelTiles) {
    const std::string source = Path("fax.tif");
    // The rose is 70 x 46; at 300% it is 210 x 138, large enough for a 101 x 77 crop at (37, 11).
    ASSERT_TRUE(MakeWithImageMagick("rose: -resize 300% -monochrome -compress Group4", source));
    Bitmap image;
    IOParams record;
    ASSERT_TRUE(LoadImage(source, image, record));
    EXPECT_EQ(image.format(), PixelFormat::Bilevel);
    EXPECT_EQ(record.tiff.compression, kTiffG4);
    EXPECT_EQ(record.bitsPerSample, 1);
    EXPECT_EQ(record.samplesPerPixel, 1);

    // The tile arrives as RGB, as the export hands it over.
    const Bitmap tile = image.crop(37, 11, 101, 77).toRgb24();
    // Both a .tif name and a .fax name must give a Group 4 TIFF of exactly the crop's size.
    for (const char* name : {"tile.tif", "tile.fax"}) {
        SCOPED_TRACE(name);
        const std::string out = Path(name);
        WriteTileImage(tile, out, record);
        const std::string info = TiffInfo(out);
        EXPECT_NE(info.find("Compression Scheme: CCITT Group 4"), std::string::npos) << info;
        EXPECT_NE(info.find("Bits/Sample: 1\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Samples/Pixel: 1\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Image Width: 101 Image Length: 77"), std::string::npos) << info;
        WritePam(Path("tile.pam"), tile);
        // The tiff: prefix makes ImageMagick read the .fax file as TIFF instead of going by its
        // extension.
        EXPECT_EQ(DifferentPixels("tiff:" + out, Path("tile.pam")), 0);
    }
}

TEST_F(TiffCodecTest, GroupThreeRecordOfAColourSourceGivesBilevelTiles) {
    // The tile writer makes every fax kind bilevel, whatever the source held.
    IOParams record;
    // Only the compression is set; depth and sample count keep IOParams' defaults.
    record.tiff.compression = kTiffG3TwoDim;
    // Line art is black and white only, so the bilevel tile can match it exactly.
    const Bitmap tile = LineArt(50, 20);
    WriteTileImage(tile, Path("tile.tif"), record);
    const std::string info = TiffInfo(Path("tile.tif"));
    EXPECT_NE(info.find("Compression Scheme: CCITT Group 3"), std::string::npos) << info;
    EXPECT_NE(info.find("2-d encoding"), std::string::npos) << info;
    WritePam(Path("tile.pam"), tile);
    EXPECT_EQ(DifferentPixels(Path("tile.tif"), Path("tile.pam")), 0);
}

TEST_F(TiffCodecTest, GreySourceGivesPaletteTileForColours) {
    const std::string source = Path("grey.tif");
    ASSERT_TRUE(MakeWithImageMagick("rose: -colorspace Gray -compress LZW", source));
    Bitmap image;
    IOParams record;
    ASSERT_TRUE(LoadImage(source, image, record));
    // A grey LZW source records 8 bits and one sample, which is the record the tiles then inherit.
    ASSERT_EQ(record.bitsPerSample, 8);
    ASSERT_EQ(record.samplesPerPixel, 1);

    // Forty colours in a 30 x 20 tile cannot be stored as grey, so a palette page is written,
    // still with the source's LZW.
    const Bitmap colourTile = FewColours(40, 30, 20);
    WriteTileImage(colourTile, Path("colour.tif"), record);
    std::string info = TiffInfo(Path("colour.tif"));
    EXPECT_NE(info.find("Photometric Interpretation: palette"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
    WritePam(Path("colour.pam"), colourTile);
    EXPECT_EQ(DifferentPixels(Path("colour.tif"), Path("colour.pam")), 0);

    // A crop of the grey source itself stays min-is-black.
    const Bitmap greyTile = image.crop(0, 0, 35, 23);
    WriteTileImage(greyTile, Path("grey-tile.tif"), record);
    info = TiffInfo(Path("grey-tile.tif"));
    EXPECT_NE(info.find("Photometric Interpretation: min-is-black"), std::string::npos) << info;
    WritePam(Path("grey.pam"), greyTile);
    EXPECT_EQ(DifferentPixels(Path("grey-tile.tif"), Path("grey.pam")), 0);
}

// ---- EXIF ---------------------------------------------------------------------------

TEST_F(TiffCodecTest, ExifTravelsWithOrientationReset) {
    struct Case {
        const char* name;
        const char* make;  // ImageMagick arguments for the source
        bool bilevel;
    };
    const Case cases[] = {
        {"rgb lzw", "rose: -compress LZW", false},
        {"rgb jpeg", "rose: -compress JPEG", false},
        {"group 4", "rose: -monochrome -compress Group4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("exif.tif");
        ASSERT_TRUE(MakeWithImageMagick(c.make, source));
        // exiftool adds, in place, orientation 6 (the # suffix sets the numeric value), a maker, a
        // capture time, an exposure and a GPS latitude.
        ASSERT_TRUE(
            Succeeds("exiftool -q -overwrite_original -Orientation#=6 -Make=Acme "
                     "-DateTimeOriginal='2020:01:02 03:04:05' -ExposureTime=0.01 "
                     "-GPSLatitude=12.5 -GPSLatitudeRef=N " +
                     ShellQuote(source)));
        ASSERT_EQ(ExifTool("-Orientation -n", source), "6\n");

        Bitmap image;
        IOParams record;
        ASSERT_TRUE(LoadImage(source, image, record));
        EXPECT_TRUE(record.exif.present);
        EXPECT_EQ(record.orientation, 6);
        // Stored as is: not turned to stand upright.
        EXPECT_EQ(image.width(), 70);
        EXPECT_EQ(image.height(), 46);

        // A 40 x 30 crop at (10, 5), converted to RGB even for the bilevel source.
        const Bitmap tile = image.crop(10, 5, 40, 30).toRgb24();
        const std::string out = Path("tile.tif");
        WriteTileImage(tile, out, record);
        // The tile's orientation is reset to 1, while each of the other tags is kept with its
        // value.
        EXPECT_EQ(ExifTool("-Orientation -n", out), "1\n");
        EXPECT_EQ(ExifTool("-Make", out), "Acme\n");
        EXPECT_EQ(ExifTool("-DateTimeOriginal", out), "2020:01:02 03:04:05\n");
        // exiftool prints the 0.01 s exposure as the fraction 1/100.
        EXPECT_EQ(ExifTool("-ExposureTime", out), "1/100\n");
        EXPECT_EQ(ExifTool("-GPSLatitude -n", out), "12.5\n");
        EXPECT_EQ(ExifTool("-ImageWidth", out), "40\n");  // the tile's, not the source's
        EXPECT_EQ(Identify("%n\n", out), "1\n");          // one page, no thumbnail directory
        const std::string info = TiffInfo(out);
        // The main directory must carry the pointer to the EXIF directory.
        EXPECT_NE(info.find("EXIFIFDOffset"), std::string::npos) << info;
        EXPECT_EQ(info.find("Error"), std::string::npos) << info;
        if (c.bilevel) {
            EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
        }

        // The metadata rewrite leaves the pixels alone: the same tile without EXIF decodes
        // identically.
        IOParams withoutExif = record;
        // Clearing only the EXIF part of a copy of the record isolates its effect on the pixels.
        withoutExif.exif = ExifParams{};
        WriteTileImage(tile, Path("plain.tif"), withoutExif);
        EXPECT_EQ(ExifTool("-DateTimeOriginal", Path("plain.tif")), "");
        EXPECT_EQ(DifferentPixels(out, Path("plain.tif")), 0);
        WritePam(Path("tile.pam"), tile);
        // Only the JPEG case is lossy, so only it is excused from matching the tile exactly; its
        // file with EXIF and its file without still matched each other above.
        if (std::string(c.name) != "rgb jpeg") {
            EXPECT_EQ(DifferentPixels(out, Path("tile.pam")), 0);
        }

        // And the record read back from the tile holds the same EXIF.
        Bitmap back;
        IOParams again;
        ASSERT_TRUE(LoadImage(out, back, again));
        EXPECT_TRUE(again.exif.present);
        // Reading the tile back gives the rewritten orientation.
        EXPECT_EQ(again.orientation, 1);
    }
}

TEST_F(TiffCodecTest, SavingWithoutTheTileResetsKeepsTheOrientation) {
    const std::string source = Path("exif.tif");
    ASSERT_TRUE(MakeWithImageMagick("rose:", source));
    ASSERT_TRUE(
        Succeeds("exiftool -q -overwrite_original -Orientation#=6 -Artist=Someone "
                 "-DateTimeOriginal='2021:02:03 04:05:06' " +
                 ShellQuote(source)));
    Bitmap image;
    IOParams record;
    ASSERT_TRUE(LoadImage(source, image, record));
    // SaveImage, unlike the tile writer, keeps orientation 6 and the other tags as they were
    // loaded.
    ASSERT_TRUE(SaveImage(Path("copy.tif"), image, record));
    EXPECT_EQ(ExifTool("-Orientation -n", Path("copy.tif")), "6\n");
    EXPECT_EQ(ExifTool("-Artist", Path("copy.tif")), "Someone\n");
}

TEST_F(TiffCodecTest, JpegExifWithThumbnailGivesOnePageTiff) {
    const std::string thumb = Path("thumb.jpg"), source = Path("photo.jpg");
    ASSERT_TRUE(MakeWithImageMagick("-size 64x48 xc:blue", thumb));
    ASSERT_TRUE(MakeWithImageMagick("rose: -resize 200%", source));
    // Embeds orientation 8, a model name and a blue 64 x 48 JPEG thumbnail. The thumbnail argument
    // is quoted whole because the shell would otherwise take its < as a redirection.
    ASSERT_TRUE(Succeeds("exiftool -q -overwrite_original -Orientation#=8 -Model=Cam " +
                         ShellQuote("-ThumbnailImage<=" + thumb) + " " + ShellQuote(source)));
    Bitmap image;
    IOParams record;
    ASSERT_TRUE(LoadImage(source, image, record));
    ASSERT_TRUE(record.exif.present);

    const std::string out = Path("tile.tif");
    WriteTileImage(image.crop(0, 0, 50, 40), out, record);
    EXPECT_EQ(ExifTool("-Orientation -n", out), "1\n");
    EXPECT_EQ(ExifTool("-Model", out), "Cam\n");
    EXPECT_EQ(Identify("%n\n", out), "1\n");
    // Searching from offset 30 passes the heading that opens tiffinfo's report; a second heading
    // would mean the thumbnail came out as another directory.
    EXPECT_EQ(TiffInfo(out).find("TIFF Directory at offset", 30), std::string::npos);
}

TEST_F(TiffCodecTest, FirstDirectoryFieldsOfEveryKindTravelWithTheExifDirectory) {
    // Fields libtiff knows (text, rationals) and fields it does not (bytes, a short) go into
    // the tile's own first directory; the EXIF directory is laid in beside them.
    const std::string source = Path("photo.jpg");
    ASSERT_TRUE(MakeWithImageMagick("rose:", source));
    ASSERT_TRUE(
        Succeeds("exiftool -q -overwrite_original -Artist=Someone -Software=Cam1 "
                 "-XPComment=hello -IFD0:Rating=3 -WhitePoint='0.3127 0.329' "
                 "-FNumber=2.8 -UserComment=hi " +
                 ShellQuote(source)));
    Bitmap image;
    IOParams record;
    ASSERT_TRUE(LoadImage(source, image, record));
    const std::string out = Path("tile.tif");
    WriteTileImage(image.crop(0, 0, 30, 20), out, record);
    // exiftool prints the values one per line, in the order the tags were requested.
    EXPECT_EQ(ExifTool("-Artist -Software -XPComment -Rating -FNumber -UserComment", out),
              "Someone\nCam1\nhello\n3\n2.8\nhi\n");
    // libtiff holds this field's rationals as floats: the same to seven places.
    EXPECT_EQ(ExifTool("-WhitePoint -n", out).substr(0, 6), "0.3127");
    // -validate reports problems with the written structure; any message containing "Bad" fails
    // the test.
    const std::string validation =
        RunCommand("exiftool -validate -warning -a " + ShellQuote(out)).out;
    EXPECT_EQ(validation.find("Bad"), std::string::npos) << validation;
    EXPECT_EQ(TiffInfo(out).find("Error"), std::string::npos);
}

TEST_F(TiffCodecTest, UnreadableExifBlockStillWritesThePicture) {
    IOParams params;
    // Five bytes marked as present cannot be read as EXIF. Encoding must still succeed, and the
    // pixels must come out exact.
    params.exif.present = true;
    params.exif.block = {1, 2, 3, 4, 5};
    const Bitmap picture = ColourPicture();
    ASSERT_TRUE(EncodeFile(CodecFor(".tif"), Path("out.tif"), picture, params));
    WritePam(Path("source.pam"), picture);
    EXPECT_EQ(DifferentPixels(Path("out.tif"), Path("source.pam")), 0);
}

// Tiles are encoded on worker threads: one thread's libtiff error must not fail another
// thread's work, and every file must come out whole.
TEST_F(TiffCodecTest, ThreadsDoNotSeeEachOthersFailures) {
    // A 64 x 64 LZW page whose strip is 2000 bytes of 0xFF: decoding must fail every time.
    const std::string broken = GreyHeader(64, 64, 5).Build(std::string(2000, '\xff'));
    const Bitmap art = LineArt(), colour = ColourPicture();
    const std::string withExif = Path("exif.tif");
    ASSERT_TRUE(MakeWithImageMagick("-size 8x8 xc:gray", withExif));
    ASSERT_TRUE(
        Succeeds("exiftool -q -overwrite_original -DateTimeOriginal='2022:03:04 05:06:07' " +
                 ShellQuote(withExif)));
    Bitmap exifImage;
    IOParams exifRecord;
    ASSERT_TRUE(LoadImage(withExif, exifImage, exifRecord));
    ASSERT_TRUE(exifRecord.exif.present);
    const ExifParams exif = exifRecord.exif;
    // Within this test, kWrites is the number of files each writer thread makes, not the table of
    // write cases.
    constexpr int kWrites = 40;
    // writersLeft starts at 2, one per writer thread; the reader threads loop until both writers
    // have finished.
    std::atomic<int> failedWrites{0}, acceptedBroken{0}, writersLeft{2};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Threads 0 and 2 read the broken file. Thread 1 writes Group 4 line art and thread 3
        // writes LZW colour, each carrying the same EXIF, 40 files apiece.
        threads.emplace_back([&, t] {
            if (t % 2 == 0) {
                // Keep failing reads going for as long as the writers run.
                while (writersLeft > 0) {
                    Bitmap image;
                    IOParams params;
                    if (Decode(CodecFor(".tif"), broken, image, params)) ++acceptedBroken;
                }
                return;
            }
            for (int i = 0; i < kWrites; ++i) {
                IOParams params;
                params.bitsPerSample = t == 1 ? 1 : 8;
                params.samplesPerPixel = t == 1 ? 1 : 3;
                params.tiff.compression = t == 1 ? kTiffG4 : kTiffLzw;
                params.exif = exif;
                const std::string path =
                    Path("t" + std::to_string(t) + "-" + std::to_string(i) + ".tif");
                if (!EncodeFile(CodecFor(".tif"), path, t == 1 ? art : colour, params))
                    ++failedWrites;
            }
            --writersLeft;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(acceptedBroken, 0);
    WritePam(Path("art.pam"), art);
    WritePam(Path("colour.pam"), colour);
    // Spot-checks files 0, 13, 26 and 39 from each writer for exact pixels, and checks that the
    // colour writer's EXIF capture time survived.
    for (int i = 0; i < kWrites; i += 13) {
        EXPECT_EQ(DifferentPixels(Path("t1-" + std::to_string(i) + ".tif"), Path("art.pam")), 0);
        EXPECT_EQ(DifferentPixels(Path("t3-" + std::to_string(i) + ".tif"), Path("colour.pam")), 0);
        EXPECT_EQ(ExifTool("-DateTimeOriginal", Path("t3-" + std::to_string(i) + ".tif")),
                  "2022:03:04 05:06:07\n");
    }
}

// Returns what the calls made on stderr; empty when they printed nothing.
template <typename Calls>
std::string StderrOf(Calls calls) {
    // Flushing first keeps output that was buffered before the calls out of the capture.
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* capture = std::tmpfile();
    // If either dup or the temporary file fails, the calls are never run and a marker is returned,
    // which no test expects.
    if (saved < 0 || !capture) return "(stderr not captured)";
    // From here on, anything written to descriptor 2 goes to the temporary file.
    dup2(fileno(capture), 2);
    calls();
    // Flushing again before restoring sends the calls' buffered output to the capture, not to the
    // real stderr.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string printed;
    // Rewinding reads the capture from its start.
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) printed += char(c);
    std::fclose(capture);
    return printed;
}

TEST(TiffErrors, AreQuietAndKeptPerFile) {
    // An 8 x 8 uncompressed grey page whose 64 bytes are all 0x80.
    const std::string good = GreyHeader(8, 8).Build(std::string(64, '\x80'));
    std::vector<uint8_t> goodBytes(good.begin(), good.end());
    // Each handle gets its own MemoryStream over the same bytes.
    tiff::MemoryStream firstStream, secondStream;
    const tiff::TiffHandle first = tiff::OpenForReading(goodBytes, firstStream);
    const tiff::TiffHandle second = tiff::OpenForReading(goodBytes, secondStream);
    ASSERT_TRUE(first && second);
    ASSERT_FALSE(tiff::LibtiffFailed(first.get()));
    bool failedThere = false;
    const std::string printed = StderrOf([&] {
        // The second file is worked on by another thread; its error stays with it.
        std::thread other([&] {
            // An error raised on the second handle must mark only that handle as failed; warnings
            // mark nothing.
            TIFFErrorExtR(second.get(), "test", "a failure in the second file");
            TIFFWarningExtR(second.get(), "test", "a warning");
            failedThere = tiff::LibtiffFailed(second.get());
        });
        other.join();
        TIFFWarningExtR(first.get(), "test", "warnings do not fail the work");
    });
    // Neither the error nor either warning may reach stderr.
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(failedThere);
    EXPECT_FALSE(tiff::LibtiffFailed(first.get()));  // only the second file failed

    // The same for what libtiff itself reports while reading a broken file.
    const std::string broken = GreyHeader(64, 64, 5).Build(std::string(2000, '\xff'));
    // A broken LZW page must be refused without anything printed.
    bool accepted = true;
    EXPECT_EQ(StderrOf([&] {
                  Bitmap image;
                  IOParams params;
                  accepted = Decode(CodecFor(".tif"), broken, image, params);
              }),
              "");
    EXPECT_FALSE(accepted);
}

}  // namespace
}  // namespace sliceva::test

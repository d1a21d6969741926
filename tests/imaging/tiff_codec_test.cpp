// The TIFF codec against peers: ImageMagick and libtiff's tools make the sources, and
// tiffinfo, ImageMagick and exiftool judge the files we write, so a matching pair of faults
// in our reader and writer cannot hide.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/tiff_codec.h"
#include "imaging/codecs/tiff_internal.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/tile_writer.h"
#include "test_support.h"

namespace sliceva {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

bool Decode(const std::string& bytes, Bitmap& image, IOParams& params) {
    const std::vector<uint8_t> data = Bytes(bytes);
    return kTiffCodec.read(ByteSpan(data.data(), data.size()), image, params);
}

bool DecodeFile(const std::string& path, Bitmap& image, IOParams& params) {
    return Decode(ReadFile(path), image, params);
}

bool EncodeFile(const std::string& path, const Bitmap& image, const IOParams& params) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = kTiffCodec.write(out, image, params);
    return std::fclose(out) == 0 && ok;
}

// Our pixels as a PAM file, alpha included, for ImageMagick to compare.
void WritePam(const std::string& path, const Bitmap& image) {
    const Bitmap rgb = image.toRgb24();
    const bool alpha = rgb.hasAlpha();
    std::string out = "P7\nWIDTH " + std::to_string(rgb.width()) + "\nHEIGHT " +
                      std::to_string(rgb.height()) + "\nDEPTH " + (alpha ? "4" : "3") +
                      "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            out.append(reinterpret_cast<const char*>(rgb.row(y) + x * 3), 3);
            if (alpha) out += char(rgb.alphaRow(y)[x]);
        }
    }
    test::WriteFile(path, out);
}

// ImageMagick's count of differing pixels; -1 when compare could not run.
long DifferentPixels(const std::string& a, const std::string& b) {
    const auto r = RunCommand("compare -metric AE " + ShellQuote(a) + " " + ShellQuote(b) +
                              " null: 2>&1");
    if (r.status != 0 && r.status != 1) return -1;
    try {
        return long(std::stod(r.out));
    } catch (...) {
        return -1;
    }
}

// ImageMagick's normalised root mean square error between two images.
double NormalisedRmse(const std::string& a, const std::string& b) {
    const auto r = RunCommand("compare -metric RMSE " + ShellQuote(a) + " " + ShellQuote(b) +
                              " null: 2>&1");
    const auto open = r.out.find('(');
    return open == std::string::npos ? 1.0 : std::stod(r.out.substr(open + 1));
}

std::string Identify(const std::string& format, const std::string& path) {
    return RunCommand("identify -format " + ShellQuote(format) + " " + ShellQuote(path) +
                      " 2>/dev/null")
        .out;
}

std::string TiffInfo(const std::string& path) {
    return RunCommand("tiffinfo " + ShellQuote(path) + " 2>&1").out;
}

std::string ExifTool(const std::string& args, const std::string& path) {
    return RunCommand("exiftool -s3 " + args + " " + ShellQuote(path)).out;
}

bool Shell(const std::string& command) {
    const auto r = RunCommand("( " + command + " ) 2>&1");
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    return r.status == 0;
}

// A picture with many colours, a grey one with many levels, and black-and-white line art;
// widths that are not multiples of 8 so that row padding shows.
Bitmap ColourPicture(int width = 83, int height = 37) {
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
            const uint8_t v = uint8_t((x * 5 + y * 7) % 256);
            b.setPixel(x, y, {v, v, v});
        }
    return b;
}

Bitmap LineArt(int width = 83, int height = 37) {
    Bitmap b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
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
            const int i = (x + y * width) % count;
            b.setPixel(x, y, {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 91)});
        }
    return b;
}

// A minimal little-endian TIFF with one strip, for inputs no tool would write.
class TiffBuilder {
public:
    void Short(uint16_t tag, uint16_t value) { entries_.push_back({tag, 3, 1, value, {}}); }
    void Long(uint16_t tag, uint32_t value) { entries_.push_back({tag, 4, 1, value, {}}); }
    void Rational(uint16_t tag, uint32_t num, uint32_t den) {
        entries_.push_back({tag, 5, 1, 0, {num, den}});
    }
    // The strip follows the header; its byte count is the strip's size unless claimed.
    std::string Build(const std::string& strip, long claimedBytes = -1) const {
        std::vector<Entry> entries = entries_;
        entries.push_back({273, 4, 1, 8, {}});
        entries.push_back({279, 4, 1, uint32_t(claimedBytes < 0 ? strip.size() : claimedBytes), {}});
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        std::string extra;  // rationals, after the strip
        const uint32_t extraAt = uint32_t(8 + strip.size());
        for (Entry& e : entries) {
            if (e.type != 5) continue;
            e.value = extraAt + uint32_t(extra.size());
            Put(extra, e.rational[0], 4);
            Put(extra, e.rational[1], 4);
        }
        std::string out = "II*";
        out += '\0';
        Put(out, extraAt + uint32_t(extra.size()), 4);
        out += strip + extra;
        Put(out, uint32_t(entries.size()), 2);
        for (const Entry& e : entries) {
            Put(out, e.tag, 2);
            Put(out, e.type, 2);
            Put(out, e.count, 4);
            Put(out, e.value, e.type == 3 ? 2 : 4);
            if (e.type == 3) Put(out, 0, 2);
        }
        Put(out, 0, 4);
        return out;
    }

private:
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
        uint32_t rational[2];
    };
    static void Put(std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    }
    std::vector<Entry> entries_;
};

// A grey image of the given size, 8 bits, uncompressed unless told.
TiffBuilder GreyHeader(uint32_t width, uint32_t height, uint16_t compression = 1,
                       uint16_t bits = 8, uint16_t photometric = 1) {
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

class TiffCodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            test::ToolsAvailable({"convert", "compare", "tiffinfo", "tiffcp", "tiffset", "exiftool"}));
    }
    std::string Path(const std::string& name) const { return dir_ / name; }
    bool Make(const std::string& args, const std::string& output) {
        return Shell("convert " + args + " " + ShellQuote(output));
    }
    ScratchDir dir_;
};

// ---- recognising --------------------------------------------------------------------

TEST(TiffSignature, ClassicAndBigTiffInBothByteOrders) {
    struct Case {
        std::string head;
        bool tiff;
    };
    const Case cases[] = {
        {std::string("II*\0", 4), true},      {std::string("MM\0*", 4), true},
        {std::string("II+\0", 4), true},      {std::string("MM\0+", 4), true},
        {std::string("II\0*", 4), false},     {std::string("MM*\0", 4), false},
        {std::string("II*", 3), false},       {"BM6\0", false},
        {std::string("\x89PNG", 4), false},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> head = Bytes(c.head);
        EXPECT_EQ(IsTiffSignature(ByteSpan(head.data(), head.size())), c.tiff) << c.head;
    }
}

TEST(TiffRegistry, ExtensionsAndContent) {
    for (const char* ext : {".tif", ".tiff", ".fax", ".g3f", ".g3n"}) {
        const Codec* codec = CodecForExtension(ext);
        ASSERT_NE(codec, nullptr) << ext;
        EXPECT_EQ(codec->fileType, "TIFF");
        EXPECT_TRUE(codec->write) << ext;
        EXPECT_TRUE(codec->contentOverridesExtension);
    }
    // ".xif" opens as TIFF but the writer table does not list it.
    const Codec* xif = CodecForExtension(".xif");
    ASSERT_NE(xif, nullptr);
    EXPECT_EQ(xif->fileType, "TIFF");
    EXPECT_TRUE(xif->read);
    EXPECT_FALSE(xif->write);

    const std::vector<uint8_t> head = Bytes(std::string("MM\0*\0\0\0\x08", 8));
    EXPECT_EQ(CodecForContent(ByteSpan(head.data(), head.size())), &kTiffCodec);
}

// ---- reading ------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    const char* make;  // shell command with $OUT for the file, or ImageMagick arguments
    int samplesPerPixel, bitsPerSample;
    bool bilevel, alpha;
    int kind;
    int orientation;
    int tolerance;  // largest difference per channel from ImageMagick's decode
};

constexpr const char* kAlphaRamp = "-alpha set -channel A -fx 'i/w' +channel";

const std::string kRgba = std::string("rose: ") + kAlphaRamp;
const std::string kRgbaAssociated = kRgba + " -define tiff:alpha=associated";
const std::string kGreyAlpha = std::string("rose: -colorspace Gray ") + kAlphaRamp;
const std::string kRgbaSeparate = kRgba + " -interlace plane";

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
    {"rgb8 tiled separate planes", "rose: -define tiff:tile-geometry=32x16 -interlace plane", 3,
     8, false, false, kTiffNone, 1, 0},
    {"bigtiff", "convert rose: -compress LZW TIFF64:$OUT", 3, 8, false, false, kTiffLzw, 1, 0},
    {"rgb8 separate planes", "rose: -interlace plane", 3, 8, false, false, kTiffNone, 1, 0},
    {"rgb8 bottom-right stored as is", "rose: -orient bottom-right", 3, 8, false, false,
     kTiffNone, 3, 0},
    {"rgb8 separate planes, left-bottom, stored as is", "rose: -interlace plane -orient left-bottom",
     3, 8, false, false, kTiffNone, 8, 0},
    {"rgb16 big-endian", "rose: -depth 16 -endian MSB", 3, 16, false, false, kTiffNone, 1, 0},
    {"rgba unassociated", kRgba.c_str(), 4, 8, false, true, kTiffNone, 1, 0},
    {"rgba associated", kRgbaAssociated.c_str(), 4, 8, false, true, kTiffNone, 1, 1},
    {"rgba separate planes", kRgbaSeparate.c_str(), 4, 8, false, true, kTiffNone, 1, 1},
    {"grey+alpha", kGreyAlpha.c_str(), 2, 8, false, true, kTiffNone, 1, 0},
    {"grey8", "rose: -colorspace Gray", 1, 8, false, false, kTiffNone, 1, 0},
    {"grey16", "-size 300x20 gradient:black-white -depth 16 -colorspace Gray", 1, 16, false,
     false, kTiffNone, 1, 0},
    {"grey4", "rose: -colorspace Gray -depth 4", 1, 4, false, false, kTiffNone, 1, 0},
    {"grey2", "rose: -colorspace Gray -depth 2", 1, 2, false, false, kTiffNone, 1, 0},
    {"palette8", "rose: -colors 50 -type Palette", 1, 8, false, false, kTiffNone, 1, 0},
    {"palette4", "rose: -colors 12 -type Palette -depth 4", 1, 4, false, false, kTiffNone, 1, 0},
    {"cmyk", "rose: -colorspace CMYK", 4, 8, false, false, kTiffNone, 1, 1},
    {"cmyk16 lzw", "rose: -colorspace CMYK -depth 16 -compress LZW", 4, 16, false, false,
     kTiffLzw, 1, 1},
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
     "rose: -monochrome -depth 1 -define tiff:fill-order=lsb -compress Group4", 1, 1, true,
     false, kTiffG4, 1, 0},
    {"bilevel group 3 1-d", "rose: -monochrome -compress Fax", 1, 1, true, false, kTiffG3OneDim,
     1, 0},
    {"bilevel group 3 2-d",
     "convert rose: -monochrome -compress Fax $OUT.in.tif && tiffcp -c g3:2d $OUT.in.tif $OUT",
     1, 1, true, false, kTiffG3TwoDim, 1, 0},
    {"bilevel tiled", "rose: -monochrome -depth 1 -define tiff:tile-geometry=16x16", 1, 1, true,
     false, kTiffNone, 1, 0},
};

TEST_F(TiffCodecTest, DecodesWhatImageMagickDecodes) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const std::string source = Path("source.tif");
        const std::string make = c.make;
        if (make.rfind("convert ", 0) == 0) {
            std::string command = make;
            for (size_t at; (at = command.find("$OUT")) != std::string::npos;)
                command.replace(at, 4, ShellQuote(source));
            ASSERT_TRUE(Shell(command));
        } else {
            ASSERT_TRUE(Make(make, source));
        }

        Bitmap image;
        IOParams params;
        ASSERT_TRUE(DecodeFile(source, image, params));
        EXPECT_EQ(params.samplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(params.bitsPerSample, c.bitsPerSample);
        EXPECT_EQ(image.format(), c.bilevel ? PixelFormat::Bilevel : PixelFormat::Rgb24);
        EXPECT_EQ(image.hasAlpha(), c.alpha);
        EXPECT_EQ(params.tiff.compression, c.kind);
        EXPECT_EQ(params.orientation, c.orientation);
        EXPECT_FALSE(params.exif.present);

        // ImageMagick's own decode (stored order, no orientation applied) at 16 bits; ours
        // must be it scaled to 8 bits with rounding.
        const std::string reference =
            RunCommand("convert " + ShellQuote(source) + " -depth 16 -endian MSB rgba:-").out;
        ASSERT_EQ(reference.size(), size_t(image.width()) * size_t(image.height()) * 8);
        const Bitmap rgb = image.toRgb24();
        int worst = 0;
        std::string where;
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                const Rgb p = rgb.pixel(x, y);
                const int alpha = rgb.hasAlpha() ? rgb.alphaRow(y)[x] : 255;
                const int ours[4] = {p.r, p.g, p.b, alpha};
                const size_t at = (size_t(y) * size_t(rgb.width()) + size_t(x)) * 8;
                for (int k = 0; k < 4; ++k) {
                    const unsigned v = uint8_t(reference[at + 2 * k]) << 8 |
                                       uint8_t(reference[at + 2 * k + 1]);
                    // Colour under full transparency carries no information.
                    if (k < 3 && alpha == 0) continue;
                    const int diff = std::abs(ours[k] - int((v + 128) / 257));
                    if (diff > worst) {
                        worst = diff;
                        where = std::to_string(x) + "," + std::to_string(y) + " channel " +
                                std::to_string(k);
                    }
                }
            }
        EXPECT_LE(worst, c.tolerance) << "at " << where;
    }
}

TEST_F(TiffCodecTest, MinIsWhiteGreyIsInverted) {
    TiffBuilder b = GreyHeader(4, 2, 1, 8, /*min-is-white*/ 0);
    const std::string file = b.Build(std::string("\x00\x40\x80\xff\x10\x20\x30\x40", 8));
    test::WriteFile(Path("white.tif"), file);
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(Decode(file, image, params));
    EXPECT_EQ(image.pixel(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(image.pixel(1, 0), (Rgb{0xBF, 0xBF, 0xBF}));
    EXPECT_EQ(image.pixel(3, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(image.pixel(3, 1), (Rgb{0xBF, 0xBF, 0xBF}));
    // ImageMagick agrees.
    WritePam(Path("ours.pam"), image);
    EXPECT_EQ(DifferentPixels(Path("white.tif"), Path("ours.pam")), 0);
}

TEST_F(TiffCodecTest, MultiPageLoadsItsFirstPage) {
    const std::string source = Path("pages.tif");
    ASSERT_TRUE(Make("rose: \\( -size 20x10 xc:red \\) \\( -size 5x5 xc:blue \\)", source));
    ASSERT_EQ(Identify("%n\n", source).substr(0, 2), "3\n");
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(source, image, params));
    EXPECT_EQ(params.width, 70);
    EXPECT_EQ(params.height, 46);
    EXPECT_EQ(params.fileType, "TIFF");
    WritePam(Path("ours.pam"), image);
    EXPECT_EQ(DifferentPixels(source + "[0]", Path("ours.pam")), 0);
}

TEST_F(TiffCodecTest, XifFilesOpenAsTiff) {
    const std::string source = Path("scan.xif");
    ASSERT_TRUE(Make("rose:", "tiff:" + source));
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
    auto made = [&](const std::string& args) {
        const std::string path = Path("res.tif");
        EXPECT_TRUE(Make(args, path));
        return ReadFile(path);
    };
    TiffBuilder none = GreyHeader(2, 1);
    TiffBuilder zero = GreyHeader(2, 1);
    zero.Rational(282, 0, 1);
    zero.Rational(283, 0, 1);
    zero.Short(296, 2);
    TiffBuilder fraction = GreyHeader(2, 1);
    fraction.Rational(282, 11811, 100);  // 118.11 dots per centimetre: 299.9994 dpi
    fraction.Rational(283, 5, 2);        // 2.5 dots per centimetre: 6.35 dpi
    fraction.Short(296, 3);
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
        ASSERT_TRUE(Decode(c.file, image, params));
        EXPECT_EQ(params.dpiX, c.dpiX);
        EXPECT_EQ(params.dpiY, c.dpiY);
    }
}

// ---- hostile and broken input ------------------------------------------------------

TEST_F(TiffCodecTest, BrokenAndHostileFilesFail) {
    const std::string rgb = Path("rgb.tif"), g4 = Path("g4.tif"), jpeg = Path("jpeg.tif");
    ASSERT_TRUE(Make("rose: -compress LZW", rgb));
    ASSERT_TRUE(Make("rose: -monochrome -compress Group4", g4));
    ASSERT_TRUE(Make("rose: -compress JPEG", jpeg));
    const std::string rgbBytes = ReadFile(rgb), g4Bytes = ReadFile(g4), jpegBytes = ReadFile(jpeg);

    // Our peers put the pixels first and the directory last: cutting such a file loses
    // the directory.
    const std::string strip16(16, '\0');
    TiffBuilder shortStrip = GreyHeader(64, 64);
    TiffBuilder tileAbsurd = GreyHeader(64, 64);
    tileAbsurd.Long(322, 0x10000000);
    tileAbsurd.Long(323, 0x10000000);

    struct Case {
        const char* name;
        std::string bytes;
    };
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
             std::fill(b.begin() + 8, b.begin() + std::min<size_t>(b.size() / 2, 4000), '\xff');
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap image(3, 3);
        IOParams params;
        params.dpiX = 7;
        EXPECT_FALSE(Decode(c.bytes, image, params));
        EXPECT_EQ(image.width(), 3);  // untouched
        EXPECT_EQ(params.dpiX, 7);
    }
}

// ---- writing ------------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    Bitmap (*picture)();
    int bitsPerSample, samplesPerPixel, kind;
    const char* scheme;       // tiffinfo's "Compression Scheme"
    const char* photometric;  // tiffinfo's "Photometric Interpretation"
    int kindBack;             // what our reader records
    double rmse;              // 0: exact
};

Bitmap Colour() { return ColourPicture(); }
Bitmap Grey() { return GreyPicture(); }
Bitmap Art() { return LineArt(); }
// JPEG is judged on a smooth picture: fine colour detail is what 4:2:0 sampling drops.
Bitmap Smooth() {
    Bitmap b(83, 37);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, {uint8_t(x * 3), uint8_t(y * 6), uint8_t(255 - x - y * 2)});
    return b;
}

const RoundTripCase kRoundTrips[] = {
    {"bilevel none", &Art, 1, 1, kTiffNone, "None", "min-is-black", kTiffNone, 0},
    {"bilevel CCITT RLE", &Art, 1, 1, kTiffCcittRle, "CCITT RLE", "min-is-white",
     kTiffCcittRle, 0},
    {"bilevel group 3 1-d", &Art, 1, 1, kTiffG3OneDim, "CCITT Group 3", "min-is-white",
     kTiffG3OneDim, 0},
    {"bilevel group 3 2-d", &Art, 1, 1, kTiffG3TwoDim, "CCITT Group 3", "min-is-white",
     kTiffG3TwoDim, 0},
    {"bilevel group 4", &Art, 1, 1, kTiffG4, "CCITT Group 4", "min-is-white", kTiffG4, 0},
    {"bilevel LZW", &Art, 1, 1, kTiffLzw, "LZW", "min-is-black", kTiffLzw, 0},
    {"rgb none", &Colour, 8, 3, kTiffNone, "None", "RGB color", kTiffNone, 0},
    {"rgb LZW", &Colour, 8, 3, kTiffLzw, "LZW", "RGB color", kTiffLzw, 0},
    {"rgb JPEG", &Smooth, 8, 3, kTiffJpeg, "JPEG", "YCbCr", kTiffJpeg, 0.02},
    {"rgb old-style JPEG written as JPEG", &Smooth, 8, 3, kTiffOldJpeg, "JPEG", "YCbCr",
     kTiffJpeg, 0.02},
    {"rgb PackBits", &Colour, 8, 3, kTiffPackBits, "PackBits", "RGB color", kTiffPackBits, 0},
    {"rgb ZIP", &Colour, 8, 3, kTiffZip, "Deflate", "RGB color", kTiffDeflate, 0},
    {"rgb Deflate", &Colour, 8, 3, kTiffDeflate, "Deflate", "RGB color", kTiffDeflate, 0},
    {"rgb with a fax kind stays uncompressed", &Colour, 8, 3, kTiffG4, "None", "RGB color",
     kTiffNone, 0},
    {"grey none", &Grey, 8, 1, kTiffNone, "None", "min-is-black", kTiffNone, 0},
    {"grey LZW", &Grey, 8, 1, kTiffLzw, "LZW", "min-is-black", kTiffLzw, 0},
    {"grey JPEG", &Grey, 8, 1, kTiffJpeg, "JPEG", "min-is-black", kTiffJpeg, 0.02},
    {"grey PackBits", &Grey, 8, 1, kTiffPackBits, "PackBits", "min-is-black", kTiffPackBits, 0},
    {"grey ZIP", &Grey, 8, 1, kTiffZip, "Deflate", "min-is-black", kTiffDeflate, 0},
    {"grey Deflate", &Grey, 8, 1, kTiffDeflate, "Deflate", "min-is-black", kTiffDeflate, 0},
};

TEST_F(TiffCodecTest, CompressionRoundTrips) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const Bitmap picture = c.picture();
        IOParams params;
        params.bitsPerSample = c.bitsPerSample;
        params.samplesPerPixel = c.samplesPerPixel;
        params.tiff.compression = c.kind;
        const std::string file = Path("out.tif");
        ASSERT_TRUE(EncodeFile(file, picture, params));

        const std::string info = TiffInfo(file);
        EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.scheme + "\n"), std::string::npos)
            << info;
        EXPECT_NE(info.find(std::string("Photometric Interpretation: ") + c.photometric),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.bitsPerSample) + "\n"),
                  std::string::npos)
            << info;
        if (c.kind == kTiffG3TwoDim) {
            EXPECT_NE(info.find("2-d encoding"), std::string::npos) << info;
        } else if (c.kind == kTiffG3OneDim) {
            EXPECT_EQ(info.find("2-d encoding"), std::string::npos) << info;
        }
        EXPECT_EQ(info.find("Error"), std::string::npos) << info;

        // ImageMagick sees our picture.
        WritePam(Path("source.pam"), picture);
        if (c.rmse == 0) {
            EXPECT_EQ(DifferentPixels(file, Path("source.pam")), 0);
        } else {
            EXPECT_LT(NormalisedRmse(file, Path("source.pam")), c.rmse);
        }

        // And so does our reader, with the kind of the compression.
        Bitmap back;
        IOParams loaded;
        ASSERT_TRUE(DecodeFile(file, back, loaded));
        EXPECT_EQ(loaded.tiff.compression, c.kindBack);
        EXPECT_EQ(back.format(), c.bitsPerSample == 1 ? PixelFormat::Bilevel : PixelFormat::Rgb24);
        WritePam(Path("back.pam"), back);
        if (c.rmse == 0) {
            EXPECT_EQ(DifferentPixels(Path("back.pam"), Path("source.pam")), 0);
        } else {
            EXPECT_LT(NormalisedRmse(Path("back.pam"), Path("source.pam")), c.rmse);
        }
    }
}

TEST_F(TiffCodecTest, BilevelInputIsWrittenBitForBit) {
    // A bilevel bitmap (what a fax source decodes to) goes out without passing through RGB.
    const Bitmap art = LineArt(61, 29);
    Bitmap bilevel(art.width(), art.height(), PixelFormat::Bilevel);
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x) bilevel.setPixel(x, y, art.pixel(x, y));
    for (const int kind : {kTiffNone, kTiffG4}) {
        SCOPED_TRACE(kind);
        IOParams params;
        params.bitsPerSample = 1;
        params.samplesPerPixel = 1;
        params.tiff.compression = kind;
        ASSERT_TRUE(EncodeFile(Path("out.tif"), bilevel, params));
        WritePam(Path("art.pam"), art);
        EXPECT_EQ(DifferentPixels(Path("out.tif"), Path("art.pam")), 0);
    }
}

TEST_F(TiffCodecTest, ColoursAreThresholdedForBilevel) {
    Bitmap picture(4, 1);
    picture.setPixel(0, 0, {40, 40, 40});
    picture.setPixel(1, 0, {220, 220, 220});
    picture.setPixel(2, 0, {255, 0, 0});    // dark red: luma 76
    picture.setPixel(3, 0, {0, 255, 0});    // bright green: luma 150
    IOParams params;
    params.bitsPerSample = 1;
    params.samplesPerPixel = 1;
    params.tiff.compression = kTiffG4;
    ASSERT_TRUE(EncodeFile(Path("out.tif"), picture, params));
    EXPECT_EQ(RunCommand("convert " + ShellQuote(Path("out.tif")) + " -depth 8 gray:-").out,
              std::string("\x00\xff\x00\xff", 4));
}

struct KindCase {
    const char* name;
    Bitmap (*picture)();
    int bitsPerSample, samplesPerPixel, kind;
    const char* photometric;
    int bitsOut, samplesOut;
    const char* scheme;
    bool exact;
};

Bitmap Twelve() { return FewColours(12); }
Bitmap Colours200() { return FewColours(200); }
Bitmap GreyLevels16() {
    Bitmap b(32, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t v = uint8_t((x % 16) * 17);
            b.setPixel(x, y, {v, v, v});
        }
    return b;
}
Bitmap GreyLevels4() {
    Bitmap b(13, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) {
            const uint8_t v = uint8_t((x % 4) * 85);
            b.setPixel(x, y, {v, v, v});
        }
    return b;
}

const KindCase kKinds[] = {
    {"8-bit grey record, grey tile", &Grey, 8, 1, kTiffNone, "min-is-black", 8, 1, "None", true},
    {"8-bit grey record, colour tile", &Colours200, 8, 1, kTiffLzw, "palette", 8, 1, "LZW", true},
    {"8-bit grey record, many colours", &Colour, 8, 1, kTiffNone, "palette", 8, 1, "None", false},
    {"4-bit record, grey tile", &GreyLevels16, 4, 1, kTiffNone, "min-is-black", 4, 1, "None", true},
    {"4-bit record, colour tile", &Twelve, 4, 1, kTiffPackBits, "palette", 4, 1, "PackBits", true},
    {"2-bit record, grey tile", &GreyLevels4, 2, 1, kTiffNone, "min-is-black", 2, 1, "None", true},
    {"16-bit grey record, grey tile", &Grey, 16, 1, kTiffNone, "min-is-black", 8, 1, "None", true},
    {"16-bit grey record, colour tile", &Colours200, 16, 1, kTiffNone, "palette", 8, 1, "None",
     true},
    {"16-bit rgb record", &Colour, 16, 3, kTiffNone, "RGB color", 8, 3, "None", true},
    {"rgba record", &Colour, 8, 4, kTiffNone, "RGB color", 8, 3, "None", true},
    {"palette record with JPEG stays uncompressed", &Colours200, 8, 1, kTiffJpeg, "palette", 8, 1,
     "None", true},
    {"4-bit grey record with JPEG stays uncompressed", &GreyLevels16, 4, 1, kTiffJpeg,
     "min-is-black", 4, 1, "None", true},
    {"bilevel record with JPEG stays uncompressed", &Art, 1, 1, kTiffJpeg, "min-is-black", 1, 1,
     "None", true},
};

TEST_F(TiffCodecTest, TheRecordChoosesThePixelKind) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.name);
        const Bitmap picture = c.picture();
        IOParams params;
        params.bitsPerSample = c.bitsPerSample;
        params.samplesPerPixel = c.samplesPerPixel;
        params.tiff.compression = c.kind;
        const std::string file = Path("out.tif");
        ASSERT_TRUE(EncodeFile(file, picture, params));
        const std::string info = TiffInfo(file);
        EXPECT_NE(info.find(std::string("Photometric Interpretation: ") + c.photometric),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.bitsOut) + "\n"), std::string::npos)
            << info;
        EXPECT_NE(info.find("Samples/Pixel: " + std::to_string(c.samplesOut) + "\n"),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.scheme + "\n"),
                  std::string::npos)
            << info;
        WritePam(Path("source.pam"), picture);
        if (c.exact) {
            EXPECT_EQ(DifferentPixels(file, Path("source.pam")), 0);
        } else {
            EXPECT_LE(std::stoi(Identify("%k", file)), 256);
            EXPECT_LT(NormalisedRmse(file, Path("source.pam")), 0.05);
        }
    }
}

TEST_F(TiffCodecTest, ResolutionAndOrientationAreWritten) {
    struct Case {
        int dpiX, dpiY, orientation;
        const char* resolution;
        const char* orientationText;
    };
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
        ASSERT_TRUE(EncodeFile(Path("out.tif"), GreyPicture(), params));
        const std::string info = TiffInfo(Path("out.tif"));
        EXPECT_NE(info.find(c.resolution), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Orientation: ") + c.orientationText), std::string::npos)
            << info;
        Bitmap back;
        IOParams loaded;
        ASSERT_TRUE(DecodeFile(Path("out.tif"), back, loaded));
        EXPECT_EQ(loaded.dpiX, c.dpiX ? c.dpiX : 96);
        EXPECT_EQ(loaded.dpiY, c.dpiY ? c.dpiY : 96);
        EXPECT_EQ(loaded.orientation, c.orientation);
    }
}

// ---- tiles --------------------------------------------------------------------------

TEST_F(TiffCodecTest, Group4SourceGivesGroup4BilevelTiles) {
    const std::string source = Path("fax.tif");
    ASSERT_TRUE(Make("rose: -resize 300% -monochrome -compress Group4", source));
    Bitmap image;
    IOParams record;
    ASSERT_TRUE(LoadImage(source, image, record));
    EXPECT_EQ(image.format(), PixelFormat::Bilevel);
    EXPECT_EQ(record.tiff.compression, kTiffG4);
    EXPECT_EQ(record.bitsPerSample, 1);
    EXPECT_EQ(record.samplesPerPixel, 1);

    // The tile arrives as RGB, as the export hands it over.
    const Bitmap tile = image.crop(37, 11, 101, 77).toRgb24();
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
        EXPECT_EQ(DifferentPixels("tiff:" + out, Path("tile.pam")), 0);
    }
}

TEST_F(TiffCodecTest, GroupThreeRecordOfAColourSourceGivesBilevelTiles) {
    // The tile writer makes every fax kind bilevel, whatever the source held.
    IOParams record;
    record.tiff.compression = kTiffG3TwoDim;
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
    ASSERT_TRUE(Make("rose: -colorspace Gray -compress LZW", source));
    Bitmap image;
    IOParams record;
    ASSERT_TRUE(LoadImage(source, image, record));
    ASSERT_EQ(record.bitsPerSample, 8);
    ASSERT_EQ(record.samplesPerPixel, 1);

    const Bitmap colourTile = FewColours(40, 30, 20);
    WriteTileImage(colourTile, Path("colour.tif"), record);
    std::string info = TiffInfo(Path("colour.tif"));
    EXPECT_NE(info.find("Photometric Interpretation: palette"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
    WritePam(Path("colour.pam"), colourTile);
    EXPECT_EQ(DifferentPixels(Path("colour.tif"), Path("colour.pam")), 0);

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
        ASSERT_TRUE(Make(c.make, source));
        ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Orientation#=6 -Make=Acme "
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

        const Bitmap tile = image.crop(10, 5, 40, 30).toRgb24();
        const std::string out = Path("tile.tif");
        WriteTileImage(tile, out, record);
        EXPECT_EQ(ExifTool("-Orientation -n", out), "1\n");
        EXPECT_EQ(ExifTool("-Make", out), "Acme\n");
        EXPECT_EQ(ExifTool("-DateTimeOriginal", out), "2020:01:02 03:04:05\n");
        EXPECT_EQ(ExifTool("-ExposureTime", out), "1/100\n");
        EXPECT_EQ(ExifTool("-GPSLatitude -n", out), "12.5\n");
        EXPECT_EQ(ExifTool("-ImageWidth", out), "40\n");  // the tile's, not the source's
        EXPECT_EQ(Identify("%n\n", out), "1\n");           // one page, no thumbnail directory
        const std::string info = TiffInfo(out);
        EXPECT_NE(info.find("EXIFIFDOffset"), std::string::npos) << info;
        EXPECT_EQ(info.find("Error"), std::string::npos) << info;
        if (c.bilevel) {
            EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
        }

        // The metadata rewrite leaves the pixels alone: the same tile without EXIF decodes
        // identically.
        IOParams withoutExif = record;
        withoutExif.exif = ExifParams{};
        WriteTileImage(tile, Path("plain.tif"), withoutExif);
        EXPECT_EQ(ExifTool("-DateTimeOriginal", Path("plain.tif")), "");
        EXPECT_EQ(DifferentPixels(out, Path("plain.tif")), 0);
        WritePam(Path("tile.pam"), tile);
        if (std::string(c.name) != "rgb jpeg") {
            EXPECT_EQ(DifferentPixels(out, Path("tile.pam")), 0);
        }

        // And the record read back from the tile holds the same EXIF.
        Bitmap back;
        IOParams again;
        ASSERT_TRUE(LoadImage(out, back, again));
        EXPECT_TRUE(again.exif.present);
        EXPECT_EQ(again.orientation, 1);
    }
}

TEST_F(TiffCodecTest, SavingWithoutTheTileResetsKeepsTheOrientation) {
    const std::string source = Path("exif.tif");
    ASSERT_TRUE(Make("rose:", source));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Orientation#=6 -Artist=Someone "
                      "-DateTimeOriginal='2021:02:03 04:05:06' " +
                      ShellQuote(source)));
    Bitmap image;
    IOParams record;
    ASSERT_TRUE(LoadImage(source, image, record));
    ASSERT_TRUE(SaveImage(Path("copy.tif"), image, record));
    EXPECT_EQ(ExifTool("-Orientation -n", Path("copy.tif")), "6\n");
    EXPECT_EQ(ExifTool("-Artist", Path("copy.tif")), "Someone\n");
}

TEST_F(TiffCodecTest, JpegExifWithThumbnailGivesOnePageTiff) {
    const std::string thumb = Path("thumb.jpg"), source = Path("photo.jpg");
    ASSERT_TRUE(Make("-size 64x48 xc:blue", thumb));
    ASSERT_TRUE(Make("rose: -resize 200%", source));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -Orientation#=8 -Model=Cam " +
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
    EXPECT_EQ(TiffInfo(out).find("TIFF Directory at offset", 30), std::string::npos);
}

TEST_F(TiffCodecTest, UnreadableExifBlockStillWritesThePicture) {
    IOParams params;
    params.exif.present = true;
    params.exif.block = {1, 2, 3, 4, 5};
    const Bitmap picture = ColourPicture();
    ASSERT_TRUE(EncodeFile(Path("out.tif"), picture, params));
    WritePam(Path("source.pam"), picture);
    EXPECT_EQ(DifferentPixels(Path("out.tif"), Path("source.pam")), 0);
}

// Tiles are encoded on worker threads: one thread's libtiff error must not fail another
// thread's work, and every file must come out whole.
TEST_F(TiffCodecTest, ThreadsDoNotSeeEachOthersFailures) {
    const std::string broken = GreyHeader(64, 64, 5).Build(std::string(2000, '\xff'));
    const Bitmap art = LineArt(), colour = ColourPicture();
    const std::string withExif = Path("exif.tif");
    ASSERT_TRUE(Make("-size 8x8 xc:gray", withExif));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -DateTimeOriginal='2022:03:04 05:06:07' " +
                      ShellQuote(withExif)));
    Bitmap exifImage;
    IOParams exifRecord;
    ASSERT_TRUE(LoadImage(withExif, exifImage, exifRecord));
    ASSERT_TRUE(exifRecord.exif.present);
    const ExifParams exif = exifRecord.exif;
    constexpr int kWrites = 40;
    std::atomic<int> failedWrites{0}, acceptedBroken{0}, writersLeft{2};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            if (t % 2 == 0) {
                // Keep failing reads going for as long as the writers run.
                while (writersLeft > 0) {
                    Bitmap image;
                    IOParams params;
                    if (Decode(broken, image, params)) ++acceptedBroken;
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
                if (!EncodeFile(path, t == 1 ? art : colour, params)) ++failedWrites;
            }
            --writersLeft;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(acceptedBroken, 0);
    WritePam(Path("art.pam"), art);
    WritePam(Path("colour.pam"), colour);
    for (int i = 0; i < kWrites; i += 13) {
        EXPECT_EQ(DifferentPixels(Path("t1-" + std::to_string(i) + ".tif"), Path("art.pam")), 0);
        EXPECT_EQ(DifferentPixels(Path("t3-" + std::to_string(i) + ".tif"), Path("colour.pam")), 0);
        EXPECT_EQ(ExifTool("-DateTimeOriginal", Path("t3-" + std::to_string(i) + ".tif")),
                  "2022:03:04 05:06:07\n");
    }
}

TEST(TiffErrors, AreQuietAndKeptPerThread) {
    tiff::StartLibtiffWork();
    ASSERT_FALSE(tiff::LibtiffFailed());
    // libtiff's handlers are process-wide; what they print would land on our stderr.
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    dup2(fileno(capture), 2);
    bool failedThere = false;
    std::thread other([&] {
        tiff::StartLibtiffWork();
        TIFFError("test", "a failure on another thread");
        TIFFWarning("test", "a warning");
        failedThere = tiff::LibtiffFailed();
    });
    other.join();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fseek(capture, 0, SEEK_END);
    EXPECT_EQ(std::ftell(capture), 0L);
    std::fclose(capture);
    EXPECT_TRUE(failedThere);
    EXPECT_FALSE(tiff::LibtiffFailed());  // this thread saw no error
    TIFFWarning("test", "warnings do not fail the work");
    EXPECT_FALSE(tiff::LibtiffFailed());
}

}  // namespace
}  // namespace sliceva

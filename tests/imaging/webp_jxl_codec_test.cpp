// WebP and JPEG XL against their reference tools: files made by cwebp and cjxl
// (tests/data/new_formats/make_corpus.sh) decode as dwebp and djxl decode them, and tiles we
// write decode in dwebp and djxl to their rectangle of the source, with its profile and EXIF.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "imaging/codec_test_support.h"
#include "imaging/image_io.h"

namespace sliceva::test {
namespace {

// ImageMagick's peak signal-to-noise ratio between two images; infinity when they are equal,
// -1 when compare could not tell.
double Psnr(const std::string& a, const std::string& b) {
    const auto r =
        RunCommand("compare -metric PSNR " + ShellQuote(a) + " " + ShellQuote(b) + " null: 2>&1");
    const std::string value = Trimmed(r.out);
    if (value == "inf" || value == "0") return std::numeric_limits<double>::infinity();
    try {
        return std::stod(value);
    } catch (const std::exception&) {
        return -1;
    }
}

// The command that decodes `file` into the PNG `png` with the reference decoder: dwebp for
// WebP; djxl for JPEG XL, asked for sRGB where the file leaves the colour space to the decoder.
std::string ReferenceDecode(const std::string& file, const std::string& png, bool srgb = false) {
    if (file.ends_with(".webp"))
        return "dwebp -quiet " + ShellQuote(file) + " -o " + ShellQuote(png);
    return "djxl " + ShellQuote(file) + " " + ShellQuote(png) +
           (srgb ? " --color_space=RGB_D65_SRG_Rel_SRG" : "") + " 2>&1";
}

// ---- the reference encoders' files -----------------------------------------------------

struct CorpusFile {
    const char* name;
    int bitsPerSample;
    bool alpha;
    bool lossless;
    int orientation;    // the record's; djxl turns the pixels upright, so ours are turned too
    bool profile;       // the record holds an ICC profile
    bool srgb = false;  // djxl is asked for sRGB, which our reader asks for too
};

const CorpusFile kCorpus[] = {
    {"webp-rgb-lossy.webp", 8, false, false, 1, false},
    {"webp-rgb-lossless.webp", 8, false, true, 1, false},
    {"webp-grey-lossy.webp", 8, false, false, 1, false},
    {"webp-grey-lossless.webp", 8, false, true, 1, false},
    {"webp-rgba-lossy.webp", 8, true, false, 1, false},
    {"webp-rgba-lossless.webp", 8, true, true, 1, false},
    {"webp-rgb-exif-icc.webp", 8, false, false, 6, true},
    // ImageMagick's PNGs say their gamma is 1 / 2.2; cjxl keeps that, which takes a profile.
    {"jxl-rgb-lossy.jxl", 8, false, false, 1, true},
    {"jxl-rgb-lossless.jxl", 8, false, true, 1, true},
    {"jxl-grey-lossy.jxl", 8, false, false, 1, true},
    {"jxl-grey-lossless.jxl", 8, false, true, 1, true},
    {"jxl-rgba-lossy.jxl", 8, true, false, 1, true},
    {"jxl-rgba-lossless.jxl", 8, true, true, 1, true},
    {"jxl-rgb-12bit-lossless.jxl", 12, false, true, 1, false},
    {"jxl-rgb-12bit-lossy.jxl", 12, false, false, 1, false},
    {"jxl-grey-12bit-lossless.jxl", 12, false, true, 1, false},
    // A lossy file with a profile of its own: both decoders give sRGB, which needs no profile.
    {"jxl-rgb-icc-lossy.jxl", 8, false, false, 1, false, true},
    // A JPEG's coefficients kept as they were: its profile and EXIF go along.
    {"jxl-rgb-exif-icc.jxl", 8, false, true, 6, true},
};

class WebpJxlCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        made_ = RunCommand("bash " + ShellQuote(DataPath("new_formats/make_corpus.sh")) + " " +
                           ShellQuote(dir_->dir()) + " 2>&1")
                    .status == 0;
    }
    static void TearDownTestSuite() { delete dir_; }
    static ScratchDir* dir_;
    static bool made_;
};
ScratchDir* WebpJxlCorpus::dir_ = nullptr;
bool WebpJxlCorpus::made_ = false;

TEST_F(WebpJxlCorpus, EachFileDecodesAsTheReferenceDecoderDecodesIt) {
    ASSERT_TRUE(ToolsAvailable({"cwebp", "dwebp", "webpmux", "cjxl", "djxl", "compare"}));
    ASSERT_TRUE(made_);
    for (const CorpusFile& file : kCorpus) {
        SCOPED_TRACE(file.name);
        const std::string path = *dir_ / file.name;
        Bitmap image;
        IOParams params;
        std::string reason;
        ASSERT_TRUE(LoadImage(path, image, params, &reason)) << reason;
        EXPECT_EQ(params.bitsPerSample, file.bitsPerSample);
        EXPECT_EQ(params.hasAlpha, file.alpha);
        EXPECT_EQ(image.hasAlpha(), file.alpha);
        EXPECT_EQ(params.codedLosslessly, file.lossless);
        EXPECT_EQ(params.orientation, file.orientation);
        EXPECT_EQ(params.exif.present, file.orientation != 1);
        EXPECT_EQ(!params.iccProfile.empty(), file.profile);

        const std::string ours = *dir_ / "ours.pam", reference = *dir_ / "reference.png";
        WritePam(ours, image);
        if (file.orientation == 6 && path.ends_with(".jxl")) {
            ASSERT_TRUE(
                Succeeds("convert " + ShellQuote(ours) + " -rotate 90 " + ShellQuote(ours)));
        }
        ASSERT_TRUE(Succeeds(ReferenceDecode(path, reference, file.srgb)));
        EXPECT_GE(Psnr(ours, reference), 45.0);
    }
}

// ---- tiles -------------------------------------------------------------------------------

struct TileCase {
    const char* name;
    const char* source;  // the source's file name; ImageMagick makes it
    const char* make;    // ImageMagick arguments before the source's name
    const char* format;  // --format
    bool lossless;       // the tiles hold the source's pixels exactly
    bool exif;           // the source carries an EXIF block turned 90 degrees
};
void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

// A photograph's smooth shades; a drawing's sharp detail, opaque and with an alpha ramp.
constexpr const char kPhoto[] = "-seed 3 -size 64x48 plasma: -blur 0x2 -quality 95";
constexpr const char kDrawing[] = "-seed 4 -size 64x48 plasma: -depth 8";
constexpr const char kTransparentDrawing[] =
    "-seed 4 -size 64x48 plasma: \\( +clone -fx i/w \\) -alpha off -compose CopyOpacity "
    "-composite -depth 8";

const TileCase kTileCases[] = {
    {"photo to lossy webp", "photo.jpg", kPhoto, "webp", false, true},
    {"drawing to lossless webp", "drawing.png", kDrawing, "webp", true, false},
    {"transparent drawing to lossless webp", "drawing.png", kTransparentDrawing, "webp", true,
     false},
    {"photo to lossy jxl", "photo.jpg", kPhoto, "jxl", false, true},
    {"drawing to lossless jxl", "drawing.png", kDrawing, "jxl", true, false},
    {"transparent drawing to lossless jxl", "drawing.png", kTransparentDrawing, "jxl", true, false},
};

class WebpJxlTiles : public ::testing::TestWithParam<TileCase> {};

// A 2 x 2 split: each tile, decoded by the reference decoder, is its rectangle of the source,
// and carries the source's profile and, upright, its EXIF block. A lossy JPEG XL tile holds
// its colour in the format's own space, which djxl gives back as sRGB: the source's rectangle
// is turned into sRGB to compare. exiftool cannot see a profile inside a JPEG XL codestream;
// djxl writes it out.
TEST_P(WebpJxlTiles, DecodeInTheReferenceDecoderToTheirRectangle) {
    const TileCase& c = GetParam();
    ASSERT_TRUE(ToolsAvailable({"convert", "compare", "exiftool", "dwebp", "djxl"}));
    ScratchDir dir;
    const std::string icc = "/usr/share/color/icc/ghostscript/a98.icc";
    const std::string srgb = "/usr/share/color/icc/ghostscript/srgb.icc";
    const std::string source = dir / c.source;
    ASSERT_TRUE(
        Succeeds("convert " + std::string(c.make) + " -profile " + icc + " " + ShellQuote(source)));
    if (c.exif) {
        ASSERT_TRUE(
            Succeeds("exiftool -q -overwrite_original -Orientation#=6 " + ShellQuote(source)));
    }
    // Nothing to warn of: the tiles hold the profile.
    EXPECT_EQ(MustRun(ShellQuote(SLICEVA_CLI_PATH) + " split -q --no-html --cols 2 --rows 2 " +
                      "--format " + c.format + " -o " + ShellQuote(dir / "tiles") + " " +
                      ShellQuote(source) + " 2>&1"),
              "");
    const bool jxl = std::string(c.format) == "jxl";
    const std::string base = std::string(c.source).substr(0, std::string(c.source).find('.'));
    for (int row = 1; row <= 2; ++row)
        for (int col = 1; col <= 2; ++col) {
            const std::string tile = dir / ("tiles/" + base + "_" + std::to_string(row) + "_" +
                                            std::to_string(col) + "." + c.format);
            SCOPED_TRACE(tile);
            const std::string decoded = dir / "decoded.png", expected = dir / "expected.png";
            const std::string profile = jxl ? dir / "profile.icc" : tile;
            ASSERT_TRUE(Succeeds(ReferenceDecode(tile, decoded, true) +
                                 (jxl ? " --orig_icc_out=" + ShellQuote(profile) : "")));
            const bool inSrgb = jxl && !c.lossless;
            ASSERT_TRUE(Succeeds("convert " + ShellQuote(source) + " -crop 32x24+" +
                                 std::to_string((col - 1) * 32) + "+" +
                                 std::to_string((row - 1) * 24) + " +repage " +
                                 (inSrgb ? "-profile " + srgb + " " : "") + ShellQuote(expected)));
            if (c.lossless) {
                EXPECT_EQ(DifferentPixels(decoded, expected), 0);
            } else {
                EXPECT_GE(Psnr(decoded, expected), 35.0);
            }
            EXPECT_EQ(MustRun("exiftool -s -s -s -ProfileDescription " + ShellQuote(profile)),
                      "Artifex Software A98 ICC Profile\n");
            EXPECT_EQ(MustRun("exiftool -s -s -s -Orientation " + ShellQuote(tile)),
                      c.exif ? "Horizontal (normal)\n" : "");
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, WebpJxlTiles, ::testing::ValuesIn(kTileCases));

}  // namespace
}  // namespace sliceva::test

// HEIF and AVIF against the reference tools: files made by heif-enc and avifenc
// (tests/data/new_formats/make_heif_corpus.sh) decode as heif-convert and avifdec decode them,
// and tiles we write decode with those tools to the tile's rectangle, carrying the profile and
// EXIF block (read back by exiftool).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/codec_list.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"

namespace sliceva::test {
namespace {

const std::string kProfile = "/usr/share/color/icc/ghostscript/a98.icc";

// ImageMagick's comparison of two pictures: the PSNR in dB, 1e9 when they are equal.
double Psnr(const std::string& a, const std::string& b) {
    const std::string said =
        RunCommand("compare -metric PSNR " + ShellQuote(a) + " " + ShellQuote(b) + " null: 2>&1")
            .out;
    if (said.starts_with("inf")) return 1e9;
    try {
        return std::stod(said);
    } catch (const std::exception&) {
        ADD_FAILURE() << "compare said: " << said;
        return 0;
    }
}

// The corpus, made once for every test here.
class HeifCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        made_ = RunCommand("bash " + ShellQuote(DataPath("new_formats/make_heif_corpus.sh")) + " " +
                           ShellQuote(dir_->dir()) + " 2>&1");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(ToolsAvailable(
            {"heif-enc", "heif-convert", "avifenc", "avifdec", "convert", "compare", "exiftool"}));
        ASSERT_EQ(made_.status, 0) << made_.out;
    }
    static std::string Corpus(const std::string& name) { return *dir_ / name; }

    static ScratchDir* dir_;
    static CommandResult made_;
};
ScratchDir* HeifCorpus::dir_ = nullptr;
CommandResult HeifCorpus::made_;

struct CorpusFile {
    const char* name;  // without extension
    const char* extension;
    const char* fileType;
    int samplesPerPixel, bitsPerSample;
};

const CorpusFile kCorpus[] = {
    {"heic-rgb-8", ".heic", "HEIF", 3, 8},      {"heic-rgba-8", ".heic", "HEIF", 4, 8},
    {"heic-grey-8", ".heic", "HEIF", 1, 8},     {"heic-rgb-10", ".heic", "HEIF", 3, 10},
    {"heic-grey-10", ".heic", "HEIF", 1, 10},   {"heic-rgb-12", ".heic", "HEIF", 3, 12},
    {"heic-exif-icc-8", ".heic", "HEIF", 3, 8}, {"avif-rgb-8", ".avif", "AVIF", 3, 8},
    {"avif-rgba-8", ".avif", "AVIF", 4, 8},     {"avif-grey-8", ".avif", "AVIF", 1, 8},
    {"avif-rgb-10", ".avif", "AVIF", 3, 10},    {"avif-grey-10", ".avif", "AVIF", 1, 10},
    {"avif-rgb-12", ".avif", "AVIF", 3, 12},    {"avif-exif-icc-8", ".avif", "AVIF", 3, 8},
    {"avif-turned-8", ".avif", "AVIF", 3, 8},
};

// Each file decodes within PSNR 45 of the reference decoder's rendering, transforms applied,
// deep samples scaled to 8 bits, alpha kept.
TEST_F(HeifCorpus, DecodesAsTheReferenceDecoderDoes) {
    for (const CorpusFile& f : kCorpus) {
        SCOPED_TRACE(f.name);
        Bitmap image;
        IOParams params;
        std::string reason;
        ASSERT_TRUE(LoadImage(Corpus(std::string(f.name) + f.extension), image, params, &reason))
            << reason;
        EXPECT_EQ(params.fileType, f.fileType);
        EXPECT_EQ(params.samplesPerPixel, f.samplesPerPixel);
        EXPECT_EQ(params.bitsPerSample, f.bitsPerSample);
        EXPECT_EQ(image.hasAlpha(), f.samplesPerPixel == 4);
        const std::string ours = *dir_ / (std::string(f.name) + ".ours.pam");
        WritePam(ours, image);
        EXPECT_GE(Psnr(ours, Corpus(std::string(f.name) + ".ref.png")), 45.0);
    }
}

// The EXIF block and ICC profile reach the record; the picture is shown as the file's own
// transforms say, so the EXIF orientation ("turn 90 degrees") is not applied again.
TEST_F(HeifCorpus, TakesTheProfileAndExifButNotTheExifTurn) {
    const std::string profile = ReadFile(kProfile);
    // heif-enc keeps the turn in the EXIF block only; avifenc also makes it the file's own.
    struct Case {
        const char* file;
        int width, height;
    };
    for (const auto [file, width, height] :
         {Case{"heic-exif-icc-8.heic", 48, 32}, Case{"avif-exif-icc-8.avif", 32, 48}}) {
        SCOPED_TRACE(file);
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(LoadImage(Corpus(file), image, params));
        EXPECT_EQ(std::string(params.iccProfile.begin(), params.iccProfile.end()), profile);
        EXPECT_TRUE(params.exif.present);
        EXPECT_EQ(params.orientation, 1);
        EXPECT_EQ(params.dpiX, 300);
        EXPECT_EQ(params.dpiY, 300);
        EXPECT_EQ(image.width(), width);
        EXPECT_EQ(image.height(), height);
    }
}

// Tiles split with --format heic and avif decode with the reference decoders to the tile's
// rectangle (lossy: PSNR 35 at the default quality) and carry the source's profile, EXIF block
// and resolution, upright. 17 x 9 tiles of 48 x 32 pixels: odd sizes, narrower last ones.
TEST_F(HeifCorpus, TilesDecodeWithTheReferenceDecodersAndKeepTheRecord) {
    // Its EXIF block says "turn 90 degrees"; the tiles' blocks must say upright.
    const std::string source = Corpus("heic-exif-icc-8.heic");
    Bitmap picture;
    IOParams record;
    ASSERT_TRUE(LoadImage(source, picture, record));
    const std::string profile = ReadFile(kProfile);
    for (const std::string format : {"heic", "avif"}) {
        SCOPED_TRACE(format);
        const std::string out = *dir_ / ("tiles-" + format);
        ASSERT_TRUE(Succeeds(ShellQuote(SLICEVA_CLI_PATH) +
                             " split --tile 17x9 --no-html -q --format " + format + " -o " +
                             ShellQuote(out) + " " + ShellQuote(source)));
        for (int row = 1; row <= 4; ++row) {
            for (int column = 1; column <= 3; ++column) {
                const std::string name = "heic-exif-icc-8_" + std::to_string(row) + "_" +
                                         std::to_string(column) + "." + format;
                SCOPED_TRACE(name);
                const std::string tile = out + "/" + name;
                const std::string decoded = out + "/decoded.png";
                ASSERT_TRUE(Succeeds((format == "heic" ? "heif-convert " : "avifdec ") +
                                     ShellQuote(tile) + " " + ShellQuote(decoded)));
                const int x = (column - 1) * 17, y = (row - 1) * 9;
                const std::string expected = out + "/expected.pam";
                WritePam(expected, picture.crop(x, y, std::min(17, 48 - x), std::min(9, 32 - y)));
                EXPECT_GE(Psnr(decoded, expected), 35.0);
                EXPECT_EQ(RunCommand("exiftool -b -ICC_Profile " + ShellQuote(tile)).out, profile);
                EXPECT_EQ(
                    RunCommand("exiftool -n -s3 -Orientation -XResolution " + ShellQuote(tile)).out,
                    "1\n300\n");
            }
        }
    }
}

// Colour given as code points becomes a profile in the record (read back by exiftool: the red
// primary's column, adapted to D50): none for sRGB's primaries and curve, none for PQ, which
// no ICC curve describes.
TEST_F(HeifCorpus, ColourCodePointsBecomeAProfile) {
    struct Case {
        const char* cicp;       // primaries/transfer/matrix
        const char* redColumn;  // "" for no profile
    };
    const Case cases[] = {
        {"12/13/6", "0.51512 0.2412 -0.00105"},  // Display P3
        {"9/14/9", "0.67348 0.27904 -0.00194"},  // BT.2020
        {"1/8/6", "0.43604 0.22249 0.01392"},    // sRGB's primaries, linear
        {"1/13/6", ""},                          // sRGB
        {"2/2/6", ""},                           // nothing said
        {"9/16/9", ""},                          // BT.2100 PQ
    };
    const std::string picture = *dir_ / "cicp.png";
    ASSERT_TRUE(Succeeds("convert -size 8x8 gradient:red-blue " + ShellQuote(picture)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cicp);
        const std::string file = *dir_ / "cicp.avif";
        ASSERT_TRUE(Succeeds("avifenc --cicp " + std::string(c.cicp) + " " + ShellQuote(picture) +
                             " " + ShellQuote(file)));
        Bitmap image;
        IOParams params;
        ASSERT_TRUE(LoadImage(file, image, params));
        if (*c.redColumn == '\0') {
            EXPECT_TRUE(params.iccProfile.empty());
            continue;
        }
        const std::string profile = *dir_ / "cicp.icc";
        WriteFile(profile, std::string(params.iccProfile.begin(), params.iccProfile.end()));
        EXPECT_EQ(RunCommand("exiftool -s3 -RedMatrixColumn " + ShellQuote(profile)).out,
                  std::string(c.redColumn) + "\n");
    }
}

// The leading "ftyp" box tells the two apart by its brands; a file of the family that names
// neither HEVC nor AV1 brands is taken as HEIF, and other ISO media files are neither.
TEST(HeifSignature, BrandsOfTheFileTypeBoxChooseTheFormat) {
    struct Case {
        const char* major;
        std::vector<const char*> compatible;
        const char* fileType;  // "" for none
    };
    const Case cases[] = {
        {"heic", {"mif1", "heic"}, "HEIF"}, {"heix", {"mif1"}, "HEIF"},
        {"mif1", {"heic"}, "HEIF"},         {"mif1", {"miaf"}, "HEIF"},
        {"msf1", {"hevc"}, "HEIF"},         {"avif", {"mif1", "miaf"}, "AVIF"},
        {"mif1", {"avif", "miaf"}, "AVIF"}, {"avis", {"msf1"}, "AVIF"},
        {"isom", {"iso2", "mp41"}, ""},     {"mp42", {"isom"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        std::string box =
            Be32(uint32_t(16 + 4 * c.compatible.size())) + "ftyp" + c.major + std::string(4, '\0');
        for (const char* brand : c.compatible) box += brand;
        box += Be32(8) + "meta";
        const std::vector<uint8_t> head = Bytes(box);
        const FormatRow* row = CodecForContent(head);
        EXPECT_EQ(row ? std::string(row->fileType) : std::string(), c.fileType);
    }
}

}  // namespace
}  // namespace sliceva::test

/*
 * Tests the EXIF reader, the dots-per-inch conversion and the block rebuilder against exiftool.
 * The fixture's helpers make every source block with exiftool and read back each rebuilt block
 * with exiftool and identify, so the code under test is never judged by itself. Parsing goes
 * through ParseExifBlock into ExifInfo, or through TakeExifBlock into an IOParams record.
 * Rebuilding goes through BuildExifBlock from such a record, with an optional size limit. Every
 * helper reuses fixed file names in one scratch directory, so each call overwrites the previous
 * call's files.
 */
#include "imaging/exif.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "imaging/codec_test_support.h"
#include "imaging/codecs/jpeg_codec.h"

namespace sliceva::test {
namespace {

// A w x h bitmap of the single colour c, used here as the thumbnail a record carries.
Bitmap Filled(int w, int h, Rgb c) {
    Bitmap b(w, h);
    b.fill(c);
    return b;
}

class ExifTest : public ::testing::Test {
protected:
    // A missing tool fails the test at once instead of letting each helper's MustRun fail.
    void SetUp() override { ASSERT_TRUE(ToolsAvailable({"convert", "identify", "exiftool"})); }

    // An EXIF block made by exiftool: the TIFF structure it would put after "Exif\0\0".
    std::vector<uint8_t> BlockFromExifTool(const std::string& tags) {
        const std::string jpg = dir / "source.jpg";
        const std::string thumb = dir / "thumb.jpg";
        MustRun("convert -size 32x24 xc:gray " + ShellQuote(jpg));
        MustRun("convert -size 40x30 xc:'rgb(0,0,200)' " + ShellQuote(thumb));
        // The thumbnail is a 40 x 30 JPEG of rgb(0,0,200), which later checks expect. `tags` is
        // pasted in unquoted, so callers pass ready shell words such as -Orientation#=6.
        MustRun("exiftool -q -overwrite_original " + tags + " '-ThumbnailImage<=" + thumb + "' " +
                ShellQuote(jpg));
        const std::string block = dir / "block.exif";
        // The binary output is redirected into block.exif and read back as raw bytes.
        MustRun("exiftool -b -EXIF " + ShellQuote(jpg) + " > " + ShellQuote(block));
        return Bytes(ReadFile(block));
    }

    // exiftool's reading of a bare EXIF block.
    std::string Tag(const std::vector<uint8_t>& block, const std::string& args) {
        const std::string path = dir / "check.exif";
        WriteFile(path, std::string(block.begin(), block.end()));
        // With -s3, exiftool prints only the value. Trimmed drops the line end, so an orientation
        // compares as "6".
        return Trimmed(MustRun("exiftool -s3 " + args + " " + ShellQuote(path)));
    }

    std::string ThumbnailSize(const std::vector<uint8_t>& block) {
        // This shares check.exif with Tag; the block is written again so the two helpers can be
        // called in any order.
        const std::string path = dir / "check.exif";
        WriteFile(path, std::string(block.begin(), block.end()));
        const std::string thumb = dir / "check-thumb.jpg";
        MustRun("exiftool -b -ThumbnailImage " + ShellQuote(path) + " > " + ShellQuote(thumb));
        // An empty extraction means the block holds no thumbnail. Otherwise the answer is "W H",
        // such as "40 120" for a 40 x 120 image.
        if (ReadFile(thumb).empty()) return "none";
        return Trimmed(MustRun("identify -format '%w %h' " + ShellQuote(thumb)));
    }

    ScratchDir dir;
};

TEST_F(ExifTest, ParsesOrientationResolutionAndThumbnail) {
    const std::vector<uint8_t> block =
        BlockFromExifTool("-Orientation#=6 -XResolution=118 -YResolution=59 -ResolutionUnit=cm");
    ExifInfo info;
    ASSERT_TRUE(ParseExifBlock(block, info));
    EXPECT_EQ(info.orientation, 6);
    EXPECT_EQ(info.resolutionUnit, kExifUnitCentimetre);
    // 118 pixels per centimetre is 299.72 dpi and is expected as 299. 59 is 149.86 dpi and is
    // expected as 149, so the fraction is dropped, not rounded.
    EXPECT_EQ(ExifDpi(info.xResolution, info.resolutionUnit), 299);
    EXPECT_EQ(ExifDpi(info.yResolution, info.resolutionUnit), 149);
    Bitmap thumb;
    ASSERT_TRUE(DecodeJpeg(info.thumbnailJpeg, thumb));
    EXPECT_EQ(thumb.width(), 40);
    EXPECT_EQ(thumb.height(), 30);
    // The centre pixel of the blue thumbnail must be near 200; JPEG loss is allowed up to 8
    // levels.
    EXPECT_NEAR(thumb.pixel(20, 15).b, 200, 8);
}

TEST_F(ExifTest, TakeExifBlockFillsTheRecord) {
    IOParams params;
    ASSERT_TRUE(TakeExifBlock(BlockFromExifTool("-Orientation#=8"), params));
    EXPECT_TRUE(params.exif.present);
    EXPECT_EQ(params.orientation, 8);
    // TakeExifBlock also decodes the thumbnail into a bitmap, 40 wide as exiftool embedded it.
    EXPECT_EQ(params.exif.thumbnail.width(), 40);

    IOParams plain;
    ASSERT_TRUE(TakeExifBlock(BlockFromExifTool("-Artist=Nobody"), plain));
    EXPECT_EQ(plain.orientation, 1) << "no orientation tag means top-left";
}

TEST(ExifBlock, UnreadableBlocksAreRefused) {
    // A fixed seed gives the same 4000 bytes of noise on every run.
    std::mt19937 random(3);
    std::vector<uint8_t> noise(4000);
    for (uint8_t& b : noise) b = uint8_t(random());
    // A TIFF header whose first directory points far beyond the data.
    const std::vector<uint8_t> badOffset = {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0};
    const std::vector<std::vector<uint8_t>> cases = {
        {}, noise, Bytes("not exif at all"), badOffset};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ExifInfo info;
        // The field is preset to 5 so that a refused parse is seen to write nothing.
        info.orientation = 5;
        EXPECT_FALSE(ParseExifBlock(cases[i], info));
        EXPECT_EQ(info.orientation, 5) << "left as it was";
        IOParams params;
        EXPECT_FALSE(TakeExifBlock(cases[i], params));
        EXPECT_FALSE(params.exif.present);
        if (cases[i].empty()) continue;  // an empty block is built from the record alone
        // Marking the record present with an unreadable block makes the rebuilder refuse it too,
        // with an empty result.
        params.exif.present = true;
        params.exif.block = cases[i];
        EXPECT_TRUE(BuildExifBlock(params).empty());
    }
}

TEST(ExifBlock, DotsPerInch) {
    struct Case {
        ExifRational value;
        int unit;
        int dpi;
    };
    // These cases pin the conversion. A zero denominator or numerator gives 0. 1441/2 inch is
    // 720.5 and gives 720. 11811/100 per centimetre is 299.9994 and still gives 299. 50 per
    // centimetre is exactly 127.
    const Case cases[] = {
        {{300, 1}, kExifUnitInch, 300},
        {{72, 0}, kExifUnitInch, 0},
        {{0, 1}, kExifUnitInch, 0},
        {{1441, 2}, kExifUnitInch, 720},
        {{118, 1}, kExifUnitCentimetre, 299},
        {{50, 1}, kExifUnitCentimetre, 127},
        {{11811, 100}, kExifUnitCentimetre, 299},
        {{240, 1}, 1, 240},  // unit "none": as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value.num) + "/" + std::to_string(c.value.den));
        EXPECT_EQ(ExifDpi(c.value, c.unit), c.dpi);
    }
}

struct BuildCase {
    const char* name;
    int orientation;
    // A width of 0 means the record has no thumbnail. The expected strings are what exiftool and
    // identify print.
    int thumbWidth, thumbHeight;  // 0: none in the record
    const char* expectedOrientation;
    const char* expectedThumbnail;
};
// Failure messages and parameter listings then show the case name instead of the struct's bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// This joins the exiftool fixture with the parameter interface, so the parameterised test can use
// BlockFromExifTool, Tag and ThumbnailSize.
class ExifBuildTest : public ExifTest, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(ExifBuildTest, RebuildsOrientationAndThumbnailKeepingTheOtherTags) {
    const BuildCase& c = GetParam();
    IOParams params;
    params.exif.present = true;
    params.exif.block = BlockFromExifTool("-Orientation#=6 -Artist=Somebody -Copyright=Mine");
    params.orientation = c.orientation;
    if (c.thumbWidth) params.exif.thumbnail = Filled(c.thumbWidth, c.thumbHeight, {0, 200, 0});

    const std::vector<uint8_t> block = BuildExifBlock(params);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(Tag(block, "-n -Orientation"), c.expectedOrientation);
    EXPECT_EQ(Tag(block, "-Artist"), "Somebody");
    EXPECT_EQ(Tag(block, "-Copyright"), "Mine");
    EXPECT_EQ(ThumbnailSize(block), c.expectedThumbnail);
}

// The four cases cover these paths. A new 160 x 120 thumbnail replaces the old one. A record
// without a thumbnail removes exiftool's. An extreme 160 x 1 thumbnail is kept. Orientation 42,
// outside the valid codes, is written as 1.
INSTANTIATE_TEST_SUITE_P(
    Exif, ExifBuildTest,
    ::testing::Values(BuildCase{"new_thumbnail", 1, 160, 120, "1", "160 120"},
                      BuildCase{"no_thumbnail_removes_the_old_one", 1, 0, 0, "1", "none"},
                      BuildCase{"orientation_kept_when_asked", 3, 160, 1, "3", "160 1"},
                      BuildCase{"invalid_orientation_becomes_1", 42, 0, 0, "1", "none"}),
    [](const auto& info) { return std::string(info.param.name); });

// There is no source block, only the present flag and an orientation, so the rebuilder must make
// the TIFF structure itself.
TEST_F(ExifTest, BuildsABlockFromNothingButTheOrientation) {
    IOParams params;
    params.exif.present = true;
    params.orientation = 5;
    const std::vector<uint8_t> block = BuildExifBlock(params);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(Tag(block, "-n -Orientation"), "5");
}

TEST_F(ExifTest, SizeLimitDropsTheThumbnailFirst) {
    IOParams params;
    params.exif.present = true;
    params.exif.block = BlockFromExifTool("-Artist=Somebody");
    // `bare` is the size of the rebuilt block without a thumbnail, the baseline for the limits
    // below.
    const size_t bare = BuildExifBlock(params).size();
    ASSERT_GT(bare, 0u);
    params.exif.thumbnail = Filled(160, 120, {0, 0, 255});
    const std::vector<uint8_t> full = BuildExifBlock(params);
    ASSERT_GT(full.size(), bare + 100);
    EXPECT_EQ(ThumbnailSize(full), "160 120");

    // A limit 50 bytes above the bare size cannot hold the 160 x 120 thumbnail, which added over
    // 100 bytes. The thumbnail goes, and the tags stay.
    const std::vector<uint8_t> limited = BuildExifBlock(params, bare + 50);
    ASSERT_FALSE(limited.empty());
    EXPECT_LE(limited.size(), bare + 50);
    EXPECT_EQ(ThumbnailSize(limited), "none");
    EXPECT_EQ(Tag(limited, "-Artist"), "Somebody");

    // Ten bytes cannot hold even the tags, so the whole build fails with an empty result.
    EXPECT_TRUE(BuildExifBlock(params, 10).empty()) << "not even the tags fit";
}

TEST_F(ExifTest, ThumbnailBeyondOneSegmentIsLeftOut) {
    IOParams params;
    params.exif.present = true;
    params.exif.block = BlockFromExifTool("-Artist=Somebody");
    // Noise compresses badly: this thumbnail alone is far beyond 64 KB.
    Bitmap noise(400, 400);
    std::mt19937 random(5);
    // Each row gets 1200 random bytes, three samples for each of the 400 pixels.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 1200; ++x) noise.row(y)[x] = uint8_t(random());
    // This guards the test's premise that the encoded thumbnail alone is larger than 64 KB.
    ASSERT_GT(EncodeJpeg(noise, 80).size(), 65536u);
    params.exif.thumbnail = noise;
    // The limit given is below the thumbnail's encoded size checked above, so the thumbnail must
    // be dropped while the rest of the block is kept.
    const std::vector<uint8_t> block = BuildExifBlock(params, 65527);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(ThumbnailSize(block), "none");
    EXPECT_EQ(Tag(block, "-Artist"), "Somebody");
}

}  // namespace
}  // namespace sliceva::test

/*
 * Tests how tiles are written. ImageMagick's convert and exiftool build source images in the
 * fixture's ScratchDir. Most tests split a source 2 x 2 with SplitImageToFiles and take the first
 * tile; some call WriteTileImage directly with a loaded Bitmap and its IOParams. identify,
 * exiftool and tiffinfo then read back the tile's orientation, thumbnail, JPEG quality, interlace,
 * PNG colour type, resolution and palette depth. Other tests cover an extension with no writer and
 * a bare file name.
 */
#include "imaging/tile_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/codec_test_support.h"
#include "imaging/image_io.h"
#include "split/tile_export.h"
#include "support/error.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

class TileWriter : public ::testing::Test {
protected:
    // An ASSERT in SetUp stops the test before its body when either tool is missing.
    void SetUp() override { ASSERT_TRUE(ToolsAvailable({"convert", "exiftool"})); }
    std::string Make(const std::string& name, const std::string& convertArgs) {
        const std::string path = dir / name;
        // The output path comes after convertArgs, so settings in them such as -quality apply when
        // convert writes. stderr is merged into out, so a failed EXPECT prints convert's own
        // message.
        const auto r = RunCommand("convert " + convertArgs + " " + ShellQuote(path) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return path;
    }
    // Splits `src` 2 x 2 into out/<format>/ and returns the first tile.
    std::string SplitFirstTile(const std::string& src, OutputFormat format) {
        SplitOptions o;
        o.format = format;
        o.writeHtml = false;
        SplitResult result;
        NullProgress progress;
        // The folder name carries the format's integer value, so one source split in two formats,
        // as in the two-colour test, lands in separate folders.
        SplitImageToFiles(o, src, dir.dir() + "out" + std::to_string(int(format)) + "/",
                          ProgressMode::None, progress, result);
        EXPECT_EQ(result.tiles.size(), 4u);
        // An empty string instead of front() on an empty vector; the later identify or exiftool
        // call then fails visibly.
        return result.tiles.empty() ? std::string() : result.tiles.front();
    }
    std::string Identify(const std::string& format, const std::string& path) {
        return RunCommand("identify -format " + ShellQuote(format) + " " + ShellQuote(path)).out;
    }
    std::string Exif(const std::string& args, const std::string& path) {
        return RunCommand("exiftool -s3 " + args + " " + ShellQuote(path)).out;
    }
    ScratchDir dir;
};

TEST_F(TileWriter, OrientationIsResetAndTheThumbnailIsRemadeFromTheTile) {
    const std::string thumb = Make("thumb.jpg", "-size 64x48 xc:blue");
    const std::string src = Make("rotated.jpg", "-size 400x300 gradient:red-yellow");
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original -Orientation#=6 " +
                         ShellQuote("-ThumbnailImage<=" + thumb) + " " + ShellQuote(src))
                  .status,
              0);
    // Confirms the source really holds orientation 6, so the tile's 1 below shows a reset, not a
    // value that was never set.
    ASSERT_EQ(Exif("-Orientation -n", src), "6\n");

    const std::string tile = SplitFirstTile(src, OutputFormat::Source);
    EXPECT_EQ(Exif("-Orientation -n", tile), "1\n");
    const std::string extracted = dir / "tile-thumb.jpg";
    ASSERT_EQ(RunCommand("exiftool -b -ThumbnailImage " + ShellQuote(tile) + " > " +
                         ShellQuote(extracted))
                  .status,
              0);
    // A 200 x 150 tile gives a 160 x 120 thumbnail of the tile's own red-yellow content.
    EXPECT_EQ(Identify("%w %h", extracted), "160 120");
    // At (80,5) the red-yellow gradient has almost no blue, while the planted 64 x 48 thumbnail is
    // solid blue, so a low blue value proves the thumbnail was rebuilt from the tile.
    EXPECT_EQ(Identify("%[fx:p{80,5}.b < 0.2 ? 1 : 0]", extracted), "1");
}

TEST_F(TileWriter, ThinTileGetsAThumbnailOnePixelHigh) {
    const std::string src = Make("thin.jpg", "-size 200x1 xc:gray");
    ASSERT_EQ(RunCommand("exiftool -q -overwrite_original " +
                         ShellQuote("-ThumbnailImage<=" + Make("t.jpg", "-size 8x8 xc:red")) + " " +
                         ShellQuote(src))
                  .status,
              0);
    Bitmap image;
    IOParams params;
    ASSERT_TRUE(LoadImage(src, image, params));
    const std::string tile = dir / "tiles/thin_1_1.jpg";
    // The whole 200 x 1 image is written as one tile with the source's params, which carry its
    // EXIF thumbnail. The tiles/ folder does not exist beforehand.
    WriteTileImage(image, tile, params);
    const std::string extracted = dir / "thin-thumb.jpg";
    // The status is not checked; a failed extraction shows up as a wrong size below.
    RunCommand("exiftool -b -ThumbnailImage " + ShellQuote(tile) + " > " + ShellQuote(extracted));
    // A width of 160 scales the height to 0.8, which is kept at one row rather than rounded to
    // zero.
    EXPECT_EQ(Identify("%w %h", extracted), "160 1");
}

TEST_F(TileWriter, JpegTilesAreAlwaysQuality80) {
    for (int quality : {30, 95}) {
        const std::string src =
            Make("q" + std::to_string(quality) + ".jpg",
                 "-size 100x80 plasma:red-blue -seed 1 -quality " + std::to_string(quality));
        // Sources at quality 30 and 95 both give tiles at 80; streaming quality labels which one
        // failed.
        EXPECT_EQ(Identify("%Q", SplitFirstTile(src, OutputFormat::Source)), "80") << quality;
    }
}

TEST_F(TileWriter, ProgressiveGreyJpegGivesProgressiveGreyTiles) {
    const std::string src =
        Make("grey.jpg", "-size 100x80 gradient:black-white -colorspace Gray -interlace JPEG");
    const std::string tile = SplitFirstTile(src, OutputFormat::Source);
    EXPECT_EQ(Identify("%[interlace] %[channels]", tile), "JPEG gray");
}

TEST_F(TileWriter, PngTileKindFollowsTheJpegSourceKind) {
    struct Case {
        const char* name;
        const char* args;
        const char* colourType;  // PNG colour type as ImageMagick reports it
    };
    for (const Case& c :
         {Case{"colour.jpg", "-size 60x60 plasma:red-blue -seed 2", "2"},
          Case{"grey.jpg", "-size 60x60 gradient:black-white -colorspace Gray", "0"}}) {
        const std::string tile = SplitFirstTile(Make(c.name, c.args), OutputFormat::Png);
        // In PNG terms, colour type 2 is truecolour and 0 is greyscale, both at 8 bits, matching a
        // colour or grey JPEG source.
        EXPECT_EQ(Identify("%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", tile),
                  std::string(c.colourType) + " 8")
            << c.name;
    }
}

TEST_F(TileWriter, ResolutionTravelsAndDefaultsTo96) {
    const std::string none = Make("nodpi.png", "-size 40x40 xc:green -units Undefined -strip");
    // A stripped PNG with undefined units carries no resolution, so the JPEG tile gets 96 in both
    // directions.
    EXPECT_EQ(Identify("%x %y", SplitFirstTile(none, OutputFormat::Jpg)), "96 96");
    const std::string dpi =
        Make("dpi.jpg", "-size 40x40 xc:green -units PixelsPerInch -density 300");
    EXPECT_EQ(Exif("-XResolution -YResolution", SplitFirstTile(dpi, OutputFormat::Source)),
              "300\n300\n");
}

TEST_F(TileWriter, ExtensionWithoutWriterWritesNothingAndRaisesNothing) {
    Bitmap tile(4, 4);
    IOParams params;
    const std::string target = dir / "deep/er/tile.cur";
    // .cur has no writer: the call neither throws nor creates the file, but still creates the
    // parent directories.
    EXPECT_NO_THROW(WriteTileImage(tile, target, params));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_directory(dir / "deep/er"));  // the directory is made all the same
}

// Yellow and blue in a one-bit palette, in each format that stores one. The tiles of the
// one-bit writers keep both colours on a one-bit palette, not a black-and-white collapse.
TEST_F(TileWriter, TwoColourSourcesKeepTheirColoursInOneBitTiles) {
    for (const char* ext : {"png", "bmp", "gif", "tif"}) {
        const std::string src = dir / (std::string("two-colour.") + ext);
        fs::copy_file(DataPath(std::string("two-colour-yellow-blue.") + ext), src);
        const std::string crop = "convert " + ShellQuote(src) + " -crop 6x4+0+0 +repage png:-";
        SCOPED_TRACE(ext);

        const std::string png = SplitFirstTile(src, OutputFormat::Png);
        // Colour type 3 with bit depth 1 is a one-bit palette PNG.
        EXPECT_EQ(Identify("%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", png), "3 1");
        // The tile must match the source's top-left 6 x 4 crop, produced as PNG on stdout, pixel
        // for pixel.
        EXPECT_EQ(DifferentPixels("png:-", png, crop), 0);

        const std::string tif = SplitFirstTile(src, OutputFormat::Tif);
        const std::string info = RunCommand("tiffinfo " + ShellQuote(tif)).out;
        EXPECT_NE(info.find("Photometric Interpretation: palette"), std::string::npos) << info;
        EXPECT_NE(info.find("Bits/Sample: 1\n"), std::string::npos) << info;
        EXPECT_EQ(DifferentPixels("png:-", tif, crop), 0);
    }
}

TEST_F(TileWriter, BareFileNameRaisesEmptyDirectory) {
    try {
        // A path with no directory part raises Error; its message is compared verbatim.
        WriteTileImage(Bitmap(2, 2), "tile.png", IOParams{});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "目录为空!");
    }
}

}  // namespace
}  // namespace sliceva::test

// The kind of a source travels into its tiles, whatever format they are written in.
#include <gtest/gtest.h>

#include <cctype>

#include "imaging/image_io.h"
#include "split/tile_export.h"
#include "test_support.h"

namespace sliceva {
namespace {

using test::RunCommand;
using test::ScratchDir;
using test::ShellQuote;

// One parameter of the suite: how to make the source, the tile format, and a shell probe whose
// output shows the kind of the first tile.
struct KindCase {
    const char* name;
    const char* source;      // file name of the source
    const char* makeSource;  // ImageMagick arguments that make it
    OutputFormat format;     // output format
    const char* probe;       // shell command on the first tile ({} is its path)
    const char* expected;    // what the probe prints
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// The probes read the kind back: a Group 4 TIFF tile, a PNG tile of colour type 0 at bit depth 1
// (one-bit grey), BMP tiles of 1 and 8 bits per pixel as file reports them, and a PNG tile of
// colour type 3 at depth 8 (palette).
const KindCase kKindCases[] = {
    {"group 4 tiff to tiff", "fax.tif",
     "-size 64x48 pattern:checkerboard -monochrome -compress Group4", OutputFormat::Tif,
     "tiffinfo {} 2>/dev/null | grep -o 'Compression Scheme: CCITT Group 4'",
     "Compression Scheme: CCITT Group 4\n"},
    {"group 4 tiff to png", "fax.tif",
     "-size 64x48 pattern:checkerboard -monochrome -compress Group4", OutputFormat::Png,
     "identify -format '%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]' {}", "0 1"},
    {"group 4 tiff to bmp", "fax.tif",
     "-size 64x48 pattern:checkerboard -monochrome -compress Group4", OutputFormat::Bmp,
     "file -b {} | grep -o ' x 1,'", " x 1,\n"},
    {"palette png to bmp", "pal.png", "-size 64x48 plasma: -seed 3 -colors 50 PNG8:",
     OutputFormat::Bmp, "file -b {} | grep -o ' x 8,'", " x 8,\n"},
    {"palette png to png", "pal.png",
     "-size 64x48 plasma: -seed 3 -colors 50 PNG8:", OutputFormat::Png,
     "identify -format '%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]' {}", "3 8"},
};

class TileKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(TileKinds, FirstTileHasTheSourcesKind) {
    const KindCase& c = GetParam();
    // All three tools are needed, whichever case runs.
    ASSERT_TRUE(test::HaveTool("convert") && test::HaveTool("tiffinfo") && test::HaveTool("file"));
    ScratchDir dir;
    const std::string source = dir / c.source;
    std::string make = c.makeSource;
    // A trailing "CODER:" belongs in front of the output name.
    std::string coder;
    // E.g. "... -colors 50 PNG8:" becomes make "... -colors 50" and coder "PNG8:", giving the
    // output name PNG8:<dir>/pal.png. Without a trailing colon the coder stays empty and the name
    // is unchanged.
    if (!make.empty() && make.back() == ':') {
        const size_t space = make.rfind(' ');
        coder = make.substr(space + 1);
        make = make.substr(0, space);
    }
    // The coder prefix is quoted together with the path.
    ASSERT_EQ(RunCommand("convert " + make + " " + ShellQuote(coder + source)).status, 0);

    SplitOptions options;
    options.format = c.format;
    options.writeHtml = false;
    SplitResult result;
    NullProgress progress;
    // SplitOptions as constructed cut these 64 x 48 sources into the four tiles the assertion
    // expects.
    SplitImageToFiles(options, source, dir.dir() + "tiles/", ProgressMode::None, progress, result);
    ASSERT_EQ(result.tiles.size(), 4u);

    std::string probe = c.probe;
    // Only the first {} is replaced, with the quoted path of the first tile.
    probe.replace(probe.find("{}"), 2, ShellQuote(result.tiles[0]));
    EXPECT_EQ(RunCommand(probe).out, c.expected);
}

// Test names come from the case names, with every non-alphanumeric character turned into an
// underscore, e.g. "group 4 tiff to tiff" becomes group_4_tiff_to_tiff.
INSTANTIATE_TEST_SUITE_P(Kinds, TileKinds, ::testing::ValuesIn(kKindCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

// Makes `source` from ImageMagick's arguments and `profile`; a JPEG 2000 source, which
// ImageMagick writes without its profile, is made as PNG first and saved by our writer.
void MakeProfiledSource(const std::string& make, const std::string& profile,
                        const std::string& source) {
    // For a JPEG 2000 source, ImageMagick writes a PNG beside it, named source + ".png".
    const bool jp2 = source.ends_with(".jp2");
    const std::string made = jp2 ? source + ".png" : source;
    ASSERT_TRUE(test::Succeeds("convert " + make + " -profile " + ShellQuote(profile) + " " +
                               ShellQuote(made)));
    if (!jp2) return;
    Bitmap image;
    IOParams params;
    // The same params object filled by LoadImage is handed to SaveImage, so what the loader stored
    // in it reaches the writer.
    ASSERT_TRUE(LoadImage(made, image, params));
    ASSERT_TRUE(SaveImage(source, image, params));
}

// The source's colour profile goes into every tile whose format holds one, byte for byte.
TEST(TileProfiles, TheSourcesProfileTravelsIntoTiles) {
    ASSERT_TRUE(test::HaveTool("convert") && test::HaveTool("exiftool"));
    const std::string icc = "/usr/share/color/icc/ghostscript/";
    struct Case {
        const char* source;
        const char* make;  // ImageMagick arguments before the profile
        const char* profile;
        OutputFormat format;
    };
    const char* const rgb = "-size 64x48 plasma: -seed 2";
    const char* const grey = "-size 64x48 gradient: -colorspace Gray";
    // Sources in JPEG, PNG, TIFF, BMP (with and without alpha) and JPEG 2000, each with an RGB or
    // grey profile; OutputFormat::Source keeps the JPEG 2000 sources' format.
    const Case cases[] = {
        {"rgb.jpg", rgb, "a98.icc", OutputFormat::Png},
        {"rgb.jpg", rgb, "a98.icc", OutputFormat::Tif},
        {"rgb.jpg", rgb, "a98.icc", OutputFormat::Jpg},
        {"rgb.jpg", rgb, "a98.icc", OutputFormat::Bmp},
        {"grey.png", grey, "sgray.icc", OutputFormat::Png},
        {"grey.png", grey, "sgray.icc", OutputFormat::Tif},
        {"rgb.png", rgb, "a98.icc", OutputFormat::Jpg},
        {"rgb.png", rgb, "a98.icc", OutputFormat::Bmp},
        {"rgb.tif", rgb, "a98.icc", OutputFormat::Png},
        {"rgb.bmp", rgb, "a98.icc", OutputFormat::Png},
        {"rgba.bmp", "-size 64x48 plasma: -seed 2 -alpha set", "a98.icc", OutputFormat::Png},
        {"rgb.jp2", rgb, "a98.icc", OutputFormat::Source},
        {"grey.jp2", grey, "sgray.icc", OutputFormat::Source},
    };
    for (const Case& c : cases) {
        // A fresh scratch directory per case, so tiles from earlier cases cannot be picked up.
        ScratchDir dir;
        const std::string source = dir / c.source;
        MakeProfiledSource(c.make, icc + c.profile, source);
        // The profile file's bytes are the expected value; the source is checked for them first,
        // so a failure there points at the source and not at the split.
        const std::string expected = test::ReadFile(icc + c.profile);
        ASSERT_EQ(RunCommand("exiftool -b -ICC_Profile " + ShellQuote(source)).out, expected)
            << c.source;
        SplitOptions options;
        options.format = c.format;
        options.writeHtml = false;
        SplitResult result;
        NullProgress progress;
        SplitImageToFiles(options, source, dir.dir() + "tiles/", ProgressMode::None, progress,
                          result);
        ASSERT_FALSE(result.tiles.empty());
        // Only the last tile is checked.
        EXPECT_EQ(RunCommand("exiftool -b -ICC_Profile " + ShellQuote(result.tiles.back())).out,
                  expected)
            << c.source << " -> " << result.tiles.back();
    }
}

// A PNG source's gamma, chromaticities and sRGB intent go into its PNG tiles, whether the
// tile is deflated whole or through libpng (interlaced).
TEST(TileProfiles, PngColourChunksTravelIntoPngTiles) {
    ASSERT_TRUE(test::ToolsAvailable({"convert", "exiftool"}));
    const std::string tags =
        "exiftool -s -Gamma -WhitePointX -WhitePointY -RedX -RedY -GreenX "
        "-GreenY -BlueX -BlueY -SRGBRendering ";
    struct Case {
        const char* make;      // ImageMagick arguments
        const char* exiftool;  // exiftool assignments after it, or ""
    };
    // The cases give ImageMagick's default colour chunks, an explicit gamma and white point
    // without an sRGB chunk, an interlaced file with gamma 1.0, and an sRGB intent set afterwards
    // by exiftool.
    const Case cases[] = {
        {"-size 64x48 plasma: -seed 2", ""},  // gAMA and cHRM
        {"-size 64x48 plasma: -seed 2 -define png:exclude-chunk=sRGB -set gamma 0.8 "
         "-white-point 0.3457,0.3585",
         ""},
        {"-size 64x48 plasma: -seed 2 -interlace PNG -set gamma 1.0", ""},
        {"-size 64x48 plasma: -seed 2", "-SRGBRendering=Relative"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string source = dir / "source.png";
        ASSERT_TRUE(test::Succeeds(std::string("convert ") + c.make + " " + ShellQuote(source)));
        // An empty exiftool string means no edit.
        if (*c.exiftool) {
            ASSERT_TRUE(test::Succeeds(std::string("exiftool -q -overwrite_original ") +
                                       c.exiftool + " " + ShellQuote(source)));
        }
        const std::string expected = test::MustRun(tags + ShellQuote(source));
        // A source carrying none of the tags would make both sides empty, and the check would then
        // pass without testing anything.
        ASSERT_NE(expected, "") << c.make;
        SplitOptions options;
        options.format = OutputFormat::Png;
        options.writeHtml = false;
        SplitResult result;
        NullProgress progress;
        SplitImageToFiles(options, source, dir.dir() + "tiles/", ProgressMode::None, progress,
                          result);
        ASSERT_FALSE(result.tiles.empty());
        // The tile must show the same tag lines, with the same values, as the source.
        EXPECT_EQ(test::MustRun(tags + ShellQuote(result.tiles.back())), expected) << c.make;
    }
}

}  // namespace
}  // namespace sliceva

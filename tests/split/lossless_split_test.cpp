/*
 * Exercises the lossless JPEG split from two sides: the library functions `OffGridEdge`,
 * `PlanGridLines`, `SplitImageToFiles` and `SplitJpegLosslessly`, and the command-line tool run
 * through `Cli`. Each test builds its sources with ImageMagick or exiftool in a fresh
 * `ScratchDir`, then checks the results. Tile pixels are checked against crops of the source using
 * compare's AE count, and tile metadata with identify and exiftool. The error status and text of
 * impossible cuts are checked, and so is the page against the default split's. Finally, the tiles
 * are joined back through the manifest and compared with the source.
 */
#include "split/lossless_split.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace sliceva::test {
namespace {

// Only the binary's path is quoted here; `args` is pasted as given, so each caller quotes its own
// paths.
std::string Cli(const std::string& args) { return ShellQuote(SLICEVA_CLI_PATH) + " " + args; }

// Each case pairs a tile grid with a source layout whose last two numbers are the iMCU size named
// in the message. An empty expectation means no inner edge is off the grid. For example, {30, 16,
// 4, 5} puts column 2's left edge at x = 30, which is not a multiple of 16. {32, 20, 4, 4} puts
// row 2 at y = 20, which is not a multiple of 8.
TEST(LosslessSplit, OffGridEdgeNamesTheFirstInnerEdgeOffTheBlocks) {
    struct Case {
        TileGrid grid;  // TileWidth, TileHeight, ColumnCount, RowCount
        JpegLayout layout;
        const char* expected;
    };
    const Case cases[] = {
        {{32, 16, 4, 5}, {100, 80, 16, 16}, ""},
        {{30, 16, 4, 5},
         {100, 80, 16, 16},
         "the left edge of column 2 (x = 30) is not on the source's 16 x 16 iMCU grid"},
        {{32, 20, 4, 4},
         {100, 80, 16, 8},
         "the top edge of row 2 (y = 20) is not on the source's 16 x 8 iMCU grid"},
        {{8, 8, 13, 10}, {100, 80, 8, 8}, ""},
        // One column or row has no inner edge: the picture's own edges may lie anywhere.
        {{100, 27, 1, 3},
         {100, 80, 16, 16},
         "the top edge of row 2 (y = 27) is not on the source's 16 x 16 iMCU grid"},
        {{100, 80, 1, 1}, {100, 80, 16, 16}, ""},
        {{50, 80, 2, 1},
         {100, 80, 16, 16},
         "the left edge of column 2 (x = 50) is not on the source's 16 x 16 iMCU grid"},
    };
    // `PlanGridLines` turns the grid into edge positions within the source's width and height, and
    // `OffGridEdge` reports the first one off the iMCU grid. The streamed tile size tells failing
    // cases apart.
    for (const Case& c : cases)
        EXPECT_EQ(OffGridEdge(PlanGridLines(c.grid, c.layout.width, c.layout.height), c.layout),
                  c.expected)
            << c.grid.TileWidth << "x" << c.grid.TileHeight;
}

// Pixels that differ between two images as ImageMagick decodes them. With `plain`, JPEG is
// decoded without fancy upsampling, so that a subsampled tile's edge pixels do not borrow
// the colour of blocks that lie beyond it in the source.
std::string DifferentPixels(const std::string& a, const std::string& b, bool plain) {
    // The same decode option goes on both sides, so that both images are decoded the same way
    // before they are counted.
    const std::string define = plain ? "-define jpeg:fancy-upsampling=off " : "";
    // The first image is decoded to PPM and piped into compare. compare writes its AE count to
    // stderr, hence the 2>&1. It also exits non-zero when the images differ, and `|| true` keeps
    // that from failing the command, so the count comes back as text.
    return Trimmed(MustRun("convert " + define + ShellQuote(a) + " ppm:- | compare -metric AE - " +
                           define + ShellQuote(b) + " null: 2>&1 || true"));
}

// Cuts the geometry WxH+X+Y out of `src` and writes it to `out`. `+repage` drops the crop's page
// offset so that the crop compares as an image of its own. Returns `out` so that it can be used
// inline.
std::string CropOf(const std::string& src, const std::string& geometry, const std::string& out,
                   bool plain) {
    const std::string define = plain ? "-define jpeg:fancy-upsampling=off " : "";
    MustRun("convert " + define + ShellQuote(src) + " -crop " + geometry + " +repage " +
            ShellQuote(out));
    return out;
}

// Covers 4:4:4, 4:2:0, progressive 4:2:2 and greyscale sources of 70 x 45. None of the tile sizes
// divides 70 x 45 evenly, so the last column and row come out short.
TEST(LosslessSplit, TilesHoldTheSourcesPixelsForEverySamplingLayout) {
    ASSERT_TRUE(ToolsAvailable({"convert", "compare", "identify"}));
    struct Case {
        const char* name;
        const char* make;  // ImageMagick options of the source
        const char* tile;  // on the source's iMCU grid
        bool subsampled;
    };
    // Each tile size is a multiple of its layout's iMCU: 8 x 8 for 4:4:4 and grey, 16 x 16 for
    // 4:2:0, and 16 x 8 for 2x1 sampling.
    const Case cases[] = {
        {"444.jpg", "-sampling-factor 1x1 -quality 90", "24x16", false},
        {"420.jpg", "-sampling-factor 2x2 -quality 93", "32x16", true},
        {"422-progressive.jpg", "-sampling-factor 2x1 -interlace JPEG -quality 85", "16x24", true},
        {"grey.jpg", "-colorspace Gray -quality 70", "40x24", false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string src = dir / c.name;
        // A fixed seed makes the plasma, and so the source, the same on every run.
        ASSERT_TRUE(Succeeds("convert -size 70x45 -seed 9 plasma:red-blue " + std::string(c.make) +
                             " " + ShellQuote(src)));
        // `--list` prints one line per tile, which the count at the end checks. `--no-html` keeps
        // the page out of the tile directory that is iterated below.
        const auto r =
            RunCommand(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "t") +
                           " --tile " + c.tile + " --lossless --no-html --list -q 2>&1"));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.out;
        int tiles = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "t")) {
            ++tiles;
            const std::string tile = entry.path().string();
            // base_ROW_COLUMN.jpg: the tile's place in the source.
            const std::string stem = entry.path().stem().string();
            // In "base_ROW_COLUMN", the column follows the last underscore and the row the first.
            // `std::stoi` stops at the next underscore, so "2_3" yields row 2. The base names in
            // the table contain no underscore.
            const int column = std::stoi(stem.substr(stem.rfind('_') + 1));
            const int row = std::stoi(stem.substr(stem.find('_') + 1));
            const std::string tileSize(c.tile);
            // The crop takes the tile's own size from identify, so short edge tiles are cropped to
            // match. The offsets are (column - 1) times the tile width and (row - 1) times the
            // tile height. For example, with 24x16 the tile at row 2, column 3 sits at +48+16 and
            // is 70 - 48 = 22 wide.
            const std::string geometry =
                Trimmed(MustRun("identify -format '%wx%h' " + ShellQuote(tile))) + "+" +
                std::to_string((column - 1) * std::stoi(tileSize)) + "+" +
                std::to_string((row - 1) * std::stoi(tileSize.substr(tileSize.find('x') + 1)));
            // Subsampled sources are decoded plainly on both sides, so that edge pixels do not
            // blend with blocks outside the tile.
            const std::string crop = CropOf(src, geometry, dir / "crop.ppm", c.subsampled);
            EXPECT_EQ(DifferentPixels(tile, crop, c.subsampled), "0")
                << c.name << " " << tile << " " << geometry;
            // Cut, not re-encoded: the tile keeps the source's quantisation (ImageMagick's
            // quality estimate) and its progressive mode.
            EXPECT_EQ(MustRun("identify -format '%Q %[interlace]' " + ShellQuote(tile)),
                      MustRun("identify -format '%Q %[interlace]' " + ShellQuote(src)))
                << c.name << " " << tile;
        }
        // With `-q`, the output holds only the listed tiles, one per line, so the line count must
        // equal the number of files written.
        EXPECT_EQ(tiles, std::count(r.out.begin(), r.out.end(), '\n')) << c.name;
    }
}

// The source is 96 x 64 with EXIF orientation 6, a resolution, an artist and a red 48 x 32
// thumbnail. Both the lossless and the default split cut it into 48 x 32 tiles, and their tiles
// must carry the same tags.
TEST(LosslessSplit, TilesAreUprightWithAThumbnailOfTheirOwnLikeReencodedOnes) {
    ASSERT_TRUE(ToolsAvailable({"convert", "exiftool", "identify"}));
    ScratchDir dir;
    const std::string src = dir / "photo.jpg";
    ASSERT_TRUE(
        Succeeds("convert -size 96x64 -seed 4 plasma:blue-white -quality 90 " + ShellQuote(src)));
    ASSERT_TRUE(Succeeds("convert -size 48x32 xc:red " + ShellQuote(dir / "thumb.jpg")));
    // `#=` writes Orientation as the raw number 6. `<=` makes exiftool read the thumbnail's bytes
    // from the named file.
    ASSERT_TRUE(Succeeds(
        "exiftool -q -overwrite_original -Orientation#=6 -XResolution=300 -YResolution=300 "
        "-ResolutionUnit=inches -Artist=tester '-ThumbnailImage<=" +
        (dir / "thumb.jpg") + "' " + ShellQuote(src)));
    ASSERT_TRUE(Succeeds(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "lossless") +
                             " --tile 48x32 --lossless -q")));
    ASSERT_TRUE(Succeeds(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "default") +
                             " --tile 48x32 -q")));
    // The top-left and bottom-right tiles of the 2 x 2 grid.
    for (const char* name : {"photo_1_1.jpg", "photo_2_2.jpg"}) {
        const std::string tags = "-Orientation -XResolution -ResolutionUnit -Artist -ImageSize";
        // `-s2` gives short tag names and `-n` gives numeric values, so the two tiles' output
        // compares as plain text.
        const std::string lossless =
            MustRun("exiftool -s2 -n " + tags + " " + ShellQuote(dir.dir() + "lossless/" + name));
        EXPECT_EQ(lossless, MustRun("exiftool -s2 -n " + tags + " " +
                                    ShellQuote(dir.dir() + "default/" + name)))
            << name;
        // Orientation 1 means the tile's pixels already stand upright.
        EXPECT_NE(lossless.find("Orientation: 1\n"), std::string::npos) << lossless;
        EXPECT_NE(lossless.find("Artist: tester\n"), std::string::npos) << lossless;
        // The source validates clean, so must its tiles, thumbnail directory included.
        for (const char* kind : {"lossless/", "default/"})
            EXPECT_EQ(MustRun("exiftool -s2 -validate -warning -a " +
                              ShellQuote(dir.dir() + kind + name)),
                      "Validate: OK\n")
                << kind << name;
        // The new thumbnail shows the tile, not the source's red picture.
        const std::string thumb = dir / "t.jpg";
        // `-b` writes the thumbnail's raw JPEG bytes, which the shell redirects into a file.
        MustRun("exiftool -b -ThumbnailImage " + ShellQuote(dir.dir() + "lossless/" + name) +
                " > " + ShellQuote(thumb));
        // 160 x 106 is the 3:2 shape of a 48 x 32 tile scaled to a width of 160, with the fraction
        // dropped.
        EXPECT_EQ(Trimmed(MustRun("identify -format '%wx%h' " + ShellQuote(thumb))), "160x106");
        // The old thumbnail is pure red, so its red minus blue would be positive. A negative mean
        // shows the thumbnail came from the blue-white tile.
        EXPECT_LT(std::stod(MustRun("convert " + ShellQuote(thumb) +
                                    " -format '%[fx:mean.r-mean.b]' info:")),
                  0.0);
    }
}

// The 4:2:0 source has a 16 x 16 iMCU. With `--rows 3`, 60 / 3 = 20 puts row 2 at y = 20, off the
// grid. With `--tile 30x32`, column 2 starts at x = 30. A usage error must exit with status 2, and
// its text must contain the reason.
TEST(LosslessSplit, ImpossibleCutsAreUsageErrorsThatSayWhy) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    ScratchDir dir;
    const std::string jpg = dir / "p.jpg", png = dir / "p.png";
    ASSERT_TRUE(Succeeds("convert -size 128x60 -seed 1 plasma:red-blue -sampling-factor 2x2 " +
                         ShellQuote(jpg)));
    ASSERT_TRUE(Succeeds("convert -size 100x60 xc:gray " + ShellQuote(png)));
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {jpg + " --tile 300x300", ""},  // one tile: nothing to cut off the grid
        {jpg + " --tile 30x32",
         "the left edge of column 2 (x = 30) is not on the source's 16 x 16 iMCU grid"},
        {jpg + " --cols 2 --rows 3",
         "the top edge of row 2 (y = 20) is not on the source's 16 x 16 iMCU grid"},
        {png + " --tile 32x32", "the source " + png + " is not a JPEG file"},
        {jpg + " --tile 32x32 --format png",
         "the tiles would be written as .png, not as JPEG files"},
    };
    for (const Case& c : cases) {
        const auto r = RunCommand(
            Cli("split " + c.args + " -o " + ShellQuote(dir / "out") + " --lossless -q 2>&1"));
        // An empty message marks a cut that must succeed.
        if (c.message.empty()) {
            EXPECT_EQ(r.status, 0) << c.args << ": " << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
    }
}

// A lossless cut holds every coefficient of its source: a small file whose header claims a
// picture of gigabytes is refused before the transform, quickly and in little memory.
TEST(LosslessSplit, SourceClaimingMoreThanItsDataHoldsIsRefusedBeforeTheTransform) {
#if defined(__SANITIZE_ADDRESS__)
    // The test below caps the address space with `ulimit -v`, which the sanitizer's own
    // reservations would exceed.
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#endif
    ScratchDir dir;
    const std::string source =
        std::string(SLICEVA_TEST_DATA) + "/jpeg-baseline-claims-16000x16000-in-33-kb.jpg";
    // `ulimit -v` counts in kilobytes, so the cap is about 400 MB, far below what a 16000 x 16000
    // picture's coefficients need. `exec` lets `timeout` replace the shell, so the 60-second limit
    // applies to the tool itself.
    const auto r = RunCommand("ulimit -v 400000; exec timeout 60 " +
                              Cli("split " + ShellQuote(source) + " -o " + ShellQuote(dir / "out") +
                                  " --cols 2 --rows 2 --lossless --no-html -q 2>&1"));
    // Status 1 is a load failure, not the usage error's 2. The message must carry the source path,
    // and no output directory may be created.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("图像加载失败!" + source), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << r.out;
}

// Both kinds of split describe the same grid with the same page: names percent-encoded,
// the prefix escaped, the table at the size the tiles cover.
TEST(LosslessSplit, PageEqualsTheDefaultSplitsPage) {
    ASSERT_TRUE(ToolsAvailable({"convert"}));
    struct Case {
        const char* name;
        int width, height;
        SplitMode kind;
        const char* columns;  // or the tile width of a split by size
        const char* rows;     // or the tile height
    };
    const Case cases[] = {
        {"a\"b.jpg", 64, 48, SplitMode::Even, "2", "2"},
        {"a#b.jpg", 64, 48, SplitMode::Even, "2", "3"},
        {"a%20b.jpg", 64, 48, SplitMode::Even, "4", "1"},
        {"a?b.jpg", 64, 48, SplitMode::Even, "2", "2"},
        {"a&amp;b.jpg", 64, 48, SplitMode::Even, "2", "2"},
        {"caf\xe9.jpg", 64, 48, SplitMode::Even, "2", "2"},
        {"地图.jpg", 64, 48, SplitMode::Even, "2", "2"},
        // The remainder of an even split is left out of the table.
        {"even-remainder.jpg", 65, 49, SplitMode::Even, "2", "03"},
        // The last column and row are cut short by the picture's edges.
        {"by-size.jpg", 70, 45, SplitMode::BySize, "24", "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string src = dir / c.name;
        ASSERT_TRUE(
            Succeeds("convert -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                     " -seed 5 plasma:red-blue -sampling-factor 1x1 jpg:" + ShellQuote(src)));
        // Both the even and the by-size fields get the same texts, so one table serves both kinds.
        // Both splits read the same options, so "03" must be read the same way by each.
        SplitOptions options;
        options.mode.kind = c.kind;
        options.mode.columnsText = options.mode.tileWidthText = c.columns;
        options.mode.rowsText = options.mode.tileHeightText = c.rows;
        // The prefix has spaces around it plus a quote and an ampersand, so both pages must trim
        // and escape it alike.
        options.addressPrefix = " http://h/a\"b&c/ ";
        SplitResult result;
        // One result and progress object serve both calls. Only the pages are compared.
        NullProgress progress;
        SplitImageToFiles(options, src, dir.dir() + "default/", ProgressMode::None, progress,
                          result);
        SplitJpegLosslessly(options, src, dir.dir() + "lossless/", ProgressMode::None, progress,
                            result);
        const std::string page = std::filesystem::path(src).stem().string() + ".htm";
        // The pages must be identical byte for byte.
        EXPECT_EQ(ReadFile(dir.dir() + "lossless/" + page),
                  ReadFile(dir.dir() + "default/" + page));
    }
}

// 130 x 75 cut by 40x24 gives four columns, the last 10 wide, and four rows, the last 3 high.
// Every inner edge is a multiple of 8, as a 4:4:4 source needs. The joined image must match the
// whole source, and the manifest must record the lossless cut.
TEST(LosslessSplit, JoinedBackEqualsTheCoveredAreaOfTheSource) {
    ASSERT_TRUE(ToolsAvailable({"convert", "compare"}));
    ScratchDir dir;
    const std::string src = dir / "p.jpg";
    ASSERT_TRUE(Succeeds("convert -size 130x75 -seed 2 plasma:orange-purple -sampling-factor 1x1 " +
                         ShellQuote(src)));
    ASSERT_TRUE(
        Succeeds(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "t") +
                     " --tile 40x24 --lossless -q --manifest " + ShellQuote(dir / "m.json"))));
    ASSERT_TRUE(Succeeds(Cli("join " + ShellQuote(dir / "m.json") + " -o " +
                             ShellQuote(dir / "j.png") + " --verify")));
    EXPECT_EQ(DifferentPixels(src, dir / "j.png", false), "0");
    EXPECT_NE(ReadFile(dir / "m.json").find("\"lossless\": true"), std::string::npos);
}

// Overlapping tiles are cut from the coefficients too: every tile's file, decoded plainly,
// is the source's pixels at the file rectangle the manifest records, and the join of their
// cores gives the source back.
TEST(LosslessSplit, OverlappingTilesHoldTheSourcesCoefficientsAndJoinBack) {
    // 128 x 96 sources are cut two ways. The first uses 4:2:0 with 48x32 tiles and an overlap of
    // 16, on a 16 x 16 iMCU. The second uses 4:4:4 with 4 x 3 tiles of 32 x 32 and an overlap of
    // 8.
    ASSERT_TRUE(ToolsAvailable({"convert", "compare"}));
    struct Case {
        const char* make;
        const char* flags;  // every file edge on the 16 x 16 (or 8 x 8) iMCU grid
        bool subsampled;
    };
    const Case cases[] = {
        {"-sampling-factor 2x2 -quality 92", "--tile 48x32 --overlap 16", true},
        {"-sampling-factor 1x1 -quality 88", "--cols 4 --rows 3 --overlap 8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ScratchDir dir;
        const std::string src = dir / "p.jpg";
        ASSERT_TRUE(Succeeds("convert -size 128x96 -seed 3 plasma:green-pink " +
                             std::string(c.make) + " " + ShellQuote(src)));
        ASSERT_TRUE(
            Succeeds(Cli("split " + ShellQuote(src) + " -o " + ShellQuote(dir / "t") + " " +
                         c.flags + " --lossless -q --manifest " + ShellQuote(dir / "m.json"))));
        const nlohmann::json manifest = nlohmann::json::parse(ReadFile(dir / "m.json"));
        int overlapping = 0;
        // Each manifest tile gives the file's rectangle as x, y, width and height, and its core
        // separately. The crop uses the file's rectangle.
        for (const nlohmann::json& tile : manifest["tiles"]) {
            const std::string geometry = std::to_string(tile["width"].get<int>()) + "x" +
                                         std::to_string(tile["height"].get<int>()) + "+" +
                                         std::to_string(tile["x"].get<int>()) + "+" +
                                         std::to_string(tile["y"].get<int>());
            // Counts tiles whose file reaches past its core horizontally. At least one must do so,
            // or the overlap took no effect.
            if (tile["x"] != tile["core"]["x"] || tile["width"] != tile["core"]["width"])
                ++overlapping;
            const std::string path = dir.dir() + "t/" + tile["name"].get<std::string>();
            const std::string crop = CropOf(src, geometry, dir / "crop.ppm", c.subsampled);
            EXPECT_EQ(DifferentPixels(path, crop, c.subsampled), "0") << path << " " << geometry;
        }
        EXPECT_GT(overlapping, 0);
        ASSERT_TRUE(Succeeds(Cli("join " + ShellQuote(dir / "m.json") + " -o " +
                                 ShellQuote(dir / "j.ppm") + " --verify")));
        // For the 4:2:0 source, the join only has to succeed with `--verify`. Its pixels are
        // compared with the source only for the 4:4:4 case.
        if (!c.subsampled) {
            EXPECT_EQ(DifferentPixels(src, dir / "j.ppm", false), "0");
        }
    }
}

}  // namespace
}  // namespace sliceva::test

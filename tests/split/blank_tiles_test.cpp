// Tiles left out as blank: which tiles count as blank, that no file is left for them, that
// the page keeps their cell and that the join fills them back from the manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "imaging/image_io.h"
#include "split/html_page.h"
#include "split/lossless_split.h"
#include "split/manifest.h"
#include "split/tile_export.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

constexpr int kCell = 32;  // a 3x2 grid of 32-pixel tiles: on the JPEG's iMCU grid

// Six cells of flat colours; cell 2 is noise, and with `slight` cell 6 has one pixel three
// levels off its colour.
Bitmap Cells(bool slight) {
    Bitmap picture(3 * kCell, 2 * kCell);
    std::mt19937 random(6);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int cell = (y / kCell) * 3 + x / kCell + 1;
            const auto level = uint8_t(40 * cell);
            picture.setPixel(x, y, {level, uint8_t(255 - level), 128});
            if (cell == 2) picture.setPixel(x, y, {uint8_t(random()), uint8_t(random()), 9});
        }
    if (slight) picture.setPixel(3 * kCell - 5, 2 * kCell - 5, {243, 15, 128});
    return picture;
}

SplitOptions ThreeByTwo(int skipBlank) {
    SplitOptions options;
    options.mode.columnsText = "3";
    options.mode.rowsText = "2";
    options.skipBlank = skipBlank;
    return options;
}

TEST(BlankTiles, LeftOutWithoutFileKeptOnThePageAndFilledByTheJoin) {
    struct Case {
        const char* extension;
        bool lossless, slight;
        int tolerance;
        std::vector<size_t> blanks;  // by place in the plan
    };
    const Case cases[] = {
        {".png", false, true, 0, {0, 2, 3, 4}},
        {".png", false, true, 2, {0, 2, 3, 4, 5}},
        {".jpg", true, false, 2, {0, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " tolerance " + std::to_string(c.tolerance));
        const ScratchDir dir;
        const std::string source = dir / (std::string("cells") + c.extension);
        const Bitmap picture = Cells(c.slight);
        IOParams params;
        params.jpeg.quality = 95;
        ASSERT_TRUE(SaveImage(source, picture, params));
        // The same split with every tile written gives the join the blank one must match.
        const auto splitAndJoin = [&](int skipBlank, const std::string& name, SplitResult& result) {
            const std::string out = dir.dir() + name + "/";
            NullProgress progress;
            if (c.lossless)
                SplitJpegLosslessly(ThreeByTwo(skipBlank), source, out, ProgressMode::None,
                                    progress, result);
            else
                SplitImageToFiles(ThreeByTwo(skipBlank), source, out, ProgressMode::None, progress,
                                  result);
            const std::string manifest = dir / (name + ".json");
            WriteManifest(BuildManifest(source, result, c.lossless, manifest), manifest);
            JoinTiles(manifest, dir / (name + ".png"), true);
        };
        SplitResult result, whole;
        splitAndJoin(c.tolerance, "blank", result);
        splitAndJoin(-1, "whole", whole);
        EXPECT_TRUE(whole.blanks.empty());

        std::vector<size_t> blanks;
        for (const SplitResult::BlankTile& blank : result.blanks) blanks.push_back(blank.index);
        EXPECT_EQ(blanks, c.blanks);
        ASSERT_EQ(result.tiles.size(), 6u);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(std::filesystem::exists(result.tiles[i]),
                      std::find(blanks.begin(), blanks.end(), i) == blanks.end())
                << result.tiles[i];
        EXPECT_EQ(result.WrittenTiles().size(), 6 - blanks.size());

        const std::string page = ReadFile(result.page);
        size_t emptyCells = 0;
        for (size_t at = 0; (at = page.find("<div style=\"width:32px;height:32px\"></div>", at)) !=
                            std::string::npos;
             ++at)
            ++emptyCells;
        EXPECT_EQ(emptyCells, blanks.size());
        EXPECT_EQ(page.find("cells_1_1"), std::string::npos);

        Bitmap back, reference;
        IOParams ignored;
        ASSERT_TRUE(LoadImage(dir / "blank.png", back, ignored));
        ASSERT_TRUE(LoadImage(dir / "whole.png", reference, ignored));
        int worst = 0;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width() * 3; ++x)
                worst = std::max(worst, std::abs(back.row(y)[x] - reference.row(y)[x]));
        EXPECT_LE(worst, c.tolerance);
    }
}

// A clear tile is blank whatever colours lie under its alpha; one visible pixel is not.
TEST(BlankTiles, FullyTransparentTilesAreBlankWhateverTheirColours) {
    const ScratchDir dir;
    Bitmap picture(3 * kCell, 2 * kCell);
    std::mt19937 random(7);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, {uint8_t(random()), uint8_t(random()), uint8_t(random())});
    picture.createAlpha(0);
    picture.alphaRow(kCell + 3)[2 * kCell + 3] = 1;  // one pixel of cell 6 shows
    IOParams params;
    const std::string source = dir / "clear.png";
    ASSERT_TRUE(SaveImage(source, picture, params));
    SplitResult result;
    NullProgress progress;
    SplitImageToFiles(ThreeByTwo(0), source, dir.dir(), ProgressMode::None, progress, result);
    std::vector<size_t> blanks;
    for (const SplitResult::BlankTile& blank : result.blanks) blanks.push_back(blank.index);
    EXPECT_EQ(blanks, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace sliceva::test

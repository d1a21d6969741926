/*
 * Checks PlanTiles, which turns split options, a picture size, a base name and an extension into a
 * TilePlan. The plan holds the covered width and height and the tiles in written order, each with
 * a row, column, file name and rectangles. The parameterised test counts pixel hits to prove that
 * the tiles cover the covered area exactly once. Two plain tests cover a grid with no columns and
 * the tiles that Row returns.
 */
#include "split/tile_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sliceva {
namespace {

// Expected results for one call; second is only checked when count is above one, so the one-tile
// case leaves it empty.
struct PlanCase {
    const char* name;
    SplitModeOptions options;
    int width, height;
    std::string baseName, extension;
    int coveredWidth, coveredHeight;
    // Tile names in the written order, by position: first, second, last.
    size_t count;
    std::string first, second, last;
};
// gtest prints a failing parameter through PrintTo, so failures show the case name rather than the
// struct's bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// Fields run mode, column count text, row count text, width text, height text; Even fixes the size
// texts so only the counts vary between cases.
SplitModeOptions Even(const char* cols, const char* rows) {
    return {SplitMode::Even, cols, rows, "300", "300"};
}
SplitModeOptions BySize(const char* cols, const char* rows, const char* w, const char* h) {
    return {SplitMode::BySize, cols, rows, w, h};
}

class TilePlanCases : public ::testing::TestWithParam<PlanCase> {};

// Every pixel of the covered area lies in exactly one tile, and no tile reaches past it.
TEST_P(TilePlanCases, TilesCoverTheCoveredAreaOnceInWrittenOrder) {
    const PlanCase& c = GetParam();
    const TilePlan plan = PlanTiles(c.options, c.width, c.height, c.baseName, c.extension, "p");
    ASSERT_EQ(plan.coveredWidth, c.coveredWidth);
    ASSERT_EQ(plan.coveredHeight, c.coveredHeight);
    ASSERT_LE(plan.coveredWidth, c.width);
    ASSERT_LE(plan.coveredHeight, c.height);
    ASSERT_EQ(plan.tiles.size(), c.count);
    EXPECT_EQ(plan.tiles[0].fileName, c.first);
    if (c.count > 1) {
        EXPECT_EQ(plan.tiles[1].fileName, c.second);
    }
    EXPECT_EQ(plan.tiles.back().fileName, c.last);

    std::vector<int> hits(size_t(c.width) * size_t(c.height), 0);
    std::set<std::string> names;
    for (size_t i = 0; i < plan.tiles.size(); ++i) {
        const PlannedTile& t = plan.tiles[i];
        names.insert(t.fileName);
        if (i > 0) {  // row by row, left to right
            const PlannedTile& before = plan.tiles[i - 1];
            EXPECT_TRUE(t.row > before.row || (t.row == before.row && t.column > before.column));
        }
        EXPECT_EQ(t.file, t.core) << "the default rules cut each file as its cell";
        ASSERT_GE(t.core.width, 1);
        ASSERT_GE(t.core.height, 1);
        ASSERT_LE(t.core.x + t.core.width, plan.coveredWidth) << t.fileName;
        ASSERT_LE(t.core.y + t.core.height, plan.coveredHeight) << t.fileName;
        for (int y = t.core.y; y < t.core.y + t.core.height; ++y)
            for (int x = t.core.x; x < t.core.x + t.core.width; ++x)
                ++hits[size_t(y) * size_t(c.width) + size_t(x)];
    }
    EXPECT_EQ(names.size(), plan.tiles.size()) << "two tiles share a name";
    // In the first case, 10 by 7 cut evenly into 3 by 2 gives 3-by-3 cells covering 9 by 6, so
    // every pixel in column 9 or row 6 must stay at 0 and every other pixel must reach 1.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(hits[size_t(y) * size_t(c.width) + size_t(x)],
                      x < plan.coveredWidth && y < plan.coveredHeight ? 1 : 0)
                << "pixel " << x << "," << y;
}

// Names read base_row_column plus extension. By size, 10 by 7 in 4-by-3 tiles gives 3 columns and
// 3 rows, the last column 2 wide and the last row 1 tall, covering everything. The count texts
// "04" and "002" pad columns to 2 digits and rows to 3, and the 12 one-pixel columns take the 2
// digits of "10".
INSTANTIATE_TEST_SUITE_P(
    Plan, TilePlanCases,
    ::testing::Values(PlanCase{"even_drops_the_remainder", Even("3", "2"), 10, 7, "pic", ".png", 9,
                               6, 6, "pic_1_1.png", "pic_1_2.png", "pic_2_3.png"},
                      PlanCase{"by_size_cuts_the_last_row_and_column_short",
                               BySize("2", "2", "4", "3"), 10, 7, "pic", ".jpg", 10, 7, 9,
                               "pic_1_1.jpg", "pic_1_2.jpg", "pic_3_3.jpg"},
                      PlanCase{"count_texts_set_the_padding", Even("04", "002"), 8, 4, "a", ".bmp",
                               8, 4, 8, "a_001_01.bmp", "a_001_02.bmp", "a_002_04.bmp"},
                      PlanCase{"by_size_pads_to_the_count_texts", BySize("10", "1", "1", "3"), 12,
                               3, "s", ".gif", 12, 3, 12, "s_1_01.gif", "s_1_02.gif", "s_1_12.gif"},
                      PlanCase{"one_tile", Even("1", "1"), 5, 5, "one", ".tif", 5, 5, 1,
                               "one_1_1.tif", "", "one_1_1.tif"},
                      PlanCase{"odd_characters_stay_as_they_are", Even("2", "1"), 4, 2,
                               "a b_%20&.x", "", 4, 2, 2, "a b_%20&.x_1_1", "a b_%20&.x_1_2",
                               "a b_%20&.x_1_2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A width text of -3 yields no column, so nothing is planned and Row(1) is empty, yet the whole 9
// by 8 picture counts as covered.
TEST(TilePlan, GridWithoutColumnsPlansNoTileAndCoversThePicture) {
    const TilePlan plan = PlanTiles(BySize("2", "2", "-3", "4"), 9, 8, "n", ".png", "p");
    EXPECT_TRUE(plan.tiles.empty());
    EXPECT_TRUE(plan.Row(1).empty());
    EXPECT_EQ(plan.coveredWidth, 9);
    EXPECT_EQ(plan.coveredHeight, 8);
}

// Even 3 by 2 on 9 by 4 makes cells 2 tall, so the tiles of row 2, counted from 1, start at y 2;
// row 3 lies past the grid and comes back empty.
TEST(TilePlan, RowsHoldTheirOwnTiles) {
    const TilePlan plan = PlanTiles(Even("3", "2"), 9, 4, "r", ".png", "p");
    ASSERT_EQ(plan.Row(2).size(), 3u);
    for (const PlannedTile& t : plan.Row(2)) {
        EXPECT_EQ(t.row, 2);
        EXPECT_EQ(t.core.y, 2);
    }
    EXPECT_TRUE(plan.Row(3).empty());
}

}  // namespace
}  // namespace sliceva

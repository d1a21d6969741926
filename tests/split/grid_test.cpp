/*
 * Tests for ComputeGrid, which turns SplitModeOptions and an image size into TileGrid's tile
 * width, tile height, column count and row count, and for NumberFieldValue, which reads the option
 * texts. An even split divides each side by its count and truncates. A split by size keeps the
 * tile sizes, and its counts fit (side + tile - 1) / tile in integer division. Errors are raised
 * as Error. The fields keep whatever was stored before the throw.
 */
#include "split/grid.h"

#include <gtest/gtest.h>

#include "support/error.h"

namespace sliceva {
namespace {

struct GridCase {
    const char* name;
    SplitModeOptions options;
    int32_t width, height;
    TileGrid expected;
};
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class ComputeGridCases : public ::testing::TestWithParam<GridCase> {};

TEST_P(ComputeGridCases, FillsTheFourFields) {
    const GridCase& c = GetParam();
    TileGrid grid;
    ComputeGrid(c.options, c.width, c.height, "/p/a.jpg", grid);
    EXPECT_EQ(grid.TileWidth, c.expected.TileWidth);
    EXPECT_EQ(grid.TileHeight, c.expected.TileHeight);
    EXPECT_EQ(grid.ColumnCount, c.expected.ColumnCount);
    EXPECT_EQ(grid.RowCount, c.expected.RowCount);
}

SplitModeOptions Even(const char* cols, const char* rows) {
    return {SplitMode::Even, cols, rows, "300", "300"};
}
SplitModeOptions BySize(const char* w, const char* h) {
    return {SplitMode::BySize, "2", "2", w, h};
}

INSTANTIATE_TEST_SUITE_P(
    Grid, ComputeGridCases,
    ::testing::Values(
        GridCase{"even_3x4_truncates", Even("3", "4"), 1000, 600, {333, 150, 3, 4}},
        GridCase{"by_size_rounds_counts_up", BySize("300", "300"), 1000, 600, {300, 300, 4, 2}},
        GridCase{"by_size_larger_than_image", BySize("300", "300"), 200, 100, {300, 300, 1, 1}},
        GridCase{"by_size_exact", BySize("250", "200"), 1000, 600, {250, 200, 4, 3}},
        GridCase{"by_size_negative_width", BySize("-30", "300"), 100, 100, {-30, 300, -2, 1}},
        GridCase{"text_no_integer_reads_as_one", Even("abc", "2"), 10, 10, {10, 5, 1, 2}},
        GridCase{"blank_text_reads_as_one", Even("", " "), 10, 10, {10, 10, 1, 1}},
        GridCase{"by_size_ignores_the_counts",
                 {SplitMode::BySize, "7", "3", "5", "5"},
                 10,
                 10,
                 {5, 5, 2, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComputeGrid, EvenSplitTooManyColumnsRaisesWidthErrorWithPathAppended) {
    TileGrid grid;
    try {
        // 5 / 6 truncates to a tile width of 0, which is refused.
        ComputeGrid(Even("6", "6"), 5, 5, "/pics/x.png", grid);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "分块后图像宽度不能为0!/pics/x.png");
    }
    // The fields hold what was stored before the check.
    EXPECT_EQ(grid.TileWidth, 0);
    EXPECT_EQ(grid.ColumnCount, 6);
}

TEST(ComputeGrid, EvenSplitHeightErrorAndNegativeCounts) {
    TileGrid grid;
    try {
        // Five columns fit five pixels, but six rows give a tile height of 0, so the height
        // message is raised.
        ComputeGrid(Even("5", "6"), 5, 5, "p", grid);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "分块后图像高度不能为0!p");
    }
    try {
        // -2 columns give a tile width of -50, and the width error is still raised, so
        // non-positive widths are refused, not only zero.
        ComputeGrid(Even("-2", "2"), 100, 100, "p", grid);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "分块后图像宽度不能为0!p");
    }
    EXPECT_EQ(grid.TileWidth, -50);
}

TEST(ComputeGrid, ZeroDivisorIsDivisionByZero) {
    TileGrid grid;
    // A zero count in an even split, or a zero size in a split by size, reaches a division and
    // raises this message instead of a grid.
    for (const auto& options :
         {Even("0", "2"), Even("2", "0"), BySize("0", "3"), BySize("3", "0")}) {
        try {
            ComputeGrid(options, 10, 10, "p", grid);
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Division by zero");
        }
    }
}

TEST(ComputeGrid, SwitchingPagesLeavesTheOtherPagesTextsAlone) {
    SplitModeOptions options = Even("3", "4");
    options.tileWidthText = "100";
    options.tileHeightText = "100";
    TileGrid grid;
    ComputeGrid(options, 1000, 600, "p", grid);
    EXPECT_EQ(grid.ColumnCount, 3);
    options.kind = SplitMode::BySize;
    // The by-size texts of 100 were kept while the even page was in use: 1000 / 100 = 10 columns
    // and 600 / 100 = 6 rows.
    ComputeGrid(options, 1000, 600, "p", grid);
    EXPECT_EQ(grid.ColumnCount, 10);
    EXPECT_EQ(grid.RowCount, 6);
}

// Only a whole text that is an integer within int range is read. A decimal, 99999999999 or
// trailing letters all give 1.
TEST(NumberFieldValue, ReadsIntegersAndFallsBackToOne) {
    EXPECT_EQ(NumberFieldValue("42"), 42);
    EXPECT_EQ(NumberFieldValue("-2"), -2);
    EXPECT_EQ(NumberFieldValue("0"), 0);
    EXPECT_EQ(NumberFieldValue("1.5"), 1);
    EXPECT_EQ(NumberFieldValue("99999999999"), 1);
    EXPECT_EQ(NumberFieldValue("12a"), 1);
}

}  // namespace
}  // namespace sliceva

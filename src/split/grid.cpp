/*
 * Turns the option bar's typed counts or tile sizes into the four grid numbers. An even split
 * divides each image side by its count and floors the result. A split by size counts how many
 * tiles cover each side, rounding up so that a partial tile is included.
 */
#include "split/grid.h"

#include <charconv>

#include "support/error.h"
#include "support/user_texts.h"

namespace sliceva {

int32_t NumberFieldValue(const std::string& text) { return NumberFieldValue(text, 1); }

int32_t NumberFieldValue(const std::string& text, int32_t minimum) {
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    // Leading spaces, tabs and one '+' are skipped because from_chars takes none of them. An empty
    // field, trailing text or an out-of-range number gives `minimum`, so " 12" reads as 12 but "12
    // " reads as 1.
    if (first != last && *first == '+') ++first;
    int32_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last) return minimum;
    return value;
}

namespace {
int32_t Divide(int32_t a, int32_t b) {
    if (b == 0) throw Error("Division by zero");
    if (b == -1) return -a;  // image sizes are never INT32_MIN, so this cannot overflow
    return a / b;
}
}  // namespace

void ComputeGrid(const SplitModeOptions& options, int32_t imageWidth, int32_t imageHeight,
                 const std::string& path, TileGrid& grid) {
    if (options.kind == SplitMode::Even) {
        const int32_t columns = NumberFieldValue(options.columnsText);
        const int32_t rows = NumberFieldValue(options.rowsText);
        // Tile sides are floored: 1000 pixels in 3 columns give 333-pixel tiles. A count larger
        // than the side gives 0, which raises below, and a count of "0" raises in Divide.
        grid.TileWidth = Divide(imageWidth, columns);
        grid.TileHeight = Divide(imageHeight, rows);
        grid.ColumnCount = columns;
        grid.RowCount = rows;
        if (grid.TileWidth < 1) throw Error(texts::TileWidthZero(path));
        if (grid.TileHeight < 1) throw Error(texts::TileHeightZero(path));
        return;
    }
    grid.TileWidth = NumberFieldValue(options.tileWidthText);
    grid.TileHeight = NumberFieldValue(options.tileHeightText);
    grid.ColumnCount = Divide(imageWidth, grid.TileWidth);
    // The count is rounded up so that a partial tile covers the rest: 1000 / 300 = 3, and since 3
    // × 300 = 900 < 1000, the width gets 4 columns.
    if (int64_t{grid.ColumnCount} * grid.TileWidth < imageWidth) ++grid.ColumnCount;
    grid.RowCount = Divide(imageHeight, grid.TileHeight);
    if (int64_t{grid.RowCount} * grid.TileHeight < imageHeight) ++grid.RowCount;
}

}  // namespace sliceva

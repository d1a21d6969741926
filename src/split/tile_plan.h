#pragma once
// The tile plan: the tiles a split of a picture makes, in the order they are written, each
// with its cell of the grid, the rectangle of the picture it holds and its file name. The
// splits, the page, the manifest and every listing of tiles read their tiles from here.
#include <span>
#include <string>
#include <vector>

#include "split/grid.h"

namespace sliceva {

// A rectangle of the picture in pixels.
struct TileRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TileRect&) const = default;
};

// One column or one row of the grid: where it starts in the picture and how far it reaches.
// The last one ends at the picture's edge.
struct TileSpan {
    int start = 0, length = 0;
    bool operator==(const TileSpan&) const = default;
};

struct PlannedTile {
    int row = 0, column = 0;  // from 1
    TileRect rect;            // the pixels of the picture the tile holds
    std::string fileName;     // without directory; empty in a plan without names
};

struct TilePlan {
    TileGrid grid;
    int sourceWidth = 0, sourceHeight = 0;
    // The area the tiles cover from the top left corner: an even split drops the remainder
    // pixels. A plan without tiles covers the picture's size.
    int coveredWidth = 0, coveredHeight = 0;
    // The grid's columns, left to right, and rows, top to bottom: every rectangle below is
    // one column's span across one row's.
    std::vector<TileSpan> columns, rows;
    std::vector<PlannedTile> tiles;  // row by row, left to right: the written order

    // The tiles of `row` (from 1), left to right; none when the grid has no column.
    std::span<const PlannedTile> Row(int row) const;
};

// The plan of a split with these options of a picture `width` x `height`: computes the grid
// (raising as ComputeGrid does, `path` naming the picture in its messages) and names every
// tile "base_row_column.ext", the numbers padded with zeros to RowNumberWidth and
// ColumnNumberWidth; `extension` has its dot.
TilePlan PlanTiles(const SplitModeOptions& options, int width, int height,
                   const std::string& baseName, const std::string& extension,
                   const std::string& path);

// The same plan for a grid the caller has computed already with `options`.
TilePlan PlanTilesOnGrid(const TileGrid& grid, int width, int height,
                         const SplitModeOptions& options, const std::string& baseName,
                         const std::string& extension);

// The columns and rows of a grid over a picture `width` x `height`, without its tiles: what
// the lines drawn between the tiles need, however many cells the grid has.
TilePlan PlanGridLines(const TileGrid& grid, int width, int height);

// The rectangles of a grid that comes from elsewhere (a manifest), without names. The grid
// must start every cell inside the picture; the caller bounds its cell count.
TilePlan PlanUnnamedTiles(const TileGrid& grid, int width, int height);

}  // namespace sliceva

#pragma once
// The tile plan: the tiles a split of a picture makes, in the order they are written, each
// with its cell of the grid (its core), the rectangle its file holds and its file name. The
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
struct TileSpan {
    int start = 0, length = 0;
    bool operator==(const TileSpan&) const = default;
};

struct PlannedTile {
    int row = 0, column = 0;  // from 1
    TileRect core;            // the cell of the grid the tile stands for
    // The rectangle the tile's file holds: the core grown by the overlap, shifted inward or
    // padded. Padding reaches past the picture's right and bottom edges by `padRight` and
    // `padBottom` pixels; the rest lies inside the picture.
    TileRect file;
    int padRight = 0, padBottom = 0;
    std::string fileName;  // without directory; empty in a plan without names

    // The pixels of the picture the file holds: `file` without its padding.
    TileRect Cut() const {
        return {file.x, file.y, file.width - padRight, file.height - padBottom};
    }
};

struct TilePlan {
    TileGrid grid;
    // How the cells were cut into files, the overlap in pixels.
    SplitMode mode = SplitMode::Even;
    CutRules cut;
    int sourceWidth = 0, sourceHeight = 0;
    // The area the cores cover from the top left corner: an even split may drop the
    // remainder pixels, a split by size its partial tiles. A plan without a grid covers the
    // picture's size.
    int coveredWidth = 0, coveredHeight = 0;
    // The grid's columns, left to right, and rows, top to bottom: every core below is one
    // column's span across one row's. The grid lines lie where these meet.
    std::vector<TileSpan> columns, rows;
    // The same for the files' rectangles; a span may reach past the picture's edge by the
    // padding.
    std::vector<TileSpan> fileColumns, fileRows;
    std::vector<PlannedTile> tiles;  // row by row, left to right: the written order

    // The tiles of `row` (from 1), left to right; none when the grid has no column.
    std::span<const PlannedTile> Row(int row) const;
};

// The grid a split with these options makes of a picture `width` x `height`: ComputeGrid's,
// less the partial column and row that EdgeRule::Drop leaves out. Raises as ComputeGrid does,
// and when the overlap is not smaller than the tile.
TileGrid PlanGrid(const SplitModeOptions& options, const CutRules& rules, int width, int height,
                  const std::string& path);

// The overlap in pixels across and down that `rules` give tiles of the grid's size.
Overlap OverlapPixels(const CutRules& rules, const TileGrid& grid);

// The plan of a split with these options of a picture `width` x `height`: computes the grid
// with `rules` (see PlanGrid; `path` names the picture in its messages) and names every
// tile "base_row_column.ext", the numbers padded with zeros to RowNumberWidth and
// ColumnNumberWidth; `extension` has its dot.
TilePlan PlanTiles(const SplitModeOptions& options, int width, int height,
                   const std::string& baseName, const std::string& extension,
                   const std::string& path, const CutRules& rules = {});

// The same plan for a grid the caller has computed already with PlanGrid and `options`.
TilePlan PlanTilesOnGrid(const TileGrid& grid, int width, int height,
                         const SplitModeOptions& options, const std::string& baseName,
                         const std::string& extension, const CutRules& rules = {});

// The columns and rows of a grid over a picture `width` x `height`, without its tiles: what
// the lines drawn between the tiles need, however many cells the grid has. The lines lie
// between the cores that `rules` make of `grid` in the split mode of `options`.
TilePlan PlanGridLines(const TileGrid& grid, int width, int height,
                       const SplitModeOptions& options = {}, const CutRules& rules = {});

// The rectangles of a grid that comes from elsewhere (a manifest), without names, cut by
// `rules`. The grid must start every cell inside the picture; the caller bounds its cell
// count.
TilePlan PlanUnnamedTiles(const TileGrid& grid, int width, int height,
                          const SplitModeOptions& options = {}, const CutRules& rules = {});

}  // namespace sliceva

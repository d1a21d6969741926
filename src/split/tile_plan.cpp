#include "split/tile_plan.h"

#include <algorithm>
#include <cstdint>

#include "support/path_text.h"

namespace sliceva {

namespace {

struct TileNaming {
    const SplitModeOptions& options;
    const std::string& baseName;
    const std::string& extension;

    std::string operator()(int row, int column) const {
        return baseName + "_" + PadFront(std::to_string(row), RowNumberWidth(options), '0') + "_" +
               PadFront(std::to_string(column), ColumnNumberWidth(options), '0') + extension;
    }
};

// Cells run row by row; the last column and row are cut short by the picture's edges.
TilePlan LayOut(const TileGrid& grid, int width, int height, const TileNaming* naming) {
    TilePlan plan;
    plan.grid = grid;
    plan.sourceWidth = width;
    plan.sourceHeight = height;
    plan.coveredWidth = width;
    plan.coveredHeight = height;
    if (grid.ColumnCount < 1 || grid.RowCount < 1 || grid.TileWidth < 1 || grid.TileHeight < 1)
        return plan;
    plan.tiles.reserve(size_t(grid.ColumnCount) * size_t(grid.RowCount));
    for (int r = 1; r <= grid.RowCount; ++r) {
        const int64_t y = int64_t{r - 1} * grid.TileHeight;
        for (int c = 1; c <= grid.ColumnCount; ++c) {
            const int64_t x = int64_t{c - 1} * grid.TileWidth;
            PlannedTile tile;
            tile.row = r;
            tile.column = c;
            tile.rect = {int(x), int(y), int(std::min<int64_t>(grid.TileWidth, width - x)),
                         int(std::min<int64_t>(grid.TileHeight, height - y))};
            if (naming) tile.fileName = (*naming)(r, c);
            plan.tiles.push_back(std::move(tile));
        }
    }
    const TileRect& last = plan.tiles.back().rect;
    plan.coveredWidth = last.x + last.width;
    plan.coveredHeight = last.y + last.height;
    return plan;
}

}  // namespace

std::span<const PlannedTile> TilePlan::Row(int row) const {
    if (tiles.empty() || row < 1 || row > grid.RowCount) return {};
    const size_t columns = size_t(grid.ColumnCount);
    return std::span<const PlannedTile>(tiles).subspan(size_t(row - 1) * columns, columns);
}

TilePlan PlanTiles(const SplitModeOptions& options, int width, int height,
                   const std::string& baseName, const std::string& extension,
                   const std::string& path) {
    TileGrid grid;
    ComputeGrid(options, width, height, path, grid);
    return PlanTilesOnGrid(grid, width, height, options, baseName, extension);
}

TilePlan PlanTilesOnGrid(const TileGrid& grid, int width, int height,
                         const SplitModeOptions& options, const std::string& baseName,
                         const std::string& extension) {
    const TileNaming naming{options, baseName, extension};
    return LayOut(grid, width, height, &naming);
}

TilePlan PlanUnnamedTiles(const TileGrid& grid, int width, int height) {
    return LayOut(grid, width, height, nullptr);
}

}  // namespace sliceva

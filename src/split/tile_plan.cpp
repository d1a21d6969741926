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

// The spans of `count` cells of `size` along an edge of `extent` pixels, the last one cut
// short by the edge.
std::vector<TileSpan> Spans(int count, int size, int extent) {
    std::vector<TileSpan> spans(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int64_t start = int64_t{i} * size;
        spans[size_t(i)] = {int(start), int(std::min<int64_t>(size, extent - start))};
    }
    return spans;
}

// The columns and rows of the grid; no tiles yet.
TilePlan LayOutLines(const TileGrid& grid, int width, int height) {
    TilePlan plan;
    plan.grid = grid;
    plan.sourceWidth = width;
    plan.sourceHeight = height;
    plan.coveredWidth = width;
    plan.coveredHeight = height;
    if (grid.ColumnCount < 1 || grid.RowCount < 1 || grid.TileWidth < 1 || grid.TileHeight < 1)
        return plan;
    plan.columns = Spans(grid.ColumnCount, grid.TileWidth, width);
    plan.rows = Spans(grid.RowCount, grid.TileHeight, height);
    plan.coveredWidth = plan.columns.back().start + plan.columns.back().length;
    plan.coveredHeight = plan.rows.back().start + plan.rows.back().length;
    return plan;
}

// Cells run row by row, each a column's span across a row's.
TilePlan LayOut(const TileGrid& grid, int width, int height, const TileNaming* naming) {
    TilePlan plan = LayOutLines(grid, width, height);
    plan.tiles.reserve(plan.columns.size() * plan.rows.size());
    for (size_t r = 0; r < plan.rows.size(); ++r)
        for (size_t c = 0; c < plan.columns.size(); ++c) {
            PlannedTile tile;
            tile.row = int(r) + 1;
            tile.column = int(c) + 1;
            tile.rect = {plan.columns[c].start, plan.rows[r].start, plan.columns[c].length,
                         plan.rows[r].length};
            if (naming) tile.fileName = (*naming)(tile.row, tile.column);
            plan.tiles.push_back(std::move(tile));
        }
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

TilePlan PlanGridLines(const TileGrid& grid, int width, int height) {
    return LayOutLines(grid, width, height);
}

TilePlan PlanUnnamedTiles(const TileGrid& grid, int width, int height) {
    return LayOut(grid, width, height, nullptr);
}

}  // namespace sliceva

/*
 * Builds the tile plan of a picture. PlanGrid takes ComputeGrid's grid, trims it for
 * EdgeRule::Drop and rejects an overlap as large as a tile. LayOutLines then cuts each side into
 * core spans and file spans; file spans are the cores grown by the overlap, and the last cell may
 * be shifted inward or padded. LayOut pairs every row span with every column span, row by row, and
 * names each tile when a TileNaming is given. The public entry points differ only in whether they
 * compute the grid, name the tiles, or stop at the lines.
 */
#include "split/tile_plan.h"

#include <algorithm>
#include <cstdint>

#include "support/error.h"
#include "support/path_text.h"

namespace sliceva {

namespace {

struct TileNaming {
    const SplitModeOptions& options;
    const std::string& baseName;
    const std::string& extension;

    // With a row width of 3 and a column width of 2, row 3, column 12 gives "base_003_12" plus the
    // extension, which carries its own dot.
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
        // The product is taken in 64 bits so that a large cell index times the size cannot
        // overflow int.
        const int64_t start = int64_t{i} * size;
        // For example, count 3, size 400 and extent 1000 give {0,400}, {400,400} and {800,200}.
        spans[size_t(i)] = {int(start), int(std::min<int64_t>(size, extent - start))};
    }
    return spans;
}

// `count` cells over the whole `extent`, the first `extent mod count` one pixel longer.
std::vector<TileSpan> SpreadSpans(int count, int extent) {
    std::vector<TileSpan> spans(static_cast<size_t>(count));
    // Needs count >= 1, which LayOutLines checks first. For example, extent 1000 and count 3 give
    // base 333 and longer 1, so the spans are {0,334}, {334,333} and {667,333}.
    const int base = extent / count, longer = extent % count;
    int start = 0;
    for (int i = 0; i < count; ++i) {
        spans[size_t(i)] = {start, base + (i < longer ? 1 : 0)};
        start += spans[size_t(i)].length;
    }
    return spans;
}

// The cores and file spans along one side of the picture.
struct SideCut {
    std::vector<TileSpan> cores, files;
};

SideCut CutSide(SplitMode kind, const CutRules& rules, int count, int size, int extent,
                int overlap) {
    const bool bySize = kind == SplitMode::BySize;
    SideCut side;
    // Spreading the remainder applies only outside BySize; a split by size always uses fixed-size
    // spans whose last one is cut short.
    side.cores = !bySize && rules.remainder == RemainderRule::Spread ? SpreadSpans(count, extent)
                                                                     : Spans(count, size, extent);
    side.files.reserve(side.cores.size());
    for (const TileSpan& core : side.cores) {
        int64_t start = core.start, end = int64_t{core.start} + core.length;
        // Only the last span from Spans can be shorter than the size, so only that cell is shifted
        // or padded.
        if (bySize && core.length < size) {  // the partial last cell
            // For a last core {800,200} with size 400, Shift gives the file [600,1000); the clamp
            // at 0 covers a picture narrower than one tile.
            if (rules.edge == EdgeRule::Shift) start = std::max<int64_t>(0, end - size);
            // Pad gives the file [800,1200); LayOut turns the 200 pixels beyond the edge into
            // padRight or padBottom.
            if (rules.edge == EdgeRule::Pad) end = start + size;
        }
        // For example, an overlap of 20 on the core {400,400} gives the file {380,440}.
        start = std::max<int64_t>(0, start - overlap);
        // Overlap reaches into neighbours only, never past the picture's edge.
        if (end <= extent) end = std::min<int64_t>(extent, end + overlap);
        side.files.push_back({int(start), int(end - start)});
    }
    return side;
}

// The columns and rows of the grid; no tiles yet.
TilePlan LayOutLines(const TileGrid& grid, int width, int height, SplitMode kind,
                     const CutRules& rules) {
    TilePlan plan;
    plan.grid = grid;
    plan.mode = kind;
    plan.cut = rules;
    // The stored rules carry the overlap already converted to pixels, with percent cleared, so
    // later readers of plan.cut need not know the tile size.
    plan.cut.overlap = OverlapPixels(rules, grid);
    plan.sourceWidth = width;
    plan.sourceHeight = height;
    plan.coveredWidth = width;
    plan.coveredHeight = height;
    // A grid without cells keeps empty spans and covers the whole picture.
    if (grid.TileWidth < 1 || grid.TileHeight < 1) return plan;
    if (grid.ColumnCount < 1 || grid.RowCount < 1) {
        // Dropping the partial tiles of a picture smaller than one tile leaves nothing.
        if (kind == SplitMode::BySize && rules.edge == EdgeRule::Drop)
            plan.coveredWidth = plan.coveredHeight = 0;
        return plan;
    }
    const Overlap overlap = OverlapPixels(rules, grid);
    SideCut across = CutSide(kind, rules, grid.ColumnCount, grid.TileWidth, width, overlap.x);
    SideCut down = CutSide(kind, rules, grid.RowCount, grid.TileHeight, height, overlap.y);
    plan.columns = std::move(across.cores);
    plan.fileColumns = std::move(across.files);
    plan.rows = std::move(down.cores);
    plan.fileRows = std::move(down.files);
    // back() is reached only after both counts were checked to be at least one, so the vectors are
    // not empty.
    plan.coveredWidth = plan.columns.back().start + plan.columns.back().length;
    plan.coveredHeight = plan.rows.back().start + plan.rows.back().length;
    return plan;
}

// Cells run row by row, each a column's span across a row's.
TilePlan LayOut(const TileGrid& grid, int width, int height, SplitMode kind, const CutRules& rules,
                const TileNaming* naming) {
    TilePlan plan = LayOutLines(grid, width, height, kind, rules);
    plan.tiles.reserve(plan.columns.size() * plan.rows.size());
    for (size_t r = 0; r < plan.rows.size(); ++r)
        for (size_t c = 0; c < plan.columns.size(); ++c) {
            PlannedTile tile;
            tile.row = int(r) + 1;
            tile.column = int(c) + 1;
            tile.core = {plan.columns[c].start, plan.rows[r].start, plan.columns[c].length,
                         plan.rows[r].length};
            const TileSpan across = plan.fileColumns[c], down = plan.fileRows[r];
            tile.file = {across.start, down.start, across.length, down.length};
            // Nonzero only for a span that the Pad rule lengthened, because overlap never pushes
            // an end past the edge.
            tile.padRight = std::max(0, across.start + across.length - width);
            tile.padBottom = std::max(0, down.start + down.length - height);
            if (naming) tile.fileName = (*naming)(tile.row, tile.column);
            plan.tiles.push_back(std::move(tile));
        }
    return plan;
}

}  // namespace

std::span<const PlannedTile> TilePlan::Row(int row) const {
    // A plan built by PlanGridLines has no tiles, so it yields an empty row here.
    if (tiles.empty() || row < 1 || row > grid.RowCount) return {};
    const size_t columns = size_t(grid.ColumnCount);
    // Relies on LayOut storing exactly ColumnCount tiles per row, rows in order.
    return std::span<const PlannedTile>(tiles).subspan(size_t(row - 1) * columns, columns);
}

TileGrid PlanGrid(const SplitModeOptions& options, const CutRules& rules, int width, int height,
                  const std::string& path) {
    TileGrid grid;
    ComputeGrid(options, width, height, path, grid);
    // A grid of no cells (a count or size below one) cuts nothing, whatever the rules.
    if (grid.TileWidth < 1 || grid.TileHeight < 1 || grid.ColumnCount < 1 || grid.RowCount < 1)
        return grid;
    // Floor division drops the partial cells; for example, 1000 / 400 leaves 2 columns, covering
    // 800 pixels.
    if (options.kind == SplitMode::BySize && rules.edge == EdgeRule::Drop) {
        grid.ColumnCount = width / grid.TileWidth;
        grid.RowCount = height / grid.TileHeight;
    }
    const Overlap overlap = OverlapPixels(rules, grid);
    // An overlap at least as large as a tile would make neighbouring files reach past each other's
    // cores.
    if (overlap.x < 0 || overlap.y < 0 || overlap.x >= grid.TileWidth ||
        overlap.y >= grid.TileHeight)
        throw Error("The overlap (" + std::to_string(overlap.x) + "x" + std::to_string(overlap.y) +
                    " pixels) is not smaller than the tiles (" + std::to_string(grid.TileWidth) +
                    "x" + std::to_string(grid.TileHeight) + " pixels): " + path);
    return grid;
}

Overlap OverlapPixels(const CutRules& rules, const TileGrid& grid) {
    if (!rules.overlap.percent) return {rules.overlap.x, rules.overlap.y, false};
    // A percentage is taken of the tile size and truncated; for example, 10% of 256 gives 25. The
    // false flag marks the result as pixels.
    return {int(int64_t{grid.TileWidth} * rules.overlap.x / 100),
            int(int64_t{grid.TileHeight} * rules.overlap.y / 100), false};
}

TilePlan PlanTiles(const SplitModeOptions& options, int width, int height,
                   const std::string& baseName, const std::string& extension,
                   const std::string& path, const CutRules& rules) {
    const TileGrid grid = PlanGrid(options, rules, width, height, path);
    return PlanTilesOnGrid(grid, width, height, options, baseName, extension, rules);
}

TilePlan PlanTilesOnGrid(const TileGrid& grid, int width, int height,
                         const SplitModeOptions& options, const std::string& baseName,
                         const std::string& extension, const CutRules& rules) {
    // The naming only holds references to the arguments, so it must not outlive this call; LayOut
    // uses it and drops it before returning.
    const TileNaming naming{options, baseName, extension};
    return LayOut(grid, width, height, options.kind, rules, &naming);
}

TilePlan PlanGridLines(const TileGrid& grid, int width, int height, const SplitModeOptions& options,
                       const CutRules& rules) {
    return LayOutLines(grid, width, height, options.kind, rules);
}

TilePlan PlanUnnamedTiles(const TileGrid& grid, int width, int height,
                          const SplitModeOptions& options, const CutRules& rules) {
    // A null naming leaves every tile's fileName empty.
    return LayOut(grid, width, height, options.kind, rules, nullptr);
}

}  // namespace sliceva

#include "app/view_grid.h"

#include "split/tile_plan.h"

namespace sliceva {

namespace {

// The runs [first, last] of drawn pixels along the first row of the grid layer that `plan`
// lays out: with the rows taken away, where its vertical lines lie. The layer's own drawing
// decides the width, the centring and the clipping at the edges, and leaves a white line
// out as it does on the picture.
std::vector<std::pair<int, int>> LinesAcross(TilePlan plan, const LineOptions& line) {
    plan.rows.clear();
    const Bitmap strip = GridLayerRows(plan, line, 0, 1);
    std::vector<std::pair<int, int>> runs;
    if (strip.empty()) return runs;
    const uint8_t* alpha = strip.hasAlpha() ? strip.alphaRow(0) : nullptr;
    for (int x = 0; x < strip.width();) {
        if (alpha && !alpha[x]) {
            ++x;
            continue;
        }
        const int first = x;
        while (x < strip.width() && (!alpha || alpha[x])) ++x;
        runs.emplace_back(first, x - 1);
    }
    return runs;
}

}  // namespace

void DrawViewGrid(LayeredImage& image, const SplitModeOptions& split, const LineOptions& line,
                  TileGrid& grid, ViewGridLines& lines) {
    lines = ViewGridLines();
    const Bitmap& shown = image.image().bitmap;
    const int width = image.params.width, height = image.params.height;
    if (shown.width() == width && shown.height() == height) {
        DrawGridOverlay(image, split, line, grid);
        return;
    }
    if (image.layers.size() > 1) image.layers.resize(1);
    ComputeGrid(split, width, height, image.sourcePath, grid);
    TilePlan plan = PlanGridLines(grid, width, height);
    plan.tiles.clear();  // only the lines are wanted
    lines.columns = LinesAcross(plan, line);
    std::swap(plan.columns, plan.rows);
    std::swap(plan.sourceWidth, plan.sourceHeight);
    lines.rows = LinesAcross(plan, line);
    lines.colour = line.colour;
}

}  // namespace sliceva

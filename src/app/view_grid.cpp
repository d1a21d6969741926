#include "app/view_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "split/tile_plan.h"

namespace sliceva {

void DrawViewGrid(LayeredImage& image, const SplitModeOptions& split, const LineOptions& line,
                  TileGrid& grid) {
    const Bitmap& shown = image.image().bitmap;
    const int width = image.params.width, height = image.params.height;
    if (shown.width() == width && shown.height() == height) {
        DrawGridOverlay(image, split, line, grid);
        return;
    }
    if (image.layers.size() > 1) image.layers.resize(1);
    ComputeGrid(split, width, height, image.sourcePath, grid);
    const double sx = double(shown.width()) / width, sy = double(shown.height()) / height;
    TilePlan lines = PlanGridLines(grid, width, height);
    lines.sourceWidth = shown.width();
    lines.sourceHeight = shown.height();
    for (TileSpan& column : lines.columns) column.start = int(std::lround(column.start * sx));
    for (TileSpan& row : lines.rows) row.start = int(std::lround(row.start * sy));
    // A line keeps at least one preview pixel, so that it shows however far it is reduced.
    LineOptions scaled = line;
    const int32_t requested = LineWidthValue(line.widthText);
    if (requested > 0)
        scaled.widthText = std::to_string(std::max<long>(1, std::lround(requested * sx)));

    Layer layer;
    layer.name = "grid";
    layer.bitmap = GridLayerRows(lines, scaled, 0, shown.height());
    image.layers.push_back(std::move(layer));
}

}  // namespace sliceva

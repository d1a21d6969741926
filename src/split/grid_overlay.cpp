#include "split/grid_overlay.h"

#include <algorithm>

#include "imaging/bitmap_helpers.h"

namespace sliceva {

int32_t LineWidthValue(const std::string& text) {
    return NumberFieldValue(text, 0);  // the width field's minimum is 0
}

namespace {

constexpr const char kGridLayerName[] = "grid";

// A line of width w at position p covers p - w/2 to p + (w-1)/2, clipped to [0, limit).
std::pair<int, int> LineSpan(int64_t position, int width, int limit) {
    const int64_t first = std::max<int64_t>(0, position - width / 2);
    const int64_t last = std::min<int64_t>(limit - 1, position + (width - 1) / 2);
    return {int(first), int(last)};
}

void FillRect(Bitmap& b, int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y <= y1; ++y) {
        uint8_t* p = b.row(y) + size_t(x0) * 3;
        for (int x = x0; x <= x1; ++x, p += 3) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

}  // namespace

Bitmap GridLayerRows(const TilePlan& lines, const LineOptions& line, int top, int rows) {
    const int width = lines.sourceWidth, height = lines.sourceHeight;
    Bitmap layer(width, rows);
    layer.fill({255, 255, 255});

    const int32_t requested = LineWidthValue(line.widthText);
    // A negative width is refused by the pen, which keeps its width of 1.
    const int penWidth = requested < 0 ? 1 : requested;
    const int offset = requested >= 3 ? requested / 2 : 0;
    if (penWidth > 0 && width > 0 && height > 0 && rows > 0) {
        for (size_t i = 1; i < lines.columns.size(); ++i) {
            const auto [x0, x1] = LineSpan(lines.columns[i].start - offset, penWidth, width);
            if (x0 <= x1) FillRect(layer, x0, 0, x1, rows - 1, line.colour);
        }
        for (size_t j = 1; j < lines.rows.size(); ++j) {
            const auto [y0, y1] = LineSpan(lines.rows[j].start - offset, penWidth, height);
            // Only the part of the line that falls in these rows.
            const int first = std::max(y0, top), last = std::min(y1, top + rows - 1);
            if (first <= last) FillRect(layer, 0, first - top, width - 1, last - top, line.colour);
        }
    }
    MakeColourTransparent(layer, Rgb{255, 255, 255}, 0);
    return layer;
}

void DrawGridOverlay(LayeredImage& image, const SplitModeOptions& split, const LineOptions& line,
                     TileGrid& grid) {
    if (image.layers.size() > 1) image.layers.resize(1);
    const int w = image.params.width, h = image.params.height;
    ComputeGrid(split, w, h, image.sourcePath, grid);

    Layer layer;
    layer.name = kGridLayerName;
    layer.bitmap = GridLayerRows(PlanGridLines(grid, w, h), line, 0, h);
    image.layers.push_back(std::move(layer));
}

}  // namespace sliceva

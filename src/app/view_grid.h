#pragma once
// The grid over the view's picture. Where the view holds the picture whole this is the
// grid layer of a split's own. Over a preview there is no layer: the lines are kept in
// source pixels and the view draws them at its own scale as it paints, so that a change of
// the grid costs next to nothing and a line keeps its width at every zoom.
#include <utility>
#include <vector>

#include "imaging/layered_image.h"
#include "split/grid.h"
#include "split/grid_overlay.h"

namespace sliceva {

// Grid lines in source pixels: each vertical line covers the columns [first, last] from
// the top of the picture to its bottom, each horizontal one the rows [first, last] across.
struct ViewGridLines {
    std::vector<std::pair<int, int>> columns, rows;
    Rgb colour;
    bool empty() const { return columns.empty() && rows.empty(); }
};

// Replaces the grid over `image` (whose image layer holds the picture of
// image.params.width x height, or a preview of it): the grid layer where the picture is
// whole, `lines` over a preview (left empty otherwise). Raises as DrawGridOverlay does.
void DrawViewGrid(LayeredImage& image, const SplitModeOptions& split, const LineOptions& line,
                  TileGrid& grid, ViewGridLines& lines);

}  // namespace sliceva

#pragma once
// The grid over the view's picture. Where the view holds the picture whole this is the
// grid layer of a split's own; over a preview the lines are placed and sized at the
// preview's scale, so that a grid over a huge picture costs what the preview does.
#include "imaging/layered_image.h"
#include "split/grid.h"
#include "split/grid_overlay.h"

namespace sliceva {

// Replaces the grid layer of `image` (whose image layer holds the picture of
// image.params.width x height, or a preview of it). Raises as DrawGridOverlay does.
void DrawViewGrid(LayeredImage& image, const SplitModeOptions& split, const LineOptions& line,
                  TileGrid& grid);

}  // namespace sliceva

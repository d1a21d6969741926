#pragma once
// The grid drawn as a layer over the image: transparent except for the lines between
// tiles, in the line colour and width of the option bar.
#include <cstdint>
#include <string>

#include "imaging/layered_image.h"
#include "split/grid.h"
#include "split/tile_plan.h"

namespace sliceva {

// What the line width field ("线宽(像素)") holds at first.
inline constexpr int32_t kDefaultLineWidth = 1;

struct LineOptions {
    // The width as typed; a text that is no integer reads as the field's minimum, 0.
    std::string widthText = std::to_string(kDefaultLineWidth);
    Rgb colour{0, 0, 0};  // black until the user chooses another
};

// The line width the text spells (0 for a text that is no integer).
int32_t LineWidthValue(const std::string& text);

// Replaces the image's grid layer by a new one for the size of the last load
// (image.params.width x height). Raises the errors of ComputeGrid, naming
// image.sourcePath; the image is then left without a grid layer.
void DrawGridOverlay(LayeredImage& image, const SplitModeOptions& split, const LineOptions& line,
                     TileGrid& grid);

// Rows `top` to `top + rows - 1` of the grid layer of the picture that `lines` plans (see
// PlanGridLines): white and transparent, a line where each column or row after the first
// begins, opaque unless its colour is white too.
Bitmap GridLayerRows(const TilePlan& lines, const LineOptions& line, int top, int rows);

}  // namespace sliceva

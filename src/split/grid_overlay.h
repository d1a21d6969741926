#pragma once
// The grid drawn as a layer over the image: transparent except for the lines between
// tiles, in the line colour and width of the option bar.
#include <cstdint>
#include <string>

#include "imaging/layered_image.h"
#include "split/grid.h"

namespace sliceva {

struct LineOptions {
    std::string width = "1";  // SpinEdit3: a text that is no integer reads as its minimum, 0
    uint32_t colour = 0;      // 0x00BBGGRR, black by default
};

// The line width the text spells (0 for a text that is no integer).
int32_t LineWidthValue(const std::string& text);

// Replaces the image's grid layer by a new one for the size of the last load
// (image.params.width x height). Raises the errors of ComputeGrid, naming
// image.sourcePath; the image is then left without a grid layer.
void DrawGridOverlay(LayeredImage& image, const SplitModeOptions& split, const LineOptions& line,
                     TileGrid& grid);

// Rows `top` to `top + rows - 1` of the grid layer of an image of `width` x `height` with
// this grid: white and transparent, the lines opaque unless their colour is white too.
Bitmap GridLayerRows(const TileGrid& grid, const LineOptions& line, int width, int height, int top,
                     int rows);

}  // namespace sliceva

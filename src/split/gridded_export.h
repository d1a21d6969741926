#pragma once
// Saves a copy of an image with the grid lines burnt in.
#include <string>

#include "imaging/source_reader.h"
#include "split/grid_overlay.h"

namespace sliceva {

// Loads `sourcePath` (as `look` has it: upright, in sRGB), draws the grid of the current
// options over it, merges the layers and writes the result to `targetPath` in the format of
// its extension with the source's record as that reading left it. Raises "图像加载失败!<source>",
// the grid errors, the directory errors, "图像保存失败!<target>" or "Cannot create file ...".
void SaveGriddedImage(const std::string& sourcePath, const std::string& targetPath,
                      const SplitModeOptions& split, const LineOptions& line, TileGrid& grid,
                      const SourceLook& look = {});

}  // namespace sliceva

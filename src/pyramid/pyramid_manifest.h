#pragma once
// The manifest of a pyramid: a small JSON file naming the source, the layout and its cut,
// every level's size, every tile cut (its file, level, place and rectangle) and the blank
// tiles left out. A split's manifest describes one grid, which a pyramid is not.
#include <string>

#include "pyramid/pyramid_export.h"

namespace sliceva {

// Writes the manifest of the finished run `result` to `manifestPath` through the one
// text-file writer. Raises "Cannot create file ..." when it cannot be written.
void WritePyramidManifest(const PyramidOptions& options, const std::string& sourcePath,
                          const PyramidResult& result, const std::string& manifestPath);

}  // namespace sliceva

/*
 * Computes the level sizes that every layout shares, the first level that fits in one tile, and
 * the extension stripping that OUT names go through.
 */
#include "pyramid/pyramid_layout.h"

namespace sliceva {

std::vector<LevelSize> PyramidLevelSizes(int width, int height) {
    std::vector<LevelSize> levels{{width, height}};
    // Halves each side, rounding up, until both are 1: 5x3 gives 3x2, 2x1, then 1x1.
    while (levels.back().width > 1 || levels.back().height > 1) {
        const LevelSize& above = levels.back();
        levels.push_back({(above.width + 1) / 2, (above.height + 1) / 2});
    }
    return levels;
}

int PyramidShape::SingleTileLevel() const {
    int level = 0;
    while (level + 1 < int(levels.size()) &&
           (levels[level].width > cut.tile || levels[level].height > cut.tile))
        ++level;
    return level;
}

namespace pyramid_steps {

std::string StripExtension(const std::string& output, const std::string& extension) {
    // The name must be longer than the extension, so "x.dzi" becomes "x" but ".dzi" stays as it
    // is.
    if (output.size() > extension.size() &&
        output.compare(output.size() - extension.size(), extension.size(), extension) == 0)
        return output.substr(0, output.size() - extension.size());
    return output;
}

}  // namespace pyramid_steps
}  // namespace sliceva

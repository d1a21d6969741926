// Zoomify: OUT/ImageProperties.xml and OUT/TileGroupN/Z-X-Y.EXT, Z = 0 the level that fits in
// one tile. Tiles are numbered from the smallest level up, row by row, and every 256 of
// them share a group directory.
#include <string>

#include "pyramid/pyramid_layout.h"

namespace sliceva {
namespace {

constexpr int64_t kTilesPerGroup = 256;

class ZoomifyLayout final : public PyramidLayout {
public:
    explicit ZoomifyLayout(const PyramidShape& shape)
        : shape_(shape),
          base_(pyramid_steps::StripExtension(shape.output, "/")),
          top_(shape.SingleTileLevel()) {
        // The number of the first tile of each level, the smallest level counted first.
        firstTile_.resize(size_t(top_) + 1);
        int64_t count = 0;
        for (int level = top_; level >= 0; --level) {
            firstTile_[size_t(level)] = count;
            count += Columns(level) * shape_.cut.Count(shape_.levels[size_t(level)].height);
        }
        tiles_ = count;
    }

    bool Keeps(int level) const override { return level <= top_; }

    std::vector<std::string> TilePaths(int level, int column, int row) const override {
        const int64_t number = firstTile_[size_t(level)] + row * Columns(level) + column;
        return {base_ + "/TileGroup" + std::to_string(number / kTilesPerGroup) + "/" +
                std::to_string(top_ - level) + "-" + std::to_string(column) + "-" +
                std::to_string(row) + shape_.extension};
    }

    std::vector<TextFile> Descriptions() const override {
        return {{base_ + "/ImageProperties.xml",
                 "<IMAGE_PROPERTIES WIDTH=\"" + std::to_string(shape_.levels.front().width) +
                     "\" HEIGHT=\"" + std::to_string(shape_.levels.front().height) +
                     "\" NUMTILES=\"" + std::to_string(tiles_) +
                     "\" NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"" +
                     std::to_string(shape_.cut.tile) + "\" />\n"}};
    }

    // A tile source that numbers the tiles as TilePaths does. OpenSeadragon's own Zoomify
    // reading halves sizes rounding down, where the levels here round up, and would miss
    // tiles where the two differ.
    std::vector<TextFile> ViewerPage() const override {
        const int levels = int(shape_.levels.size());
        std::string first, columns;
        for (int level = top_; level >= 0; --level) {
            const char* comma = level == top_ ? "" : ", ";
            first += comma + std::to_string(firstTile_[size_t(level)]);
            columns += comma + std::to_string(Columns(level));
        }
        const std::string lowest = std::to_string(levels - 1 - top_);
        return {pyramid_steps::ViewerPage(
            base_, "{\n    width: " + std::to_string(shape_.levels.front().width) +
                       ", height: " + std::to_string(shape_.levels.front().height) +
                       ", tileSize: " + std::to_string(shape_.cut.tile) +
                       ", tileOverlap: 0, minLevel: " + lowest +
                       ", maxLevel: " + std::to_string(levels - 1) +
                       ",\n    getTileUrl: (level, x, y) => {\n      const z = level - " + lowest +
                       ", first = [" + first + "], columns = [" + columns +
                       "];\n      const number = first[z] + y * columns[z] + x;\n      return " +
                       pyramid_steps::PageUrl(base_, "/TileGroup") + " + Math.floor(number / " +
                       std::to_string(kTilesPerGroup) + ") + \"/\" + [z, x, y].join(\"-\") + \"" +
                       shape_.extension + "\";\n    }\n  }")};
    }

private:
    int64_t Columns(int level) const {
        return shape_.cut.Count(shape_.levels[size_t(level)].width);
    }

    PyramidShape shape_;
    std::string base_;
    int top_;
    std::vector<int64_t> firstTile_;
    int64_t tiles_ = 0;
};

}  // namespace

std::unique_ptr<PyramidLayout> MakeZoomifyLayout(const PyramidShape& shape) {
    return std::make_unique<ZoomifyLayout>(shape);
}

}  // namespace sliceva

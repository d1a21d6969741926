// IIIF Image API 3.0, level 0 (static files): OUT/info.json, every tile under its region
// and width, OUT/{x},{y},{w},{h}/{w},/0/default.EXT in the picture's full-size pixels, and
// each level that fits in one tile also as a whole picture, OUT/full/{w},/0/default.EXT.
#include <nlohmann/json.hpp>
#include <string>

#include "pyramid/pyramid_layout.h"
#include "support/path_text.h"

namespace sliceva {
namespace {

// Serves the pyramid as static IIIF files. Index 0 of shape_.levels is full size, and each level
// after it halves the scale.
class IiifLayout final : public PyramidLayout {
public:
    // base_ is the output path passed through StripExtension with "/"; every file lies under it.
    explicit IiifLayout(const PyramidShape& shape)
        : shape_(shape), base_(pyramid_steps::StripExtension(shape.output, "/")) {}

    // Every level is written; none is left out.
    bool Keeps(int) const override { return true; }

    std::vector<std::string> TilePaths(int level, int column, int row) const override {
        const LevelSize& full = shape_.levels.front();
        const LevelSize& size = shape_.levels[level];
        const int64_t scale = int64_t{1} << level;
        const int64_t span = shape_.cut.tile * scale;
        const int64_t x = column * span, y = row * span;
        // The region is clipped at the picture's right and bottom edges. For example, with full
        // width 1000, tile 256 and level 1: scale 2, span 512, so column 1 gives x 512 and w
        // min(512, 488) = 488.
        const int64_t w = std::min(span, full.width - x), h = std::min(span, full.height - y);
        // The width is clipped the same way at the level's own width. If level 1 is 500 wide,
        // column 1 gets min(256, 244) = 244.
        const int tileWidth = std::min(shape_.cut.tile, size.width - column * shape_.cut.tile);
        // The comma after the width makes it the "{w}," form; the rotation is 0 and the quality is
        // default.
        const std::string tail = "," + std::string("/0/default") + shape_.extension;
        std::vector<std::string> paths{base_ + "/" + std::to_string(x) + "," + std::to_string(y) +
                                       "," + std::to_string(w) + "," + std::to_string(h) + "/" +
                                       std::to_string(tileWidth) + tail};
        // A level that fits in one tile is written a second time, as a whole picture under full/.
        if (SingleTile(level))
            paths.push_back(base_ + "/full/" + std::to_string(size.width) + tail);
        return paths;
    }

    std::vector<TextFile> Descriptions() const override {
        nlohmann::json scales = nlohmann::json::array(), sizes = nlohmann::json::array();
        // Each level adds one scale factor, 1, 2, 4, and so on. Only single-tile levels add a
        // size, so sizes are gathered largest first.
        for (size_t level = 0; level < shape_.levels.size(); ++level) {
            scales.push_back(int64_t{1} << level);
            if (SingleTile(int(level)))
                sizes.push_back({{"width", shape_.levels[level].width},
                                 {"height", shape_.levels[level].height}});
        }
        // The smallest size first, as the API lists them.
        std::reverse(sizes.begin(), sizes.end());
        // id is base_'s file name as FileNameOf gives it, not a full URL. The tiles entry lists
        // one square tile size with all the scale factors.
        const nlohmann::json info = {
            {"@context", "http://iiif.io/api/image/3/context.json"},
            {"id", FileNameOf(base_, true)},
            {"type", "ImageService3"},
            {"protocol", "http://iiif.io/api/image"},
            {"profile", "level0"},
            {"width", shape_.levels.front().width},
            {"height", shape_.levels.front().height},
            {"tiles",
             {{{"width", shape_.cut.tile}, {"height", shape_.cut.tile}, {"scaleFactors", scales}}}},
            {"sizes", sizes}};
        // Written as base_/info.json, indented two spaces.
        return {{base_ + "/info.json", info.dump(2) + "\n"}};
    }

    // A tile source that names the tiles as TilePaths does: the region in the picture's
    // pixels, then the tile's width.
    std::vector<TextFile> ViewerPage() const override {
        const std::string width = std::to_string(shape_.levels.front().width);
        const std::string height = std::to_string(shape_.levels.front().height);
        const std::string tile = std::to_string(shape_.cut.tile);
        // The viewer numbers levels from 0 at the smallest. With 5 levels, top is 4, so viewer
        // level 4 uses scale 2^(4-4) = 1 and level 0 uses 16.
        const std::string top = std::to_string(shape_.levels.size() - 1);
        return {pyramid_steps::ViewerPage(
            base_, "{\n    width: " + width + ", height: " + height + ", tileSize: " + tile +
                       ", tileOverlap: 0, minLevel: 0, maxLevel: " + top +
                       ",\n    getTileUrl: (level, x, y) => {\n      const scale = 2 ** (" + top +
                       " - level), span = " + tile +
                       " * scale, left = x * span, top = y * span;\n"
                       "      const width = Math.min(span, " +
                       width + " - left), height = Math.min(span, " + height +
                       " - top);\n      return " + pyramid_steps::PageUrl(base_, "/") +
                       " + [left, top, width, height].join(\",\") + \"/\" +\n"
                       "          Math.ceil(width / scale) + \",/0/default" +
                       shape_.extension + "\";\n    }\n  }")};
    }

private:
    // True when the level fits in one tile in both directions; that choice governs both the full/
    // paths and the sizes list.
    bool SingleTile(int level) const {
        return shape_.levels[level].width <= shape_.cut.tile &&
               shape_.levels[level].height <= shape_.cut.tile;
    }

    PyramidShape shape_;
    std::string base_;
};

}  // namespace

std::unique_ptr<PyramidLayout> MakeIiifLayout(const PyramidShape& shape) {
    // Each call makes a new layout that holds its own copy of the shape.
    return std::make_unique<IiifLayout>(shape);
}

}  // namespace sliceva

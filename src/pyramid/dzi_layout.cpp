// Deep Zoom (DZI): OUT.dzi and OUT_files/LEVEL/COLUMN_ROW.EXT, where LEVEL counts up from
// the 1x1 level (0) to the full size.
#include <string>

#include "pyramid/pyramid_layout.h"

namespace sliceva {
namespace {

// Serves the pyramid as Deep Zoom files; shape_.levels runs from the full size at index 0
// downward, and TilePaths turns that order round into Deep Zoom's numbering.
class DziLayout final : public PyramidLayout {
public:
    // base_ is the output path passed through StripExtension with ".dzi"; the description and the
    // _files folder are both named from it.
    explicit DziLayout(const PyramidShape& shape)
        : shape_(shape), base_(pyramid_steps::StripExtension(shape.output, ".dzi")) {}

    // Every level of the pyramid is written; none is left out.
    bool Keeps(int) const override { return true; }

    std::vector<std::string> TilePaths(int level, int column, int row) const override {
        // Deep Zoom counts up from the smallest level. With 13 levels, index 0 (full size) becomes
        // folder 12 and index 12 becomes folder 0.
        const int dziLevel = int(shape_.levels.size()) - 1 - level;
        return {base_ + "_files/" + std::to_string(dziLevel) + "/" + std::to_string(column) + "_" +
                std::to_string(row) + shape_.extension};
    }

    std::vector<TextFile> Descriptions() const override {
        // The Size element always gives the full-size level, whatever level is being cut.
        const LevelSize& full = shape_.levels.front();
        // Format drops the extension's first character (its dot). Overlap and TileSize come from
        // the same cut settings that cut the tiles.
        const std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" Format=\"" +
            shape_.extension.substr(1) + "\" Overlap=\"" + std::to_string(shape_.cut.overlap) +
            "\" TileSize=\"" + std::to_string(shape_.cut.tile) + "\">\n  <Size Width=\"" +
            std::to_string(full.width) + "\" Height=\"" + std::to_string(full.height) +
            "\"/>\n</Image>\n";
        // One description file per pyramid, written beside the _files folder.
        return {{base_ + ".dzi", text}};
    }

    // OpenSeadragon's own reading of the description, given its numbers.
    std::vector<TextFile> ViewerPage() const override {
        const LevelSize& full = shape_.levels.front();
        // The same numbers as the .dzi, given as strings. The tile URL is built from base_ with
        // "_files/" after it.
        return {pyramid_steps::ViewerPage(
            base_,
            "{\n    Image: {\n      xmlns: \"http://schemas.microsoft.com/deepzoom/2008\",\n"
            "      Url: " +
                pyramid_steps::PageUrl(base_, "_files/") + ",\n      Format: \"" +
                shape_.extension.substr(1) + "\",\n      Overlap: \"" +
                std::to_string(shape_.cut.overlap) + "\",\n      TileSize: \"" +
                std::to_string(shape_.cut.tile) + "\",\n      Size: { Width: \"" +
                std::to_string(full.width) + "\", Height: \"" + std::to_string(full.height) +
                "\" }\n    }\n  }")};
    }

private:
    PyramidShape shape_;
    std::string base_;
};

}  // namespace

std::unique_ptr<PyramidLayout> MakeDziLayout(const PyramidShape& shape) {
    return std::make_unique<DziLayout>(shape);
}

}  // namespace sliceva

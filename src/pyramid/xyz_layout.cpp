// XYZ (slippy map): OUT/Z/X/Y.EXT, Z = 0 the whole picture in one tile and each next zoom
// twice as large, up to the full size. Edge tiles are filled out to the tile size in white
// (map viewers place every tile on a square), or kept at their size.
#include <cstring>
#include <string>

#include "pyramid/pyramid_layout.h"

namespace sliceva {
namespace {

class XyzLayout final : public PyramidLayout {
public:
    explicit XyzLayout(const PyramidShape& shape)
        : shape_(shape),
          base_(pyramid_steps::StripExtension(shape.output, "/")),
          top_(shape.SingleTileLevel()) {}

    bool Keeps(int level) const override { return level <= top_; }

    std::vector<std::string> TilePaths(int level, int column, int row) const override {
        return {base_ + "/" + std::to_string(top_ - level) + "/" + std::to_string(column) + "/" +
                std::to_string(row) + shape_.extension};
    }

    void Dress(Bitmap& tile) const override {
        const int size = shape_.cut.tile;
        if (!shape_.padEdges || (tile.width() == size && tile.height() == size)) return;
        Bitmap padded(size, size);
        padded.fill(Rgb{255, 255, 255});
        for (int y = 0; y < tile.height(); ++y)
            std::memcpy(padded.row(y), tile.row(y), size_t(tile.width()) * 3);
        tile = std::move(padded);
    }

    std::vector<TextFile> Descriptions() const override { return {}; }
    // Map viewers read the layout by its names alone; padded edge tiles would be stretched
    // on OpenSeadragon's page.
    std::vector<TextFile> ViewerPage() const override { return {}; }

private:
    PyramidShape shape_;
    std::string base_;
    int top_;
};

}  // namespace

std::unique_ptr<PyramidLayout> MakeXyzLayout(const PyramidShape& shape) {
    return std::make_unique<XyzLayout>(shape);
}

}  // namespace sliceva

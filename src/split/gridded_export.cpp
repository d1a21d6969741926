#include "split/gridded_export.h"

#include "imaging/bitmap_helpers.h"
#include "imaging/image_io.h"
#include "support/error.h"
#include "support/files.h"

namespace sliceva {

void SaveGriddedImage(const std::string& sourcePath, const std::string& targetPath,
                      const SplitModeOptions& split, const LineOptions& line, TileGrid& grid) {
    LayeredImage view;
    if (!LoadImage(sourcePath, view.image().bitmap, view.params))
        throw Error("图像加载失败!" + sourcePath);
    view.sourcePath = sourcePath;
    DrawGridOverlay(view, split, line, grid);
    FlattenLayers(view);
    MakeFileDir(targetPath);
    if (!SaveImage(targetPath, view.image().bitmap, view.params))
        throw Error("图像保存失败!" + targetPath);
}

}  // namespace sliceva

#include "split/gridded_export.h"

#include <algorithm>

#include "imaging/bitmap_helpers.h"
#include "imaging/image_io.h"
#include "imaging/tile_writer.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {

// Rows decoded, gridded and written at a time: memory follows the image's width.
constexpr size_t kBandBytes = size_t{16} << 20;

}  // namespace

void SaveGriddedImage(const std::string& sourcePath, const std::string& targetPath,
                      const SplitModeOptions& split, const LineOptions& line, TileGrid& grid,
                      const SourceLook& look) {
    // The image passes band by band: each band gets its rows of the grid layer and is
    // flattened as the whole view would be, then goes to the writer.
    std::unique_ptr<ImageReader> reader = OpenSourceReader(sourcePath, look);
    if (!reader) throw Error(texts::ImageLoadFailed(sourcePath));
    const int width = reader->width(), height = reader->height();
    ComputeGrid(split, width, height, sourcePath, grid);
    const TilePlan lines = PlanGridLines(grid, width, height);
    MakeFileDir(targetPath);

    const FormatRow* format = WriterFor(targetPath);
    if (!format || width <= 0 || height <= 0) throw Error(texts::ImageSaveFailed(targetPath));
    TileFileWriter writer(targetPath, format, width, height, reader->params(), false);
    const int bandRows =
        int(std::clamp<size_t>(kBandBytes / (size_t(width) * 3), 1, size_t(height)));
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        LayeredImage band;
        if (!reader->readRows(rows, band.image().bitmap))
            throw Error(ReadFailure(*reader, sourcePath));
        Layer gridLayer;
        gridLayer.bitmap = GridLayerRows(lines, line, top, rows);
        band.layers.push_back(std::move(gridLayer));
        FlattenLayers(band);
        const Bitmap& flat = band.image().bitmap;
        writer.addRows(flat.data(), flat.stride(), rows);
    }
    writer.finish();
}

}  // namespace sliceva

#include "imaging/tile_writer.h"

#include <algorithm>

#include "imaging/image_io.h"
#include "imaging/resample.h"
#include "support/error.h"
#include "support/files.h"

namespace sliceva {

bool GetExifThumbnail(const IOParams& params, Bitmap* thumbnail) {
    const Bitmap& t = params.exif.thumbnail;
    if (t.empty()) return false;
    if (thumbnail) *thumbnail = t.toRgb24();
    return true;
}

void WriteTileImage(const Bitmap& tile, const std::string& path, const IOParams& source) {
    MakeFileDir(path);

    IOParams record = source;
    // Each tile stands on its own: upright, whatever the source said.
    record.orientation = 1;
    record.autoOrient = record.autoOrientTiff = record.autoOrientJpeg = false;

    // Fax compressions only exist for bilevel images.
    if (record.tiff.compression >= kTiffCcittRle && record.tiff.compression <= kTiffG4) {
        record.bitsPerSample = 1;
        record.samplesPerPixel = 1;
    }

    Bitmap converted;
    const bool ready = tile.format() == PixelFormat::Rgb24 && !tile.hasAlpha();
    if (!ready) {
        converted = tile.toRgb24();
        converted.removeAlpha();
    }
    const Bitmap& image = ready ? tile : converted;

    if (GetExifThumbnail(record) && !image.empty()) {
        const int height = std::max(1, int(160LL * image.height() / image.width()));
        record.exif.thumbnail = ResampleTriangle(image, 160, height);
    }

    // Only the missing writer stays silent; a writer that refuses the tile is a failure.
    if (!SaveImage(path, image, record) && HasWriter(path)) throw Error("图像保存失败!" + path);
}

}  // namespace sliceva

#pragma once
// Writes one tile in the format of its file name's extension, carrying the source's
// file parameters; the few settings that must not follow a tile are reset.
#include <string>

#include "imaging/bitmap.h"
#include "imaging/io_params.h"

namespace sliceva {

// True when the record holds an EXIF thumbnail that is not empty. When `thumbnail` is
// given and the result is true, the thumbnail is copied there as 24-bit RGB.
bool GetExifThumbnail(const IOParams& params, Bitmap* thumbnail = nullptr);

// Makes the target's directory, then writes `tile` (its colour pixels; alpha is not
// written) with a copy of `source`, under a temporary name renamed into place. An
// extension without a writer writes nothing and reports nothing. Raises "目录为空!",
// "目录不能被建立!\r\n<dir>", "Cannot create file ..." when the system fails a write, or
// "图像保存失败!<path>" when the writer refuses the tile; no file is left under `path`
// by a failure.
void WriteTileImage(const Bitmap& tile, const std::string& path, const IOParams& source);

}  // namespace sliceva

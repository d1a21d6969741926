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
// written) with a copy of `source`. An extension without a writer writes nothing and
// reports nothing; a failure inside a writer is not reported either. Raises "目录为空!",
// "目录不能被建立!\r\n<dir>" or "Cannot create file ..." as the steps fail.
void WriteTileImage(const Bitmap& tile, const std::string& path, const IOParams& source);

}  // namespace sliceva

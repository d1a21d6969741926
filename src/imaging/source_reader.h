#pragma once
// The source as a command reads it: the stored rows, or those rows turned upright by the
// picture's EXIF orientation and/or converted to sRGB. The plan, the names, the page and the
// tiles all follow what this reader gives, so every output sees the same picture.
#include <memory>
#include <string>

#include "imaging/image_stream.h"

namespace sliceva {

struct SourceLook {
    bool autoOrient = false;  // turn the picture upright by its EXIF orientation
    bool toSrgb = false;      // convert the pixels to sRGB and drop the profile
};

// Opens `path` as OpenImageReader does and applies `look` to what it gives: header and rows.
// nullptr (with `reason` where given) when the source cannot be read.
std::unique_ptr<ImageReader> OpenSourceReader(const std::string& path, const SourceLook& look,
                                              std::string* reason = nullptr);

}  // namespace sliceva

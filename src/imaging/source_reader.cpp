/*
 * Opens a source and wraps its reader in turn: first turning the rows upright when the EXIF
 * orientation asks for it, then converting them to sRGB, so the conversion sees upright rows.
 */
#include "imaging/source_reader.h"

#include "imaging/oriented_reader.h"
#include "imaging/srgb_convert.h"

namespace sliceva {

std::unique_ptr<ImageReader> OpenSourceReader(const std::string& path, const SourceLook& look,
                                              std::string* reason) {
    std::unique_ptr<ImageReader> reader = OpenImageReader(path, reason);
    // Orientation 1 is already upright and needs no wrapper.
    if (reader && look.autoOrient && reader->params().orientation != 1)
        reader = TurnUpright(std::move(reader));
    if (reader && look.toSrgb) reader = ConvertedToSrgb(std::move(reader));
    return reader;
}

}  // namespace sliceva

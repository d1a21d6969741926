#pragma once
// Whether a record's source was coded without loss: the writers that code either way (WebP,
// JPEG XL) keep such a source's pixels exactly and code the rest lossy at the record's quality.
#include <algorithm>
#include <string_view>

#include "imaging/io_params.h"

namespace sliceva {

// PNG, BMP, GIF, PCX, DCX, the anymaps, Targa, WBMP, icons, cursors and PSD always are; TIFF
// unless its data is JPEG coded; WebP and JPEG XL when the file said so. JPEG, JPEG 2000
// (which the record cannot tell apart), camera raw and a record of no file are not.
inline bool SourceIsLossless(const IOParams& record) {
    constexpr std::string_view kAlways[] = {"PNG", "BMP",  "GIF", "PCX", "DCX", "PNM",
                                            "TGA", "WBMP", "ICO", "CUR", "PSD"};
    const std::string_view type = record.fileType;
    if (std::find(std::begin(kAlways), std::end(kAlways), type) != std::end(kAlways)) return true;
    if (type == "TIFF")
        return record.tiff.compression != kTiffJpeg && record.tiff.compression != kTiffOldJpeg;
    if (type == "WEBP" || type == "JXL") return record.codedLosslessly;
    return false;
}

}  // namespace sliceva

#pragma once
// What a window shows of a picture: the file's header and a reduced copy of its pixels,
// decoded in memory that follows the screen, not the file; and any rectangle of the file at
// full resolution, for zooming past what the reduced copy holds. Neither ever holds the
// whole picture: a JPEG is reduced by its DCT scaling, any other format band by band as its
// rows arrive.
#include <atomic>
#include <cstdint>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/io_params.h"

namespace sliceva {

// The longest side of a window's preview: a few screens' worth, some 64 MB at most.
inline constexpr int kPreviewMaxSide = 4096;

struct Preview {
    // The record exactly as a load of the file fills it: the source's own size,
    // resolution and metadata.
    IOParams params;
    // The picture reduced (24-bit RGB, with alpha where the file has it): each pixel the
    // mean of a block of the source's.
    Bitmap pixels;

    // Preview pixels per source pixel, across and down.
    double scaleX() const { return params.width ? double(pixels.width()) / params.width : 1; }
    double scaleY() const { return params.height ? double(pixels.height()) / params.height : 1; }
};

// Set from another thread, it stops a decode at its next band.
using CancelFlag = std::atomic<bool>;

// Reads the header of `path` and a preview whose longer side is at most `maxSide` (the
// picture itself when it is no larger). False, leaving `out` alone, when `cancel` was set.
// A file that cannot be read raises the load's failure ("图像加载失败!" and the path, with
// the reason where one is known), or "Cannot open file ...".
bool ReadPreview(const std::string& path, int maxSide, Preview& out,
                 const CancelFlag* cancel = nullptr);

// The rectangle at x, y of w x h source pixels, clipped to the picture, at full resolution
// into `out` (24-bit RGB, alpha where the file has it). False when cancelled; raises as
// ReadPreview does.
bool ReadRegion(const std::string& path, int x, int y, int w, int h, Bitmap& out,
                const CancelFlag* cancel = nullptr);

// The whole-number reduction that brings a width x height picture within maxSide.
int PreviewFactor(int width, int height, int maxSide);

}  // namespace sliceva

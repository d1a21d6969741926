/*
 * Makes downsized previews and cut-out rectangles of image files while holding only a band of
 * source rows at a time. Each entry point opens the file's band reader for its header. JPEG files
 * are then reread through the scaled or region decoder, and every other format streams bands from
 * that reader. A set cancel flag makes a call return false with its output untouched, while read
 * failures are raised as Error.
 */
#include "imaging/preview.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/jpeg_preview.h"
#include "imaging/image_stream.h"
#include "support/error.h"
#include "support/user_texts.h"

namespace sliceva {

namespace {

// A band of source rows costs at most this much, however wide the picture.
constexpr size_t kBandBytes = size_t{16} << 20;
// libjpeg-turbo's DCT scaling reduces by 1/2, 1/4 or 1/8 at no cost beyond the decode.
constexpr int kLargestDctReduction = 8;

// Rows per band for a row costing four bytes a pixel, at least one: a 4096-pixel row gives 16 MiB
// / 16384 = 1024 rows.
int BandRows(int width) {
    return int(std::max<size_t>(1, kBandBytes / (size_t(std::max(width, 1)) * 4)));
}

bool Cancelled(const CancelFlag* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Source rows in, in order, band after band; out the picture reduced by `factor` across and
// down, each pixel the mean of its block (a narrower or shorter one at the right and bottom
// edges). Holds one row of sums besides the result.
class BoxReducer {
public:
    // Output sides round up, so 10 columns at factor 4 give 3; sums_ holds red, green, blue and
    // alpha for each output column. Exactly `height` rows must arrive, in order.
    BoxReducer(int width, int height, int factor)
        : width_(width),
          height_(height),
          factor_(factor),
          out_((width + factor - 1) / factor, (height + factor - 1) / factor),
          sums_(size_t(out_.width()) * 4) {}

    void add(const Bitmap& band) {
        const Bitmap rgb = band.format() == PixelFormat::Rgb24 ? Bitmap() : band.toRgb24();
        const Bitmap& rows = band.format() == PixelFormat::Rgb24 ? band : rgb;
        if (rows.hasAlpha() && !out_.hasAlpha()) out_.createAlpha();
        for (int y = 0; y < rows.height(); ++y)
            addRow(rows.row(y), rows.hasAlpha() ? rows.alphaRow(y) : nullptr);
    }

    Bitmap take() { return std::move(out_); }

private:
    // x runs on across output columns, so each one takes the next `factor` source columns, fewer
    // at the right edge; a row without alpha counts as opaque 255.
    void addRow(const uint8_t* rgb, const uint8_t* alpha) {
        for (int ox = 0, x = 0; ox < out_.width(); ++ox) {
            uint64_t* sum = &sums_[size_t(ox) * 4];
            for (const int end = std::min(x + factor_, width_); x < end; ++x) {
                const uint8_t* p = rgb + size_t(x) * 3;
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
                sum[3] += alpha ? alpha[x] : 255;
            }
        }
        ++rowsInBlock_;
        ++rowsAdded_;
        // A block is emitted once it has `factor` rows or the last source row has arrived, which
        // gives the shorter bottom block.
        if (rowsInBlock_ == factor_ || rowsAdded_ == height_) emitRow();
    }

    void emitRow() {
        uint8_t* dst = out_.row(outRow_);
        uint8_t* alpha = out_.hasAlpha() ? out_.alphaRow(outRow_) : nullptr;
        for (int ox = 0; ox < out_.width(); ++ox) {
            // Each mean divides by the pixels actually summed, rounded: at width 10 and factor 4
            // the last output column covers 2 columns, and in a bottom block of 2 rows its count
            // is 4.
            const uint64_t columns = uint64_t(std::min(factor_, width_ - ox * factor_));
            const uint64_t count = columns * uint64_t(rowsInBlock_);
            uint64_t* sum = &sums_[size_t(ox) * 4];
            for (int c = 0; c < 3; ++c) dst[ox * 3 + c] = uint8_t((sum[c] + count / 2) / count);
            if (alpha) alpha[ox] = uint8_t((sum[3] + count / 2) / count);
        }
        std::fill(sums_.begin(), sums_.end(), 0);
        rowsInBlock_ = 0;
        ++outRow_;
    }

    int width_, height_, factor_;
    Bitmap out_;
    std::vector<uint64_t> sums_;
    int rowsInBlock_ = 0, rowsAdded_ = 0, outRow_ = 0;
};

// The file's band reader; raises the load's failure where there is none.
std::unique_ptr<ImageReader> OpenOrRaise(const std::string& path) {
    std::unique_ptr<ImageReader> reader = OpenImageReader(path);
    if (!reader) throw Error(texts::ImageLoadFailed(path));
    return reader;
}

bool IsJpeg(const ImageReader& reader) { return reader.params().fileType == "JPEG"; }

// The largest DCT reduction that leaves no less than `factor` for the box to do.
int DctReduction(int factor) {
    // The largest power of two up to both factor and 8: factor 5 gives 4, 20 gives 8, and 1 gives
    // 1.
    int denom = 1;
    while (denom * 2 <= std::min(factor, kLargestDctReduction)) denom *= 2;
    return denom;
}

bool ReduceJpeg(const std::string& path, int width, int height, int maxSide, Bitmap& out,
                const CancelFlag* cancel) {
    // The box factor is recomputed on the scaled size: 6000 x 4000 with maxSide 256 has factor 24,
    // so the decoder scales by 8 to 750 x 500 and the box reduces by 3 to 250 x 167.
    const int denom = DctReduction(PreviewFactor(width, height, maxSide));
    const int scaledWidth = (width + denom - 1) / denom;
    const int scaledHeight = (height + denom - 1) / denom;
    BoxReducer reducer(scaledWidth, scaledHeight,
                       PreviewFactor(scaledWidth, scaledHeight, maxSide));
    const bool read = ReadJpegReduced(path, denom, BandRows(scaledWidth), [&](const Bitmap& band) {
        if (Cancelled(cancel)) return false;
        reducer.add(band);
        return true;
    });
    // Cancellation is checked before the read result, so a read stopped by the callback returns
    // false rather than raising the load failure.
    if (Cancelled(cancel)) return false;
    if (!read) throw Error(texts::ImageLoadFailed(path));
    out = reducer.take();
    return true;
}

bool ReduceBands(ImageReader& reader, const std::string& path, int maxSide, Bitmap& out,
                 const CancelFlag* cancel) {
    BoxReducer reducer(reader.width(), reader.height(),
                       PreviewFactor(reader.width(), reader.height(), maxSide));
    const int bandRows = BandRows(reader.width());
    Bitmap band;
    while (reader.rowsRead() < reader.height()) {
        if (Cancelled(cancel)) return false;
        if (!reader.readRows(std::min(bandRows, reader.height() - reader.rowsRead()), band))
            throw Error(ReadFailure(reader, path));
        reducer.add(band);
    }
    out = reducer.take();
    return true;
}

// The wanted columns of the rows that cross the rectangle, band after band from the top.
bool CutFromBands(ImageReader& reader, const std::string& path, int x, int y, int w, int h,
                  Bitmap& out, const CancelFlag* cancel) {
    Bitmap region(w, h, PixelFormat::Rgb24);
    const int bandRows = BandRows(reader.width());
    Bitmap band;
    // Only rows down to the rectangle's bottom are read. Rows above it are read and skipped,
    // because `by` starts at y - top in a band that begins above the rectangle.
    while (reader.rowsRead() < y + h) {
        if (Cancelled(cancel)) return false;
        const int top = reader.rowsRead();
        if (!reader.readRows(std::min(bandRows, y + h - top), band))
            throw Error(ReadFailure(reader, path));
        const Bitmap rgb = band.format() == PixelFormat::Rgb24 ? Bitmap() : band.toRgb24();
        const Bitmap& rows = band.format() == PixelFormat::Rgb24 ? band : rgb;
        if (rows.hasAlpha() && !region.hasAlpha()) region.createAlpha();
        for (int by = std::max(0, y - top); by < rows.height(); ++by) {
            // The caller has clamped the rectangle to the picture, so columns x to x + w lie
            // inside every row.
            std::memcpy(region.row(top + by - y), rows.row(by) + size_t(x) * 3, size_t(w) * 3);
            if (rows.hasAlpha())
                std::memcpy(region.alphaRow(top + by - y), rows.alphaRow(by) + x, size_t(w));
        }
    }
    out = std::move(region);
    return true;
}

}  // namespace

int PreviewFactor(int width, int height, int maxSide) {
    const int longer = std::max(width, height);
    const int side = std::max(maxSide, 1);
    // The ceiling of the longer side over maxSide, at least 1: 1000 pixels at maxSide 256 gives 4,
    // and a maxSide below 1 counts as 1.
    return std::max(1, (longer + side - 1) / side);
}

bool ReadPreview(const std::string& path, int maxSide, Preview& out, const CancelFlag* cancel) {
    std::unique_ptr<ImageReader> reader = OpenOrRaise(path);
    Preview preview;
    preview.params = reader->params();
    const int width = reader->width(), height = reader->height();
    // The JPEG decoder is only worth reopening for a factor above 1; otherwise the bands pass
    // through the box at factor 1.
    if (IsJpeg(*reader) && PreviewFactor(width, height, maxSide) > 1) {
        reader.reset();  // the header was all it was opened for
        if (!ReduceJpeg(path, width, height, maxSide, preview.pixels, cancel)) return false;
    } else if (!ReduceBands(*reader, path, maxSide, preview.pixels, cancel)) {
        return false;
    }
    out = std::move(preview);
    return true;
}

bool ReadRegion(const std::string& path, int x, int y, int w, int h, Bitmap& out,
                const CancelFlag* cancel) {
    std::unique_ptr<ImageReader> reader = OpenOrRaise(path);
    const int left = std::clamp(x, 0, reader->width());
    const int top = std::clamp(y, 0, reader->height());
    // x + w is formed in 64 bits and a negative size counts as 0: x = -10 and w = 30 in a
    // 100-pixel width give left 0 and right 20.
    const int right =
        int(std::clamp(int64_t(x) + std::max(w, 0), int64_t(0), int64_t(reader->width())));
    const int bottom =
        int(std::clamp(int64_t(y) + std::max(h, 0), int64_t(0), int64_t(reader->height())));
    // A rectangle wholly outside the picture gives an empty bitmap and still succeeds.
    if (left >= right || top >= bottom) {
        out = Bitmap();
        return true;
    }
    if (IsJpeg(*reader)) {
        reader.reset();
        // The region decode runs as one call, so cancellation can only be checked before it.
        if (Cancelled(cancel)) return false;
        if (!ReadJpegRegion(path, left, top, right - left, bottom - top, out))
            throw Error(texts::ImageLoadFailed(path));
        return true;
    }
    return CutFromBands(*reader, path, left, top, right - left, bottom - top, out, cancel);
}

}  // namespace sliceva

#pragma once
// Reads an image file through its band reader and compares every row it gives with a whole
// load of the same file. The band fuzzer runs it on every input; the regression tests run
// it on what the fuzzer found.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/image_io.h"
#include "imaging/image_stream.h"
#include "support/error.h"

namespace sliceva::fuzz {

// The band heights every file is read at: one row, a few, a typical band, all rows at once.
inline constexpr int kBandHeights[] = {1, 7, 64, 0};

// Whether row `ya` of `a` and row `yb` of `b` hold the same pixels and alpha. Bilevel rows
// are compared up to their last pixel: the padding bits of a row mean nothing.
inline bool SameRow(const Bitmap& a, int ya, const Bitmap& b, int yb) {
    if (a.width() != b.width() || a.format() != b.format() || a.hasAlpha() != b.hasAlpha())
        return false;
    const size_t width = size_t(a.width());
    if (a.format() == PixelFormat::Bilevel) {
        const size_t whole = width / 8;
        if (std::memcmp(a.row(ya), b.row(yb), whole) != 0) return false;
        const unsigned tailBits = unsigned(width % 8);
        const uint8_t mask = uint8_t(0xff00u >> tailBits);
        if (tailBits && ((a.row(ya)[whole] ^ b.row(yb)[whole]) & mask)) return false;
    } else if (std::memcmp(a.row(ya), b.row(yb), width * 3) != 0) {
        return false;
    }
    return !a.hasAlpha() || std::memcmp(a.alphaRow(ya), b.alphaRow(yb), width) == 0;
}

// How reading `reader` in bands of `bandRows` rows (0: all rows in one band) differs from
// `whole`, a successful LoadImage of the same file; "" when it does not. A reader that fails
// part way differs only in the rows it gave before.
inline std::string BandDifference(ImageReader& reader, const Bitmap& whole, int bandRows) {
    if (reader.width() != whole.width() || reader.height() != whole.height())
        return "the header's size differs from the loaded image's";
    if (bandRows <= 0) bandRows = std::max(1, reader.height());
    Bitmap band;
    for (int top = 0; top < reader.height(); top += bandRows) {
        const int rows = std::min(bandRows, reader.height() - top);
        try {
            if (!reader.readRows(rows, band)) return {};
        } catch (const Error&) {
            return {};  // memory ran out: a clean failure
        }
        for (int r = 0; r < rows; ++r) {
            if (!SameRow(band, r, whole, top + r))
                return "row " + std::to_string(top + r) + " differs in bands of " +
                       std::to_string(bandRows);
        }
    }
    return {};
}

// The same for the reader OpenImageReader gives for `path`; no reader is no difference.
// `servedWhole`, when given, tells whether that reader decoded the file whole.
inline std::string BandDifference(const std::string& path, const Bitmap& whole, int bandRows,
                                  bool* servedWhole = nullptr) {
    std::unique_ptr<ImageReader> reader;
    try {
        reader = OpenImageReader(path);
    } catch (const Error&) {
        return {};
    }
    if (!reader) return {};
    if (servedWhole) *servedWhole = dynamic_cast<WholeImageReader*>(reader.get()) != nullptr;
    return BandDifference(*reader, whole, bandRows);
}

}  // namespace sliceva::fuzz

#include "imaging/oriented_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "support/error.h"
#include "support/files.h"

namespace sliceva {

namespace {

// Stored rows copied into the temporary file at a time, unless the caller says otherwise.
constexpr size_t kDefaultSpoolBandBytes = size_t{16} << 20;

// Stored columns laid out together when a band is turned into columns.
constexpr int kColumnsAtATime = 64;

// Where the upright picture's pixels come from. With `transposed` (orientations 5..8) an
// upright row is a stored column and an upright column a stored row.
struct Turn {
    bool transposed = false;
    bool rowsReversed = false;    // upright rows run against the stored axis they follow
    bool pixelsReversed = false;  // pixels within an upright row run against theirs
};

Turn TurnOf(int orientation) {
    switch (orientation) {
        case 2:
            return {false, false, true};
        case 3:
            return {false, true, true};
        case 4:
            return {false, true, false};
        case 5:
            return {true, false, false};
        case 6:
            return {true, false, true};
        case 7:
            return {true, true, true};
        case 8:
            return {true, true, false};
        default:
            return {};
    }
}

// A pixel unpacked to whole bytes: colour (one byte for bilevel, three for RGB), then alpha.
struct PixelLayout {
    PixelFormat format = PixelFormat::Rgb24;
    bool alpha = false;
    size_t colourBytes() const { return format == PixelFormat::Bilevel ? 1 : 3; }
    size_t bytes() const { return colourBytes() + (alpha ? 1 : 0); }
};

// Unpacks pixels [first, end) of row `y` of `band` into `out`, pixel after pixel; `step`
// bytes from one pixel to the next lets a caller lay a row out as a column.
void UnpackPixels(const Bitmap& band, int y, int first, int end, const PixelLayout& layout,
                  uint8_t* out, size_t step) {
    const uint8_t* row = band.row(y);
    const uint8_t* alpha = band.hasAlpha() ? band.alphaRow(y) : nullptr;
    for (int x = first; x < end; ++x, out += step) {
        if (layout.format == PixelFormat::Bilevel)
            out[0] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        else
            std::memcpy(out, row + size_t(x) * 3, 3);
        if (layout.alpha) out[layout.colourBytes()] = alpha ? alpha[x] : 255;
    }
}
void UnpackRow(const Bitmap& band, int y, const PixelLayout& layout, uint8_t* out, size_t step) {
    UnpackPixels(band, y, 0, band.width(), layout, out, step);
}

// Stores one unpacked pixel at (x, y) of `band`, made in `layout`.
void PutPixel(Bitmap& band, int x, int y, const PixelLayout& layout, const uint8_t* pixel) {
    if (layout.format == PixelFormat::Bilevel) {
        uint8_t& byte = band.row(y)[x >> 3];
        const auto bit = uint8_t(0x80 >> (x & 7));
        byte = pixel[0] ? byte | bit : byte & uint8_t(~bit);
    } else {
        std::memcpy(band.row(y) + size_t(x) * 3, pixel, 3);
    }
    if (layout.alpha) band.alphaRow(y)[x] = pixel[layout.colourBytes()];
}

void ReverseRow(Bitmap& band, int y, const PixelLayout& layout, std::vector<uint8_t>& scratch) {
    const size_t px = layout.bytes();
    scratch.resize(size_t(band.width()) * px);
    UnpackRow(band, y, layout, scratch.data(), px);
    for (int x = 0, w = band.width(); x < w; ++x)
        PutPixel(band, w - 1 - x, y, layout, scratch.data() + size_t(x) * px);
}

// A small picture held whole (the EXIF thumbnail) turned upright in memory.
Bitmap TurnWhole(const Bitmap& image, const Turn& turn) {
    const PixelLayout layout{image.format(), image.hasAlpha()};
    const int w = image.width(), h = image.height();
    Bitmap upright(turn.transposed ? h : w, turn.transposed ? w : h, layout.format);
    if (layout.alpha) upright.createAlpha();
    std::vector<uint8_t> row(size_t(w) * layout.bytes());
    for (int y = 0; y < h; ++y) {
        UnpackRow(image, y, layout, row.data(), layout.bytes());
        for (int x = 0; x < w; ++x) {
            // Stored (x, y) lands at (a, b) of the upright picture.
            int a = turn.transposed ? y : x, b = turn.transposed ? x : y;
            if (turn.pixelsReversed) a = upright.width() - 1 - a;
            if (turn.rowsReversed) b = upright.height() - 1 - b;
            PutPixel(upright, a, b, layout, row.data() + size_t(x) * layout.bytes());
        }
    }
    return upright;
}

class UprightReader final : public ImageReader {
public:
    UprightReader(std::unique_ptr<ImageReader> stored, size_t bandBytes)
        : stored_(std::move(stored)),
          bandBytes_(bandBytes ? bandBytes : kDefaultSpoolBandBytes),
          turn_(TurnOf(stored_->params().orientation)),
          storedWidth_(stored_->width()),
          storedHeight_(stored_->height()) {
        params_ = stored_->params();
        if (turn_.transposed) {
            std::swap(params_.width, params_.height);
            std::swap(params_.dpiX, params_.dpiY);
        }
        params_.georeference = UprightGeoreference(params_.georeference, params_.orientation,
                                                   storedWidth_, storedHeight_);
        params_.orientation = 1;
        // The thumbnail shows the picture as stored; a copy that keeps it must show it upright.
        if (!params_.exif.thumbnail.empty())
            params_.exif.thumbnail = TurnWhole(params_.exif.thumbnail, turn_);
    }
    ~UprightReader() override {
        if (scratch_ >= 0) ::close(scratch_);
    }
    UprightReader(const UprightReader&) = delete;
    UprightReader& operator=(const UprightReader&) = delete;

private:
    bool decodeRows(int rows, Bitmap& band) override {
        if (!turn_.transposed && !turn_.rowsReversed) return readMirrored(rows, band);
        if (stored_ && !spool()) return false;
        band.reshape(width(), rows, layout_.format);
        if (layout_.alpha) band.createAlpha();
        if (turn_.transposed)
            readColumns(rows, band);
        else
            readReversedRows(rows, band);
        return true;
    }

    // The stored rows, each mirrored: they come in the upright order.
    bool readMirrored(int rows, Bitmap& band) {
        if (!readStored(rows, band)) return false;
        std::vector<uint8_t> scratch;
        for (int y = 0; y < rows; ++y) ReverseRow(band, y, layout_, scratch);
        return true;
    }

    // Reads the next stored rows and learns their pixel layout from the first band. False
    // for a damaged source; a reason the source has is raised to become this reader's.
    bool readStored(int rows, Bitmap& band) {
        if (!stored_->readRows(rows, band)) {
            if (!stored_->reason().empty()) throw Error(stored_->reason());
            return false;
        }
        if (stored_->rowsRead() == rows)
            layout_ = PixelLayout{band.format(), band.hasAlpha()};
        else if (band.format() != layout_.format)
            return false;
        return true;
    }

    // Copies the whole stored picture into the temporary file, band by band, and lets the
    // source go. Laid out for reading back: with rows reversed, the upright rows in order;
    // transposed, each stored band as its columns one after the other, so that a run of
    // upright rows is one run of bytes in every stored band.
    bool spool() {
        scratch_ = OpenScratchFile();
        if (scratch_ < 0) raiseScratchFailure();
        const size_t rowBytes = size_t(storedWidth_) * 4;
        const int bandRows =
            int(std::clamp<size_t>(bandBytes_ / rowBytes, 1, size_t(storedHeight_)));
        Bitmap band;
        std::vector<uint8_t> laid;
        for (int top = 0; top < storedHeight_; top += bandRows) {
            const int rows = std::min(bandRows, storedHeight_ - top);
            if (!readStored(rows, band)) return false;
            const size_t px = layout_.bytes();
            const size_t w = size_t(storedWidth_);
            laid.resize(w * size_t(rows) * px);
            off_t offset = 0;
            if (turn_.transposed) {
                // Column c of this band starts at c * rows pixels, in the order the upright
                // row runs. A few columns at a time, so that the columns being written stay
                // in the cache.
                for (int c = 0; c < storedWidth_; c += kColumnsAtATime) {
                    const int end = std::min(c + kColumnsAtATime, storedWidth_);
                    for (int y = 0; y < rows; ++y) {
                        const size_t at = size_t(turn_.pixelsReversed ? rows - 1 - y : y);
                        UnpackPixels(band, y, c, end, layout_,
                                     laid.data() + (size_t(c) * size_t(rows) + at) * px,
                                     size_t(rows) * px);
                    }
                }
                offset = off_t(size_t(top) * w * px);
                spooled_.push_back({top, rows});
            } else {
                // Upright row storedHeight - 1 - r holds stored row r.
                for (int y = 0; y < rows; ++y) {
                    uint8_t* out = laid.data() + size_t(rows - 1 - y) * w * px;
                    UnpackRow(band, y, layout_, out, px);
                    if (turn_.pixelsReversed)
                        for (size_t x = 0; x < w / 2; ++x)
                            std::swap_ranges(out + x * px, out + (x + 1) * px,
                                             out + (w - 1 - x) * px);
                }
                offset = off_t(size_t(storedHeight_ - top - rows) * w * px);
            }
            if (!WriteAllAt(scratch_, laid.data(), laid.size(), offset)) raiseScratchFailure();
        }
        stored_.reset();  // every row is in the file: the decoder's memory goes
        return true;
    }

    // Orientations 3 and 4: the upright rows lie in order in the file.
    void readReversedRows(int rows, Bitmap& band) {
        const size_t px = layout_.bytes();
        const size_t rowBytes = size_t(width()) * px;
        std::vector<uint8_t> laid(rowBytes * size_t(rows));
        if (!ReadAllAt(scratch_, laid.data(), laid.size(), off_t(size_t(rowsRead()) * rowBytes)))
            raiseScratchFailure();
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width(); ++x)
                PutPixel(band, x, y, layout_, laid.data() + size_t(y) * rowBytes + size_t(x) * px);
    }

    // Orientations 5..8: upright rows are the stored columns [first, first + rows), taken
    // from every stored band with one read each.
    void readColumns(int rows, Bitmap& band) {
        const size_t px = layout_.bytes();
        const int top = rowsRead();
        const int first = turn_.rowsReversed ? storedWidth_ - top - rows : top;
        std::vector<uint8_t> laid;
        for (const SpooledBand& stored : spooled_) {
            const size_t bandRows = size_t(stored.rows);
            laid.resize(size_t(rows) * bandRows * px);
            const off_t offset =
                off_t((size_t(stored.top) * size_t(storedWidth_) + size_t(first) * bandRows) * px);
            if (!ReadAllAt(scratch_, laid.data(), laid.size(), offset)) raiseScratchFailure();
            for (int c = 0; c < rows; ++c) {
                const int column = first + c;
                const int y = turn_.rowsReversed ? storedWidth_ - 1 - column - top : column - top;
                // The stored band's column is a run of the upright row.
                const int x =
                    turn_.pixelsReversed ? storedHeight_ - stored.top - stored.rows : stored.top;
                const uint8_t* pixels = laid.data() + size_t(c) * bandRows * px;
                if (layout_.format == PixelFormat::Rgb24 && !layout_.alpha) {
                    std::memcpy(band.row(y) + size_t(x) * 3, pixels, bandRows * 3);
                    continue;
                }
                for (int r = 0; r < stored.rows; ++r)
                    PutPixel(band, x + r, y, layout_, pixels + size_t(r) * px);
            }
        }
    }

    [[noreturn]] void raiseScratchFailure() const {
        throw Error("The temporary file for turning the picture upright (in " + ScratchDir() +
                    ") failed: " + std::strerror(errno));
    }

    struct SpooledBand {
        int top, rows;
    };

    std::unique_ptr<ImageReader> stored_;
    const size_t bandBytes_;
    const Turn turn_;
    const int storedWidth_, storedHeight_;
    PixelLayout layout_;
    int scratch_ = -1;
    std::vector<SpooledBand> spooled_;
};

}  // namespace

std::unique_ptr<ImageReader> TurnUpright(std::unique_ptr<ImageReader> stored, size_t bandBytes) {
    return std::make_unique<UprightReader>(std::move(stored), bandBytes);
}

}  // namespace sliceva

#include "imaging/tile_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "imaging/file_data.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/resample.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva {

bool GetExifThumbnail(const IOParams& params, Bitmap* thumbnail) {
    const Bitmap& t = params.exif.thumbnail;
    if (t.empty()) return false;
    if (thumbnail) *thumbnail = t.toRgb24();
    return true;
}

IOParams TileRecord(const IOParams& source) {
    IOParams record = source;
    // Each tile stands on its own: upright, whatever the source said.
    record.orientation = 1;
    record.autoOrient = record.autoOrientTiff = record.autoOrientJpeg = false;
    // The source's place on the map is not the tile's: whoever knows where the tile lies
    // gives it its own.
    record.georeference = Georeference();

    // Fax compressions only exist for bilevel images.
    if (record.tiff.compression >= kTiffCcittRle && record.tiff.compression <= kTiffG4) {
        record.bitsPerSample = 1;
        record.samplesPerPixel = 1;
    }
    return record;
}

void RemakeThumbnail(IOParams& record, const Bitmap& image) {
    if (!GetExifThumbnail(record) || image.empty()) return;
    const int height = std::max(1, int(int64_t{kThumbnailWidth} * image.height() / image.width()));
    record.exif.thumbnail = ResampleTriangle(image, kThumbnailWidth, height);
}

namespace {

// Collected tiles that arrived band by band are brought back from their scratch files
// and written under this lock, one at a time: a row of huge tiles holds one of them in
// memory, not all.
std::mutex& CollectedTileTurn() {
    static std::mutex turn;
    return turn;
}

}  // namespace

void WriteTileImage(const Bitmap& tile, const std::string& path, const IOParams& source) {
    MakeFileDir(path);
    IOParams record = TileRecord(source);

    Bitmap converted;
    const bool ready = tile.format() == PixelFormat::Rgb24 && !tile.hasAlpha();
    if (!ready) {
        converted = tile.toRgb24();
        converted.removeAlpha();
    }
    const Bitmap& image = ready ? tile : converted;

    RemakeThumbnail(record, image);
    const FormatRow* writer = WriterFor(path);
    if (!writer) return;  // only the missing writer stays silent
    if (!SaveImageAs(*writer, path, image, record)) throw Error(texts::ImageSaveFailed(path));
}

TileFileWriter::TileFileWriter(std::string path, const FormatRow* writer, int width, int height,
                               const IOParams& source, bool asTile, const Georeference* place)
    : path_(std::move(path)), width_(width), height_(height), asTile_(asTile) {
    MakeFileDir(path_);
    if (!writer || !writer->write) return;
    codec_ = writer;
    try {
        start(source, place);
    } catch (const std::bad_alloc&) {
        raiseOutOfMemory();
    }
}

void TileFileWriter::start(const IOParams& source, const Georeference* place) {
    record_ = asTile_ ? TileRecord(source) : source;
    if (asTile_ && place) record_.georeference = *place;
    // A tile's thumbnail is made from the whole tile and stands in front of its pixels. Only
    // JPEG files carry one; other formats write the EXIF fields without it.
    const bool needsWhole = asTile_ && GetExifThumbnail(record_) && codec_->fileType == "JPEG";
    if (!needsWhole && codec_->startRows && width_ > 0 && height_ > 0) startStreaming();
    // The tile is taken where its rows go once the first rows show how they arrive.
    if (!rows_ && error_ == 0) collecting_ = true;
}

void TileFileWriter::startStreaming() {
    pending_ = std::make_unique<PendingFile>(path_);
    rows_ = StartRowsWith(*codec_, pending_->stream(), width_, height_, record_);
    // This record needs the whole tile after all: collect it instead.
    if (!rows_) discard();
}

void TileFileWriter::discard() {
    rows_.reset();
    pending_.reset();                    // removes the temporary
    if (scratch_ >= 0) close(scratch_);  // an unnamed file goes with its last descriptor
    scratch_ = -1;
    tile_.clear();
}

TileFileWriter::~TileFileWriter() { discard(); }

void TileFileWriter::raiseOutOfMemory() {
    discard();
    throw Error(texts::WithReason(texts::ImageSaveFailed(path_), std::strerror(ENOMEM)));
}

void TileFileWriter::addRows(const uint8_t* rows, size_t stride, int count) {
    if (!codec_ || failed_) return;
    count = std::min(count, height_ - rowsTaken_);
    if (count <= 0) return;
    try {
        takeRows(rows, stride, count);
    } catch (const std::bad_alloc&) {
        raiseOutOfMemory();
    }
    rowsTaken_ += count;
}

void TileFileWriter::takeRows(const uint8_t* rows, size_t stride, int count) {
    if (rows_) {
        errno = 0;
        if (!rows_->writeRows(rows, stride, count)) {
            failed_ = true;
            error_ = errno;  // the file system's reason, when the writer met one
        }
    } else if (collecting_) {
        collect(rows, stride, count);
    }
}

void TileFileWriter::collect(const uint8_t* rows, size_t stride, int count) {
    const size_t rowBytes = size_t(width_) * 3;
    // A tile that comes whole in one band is as large as that band at most.
    if (tile_.empty() && scratch_ < 0 && rowsTaken_ == 0 && count == height_)
        tile_ = Bitmap(width_, height_);
    if (!tile_.empty()) {
        for (int y = 0; y < count; ++y)
            std::memcpy(tile_.row(rowsTaken_ + y), rows + size_t(y) * stride, rowBytes);
        return;
    }
    if (error_ != 0) return;
    if (scratch_ < 0) {
        // Beside the tile, where the tile itself must fit.
        scratch_ = OpenScratchFile(FileDirOf(path_).empty() ? "." : FileDirOf(path_));
        // Rows that never come read back as zeros, as in a tile collected in memory.
        if (scratch_ < 0 || ftruncate(scratch_, off_t(rowBytes * size_t(height_))) != 0) {
            error_ = errno;
            return;
        }
    }
    for (int y = 0; y < count; ++y)
        if (!WriteAllAt(scratch_, rows + size_t(y) * stride, rowBytes,
                        off_t(rowBytes * size_t(rowsTaken_ + y)))) {
            error_ = errno;
            return;
        }
}

void TileFileWriter::writeCollected() {
    std::unique_lock<std::mutex> turn;
    if (scratch_ >= 0) {
        turn = std::unique_lock(CollectedTileTurn());
        tile_ = Bitmap(width_, height_);
        const size_t rowBytes = size_t(width_) * 3;
        for (int y = 0; y < height_; ++y)
            if (!ReadAllAt(scratch_, tile_.row(y), rowBytes, off_t(rowBytes * size_t(y)))) {
                error_ = errno;
                discard();
                RaiseCannotCreate(path_, error_);
            }
        close(scratch_);
        scratch_ = -1;
    } else if (tile_.empty()) {
        tile_ = Bitmap(width_, height_);  // no rows came: the tile is black, as it always was
    }
    bool ok = false;
    try {
        if (asTile_) RemakeThumbnail(record_, tile_);
        ok = SaveImageAs(*codec_, path_, tile_, record_);
    } catch (...) {
        tile_.clear();  // before the next tile's turn
        throw;
    }
    tile_.clear();
    if (!ok) throw Error(texts::ImageSaveFailed(path_));
}

TileFileWriter::Outcome TileFileWriter::finish() {
    if (!codec_) return Outcome::NoWriter;
    try {
        complete();
    } catch (const std::bad_alloc&) {
        raiseOutOfMemory();
    }
    return Outcome::Written;
}

void TileFileWriter::complete() {
    if (collecting_) {
        if (error_ != 0) {
            discard();
            RaiseCannotCreate(path_, error_);
        }
        writeCollected();
        return;
    }
    bool encoded = !failed_ && error_ == 0;
    if (encoded && rows_) {
        errno = 0;
        if (!rows_->finish()) {
            encoded = false;
            error_ = errno;  // the file system's reason, when the writer met one
        }
        rows_.reset();
    }
    // A stream that met an error has the system's reason even where the writer kept it.
    if (pending_ && pending_->failed() && error_ == 0) error_ = errno ? errno : EIO;
    if (!encoded || error_ != 0) {
        discard();
        if (error_ != 0) RaiseCannotCreate(path_, error_);
        throw Error(texts::ImageSaveFailed(path_));
    }
    if (pending_) pending_->Commit();  // raises with the reason when the file cannot be completed
    pending_.reset();
}

}  // namespace sliceva

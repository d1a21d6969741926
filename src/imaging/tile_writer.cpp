#include "imaging/tile_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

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

namespace {

// The source's record with the settings that must not follow a tile reset.
IOParams TileRecord(const IOParams& source) {
    IOParams record = source;
    // Each tile stands on its own: upright, whatever the source said.
    record.orientation = 1;
    record.autoOrient = record.autoOrientTiff = record.autoOrientJpeg = false;

    // Fax compressions only exist for bilevel images.
    if (record.tiff.compression >= kTiffCcittRle && record.tiff.compression <= kTiffG4) {
        record.bitsPerSample = 1;
        record.samplesPerPixel = 1;
    }
    return record;
}

void RemakeThumbnail(IOParams& record, const Bitmap& image) {
    if (GetExifThumbnail(record) && !image.empty()) {
        const int height = std::max(1, int(160LL * image.height() / image.width()));
        record.exif.thumbnail = ResampleTriangle(image, 160, height);
    }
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
    // Only the missing writer stays silent; a writer that refuses the tile is a failure.
    if (!SaveImage(path, image, record) && HasWriter(path))
        throw Error(texts::ImageSaveFailed(path));
}

TileFileWriter::TileFileWriter(std::string path, int width, int height, const IOParams& source,
                               bool asTile)
    : path_(std::move(path)), width_(width), height_(height), asTile_(asTile) {
    MakeFileDir(path_);
    codec_ = CodecForExtension(FileExtOf(path_, true));
    if (!codec_ || !codec_->write) {
        codec_ = nullptr;
        return;
    }
    record_ = asTile ? TileRecord(source) : source;
    // A tile's thumbnail is made from the whole tile and stands in front of its pixels.
    const bool needsWhole = asTile && GetExifThumbnail(record_);
    if (!needsWhole && codec_->startRows && width > 0 && height > 0) startStreaming();
    if (!rows_ && error_ == 0) {
        tile_ = Bitmap(width, height);
        collecting_ = true;
    }
}

void TileFileWriter::startStreaming() {
    pending_ = std::make_unique<PendingFile>(path_);
    rows_ = StartRowsWith(*codec_, pending_->stream(), width_, height_, record_);
    // This record needs the whole tile after all: collect it instead.
    if (!rows_) discard();
}

void TileFileWriter::discard() {
    rows_.reset();
    pending_.reset();  // removes the temporary
}

TileFileWriter::~TileFileWriter() { discard(); }

void TileFileWriter::addRows(const uint8_t* rows, size_t stride, int count) {
    if (!codec_ || failed_) return;
    count = std::min(count, height_ - rowsTaken_);
    if (count <= 0) return;
    if (rows_) {
        errno = 0;
        if (!rows_->writeRows(rows, stride, count)) {
            failed_ = true;
            error_ = errno;  // the file system's reason, when the writer met one
        }
    } else if (collecting_) {
        for (int y = 0; y < count; ++y)
            std::memcpy(tile_.row(rowsTaken_ + y), rows + size_t(y) * stride, size_t(width_) * 3);
    }
    rowsTaken_ += count;
}

bool TileFileWriter::finish() {
    if (!codec_) return true;
    if (collecting_) {
        if (asTile_) RemakeThumbnail(record_, tile_);
        const bool ok = SaveImage(path_, tile_, record_);
        tile_.clear();
        return ok;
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
        return false;
    }
    if (pending_) pending_->Commit();  // raises with the reason when the file cannot be completed
    pending_.reset();
    return true;
}

}  // namespace sliceva

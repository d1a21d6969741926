#include "imaging/tile_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "imaging/file_data.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/resample.h"
#include "support/files.h"
#include "support/path_text.h"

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

// A name beside the target that no other writer uses: the tile is complete before it
// takes the target's name, so no half-written tile ever stands there.
std::string TemporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::string dir = FileDirOf(path);
    return dir + "." + FileNameOf(path, true) + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter++) + ".part";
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
    SaveImage(path, image, record);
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
    temporary_ = TemporaryNameFor(path_);
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        error_ = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        return;
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    rows_ = codec_->startRows(file_, width_, height_, record_);
    // This record needs the whole tile after all: collect it instead.
    if (!rows_) discard();
}

void TileFileWriter::discard() {
    rows_.reset();
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        ::unlink(temporary_.c_str());
    }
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
    if (file_) {
        if (std::fflush(file_) != 0 && error_ == 0) error_ = errno;
        if (std::fclose(file_) != 0 && error_ == 0) error_ = errno;
        file_ = nullptr;
        if (encoded && error_ == 0 && std::rename(temporary_.c_str(), path_.c_str()) != 0)
            error_ = errno;
        if (!encoded || error_ != 0) ::unlink(temporary_.c_str());
    }
    if (error_ != 0) RaiseCannotCreate(path_, error_);
    return encoded;
}

}  // namespace sliceva

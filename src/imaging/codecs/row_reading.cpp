/*
 * Implements the band readers declared in the header: OpenedFile owns a descriptor and keeps the
 * file's size and first bytes, and its readAt serves positioned reads. ReadWholeFile decodes
 * everything into memory and hands the result to WholeImageReader. StoredRowsReader takes an
 * OpenedFile by move and, on each band request, reads just that band's stored rows and converts
 * them row by row.
 */
#include "imaging/codecs/row_reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "imaging/file_data.h"
#include "support/files.h"

namespace sliceva {

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Setting the source's descriptor to -1 keeps its destructor from closing the descriptor this
// object now owns.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), head_(std::move(other.head_)) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held before the move is closed first, or it would leak.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        head_ = std::move(other.head_);
    }
    return *this;
}

bool OpenedFile::open(const std::string& path, size_t headBytes) {
    fd_ = OpenRegularFile(path);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    size_ = uint64_t(st.st_size);
    // The head never exceeds the file: with headBytes 4096 and a 100-byte file, 100 bytes are
    // asked for.
    head_.resize(size_t(std::min<uint64_t>(headBytes, size_)));
    size_t got = 0;
    if (!readAt(0, head_.data(), head_.size(), got)) return false;
    // The file may have shrunk since fstat, so the head keeps only what was actually read.
    head_.resize(got);
    return true;
}

bool OpenedFile::readAt(uint64_t offset, uint8_t* into, size_t count, size_t& got) const {
    got = 0;
    // Loops over short reads and retries on EINTR; reaching end of file returns true with got
    // below count, leaving the caller to judge.
    while (got < count) {
        const ssize_t n = ::pread(fd_, into + got, count - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += size_t(n);
    }
    return true;
}

std::unique_ptr<ImageReader> ReadWholeFile(const std::string& path,
                                           bool (*read)(ByteSpan, Bitmap&, IOParams&)) {
    const FileData file(path);
    Bitmap image;
    IOParams params;
    if (!read(file.bytes(), image, params)) return nullptr;
    params.width = image.width();
    params.height = image.height();
    params.hasAlpha = image.hasAlpha();
    return std::make_unique<WholeImageReader>(std::move(image), std::move(params));
}

namespace {

class StoredRowsReader final : public ImageReader {
public:
    StoredRowsReader(OpenedFile file, const StoredRows& layout, IOParams params,
                     StoredRowConverter convert)
        : file_(std::move(file)), layout_(layout), convert_(std::move(convert)) {
        params_ = std::move(params);
    }

private:
    bool decodeRows(int rows, Bitmap& band) override {
        // The band's rows lie together in the file, in reverse order when bottom-up.
        const int first = layout_.bottomUp ? height() - rowsRead() - rows : rowsRead();
        const size_t bytes = size_t(rows) * layout_.rowBytes;
        // Zero-filling means a last row whose padding is missing still converts from defined
        // bytes.
        buffer_.assign(bytes, 0);
        size_t got = 0;
        if (!file_.readAt(layout_.offset + uint64_t(first) * layout_.rowBytes, buffer_.data(),
                          bytes, got))
            return false;
        // Only the band holding the last stored row may fall short, and only by that row's missing
        // padding.
        const bool lastStored = first + rows == height();
        if (got < bytes - (lastStored ? layout_.rowBytes - layout_.lastRowBytes : 0))
            return false;  // the file was cut short after it was opened
        band.reshape(width(), rows, layout_.format);
        if (layout_.alpha) band.createAlpha();
        for (int r = 0; r < rows; ++r) {
            const int stored = layout_.bottomUp ? rows - 1 - r : r;
            if (!convert_(buffer_.data() + size_t(stored) * layout_.rowBytes, band, r))
                return false;
        }
        return true;
    }

    OpenedFile file_;
    StoredRows layout_;
    StoredRowConverter convert_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<ImageReader> ReadStoredRows(OpenedFile file, const StoredRows& layout,
                                            IOParams params, StoredRowConverter convert) {
    return std::make_unique<StoredRowsReader>(std::move(file), layout, std::move(params),
                                              std::move(convert));
}

}  // namespace sliceva

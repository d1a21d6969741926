// A pyramid as one zip archive: each tile is encoded in memory on its worker and written as
// a stored entry as soon as it is made, so the archive grows as the tree would, and the
// archive itself is a PendingFile renamed into place once its directory is written.
#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>

#include "imaging/file_data.h"
#include "imaging/format_registry.h"
#include "imaging/tile_writer.h"
#include "pyramid/pyramid_store.h"
#include "support/error.h"
#include "support/files.h"
#include "support/user_texts.h"

namespace sliceva {
namespace {

// The bytes of one encoded tile, written through a stdio stream as every codec writes.
class MemoryFile {
public:
    MemoryFile() : stream_(open_memstream(&data_, &size_)) {
        if (!stream_) throw std::bad_alloc();
    }
    ~MemoryFile() {
        if (stream_) std::fclose(stream_);
        std::free(data_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::FILE* stream() const { return stream_; }
    // Closes the stream; false when it could not hold the bytes.
    bool Close() {
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        return closed;
    }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* stream_;
};

class ZipStore final : public PyramidStore {
public:
    explicit ZipStore(const std::string& archivePath) : path_(archivePath), file_(archivePath) {
        if (!archive_) throw std::bad_alloc();
        archive_write_set_format_zip(archive_.get());
        archive_write_zip_set_compression_store(archive_.get());
        // Unblocked: the archive ends where its directory does, with no padding after it.
        archive_write_set_bytes_per_block(archive_.get(), 0);
        if (archive_write_open2(archive_.get(), this, nullptr, &ZipStore::Write, nullptr,
                                nullptr) != ARCHIVE_OK)
            Raise();
    }

    void PutTile(const std::string& path, const Bitmap& tile, const FormatRow& writer,
                 const IOParams& source) override {
        // The record the tree's tile writer gives a tile, so an entry holds the same bytes.
        IOParams record = TileRecord(source);
        RemakeThumbnail(record, tile);
        MemoryFile bytes;
        const CodecResult written = WriteWith(writer, bytes.stream(), tile, record);
        if (!bytes.Close()) throw std::bad_alloc();
        if (!written)
            throw Error(texts::WithReason(texts::ImageSaveFailed(path), written.reason()));
        Put(path, bytes.data(), bytes.size());
    }

    void PutText(const std::string& path, const std::string& text) override {
        Put(path, text.data(), text.size());
    }

    void PutFile(const std::string& path, const std::string& source) override {
        const FileData file(source);
        Put(path, reinterpret_cast<const char*>(file.bytes().data()), file.bytes().size());
    }

    void Finish() override {
        std::lock_guard lock(mutex_);
        if (archive_write_close(archive_.get()) != ARCHIVE_OK) Raise();
        file_.Commit();
    }

    std::string Archive() const override { return path_; }

private:
    static la_ssize_t Write(struct archive*, void* self, const void* buffer, size_t size) {
        auto& store = *static_cast<ZipStore*>(self);
        if (std::fwrite(buffer, 1, size, store.file_.stream()) == size) return la_ssize_t(size);
        store.error_ = errno ? errno : EIO;
        return -1;
    }

    void Put(const std::string& path, const char* data, size_t size) {
        std::lock_guard lock(mutex_);
        using Entry = std::unique_ptr<archive_entry, decltype(&archive_entry_free)>;
        const Entry entry(archive_entry_new(), &archive_entry_free);
        if (!entry) throw std::bad_alloc();
        archive_entry_set_pathname_utf8(entry.get(), path.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), la_int64_t(size));
        archive_entry_set_mtime(entry.get(), now_, 0);
        if (archive_write_header(archive_.get(), entry.get()) != ARCHIVE_OK ||
            archive_write_data(archive_.get(), data, size) != la_ssize_t(size) ||
            archive_write_finish_entry(archive_.get()) != ARCHIVE_OK)
            Raise();
    }

    // A failed write of the archive: the system's reason where the file refused the bytes,
    // else libarchive's.
    [[noreturn]] void Raise() {
        if (error_ != 0) RaiseCannotCreate(path_, error_);
        const char* reason = archive_error_string(archive_.get());
        RaiseCannotCreate(path_, reason ? std::string(reason) : std::string("zip archive error"));
    }

    std::string path_;
    PendingFile file_;
    // Freed before the file goes: an unfinished archive's last writes still find it.
    std::unique_ptr<struct archive, decltype(&archive_write_free)> archive_{archive_write_new(),
                                                                            &archive_write_free};
    std::mutex mutex_;
    int error_ = 0;  // errno of the first failed write of the archive
    const time_t now_ = std::time(nullptr);
};

}  // namespace

std::unique_ptr<PyramidStore> MakeZipStore(const std::string& archivePath) {
    return std::make_unique<ZipStore>(archivePath);
}

}  // namespace sliceva

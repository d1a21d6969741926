#pragma once
// What the readers that give rows in bands share: the open file with its leading bytes,
// the whole decode behind the band interface for files whose rows cannot come in order,
// and a reader of rows stored uncompressed one after the other (BMP, Targa, raw anymaps),
// which reads one band of the file at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/image_stream.h"
#include "imaging/io_params.h"

namespace sliceva {

// A file opened for reading: its descriptor (closed with the object), its size and its
// first bytes.
class OpenedFile {
public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;

    // Opens `path` (a regular file: anything else raises "Cannot open file" with the reason,
    // as does a file that cannot be opened) and reads up to `headBytes` of it. False when it
    // cannot be read.
    bool open(const std::string& path, size_t headBytes);
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    ByteSpan head() const { return {head_.data(), head_.size()}; }
    // Reads `count` bytes from `offset`; `got` says how many were there.
    bool readAt(uint64_t offset, uint8_t* into, size_t count, size_t& got) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> head_;
};

// Decodes the whole file at `path` with `read` and serves its rows: for the files of a
// format that cannot give their rows in order. nullptr where `read` fails.
std::unique_ptr<ImageReader> ReadWholeFile(const std::string& path,
                                           bool (*read)(ByteSpan, Bitmap&, IOParams&));

// Where and how a file stores its rows uncompressed.
struct StoredRows {
    uint64_t offset = 0;      // where the first stored row begins
    size_t rowBytes = 0;      // from one stored row to the next
    size_t lastRowBytes = 0;  // what the last stored row needs (its padding may be missing)
    bool bottomUp = false;    // the first stored row is the image's bottom row
    PixelFormat format = PixelFormat::Rgb24;
    bool alpha = false;
};

// Turns the stored row at `stored` into row `y` of `band`; false for a row the format
// refuses (an index past the colour map, say).
using StoredRowConverter = std::function<bool(const uint8_t* stored, Bitmap& band, int y)>;

// A reader of the rows `layout` describes, in `file`, converted by `convert`. `params`
// is the header, as a load of the file fills it, with the width, height and alpha set. The
// caller has checked that the file holds every row.
std::unique_ptr<ImageReader> ReadStoredRows(OpenedFile file, const StoredRows& layout,
                                            IOParams params, StoredRowConverter convert);

}  // namespace sliceva

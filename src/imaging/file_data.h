#pragma once
// A whole file's bytes, read into memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/codecs/codec.h"
#include "support/files.h"

namespace sliceva {

class FileData {
public:
    // Reads the regular file at `path`. Raises "Cannot open file \"<path>\". <reason>" when
    // it cannot be opened or read, or is no regular file (a pipe, a device, a directory).
    // A file that shrinks while it is read gives the bytes that were there.
    explicit FileData(const std::string& path);
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;

    ByteSpan bytes() const { return {data_.get(), size_}; }

private:
    // Read rather than mapped: a mapped file that another process truncates ends the
    // program with SIGBUS as soon as a decoder touches the lost pages.
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

}  // namespace sliceva

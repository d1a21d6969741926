#pragma once
// A whole file's bytes, mapped read-only where the system allows it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/codecs/codec.h"

namespace sliceva {

class FileData {
public:
    // Raises "Cannot open file \"<path>\". <reason>" when the file cannot be opened or read.
    explicit FileData(const std::string& path);
    ~FileData();
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;

    ByteSpan bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapping_ = nullptr;
    std::vector<uint8_t> copy_;  // used when the file cannot be mapped (pipes, empty files)
};

// Raises the "Cannot open file" error for `path` with the reason for errno `error`.
[[noreturn]] void RaiseCannotOpen(const std::string& path, int error);
[[noreturn]] void RaiseCannotCreate(const std::string& path, int error);

}  // namespace sliceva

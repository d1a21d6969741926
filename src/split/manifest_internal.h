#pragma once
// What the manifest's writing, reading and join share and nobody else needs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "split/grid.h"

namespace sliceva {

// What the file says it is, and the version written. Version 1 knew no cut rules: every
// file was its cell.
inline constexpr char kManifestKind[] = "sliceva tile manifest";
inline constexpr int kManifestVersion = 2;

// The names the manifest gives the split modes and cut rules, in the enums' order.
inline constexpr const char* kModeNames[] = {"even", "size"};
inline constexpr const char* kEdgeNames[] = {"keep", "shift", "pad", "drop"};
inline constexpr const char* kRemainderNames[] = {"drop", "spread"};

// Hands the bytes of the regular file at `path` to `take` piece by piece, up to its end.
// False, having read nothing or stopped, when it holds more than `limit` bytes. Raises
// "Cannot open file ..." for what cannot be opened or read, and for a pipe, a device or a
// directory, which are never read: a pipe would wait for a writer, a device never ends.
bool ReadRegularFile(const std::string& path, uint64_t limit,
                     const std::function<void(const uint8_t*, size_t)>& take);

// The size of the regular file at `path`, which is opened as ReadRegularFile opens it and
// raises as it does.
uint64_t RegularFileSize(const std::string& path);

// Raises "Not a usable manifest \"<path>\": <what>".
[[noreturn]] void RaiseBadManifest(const std::string& path, const std::string& what);

}  // namespace sliceva

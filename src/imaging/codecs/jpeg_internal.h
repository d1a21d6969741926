#pragma once
// What the JPEG reader and writer share: libjpeg's error hooks and the marker layouts both
// sides know by their signatures.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace sliceva::jpeg {

// libjpeg reports a fatal error through a callback that must not return. Ours jumps back
// to the setjmp of the small function that made the failing call; those functions hold no
// C++ object with a destructor, so the jump skips nothing that needs cleaning up.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Fills `err` with libjpeg's defaults and our hooks: errors jump, the warning about data
// ending early jumps too (a truncated file is a failed load), other warnings are ignored,
// and nothing is ever printed. Returns the pointer to hand to cinfo.err.
jpeg_error_mgr* InitErrorManager(ErrorManager& err);

// Marker signatures.
inline constexpr char kExifSignature[] = "Exif\0";  // "Exif" and two NULs
inline constexpr size_t kExifSignatureSize = 6;
inline constexpr char kIccSignature[] = "ICC_PROFILE";  // with its NUL
inline constexpr size_t kIccSignatureSize = 12;
inline constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // with its NUL
inline constexpr size_t kPhotoshopSignatureSize = 14;
inline constexpr uint16_t kIptcResourceId = 0x0404;

// The longest payload one marker segment can carry (the length field counts itself).
inline constexpr size_t kMaxSegmentPayload = 65533;

inline bool HasPrefix(const uint8_t* data, size_t size, const char* prefix, size_t prefixSize) {
    return size >= prefixSize && std::memcmp(data, prefix, prefixSize) == 0;
}

}  // namespace sliceva::jpeg

#include "imaging/codecs/tiff_codec.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <new>

#include "imaging/codecs/codec_list.h"
#include "imaging/codecs/tiff_internal.h"

namespace sliceva {

namespace tiff {
namespace {

// When reading, no single allocation inside libtiff may exceed this; a hostile directory
// asking for more fails instead of taking the memory. Strips and tiles are read from our mapping or
// into our own buffers, so legitimate files stay far below it.
constexpr tmsize_t kMaxLibtiffAllocation = tmsize_t{512} << 20;

MemoryStream* StreamOf(thandle_t handle) { return static_cast<MemoryStream*>(handle); }

// libtiff's messages about one file go to that file's handlers: nothing is printed, an
// error marks the file's work as failed, a warning is dropped. Returning 1 keeps the
// message from libtiff's process-wide handlers.
int OnError(TIFF*, void* stream, const char*, const char*, va_list) {
    static_cast<MemoryStream*>(stream)->failed = true;
    return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

const uint8_t* Contents(const MemoryStream& s) { return s.buffer ? s.buffer->data() : s.data; }

tmsize_t ReadFromFile(MemoryStream& s, void* into, uint64_t count) {
    uint64_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(s.fd, static_cast<uint8_t*>(into) + got, size_t(count - got),
                                  off_t(s.position + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += uint64_t(n);
    }
    s.position += got;
    return tmsize_t(got);
}

tmsize_t ReadProc(thandle_t handle, void* into, tmsize_t count) {
    MemoryStream& s = *StreamOf(handle);
    if (count < 0 || s.file) return -1;  // an output file is never read back
    if (s.position >= s.size) return 0;
    const uint64_t n = std::min<uint64_t>(uint64_t(count), s.size - s.position);
    if (s.fd >= 0) return ReadFromFile(s, into, n);
    std::memcpy(into, Contents(s) + s.position, size_t(n));
    s.position += n;
    return tmsize_t(n);
}

tmsize_t WriteToFile(MemoryStream& s, const void* from, tmsize_t count) {
    if (count < 0) return -1;
    if (::ftello(s.file) != off_t(s.position) && ::fseeko(s.file, off_t(s.position), SEEK_SET) != 0)
        return -1;
    if (std::fwrite(from, 1, size_t(count), s.file) != size_t(count)) return -1;
    s.position += uint64_t(count);
    s.size = std::max(s.size, s.position);
    return count;
}

tmsize_t WriteProc(thandle_t handle, void* from, tmsize_t count) {
    MemoryStream& s = *StreamOf(handle);
    if (s.file) return WriteToFile(s, from, count);
    if (!s.buffer || count < 0) return -1;
    const uint64_t end = s.position + uint64_t(count);
    if (end < s.position || end > uint64_t(std::numeric_limits<size_t>::max() / 2)) return -1;
    try {
        // Exceptions must not cross libtiff's C frames.
        if (end > s.buffer->size()) s.buffer->resize(size_t(end));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(s.buffer->data() + s.position, from, size_t(count));
    s.position = end;
    s.size = std::max(s.size, end);
    return count;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    MemoryStream& s = *StreamOf(handle);
    uint64_t base = 0;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = s.position;
            break;
        case SEEK_END:
            base = s.size;
            break;
        default:
            return toff_t(-1);
    }
    const uint64_t target = base + offset;
    if (target < base) return toff_t(-1);
    s.position = target;
    return target;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return StreamOf(handle)->size; }

// Reading maps the caller's bytes straight in, so strips are decoded without a copy;
// libtiff never writes through a mapping it opened for reading.
int MapProc(thandle_t handle, void** base, toff_t* size) {
    MemoryStream& s = *StreamOf(handle);
    if (s.buffer || !s.data) return 0;
    *base = const_cast<uint8_t*>(s.data);
    *size = s.size;
    return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

TiffHandle Open(const char* mode, MemoryStream& stream, bool limitAllocations) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    if (limitAllocations) TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibtiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, &OnError, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &OnWarning, &stream);
    TIFF* tif = TIFFClientOpenExt("memory", mode, &stream, &ReadProc, &WriteProc, &SeekProc,
                                  &CloseProc, &SizeProc, &MapProc, &UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tif);
}

}  // namespace

bool LibtiffFailed(TIFF* tif) { return StreamOf(TIFFClientdata(tif))->failed; }

TiffHandle OpenForReading(ByteSpan file, MemoryStream& stream) {
    stream = MemoryStream{};
    stream.data = file.data();
    stream.size = file.size();
    return Open("r", stream, true);
}

TiffHandle OpenForReadingFile(int fd, uint64_t size, MemoryStream& stream) {
    stream = MemoryStream{};
    stream.fd = fd;
    stream.size = size;
    return Open("r", stream, true);
}

TiffHandle OpenForWriting(std::vector<uint8_t>& buffer, MemoryStream& stream, bool big) {
    buffer.clear();
    stream = MemoryStream{};
    stream.buffer = &buffer;
    // A very wide tile's strip buffer may legitimately be large; what we write is ours.
    return Open(big ? "w8" : "w", stream, false);
}

TiffHandle OpenForWritingFile(std::FILE* file, MemoryStream& stream, bool big) {
    stream = MemoryStream{};
    stream.file = file;
    return Open(big ? "w8" : "w", stream, false);
}

}  // namespace tiff

bool IsTiffSignature(ByteSpan head) {
    if (head.size() < 4) return false;
    const uint8_t* h = head.data();
    if (h[0] == 'I' && h[1] == 'I') return (h[2] == 42 || h[2] == 43) && h[3] == 0;
    if (h[0] == 'M' && h[1] == 'M') return h[2] == 0 && (h[3] == 42 || h[3] == 43);
    return false;
}

FormatRow WithTiffCodec(FormatRow row) {
    row.read = &ReadTiffFile;
    row.write = &WriteTiffFile;
    row.open = &OpenTiffFile;
    row.startRows = &StartTiffRows;
    return row;
}

}  // namespace sliceva

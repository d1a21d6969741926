#include "imaging/file_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sliceva {

namespace {

// Closes a descriptor on every way out.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

}  // namespace

FileData::FileData(const std::string& path) {
    const int fd = OpenRegularFile(path);
    const FdCloser closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) RaiseCannotOpen(path, errno);
    const size_t expected = size_t(st.st_size);
    data_.reset(new uint8_t[expected > 0 ? expected : 1]);  // bad_alloc for what cannot fit
    while (size_ < expected) {
        const ssize_t n = ::read(fd, data_.get() + size_, expected - size_);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseCannotOpen(path, errno);
        }
        if (n == 0) break;  // truncated meanwhile
        size_ += size_t(n);
    }
}

}  // namespace sliceva

#include "imaging/file_data.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/error.h"

namespace sliceva {

void RaiseCannotOpen(const std::string& path, int error) {
    throw Error("Cannot open file \"" + path + "\". " + std::strerror(error));
}

void RaiseCannotCreate(const std::string& path, int error) {
    throw Error("Cannot create file \"" + path + "\". " + std::strerror(error));
}

FileData::FileData(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseCannotOpen(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        RaiseCannotOpen(path, error);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        RaiseCannotOpen(path, EISDIR);
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            mapping_ = p;
            data_ = static_cast<const uint8_t*>(p);
            size_ = size_t(st.st_size);
            ::close(fd);
            return;
        }
    }
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            RaiseCannotOpen(path, error);
        }
        if (n == 0) break;
        copy_.insert(copy_.end(), buffer, buffer + n);
    }
    ::close(fd);
    data_ = copy_.data();
    size_ = copy_.size();
}

FileData::~FileData() {
    if (mapping_) ::munmap(mapping_, size_);
}

}  // namespace sliceva

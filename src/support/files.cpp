#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "support/error.h"
#include "support/message_pump.h"
#include "support/path_text.h"

namespace sliceva {
namespace fs = std::filesystem;

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsReadOnly(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

void MakeDirectories(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
}

// Closes a descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies a regular file into a new target with the source's permission bits. A target
// it created and could not finish is removed, so a failed copy leaves no half file.
bool CopyRegularFile(const std::string& src, const std::string& dst) {
    Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const mode_t mode = st.st_mode & 0777;
    Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode | S_IWUSR));
    if (out.get() < 0) return false;

    bool ok = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out.get(), buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // The open mode went through the umask; give the copy the source's own bits.
    if (ok && ::fchmod(out.get(), mode) != 0) ok = false;
    if (!out.Close()) ok = false;
    if (!ok) ::unlink(dst.c_str());
    return ok;
}

// Name order for a directory's entries: ASCII letters without case, then bytewise, so
// that results do not depend on the file system's own order.
bool NameLess(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    auto fold = [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
    };
    for (size_t i = 0; i < n; ++i) {
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;  // std::string compares bytes as unsigned
}

bool InSystemFolder(const std::string& path) {
    return LastPosText("$RECYCLE.BIN", path) > 0 ||
           LastPosText("System Volume Information", path) > 0;
}

bool IsSkippedFileName(const std::string& name) {
    const std::string lower = LowerAscii(name);
    return lower == "desktop.ini" || lower == "vssver.scc" || name.rfind("~$", 0) == 0;
}

void ScanInto(const std::string& dir, std::vector<std::string>& dirs,
              std::vector<std::string>& files) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), NameLess);

    for (const std::string& name : names) {
        const std::string trimmed = Trim(name);
        if (trimmed.empty() || trimmed == "." || trimmed == "..") continue;
        const std::string path = dir + name;
        const int kind = PathKind(path);
        if (kind == 2) {
            dirs.push_back(path);
            // A link to a directory is listed but not entered: it may lead out of the
            // tree or back into it.
            if (!InSystemFolder(path) && !IsSymlink(path)) ScanInto(path + "/", dirs, files);
        } else if (kind == 1) {
            if (!IsSkippedFileName(name) && !InSystemFolder(path)) files.push_back(path);
        }
        ProcessMessages();
    }
}

}  // namespace

bool PathExists(const std::string& path) {
    if (path.empty() || path.back() == '/') return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int PathKind(const std::string& path) {
    const std::string p = Trim(path);
    if (p.empty()) return 0;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

void ClearReadOnly(const std::string& path) {
    if (!PathExists(path)) return;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
}

bool DeleteFileRetry(const std::string& path) {
    const std::string p = Trim(path);
    if (p.empty() || !PathExists(p)) return true;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ProcessMessages();
        if (IsReadOnly(p)) ClearReadOnly(p);
        ProcessMessages();
        ::unlink(p.c_str());
        ProcessMessages();
        if (!PathExists(p)) return true;
        if (attempt < 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw Error("文件删除失败\r\n" + p);
}

bool CopyOneFile(const std::string& src, const std::string& dst) {
    const std::string from = Trim(src);
    if (from.empty()) throw Error("源文件不能为空!");
    if (!PathExists(from)) throw Error("源文件不存在!\r\n" + from);
    const std::string to = Trim(dst);
    if (to.empty()) throw Error("目标文件路径不能为空!");
    const std::string dir = FileDirOf(to);
    if (dir.empty()) throw Error("目标文件路径不能为空!\r\n" + to);
    if (!IsDirectory(dir)) {
        MakeDirectories(dir);
        ProcessMessages();
        if (!IsDirectory(dir)) throw Error("路径不能被创建!\r\n" + dir);
    }
    // Deleting the target first would destroy a source that is the same file.
    if (SameFile(from, to)) return true;
    if (PathExists(to)) DeleteFileRetry(to);
    const bool copied = CopyRegularFile(from, to);
    ProcessMessages();
    ClearReadOnly(to);
    if (!copied || !PathExists(to)) {
        throw Error("文件复制失败!\r\n从" + from + "\r\n" + "到" + to);
    }
    return true;
}

bool CheckDir(const std::string& dir, bool create) {
    const std::string d = Trim(dir);
    if (d.empty()) return false;
    if (create && !IsDirectory(d)) {
        MakeDirectories(d);
        ProcessMessages();
    }
    return IsDirectory(d);
}

bool MakeDir(const std::string& dir) {
    const std::string d = Trim(dir);
    if (d.empty()) throw Error("目录为空!");
    if (IsDirectory(d)) return true;
    MakeDirectories(d);
    ProcessMessages();
    if (IsDirectory(d)) return true;
    throw Error("目录不能被建立!\r\n" + d);
}

bool MakeFileDir(const std::string& fileName) { return MakeDir(FileDirOf(fileName)); }

bool DeleteTree(const std::string& dir) {
    std::string d = Trim(dir);
    // Without its trailing separators the path names a link itself rather than the
    // directory the link points to, so a link is removed and never followed.
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (d.empty()) return true;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(d, ec);
    if (ec || !fs::exists(status)) return true;
    if (fs::is_symlink(status)) {
        if (!IsDirectory(d)) return true;
        fs::remove(d, ec);
        ProcessMessages();
        return !IsDirectory(d);
    }
    if (!fs::is_directory(status)) return true;
    // Never wipe the whole file system because of a blank-looking setting.
    if (fs::weakly_canonical(d, ec) == fs::path("/")) return false;

    // Read-only folders are deleted like the rest, as the platform's shell deletion does.
    fs::permissions(d, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(d, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == fs::file_type::directory) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(d, ec);
    ProcessMessages();
    return !IsDirectory(d);
}

void ScanTree(const std::string& dir, std::vector<std::string>& dirs,
              std::vector<std::string>& files) {
    dirs.clear();
    files.clear();
    // An empty text would otherwise become the root of the file system.
    if (dir.empty()) return;
    ScanInto(dir.back() == '/' ? dir : dir + "/", dirs, files);
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace sliceva

#include "support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/error.h"
#include "support/output_gate.h"
#include "support/path_text.h"
#include "support/user_texts.h"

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

private:
    int fd_;
};

// Copies a regular file into DST through a temporary beside it, with the source's
// permission bits. False when the source cannot be opened or read or is no regular file
// (nothing is left behind); raises "Cannot create file" when the target side fails.
bool CopyRegularFile(const std::string& src, const std::string& dst) {
    // Non-blocking, so that a pipe or a device never stalls the open; the check below
    // turns it away.
    Fd in(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return false;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const mode_t mode = st.st_mode & 0777;

    PendingFile out(dst);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;  // `out` removes the temporary
        }
        if (n == 0) break;
        if (std::fwrite(buffer.data(), 1, size_t(n), out.stream()) != size_t(n)) break;
    }
    // The open mode went through the umask; give the copy the source's own bits.
    if (!out.failed() && std::fflush(out.stream()) == 0) ::fchmod(::fileno(out.stream()), mode);
    out.Commit();
    return true;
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

// A directory's identity: every path to it, through links or bind mounts, shares it.
using DirectoryId = std::pair<dev_t, ino_t>;

struct ScanContext {
    std::vector<std::string>& dirs;
    std::vector<std::string>& files;
    ProgressSink& progress;
    std::vector<SkippedEntry>* skipped;
    bool leaveOut = false;  // whether leaveOutId names a directory to leave out
    DirectoryId leaveOutId{};
    // Each directory with the one path it is listed under. The tree's own directories are
    // entered first, so that a link never takes a directory away from where it lies.
    std::map<DirectoryId, std::string> listed{};
    std::vector<DirectoryId> open{};  // the directories being scanned, outermost first

    void Skip(const std::string& path, const std::string& reason) const {
        if (skipped) skipped->push_back({path, reason});
    }
    bool LeftOut(const struct stat& st) const {
        return leaveOut && DirectoryId(st.st_dev, st.st_ino) == leaveOutId;
    }
};

// A directory's entry names in name order, without "." and ".."; `ec` tells whether
// reading it failed part way.
std::vector<std::string> SortedNames(const std::string& dir, std::error_code& ec) {
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        const std::string trimmed = Trim(name);
        if (trimmed != "." && trimmed != "..") names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

// Paths are trimmed on their way through the run, so such a name would stand for another
// entry or for none.
bool EndsInBlank(const std::string& name) {
    return static_cast<unsigned char>(name.back()) <= 0x20;
}

// Enters the directories below DIR into `listed` as the scan will meet them, without
// following links.
void ListOwnDirectories(const std::string& dir, ScanContext& scan) {
    std::error_code ec;
    for (const std::string& name : SortedNames(dir, ec)) {
        const std::string path = dir + name;
        struct stat st {};
        if (EndsInBlank(name) || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            scan.LeftOut(st))
            continue;
        // A directory met a second time (a bind mount) is not entered again.
        if (scan.listed.emplace(DirectoryId(st.st_dev, st.st_ino), path).second &&
            !InSystemFolder(path))
            ListOwnDirectories(path + "/", scan);
    }
}

void ScanInto(const std::string& dir, ScanContext& scan) {
    std::error_code ec;
    const std::vector<std::string> names = SortedNames(dir, ec);
    // An unreadable directory is reported, and whatever could be listed is still taken.
    if (ec) scan.Skip(dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir, ec.message());

    for (const std::string& name : names) {
        const std::string path = dir + name;
        if (EndsInBlank(name)) {
            scan.Skip(path, texts::kNameEndsInBlank);
            continue;
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            // A dangling or looping link, or an entry that vanished meanwhile.
            scan.Skip(path, std::strerror(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (scan.LeftOut(st)) continue;
            // A link to a directory is followed, unless that directory is listed already:
            // under its own path, under an earlier link, or above the link (a loop).
            const DirectoryId id(st.st_dev, st.st_ino);
            const auto [listed, isNew] = scan.listed.emplace(id, path);
            if (!isNew && listed->second != path) {
                const bool loops =
                    std::find(scan.open.begin(), scan.open.end(), id) != scan.open.end();
                scan.Skip(path, loops ? std::string(texts::kLinkLoops)
                                      : texts::SameDirectoryListed(listed->second));
                continue;
            }
            scan.dirs.push_back(path);
            if (!InSystemFolder(path)) {
                scan.open.push_back(id);
                ScanInto(path + "/", scan);
                scan.open.pop_back();
            }
        } else if (S_ISREG(st.st_mode)) {
            if (!IsSkippedFileName(name) && !IsPendingFileName(name) && !InSystemFolder(path))
                scan.files.push_back(path);
        } else {
            scan.Skip(path, texts::kNotRegularFile);
        }
        scan.progress.Pump();
    }
}

}  // namespace

void RaiseCannotOpen(const std::string& path, int error) {
    RaiseCannotOpen(path, std::strerror(error));
}

void RaiseCannotOpen(const std::string& path, const std::string& reason) {
    throw Error("Cannot open file \"" + path + "\". " + reason);
}

void RaiseCannotCreate(const std::string& path, int error) {
    RaiseCannotCreate(path, std::string(std::strerror(error)));
}

void RaiseCannotCreate(const std::string& path, const std::string& reason) {
    throw Error("Cannot create file \"" + path + "\". " + reason);
}

int OpenRegularFile(const std::string& path) {
    // Non-blocking, so that opening a pipe cannot wait for a writer; the check below turns
    // it away before anything is read. Regular files ignore the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) RaiseCannotOpen(path, errno);
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    if (error == 0 && S_ISREG(st.st_mode)) return fd;
    ::close(fd);
    if (error) RaiseCannotOpen(path, error);
    RaiseCannotOpen(path, texts::kNotRegularFile);
}

namespace {
constexpr char kPendingMark[] = ".sliceva-part-";
constexpr size_t kPendingDigits = 8;
}  // namespace

PendingFile::PendingFile(const std::string& path) : path_(path) {
    CheckOutputTarget(path);
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Room for the mark within the usual 255-byte limit of a name.
    if (name.size() > 200) name.resize(200);
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0;; ++attempt) {
        const uint32_t salt =
            uint32_t(::getpid()) * 2654435761u ^
            uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (counter.fetch_add(1) * 40503u);
        char digits[kPendingDigits + 1];
        std::snprintf(digits, sizeof digits, "%08x", salt);
        temporary_ = dir + "." + name + kPendingMark + digits;
        // 0666 through the umask: the mode a plainly created file gets.
        const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            stream_ = ::fdopen(fd, "wb");
            if (stream_) break;
            const int error = errno;
            ::close(fd);
            ::unlink(temporary_.c_str());
            RaiseCannotCreate(path_, error);
        }
        if (errno != EEXIST || attempt >= 100) {
            const int error = errno;
            temporary_.clear();
            RaiseCannotCreate(path_, error);
        }
    }
    std::setvbuf(stream_, nullptr, _IOFBF, 1 << 16);  // fewer, larger writes
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::failed() const { return stream_ && std::ferror(stream_); }

void PendingFile::Commit() {
    int error = 0;
    // A failed write leaves its errno; nothing since has been a system call that can fail.
    if (std::ferror(stream_)) error = errno ? errno : EIO;
    if (std::fflush(stream_) != 0 && !error) error = errno ? errno : EIO;
    if (std::fclose(stream_) != 0 && !error) error = errno ? errno : EIO;
    stream_ = nullptr;
    if (!error && ::rename(temporary_.c_str(), path_.c_str()) != 0) error = errno;
    if (error) {
        Discard();
        RaiseCannotCreate(path_, error);
    }
    temporary_.clear();
}

void PendingFile::Discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

namespace {

// Moves all `size` bytes at `offset` with pread or pwrite, which may move fewer at a time.
template <typename Bytes, typename Transfer>
bool TransferAllAt(Transfer transfer, int fd, Bytes* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t done = transfer(fd, data, size, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        data += done, size -= size_t(done), offset += done;
    }
    return true;
}

}  // namespace

bool WriteAllAt(int fd, const uint8_t* data, size_t size, off_t offset) {
    return TransferAllAt(pwrite, fd, data, size, offset);
}
bool ReadAllAt(int fd, uint8_t* data, size_t size, off_t offset) {
    return TransferAllAt(pread, fd, data, size, offset);
}

std::string ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

int OpenScratchFile(const std::string& preferredDir) {
    if (!preferredDir.empty()) {
        const int fd = ::open(preferredDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
    }
    return ::open(ScratchDir().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    PendingFile out(path);
    std::fwrite(text.data(), 1, text.size(), out.stream());
    out.Commit();  // raises when the write above failed
}

void FailWritesBeyondTheSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

bool IsPendingFileName(const std::string& name) {
    const size_t tail = sizeof kPendingMark - 1 + kPendingDigits;
    if (name.size() < tail + 2 || name[0] != '.') return false;
    if (name.compare(name.size() - tail, sizeof kPendingMark - 1, kPendingMark) != 0) return false;
    return std::all_of(name.end() - kPendingDigits, name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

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

void DeleteFileRetry(const std::string& path, ProgressSink& progress) {
    const std::string p = Trim(path);
    if (p.empty() || !PathExists(p)) return;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        progress.Pump();
        if (IsReadOnly(p)) ClearReadOnly(p);
        progress.Pump();
        ::unlink(p.c_str());
        progress.Pump();
        if (!PathExists(p)) return;
        if (attempt < 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw Error(texts::FileNotDeleted(p));
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool IsSymbolicLink(const std::string& path) { return IsSymlink(path); }

void CopyOneFile(const std::string& src, const std::string& dst, ProgressSink& progress) {
    const std::string from = Trim(src);
    if (from.empty()) throw Error(texts::kSourceFileBlank);
    if (!PathExists(from)) throw Error(texts::SourceFileMissing(from));
    const std::string to = Trim(dst);
    if (to.empty()) throw Error(texts::kTargetPathBlank);
    const std::string dir = FileDirOf(to);
    if (dir.empty()) throw Error(texts::TargetPathHasNoDirectory(to));
    if (!IsDirectory(dir)) {
        MakeDirectories(dir);
        progress.Pump();
        if (!IsDirectory(dir)) throw Error(texts::TargetDirNotMade(dir));
    }
    // Deleting the target first would destroy a source that is the same file. A link at
    // the target is no such file: it is replaced by the copy.
    if (from == to || (!IsSymlink(to) && SameFile(from, to))) return;
    if (PathExists(to)) DeleteFileRetry(to, progress);
    const bool copied = CopyRegularFile(from, to);  // raises when the target cannot be written
    progress.Pump();
    ClearReadOnly(to);
    if (!copied || !PathExists(to)) {
        throw Error(texts::CopyFailed(from, to));
    }
}

bool CheckDir(const std::string& dir, bool create) {
    const std::string d = Trim(dir);
    if (d.empty()) return false;
    if (create && !IsDirectory(d)) MakeDirectories(d);
    return IsDirectory(d);
}

void MakeDir(const std::string& dir) {
    const std::string d = Trim(dir);
    if (d.empty()) throw Error(texts::kDirectoryBlank);
    if (IsDirectory(d)) return;
    MakeDirectories(d);
    if (!IsDirectory(d)) throw Error(texts::DirectoryNotMade(d));
}

void MakeFileDir(const std::string& fileName) { MakeDir(FileDirOf(fileName)); }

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
    return !IsDirectory(d);
}

void ScanTree(const std::string& dir, std::vector<std::string>& dirs,
              std::vector<std::string>& files, ProgressSink& progress,
              std::vector<SkippedEntry>* skipped, const std::string& leaveOut) {
    dirs.clear();
    files.clear();
    // An empty text would otherwise become the root of the file system.
    if (dir.empty()) return;
    ScanContext scan{dirs, files, progress, skipped};
    struct stat st {};
    if (!leaveOut.empty() && ::stat(leaveOut.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        scan.leaveOut = true;
        scan.leaveOutId = DirectoryId(st.st_dev, st.st_ino);
    }
    const std::string root = dir.back() == '/' ? dir : dir + "/";
    if (::stat(root.c_str(), &st) == 0) {
        const DirectoryId id(st.st_dev, st.st_ino);
        scan.listed.emplace(id, root.size() > 1 ? root.substr(0, root.size() - 1) : root);
        scan.open.push_back(id);
    }
    ListOwnDirectories(root, scan);
    ScanInto(root, scan);
}

}  // namespace sliceva

#pragma once
// Checking, making, copying, listing and deleting files and directories.
//
// Paths are UTF-8 byte strings with '/' as separator. Directory paths passed in may or
// may not end in '/'. A function that returns nothing raises sliceva::Error with the
// system's message text on failure; one that returns a result raises nothing unless it
// says so. Those that take a ProgressSink pump it between their steps, so that the window
// stays responsive.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/progress.h"

namespace sliceva {

// Raise "Cannot open file \"<path>\". <reason>" and "Cannot create file \"<path>\". <reason>"
// with the system's reason for errno `error`.
[[noreturn]] void RaiseCannotOpen(const std::string& path, int error);
[[noreturn]] void RaiseCannotCreate(const std::string& path, int error);
// The same with a reason of our own, for failures that have no errno.
[[noreturn]] void RaiseCannotOpen(const std::string& path, const std::string& reason);
[[noreturn]] void RaiseCannotCreate(const std::string& path, const std::string& reason);

// Opens a regular file for reading and gives its descriptor. Raises "Cannot open file"
// with the reason when it cannot be opened or is no regular file: a pipe, a socket or a
// device is never opened for reading in earnest (a pipe without a writer would wait).
[[nodiscard]] int OpenRegularFile(const std::string& path);

// A file written under a temporary name in its target directory and renamed onto its
// final name only by Commit(), so that a failed or killed run leaves no partial file under
// a final name, and an existing file or link at that name is replaced, never written
// through. Every file the program writes goes through this class.
class PendingFile {
public:
    // Creates the temporary file. Raises "Cannot create file \"<path>\". <reason>", also
    // before anything is made when the target is one of the run's inputs (output_gate.h).
    explicit PendingFile(const std::string& path);
    ~PendingFile();  // an uncommitted file is removed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::string& temporaryPath() const { return temporary_; }
    // Whether a write to the stream has failed so far.
    [[nodiscard]] bool failed() const;
    // Flushes and closes the file and renames it into place. Raises
    // "Cannot create file \"<path>\". <reason>" (removing the temporary) when any write,
    // the close or the rename failed.
    void Commit();
    // Removes the temporary file; nothing is written under the final name.
    void Discard();

private:
    std::string path_, temporary_;
    std::FILE* stream_ = nullptr;
    int firstError_ = 0;
};

// Opens an unnamed read-write file for scratch data, gone when its descriptor is closed (or
// the program ends): in `preferredDir` when given and its file system can make one, else in
// the temporary directory ($TMPDIR, /tmp). -1 with errno set when neither can.
[[nodiscard]] int OpenScratchFile(const std::string& preferredDir = {});
// The directory OpenScratchFile falls back on.
[[nodiscard]] std::string ScratchDir();

// Writes or reads all `size` bytes at `offset` of the file `fd` (pwrite and pread may move
// fewer at a time); false with errno set when they cannot.
[[nodiscard]] bool WriteAllAt(int fd, const uint8_t* data, size_t size, off_t offset);
[[nodiscard]] bool ReadAllAt(int fd, uint8_t* data, size_t size, off_t offset);

// Writes `text` as the whole file at `path` through PendingFile; its directory must exist.
// Raises as PendingFile does.
void WriteTextFile(const std::string& path, const std::string& text);

// Makes a write beyond the file size limit (ulimit -f) fail with "File too large" like any
// other failed write, instead of the signal ending the program with a temporary left
// behind. For a program's main, before anything is written.
void FailWritesBeyondTheSizeLimit();

// Whether a file name is one of PendingFile's temporaries (left behind by a killed run);
// scans leave them out.
[[nodiscard]] bool IsPendingFileName(const std::string& name);

// An entry a run could not read or had to leave out, with the reason.
struct SkippedEntry {
    std::string path;
    std::string reason;
    bool operator==(const SkippedEntry&) const = default;
};

// Whether an entry of that exact path (not trimmed) exists; a dangling symbolic link
// counts. A path ending in '/' never exists by this test.
[[nodiscard]] bool PathExists(const std::string& path);

// Kind of the trimmed path: 0 missing or unreadable, 2 directory (also a link to one),
// 1 anything else.
[[nodiscard]] int PathKind(const std::string& path);

// Gives the owner write permission back to an existing file (the read-only mark).
void ClearReadOnly(const std::string& path);

// Deletes a file, three attempts 100 ms apart, pumping `progress` in each. A blank or
// missing path counts as deleted; raises "文件删除失败\r\n" + path when the file stays.
void DeleteFileRetry(const std::string& path, ProgressSink& progress);

// True when both paths name one existing file or directory, in whatever form.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);

// Whether the path itself is a symbolic link (dangling or not).
[[nodiscard]] bool IsSymbolicLink(const std::string& path);

// Copies the regular file SRC to DST, making DST's directory and replacing an existing
// DST (a link at DST is replaced, not written through); the copy is written under a
// temporary name and renamed into place, and keeps the permission bits but not the
// read-only mark. Raises on every failure, leaving no target file behind. When both name
// the same file nothing is touched.
void CopyOneFile(const std::string& src, const std::string& dst, ProgressSink& progress);

// Whether the directory exists, after making it with all missing levels when CREATE is
// set. A blank text names no directory. Raises nothing.
[[nodiscard]] bool CheckDir(const std::string& dir, bool create);

// Makes the directory with all missing levels. Raises "目录为空!" for a blank text and
// "目录不能被建立!\r\n" + dir when it cannot be made.
void MakeDir(const std::string& dir);

// MakeDir of the file's directory part; a bare file name raises "目录为空!".
void MakeFileDir(const std::string& fileName);

// Deletes a directory with everything below it, silently and permanently. Symbolic links
// are removed, never followed. True if no directory is left at that path; false for the
// root of the file system, which is never wiped.
[[nodiscard]] bool DeleteTree(const std::string& dir);

// Lists the tree below DIR: every directory into DIRS (pre-order, without a trailing
// '/'), every file into FILES, each directory's entries in name order (ASCII letters
// without case, then bytewise). Both lists are cleared first. Recycle-bin and volume
// information folders are listed but not entered; the files desktop.ini, vssver.scc and
// "~$..." are left out, and so are the temporaries of PendingFile. Pumps `progress` after
// every entry. Raises nothing.
//
// A link to a directory is followed and listed as a directory under the link's path, but
// each directory (by device and inode) is listed once: under its own path when it lies in
// the tree, otherwise under the first link in scan order. Any other link to it is skipped.
//
// When `skipped` is given it receives every entry that could not be listed: directories
// that cannot be read, links that lead nowhere or in a loop, links to a directory listed
// already, names that end in a blank, and entries that are neither regular files nor
// directories (pipes, sockets, devices).
// A directory that is the same as `leaveOut` is left out with everything below it.
void ScanTree(const std::string& dir, std::vector<std::string>& dirs,
              std::vector<std::string>& files, ProgressSink& progress,
              std::vector<SkippedEntry>* skipped = nullptr, const std::string& leaveOut = {});

}  // namespace sliceva

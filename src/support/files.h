#pragma once
// Checking, making, copying, listing and deleting files and directories.
//
// Paths are UTF-8 byte strings with '/' as separator. Directory paths passed in may or
// may not end in '/'. Failures are reported either by the result or by raising
// sliceva::Error with the system's message text, as each function says. Several of these
// call ProcessMessages() between steps so that the window stays responsive.
#include <string>
#include <vector>

namespace sliceva {

// Whether an entry of that exact path (not trimmed) exists; a dangling symbolic link
// counts. A path ending in '/' never exists by this test.
bool PathExists(const std::string& path);

// Kind of the trimmed path: 0 missing or unreadable, 2 directory (also a link to one),
// 1 anything else.
int PathKind(const std::string& path);

// Gives the owner write permission back to an existing file (the read-only mark).
void ClearReadOnly(const std::string& path);

// Deletes a file, three attempts 100 ms apart. True when it is gone (a blank or missing
// path counts as deleted); raises "文件删除失败\r\n" + path when it stays.
bool DeleteFileRetry(const std::string& path);

// Copies SRC to DST, making DST's directory and replacing an existing DST; the copy
// keeps the permission bits but not the read-only mark. Returns true; raises on every
// failure, leaving no target file behind. When both name the same file nothing is
// touched and the result is true.
// True when both paths name one existing file or directory, in whatever form.
bool SameFile(const std::string& a, const std::string& b);

bool CopyOneFile(const std::string& src, const std::string& dst);

// Whether the directory exists, after making it with all missing levels when CREATE is
// set. A blank text names no directory. Raises nothing.
bool CheckDir(const std::string& dir, bool create);

// Makes the directory with all missing levels. Returns true; raises "目录为空!" for a
// blank text and "目录不能被建立!\r\n" + dir when it cannot be made.
bool MakeDir(const std::string& dir);

// MakeDir of the file's directory part; a bare file name raises "目录为空!".
bool MakeFileDir(const std::string& fileName);

// Deletes a directory with everything below it, silently and permanently. Symbolic links
// are removed, never followed. True if no directory is left at that path.
bool DeleteTree(const std::string& dir);

// Lists the tree below DIR: every directory into DIRS (pre-order, without a trailing
// '/'), every file into FILES, each directory's entries in name order (ASCII letters
// without case, then bytewise). Both lists are cleared first. Recycle-bin and volume
// information folders are listed but not entered, links to directories likewise; the
// files desktop.ini, vssver.scc and "~$..." are left out. Raises nothing.
void ScanTree(const std::string& dir, std::vector<std::string>& dirs,
              std::vector<std::string>& files);

}  // namespace sliceva

#pragma once
// Taking paths apart, tidying directory texts and small text helpers.
//
// Texts are UTF-8 byte strings: lengths and positions count bytes, and case folding
// touches the ASCII letters only, so a multi-byte character is never altered. The path
// separator is '/'; a backslash is an ordinary file-name byte here. Directory texts that
// these helpers hand back end in '/'.
#include <cstddef>
#include <string>

namespace sliceva {

// Removes leading and trailing bytes at or below the blank (blanks and control characters).
std::string Trim(const std::string& s);
// A-Z to a-z, byte by byte; every other byte is kept.
std::string LowerAscii(const std::string& s);
// a-z to A-Z, byte by byte; every other byte is kept.
std::string UpperAscii(const std::string& s);

// S with C put in front until it is at least N bytes long; never shortened.
std::string PadFront(const std::string& s, size_t n, char c);

// A directory text typed by the user: trimmed, ending in '/'; a blank text gives "".
// A leading "//" is cut to one '/' (Linux treats both alike); "/" alone stays "/".
std::string NormalizeDir(const std::string& s);

// 1-based position of the last occurrence of SUB in S that starts at or before START
// (-1: the end of S), ASCII letters compared without case; 0 if there is none.
int LastPosText(const std::string& sub, const std::string& s, int start = -1);

// File-name part of a path (after the last '/'), trimmed; without its extension unless
// WITHEXT. A name that is only an extension (".htm") has the empty name.
std::string FileNameOf(const std::string& path, bool withExt);
// Lower-case extension of the file-name part, with or without its dot; "" if none.
std::string FileExtOf(const std::string& path, bool withDot);
// Directory part of a path, up to and including its last '/'; "" if there is none.
std::string FileDirOf(const std::string& path);

// S with every occurrence of OLDTEXT replaced by NEWTEXT: left to right, non-overlapping,
// ASCII letters compared without case. Inserted text is never searched again; an empty
// OLDTEXT changes nothing.
std::string ReplaceAllText(const std::string& s, const std::string& oldText,
                           const std::string& newText);

}  // namespace sliceva

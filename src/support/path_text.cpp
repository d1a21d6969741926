/*
 * Byte-level helpers for trimming, ASCII case folding, padding and taking '/'-separated paths
 * apart, plus a case-insensitive reverse search and a replace. LastPosText is the shared search:
 * FileNameOf and FileExtOf both use it to find the last dot of the trimmed name part, so they
 * agree on where an extension starts. Case folding touches only A-Z and a-z, so a folded copy
 * keeps the length and byte positions of its source, which ReplaceAllText relies on.
 */
#include "support/path_text.h"

namespace sliceva {
namespace {

// The cast makes bytes of 0x80 and above count as non-blank, so UTF-8 lead and continuation bytes
// are kept. As a signed char they would be negative and would be trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

char LowerByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char UpperByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The part after the last separator, and the part up to and including it.
std::string NamePart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirPart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string Trim(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsBlank(s[begin])) ++begin;
    while (end > begin && IsBlank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

std::string LowerAscii(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = LowerByte(c);
    return out;
}

std::string UpperAscii(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = UpperByte(c);
    return out;
}

// Example: PadFront("7", 3, '0') puts two '0' bytes in front and gives "007".
std::string PadFront(const std::string& s, size_t n, char c) {
    if (s.size() >= n) return s;
    return std::string(n - s.size(), c) + s;
}

std::string NormalizeDir(const std::string& s) {
    std::string dir = Trim(s);
    if (dir.empty()) return dir;
    // A network-style "//host/share" keeps one separator, as on the platform it came
    // from; Linux reads both forms as the same absolute path. One lone '/' is the root
    // and must stay absolute.
    if (dir.size() >= 2 && dir[0] == '/' && dir[1] == '/') dir.erase(0, 1);
    if (dir.back() != '/') dir += '/';
    return dir;
}

int LastPosText(const std::string& sub, const std::string& s, int start) {
    const long long len = static_cast<long long>(sub.size());
    // Example: sub "." in "a.b.c": pos starts at 5 and last is 5. Position 5 holds 'c' and
    // position 4 holds '.', so 4 is returned. A SUB longer than S makes last zero or less, the
    // loop never runs, and 0 comes back.
    long long pos = start == -1 ? static_cast<long long>(s.size()) : start;
    const long long last = static_cast<long long>(s.size()) - len + 1;
    if (pos > last) pos = last;
    for (; pos >= 1; --pos) {
        const size_t at = static_cast<size_t>(pos - 1);
        bool same = true;
        for (size_t i = 0; i < sub.size(); ++i) {
            if (LowerByte(s[at + i]) != LowerByte(sub[i])) {
                same = false;
                break;
            }
        }
        if (same) return static_cast<int>(pos);
    }
    return 0;
}

std::string FileNameOf(const std::string& path, bool withExt) {
    std::string name = Trim(NamePart(path));
    if (withExt) return name;
    int dot = LastPosText(".", name);
    // With the dot at 4 in "a.b.c", the first 3 bytes remain, giving "a.b". For ".htm" the dot is
    // at 1, which gives the empty name.
    return dot > 0 ? name.substr(0, static_cast<size_t>(dot - 1)) : name;
}

std::string FileExtOf(const std::string& path, bool withDot) {
    std::string name = LowerAscii(Trim(NamePart(path)));
    int dot = LastPosText(".", name);
    if (dot == 0) return std::string();
    // dot - 1 is the dot's 0-based index, so for "a.b.c" the result is ".c" with the dot and "c"
    // without it.
    return name.substr(static_cast<size_t>(withDot ? dot - 1 : dot));
}

std::string FileDirOf(const std::string& path) {
    std::string dir = DirPart(path);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string ReplaceAllText(const std::string& s, const std::string& oldText,
                           const std::string& newText) {
    if (oldText.empty()) return s;
    const std::string key = UpperAscii(oldText);
    const std::string search = UpperAscii(s);
    // Folding is byte for byte, so positions in the search copy are positions in S.
    std::string result;
    size_t from = 0;
    while (from < s.size()) {
        // Example: S "A.JPG", OLDTEXT "jpg", NEWTEXT "png". The hit is at 2, so "A." is copied and
        // "png" appended, and from moves past the match to 5. The result is "A.png".
        size_t hit = search.find(key, from);
        if (hit == std::string::npos) break;
        result.append(s, from, hit - from);
        result += newText;
        from = hit + key.size();
    }
    result.append(s, from, std::string::npos);
    return result;
}

}  // namespace sliceva

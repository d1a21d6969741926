/*
 * Checks the path text helpers with tables of cases. Helpers that take one string run through one
 * parameterized suite: each TextCase holds a function pointer, and small wrappers fix the flag of
 * FileNameOf and FileExtOf so they fit that pointer. PadFront, LastPosText and ReplaceAllText have
 * extra arguments, so each gets its own table and loop. Across all tables the same rules show up:
 * only '/' separates directories, backslash and colon are ordinary bytes, only ASCII letters
 * change case, and lengths and positions count bytes, not characters.
 */
#include "support/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace sliceva {
namespace {

// One row per call: the helper's name, what it is given, what it must give back.
struct TextCase {
    // Also becomes the generated test name through the lambda at the end of
    // INSTANTIATE_TEST_SUITE_P, so it must be unique and use only letters, digits and underscores.
    const char* name;
    // The helper under test, always called with one string; helpers that need a second argument go
    // through the wrappers below.
    std::string (*call)(const std::string&);
    std::string input;
    std::string expected;
};
// Lets gtest print a failing parameter by its name instead of dumping the struct's raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextCases, GivesExpectedText) {
    const TextCase& c = GetParam();
    EXPECT_EQ(c.call(c.input), c.expected) << "input: [" << c.input << "]";
}

// The wrappers pin the flag: true keeps the extension ("/a/b.c.jpg" gives "b.c.jpg") or the dot
// (".jpg"); false drops it ("b.c", "jpg").
std::string NameWithExt(const std::string& p) { return FileNameOf(p, true); }
std::string NameNoExt(const std::string& p) { return FileNameOf(p, false); }
std::string ExtWithDot(const std::string& p) { return FileExtOf(p, true); }
std::string ExtNoDot(const std::string& p) { return FileExtOf(p, false); }

// Trimming removes spaces and control bytes up to 0x1f but keeps 0x7f and UTF-8 bytes; FileDirOf
// keeps the trailing '/'; NormalizeDir trims, adds one '/', and reduces "//server/share" to one
// leading slash.
INSTANTIATE_TEST_SUITE_P(
    Paths, TextCases,
    ::testing::Values(TextCase{"trim_blanks_and_controls", Trim, " \t\r\n a b \x01\x1f ", "a b"},
                      TextCase{"trim_keeps_del_and_utf8", Trim, "\x7f中文", "\x7f中文"},
                      TextCase{"trim_all_blank", Trim, " \t ", ""},
                      TextCase{"lower_only_ascii", LowerAscii, "ABC中Z.JPG", "abc中z.jpg"},

                      TextCase{"name_without_ext_keeps_inner_dots", NameNoExt, "/a/b.c.jpg", "b.c"},
                      TextCase{"name_with_ext", NameWithExt, "/a/b.c.jpg", "b.c.jpg"},
                      TextCase{"name_only_extension_is_empty", NameNoExt, ".htm", ""},
                      TextCase{"name_only_extension_with_ext", NameWithExt, ".htm", ".htm"},
                      TextCase{"name_without_dot", NameNoExt, "/a/README", "README"},
                      TextCase{"name_dot_in_directory_only", NameNoExt, "/a.d/file", "file"},
                      TextCase{"name_of_directory_text_is_empty", NameWithExt, "/a/b/", ""},
                      TextCase{"name_trimmed", NameNoExt, "/a/ b.jpg ", "b"},
                      TextCase{"name_backslash_is_ordinary_byte", NameWithExt, "/p/a\\b.jpg",
                               "a\\b.jpg"},
                      TextCase{"name_utf8", NameNoExt, "/图片/照片.PNG", "照片"},
                      TextCase{"name_colon_is_ordinary_byte", NameWithExt, "C:x.jpg", "C:x.jpg"},

                      TextCase{"ext_lowered_with_dot", ExtWithDot, "photo.JPG", ".jpg"},
                      TextCase{"ext_lowered_without_dot", ExtNoDot, "photo.JPG", "jpg"},
                      TextCase{"ext_none", ExtWithDot, "/a/README", ""},
                      TextCase{"ext_trailing_dot_with_dot", ExtWithDot, "name.", "."},
                      TextCase{"ext_trailing_dot_without_dot", ExtNoDot, "name.", ""},
                      TextCase{"ext_only_last", ExtWithDot, "/a/b.TAR.GZ", ".gz"},
                      TextCase{"ext_not_from_directory", ExtWithDot, "/a.d/file", ""},
                      TextCase{"ext_trimmed", ExtNoDot, "/a/b.Tif  ", "tif"},
                      TextCase{"ext_after_utf8_name", ExtWithDot, "/图片/照片.PNG", ".png"},

                      TextCase{"dir_of_bare_name_is_empty", FileDirOf, "x.jpg", ""},
                      TextCase{"dir_of_absolute", FileDirOf, "/a/b.jpg", "/a/"},
                      TextCase{"dir_of_root_file", FileDirOf, "/x", "/"},
                      TextCase{"dir_of_directory_text", FileDirOf, "/a/b/", "/a/b/"},
                      TextCase{"dir_relative", FileDirOf, "rel/x.jpg", "rel/"},
                      TextCase{"dir_no_colon_rule", FileDirOf, "C:x.jpg", ""},
                      TextCase{"dir_backslash_is_no_separator", FileDirOf, "a\\b.jpg", ""},

                      TextCase{"normalize_appends_separator", NormalizeDir, "/pics", "/pics/"},
                      TextCase{"normalize_unchanged", NormalizeDir, "/pics/", "/pics/"},
                      TextCase{"normalize_trims", NormalizeDir, " \t/pics/sub \r\n", "/pics/sub/"},
                      TextCase{"normalize_empty", NormalizeDir, "", ""},
                      TextCase{"normalize_blank", NormalizeDir, "  \t", ""},
                      TextCase{"normalize_root_stays_root", NormalizeDir, "/", "/"},
                      TextCase{"normalize_network_form_keeps_one", NormalizeDir, "//server/share",
                               "/server/share/"},
                      TextCase{"normalize_double_root", NormalizeDir, "//", "/"},
                      TextCase{"normalize_relative", NormalizeDir, "rel/dir", "rel/dir/"},
                      TextCase{"normalize_backslash_untouched", NormalizeDir, "/a\\b", "/a\\b/"},
                      TextCase{"normalize_utf8", NormalizeDir, "/图片", "/图片/"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PadCase {
    std::string s;
    // Target length in bytes; a string already this long or longer comes back unchanged.
    size_t n;
    char c;
    std::string expected;
};

TEST(PadFront, PadsToLengthAndNeverShortens) {
    // "中" is three UTF-8 bytes, so padding it to 4 adds a single '0'.
    const PadCase cases[] = {
        {"123", 2, '0', "123"}, {"", 3, '0', "000"},   {"7", 2, '0', "07"}, {"ab", 2, 'x', "ab"},
        {"5", 0, '0', "5"},     {"中", 4, '0', "0中"},  // bytes, not characters
    };
    for (const PadCase& c : cases) {
        EXPECT_EQ(PadFront(c.s, c.n, c.c), c.expected) << c.s << " to " << c.n;
    }
}

struct LastPosCase {
    std::string sub, s;
    // -1 searches from the end; 0 and -2 give no match; a start past the last position where the
    // text fits is lowered to that position.
    int start;
    // A 1-based byte position, or 0 for no match; in "xabab", "ab" starts at 2 and 4, so a start
    // of 3 finds 2.
    int expected;
};

TEST(LastPosText, FindsLastMatchAtOrBeforeStart) {
    // In "a.b.c" the '.' is taken literally, giving 4; in "中文" the second character starts at byte
    // 4 because the first takes bytes 1 to 3.
    const LastPosCase cases[] = {
        {"ab", "xabab", -1, 4},  // from the end
        {"ab", "xabab", 3, 2},   // a match must start at or before the start
        {"ab", "xabab", 4, 4},   // ... and may start exactly there
        {"ab", "xabab", 5, 4},   // a start past the last possible position is lowered
        {"ab", "xabab", 100, 4}, {"b", "xabab", 2, 0},    // a match after the start does not count
        {".", "abc", -1, 0},     {"AB", "xabab", -1, 4},  // ASCII letters without case
        {"ab", "xABab", 3, 2},   {"ab", "xabab", 0, 0},   // below 1
        {"ab", "xabab", -2, 0},  {"abc", "ab", -1, 0},    // longer than the text
        {".", "a.b.c", -1, 4},   {"文", "中文", -1, 4},   // byte positions
    };
    for (const LastPosCase& c : cases) {
        EXPECT_EQ(LastPosText(c.sub, c.s, c.start), c.expected)
            << c.sub << " in " << c.s << " from " << c.start;
    }
}

struct ReplaceCase {
    std::string s, oldText, newText, expected;
};

TEST(ReplaceAllText, ReplacesLeftToRightWithoutAsciiCase) {
    // In "aaa", "aa" is replaced at the front and the search goes on after it, so the last "a"
    // stays and the result is "ba"; text put in by a replacement is never searched again.
    const ReplaceCase cases[] = {
        {"a.JPG;b.jpg", ".jpg", "", "a;b"},
        {"aaa", "aa", "b", "ba"},     // non-overlapping, left to right
        {"aXa", "a", "aa", "aaXaa"},  // inserted text is not searched again
        {"abc", "", "x", "abc"},      // empty old text finds nothing
        {"", "a", "b", ""},
        {"ab", "A", "Q", "Qb"},  // new text keeps its own case
        {"中文ABC", "abc", "d", "中文d"},
        {"/In/dir/in/x", "/IN/", "/out/", "/out/dir/out/x"},
        {"xyz", "q", "r", "xyz"},
        {"ÄÖ", "äö", "x", "ÄÖ"},  // only ASCII letters fold
    };
    for (const ReplaceCase& c : cases) {
        EXPECT_EQ(ReplaceAllText(c.s, c.oldText, c.newText), c.expected)
            << c.oldText << " in " << c.s;
    }
}

}  // namespace
}  // namespace sliceva

#include "support/output_gate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/error.h"
#include "support/files.h"
#include "test_support.h"

namespace sliceva::test {
namespace {
namespace fs = std::filesystem;

// Writes `content` to `path` through the gate; the error's text, or "" when it was written.
std::string WriteThroughGate(const std::string& path, const std::string& content) {
    try {
        PendingFile out(path);
        std::fputs(content.c_str(), out.stream());
        out.Commit();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// Names below `dir` that PendingFile left as temporaries.
int Temporaries(const fs::path& dir) {
    int count = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (IsPendingFileName(e.path().filename().string())) ++count;
    return count;
}

class OutputGate : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(s / "in/deep");
        fs::create_directories(s / "in/out/sub");
        fs::create_directories(s / "elsewhere");
        WriteFile(source, "source");
        WriteFile(s / "in/deep/a.txt", "a");
        fs::create_symlink(source, s / "elsewhere/link.png");
        fs::create_hard_link(source, s / "elsewhere/hard.png");
        fs::create_directory_symlink(s / "in/deep", s / "elsewhere/into");
        fs::create_directory_symlink(s / "in/out", s / "elsewhere/out");
    }
    ScratchDir s;
    const std::string source = s / "src.png";
};

TEST_F(OutputGate, RefusesEverySpellingOfAnInputAndNothingElse) {
    ProtectedInputs inputs;
    inputs.AddFile(source);
    inputs.AddTree(s / "in");
    inputs.LeaveOut(s / "in/out");
    const std::string relative = "./" + fs::relative(source, fs::current_path()).string();
    const std::string isInput = "\". 目标是本次运行读取的文件,不能被覆盖";
    const std::string inTree = "\". 目标位于输入目录中,不能写入";
    const struct {
        const char* name;
        std::string target;
        std::string reason;  // "" for a target that may be written
    } cases[] = {
        {"the same path", source, isInput},
        {"a relative path", relative, isInput},
        {"another absolute spelling", s / "in/../src.png", isInput},
        {"a link to the source", s / "elsewhere/link.png", isInput},
        {"a hard link", s / "elsewhere/hard.png", isInput},
        {"an existing file in the tree", s / "in/deep/a.txt", inTree},
        {"a new file in the tree", s / "in/new.png", inTree},
        {"into the tree through a linked directory", s / "elsewhere/into/new.png", inTree},
        {"the left-out output tree", s / "in/out/tile.png", ""},
        {"below the left-out output tree", s / "in/out/sub/tile.png", ""},
        {"the output tree through a link", s / "elsewhere/out/tile2.png", ""},
        {"a file elsewhere", s / "elsewhere/new.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = WriteThroughGate(c.target, "written");
        EXPECT_EQ(error, c.reason.empty() ? "" : "Cannot create file \"" + c.target + c.reason);
        EXPECT_EQ(ReadFile(source), "source");
        EXPECT_EQ(ReadFile(s / "in/deep/a.txt"), "a");
        if (c.reason.empty()) {
            EXPECT_EQ(ReadFile(c.target), "written");
        }
        EXPECT_EQ(Temporaries(s.path()), 0);  // refused before a temporary was made
    }
}

TEST_F(OutputGate, ProtectsOnlyWhileTheGuardLives) {
    {
        ProtectedInputs inputs;
        inputs.AddFile(source);
        {
            ProtectedInputs tree;
            tree.AddTree(s / "in");
            EXPECT_NE(WriteThroughGate(s / "in/new.png", "x"), "");
        }
        EXPECT_EQ(WriteThroughGate(s / "in/new.png", "x"), "");
        EXPECT_NE(WriteThroughGate(source, "x"), "");
    }
    EXPECT_EQ(WriteThroughGate(source, "x"), "");
}

// Files are opened for writing only through PendingFile, so that the gate sees every one.
TEST(OutputGateSources, NoOtherCodeOpensAFileForWriting) {
    const fs::path src = fs::path(SLICEVA_TEST_DATA) / "../../src";
    // The settings file is the program's own, beside it or in the user's configuration,
    // never an input; where its directory refuses a new file it is written in place, which
    // a write under a temporary name cannot do.
    const fs::path exceptions[] = {"support/files.cpp", "app/form_state.cpp"};
    const std::regex writing(
        R"re(\bf(re)?open\s*\([^;]*"[wa+]|\bfdopen\b|\bo?fstream\b|\bcreat\s*\(|)re"
        R"re(\bopen(at)?\s*\([^;]*O_(WRONLY|RDWR|CREAT)|WriteOnly|ReadWrite|QSaveFile|)re"
        R"re(\bmks?temp|TIFFOpen\s*\([^;]*"[wa]|EGifOpenFileName|default_file_stream)re");
    int scanned = 0;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const fs::path relative = fs::relative(e.path(), src);
        if (!e.is_regular_file() || std::find(std::begin(exceptions), std::end(exceptions),
                                              relative) != std::end(exceptions))
            continue;
        ++scanned;
        std::stringstream text;
        text << std::ifstream(e.path()).rdbuf();
        const std::string content = text.str();
        for (std::sregex_iterator found(content.begin(), content.end(), writing), end; found != end;
             ++found) {
            // A scratch file without a name can take no file's place.
            if (found->str().find("O_TMPFILE") == std::string::npos)
                ADD_FAILURE() << relative << ": " << found->str();
        }
    }
    EXPECT_GT(scanned, 50);
}

}  // namespace
}  // namespace sliceva::test

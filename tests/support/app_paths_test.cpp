#include "support/app_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace sliceva::test {
namespace {
namespace fs = std::filesystem;

TEST(AppPaths, FollowTheRunningProgram) {
    const std::string exe = fs::canonical("/proc/self/exe").string();
    EXPECT_EQ(ModulePath(), exe);
    const std::string dir = fs::path(exe).parent_path().string() + "/";
    EXPECT_EQ(AppDir(), dir);
    EXPECT_EQ(TempDir(), dir + "temp_" + fs::path(exe).stem().string() + "/");
    EXPECT_FALSE(fs::exists(TempDir()));  // naming the folder does not create it
}

TEST(AppPaths, TempDirForModulePaths) {
    struct Case {
        std::string module, appDir, tempDir;
    } cases[] = {
        {"/opt/x/tool", "/opt/x/", "/opt/x/temp_tool/"},
        {"/opt/x/tool.exe", "/opt/x/", "/opt/x/temp_tool/"},
        {"/opt/x/tool.bin", "/opt/x/", "/opt/x/temp_tool/"},
        {"/a/b.c.d", "/a/", "/a/temp_b.c/"},
        {"/sliceva", "/", "/temp_sliceva/"},
        {"", "", ""},        // unknown program: no folder to name
        {"tool", "", ""},    // no directory: never the current or root directory
        {"/opt/x/", "/opt/x/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppDirFor(c.module), c.appDir) << c.module;
        EXPECT_EQ(TempDirFor(c.module), c.tempDir) << c.module;
    }
}

// A program file in a scratch directory with its temporary folder and a neighbour.
struct FakeProgram {
    explicit FakeProgram(const std::string& fileName) : module(scratch / fileName) {
        WriteFile(module, "program");
        fs::create_directories(scratch / "temp_tool/sub/.hidden");
        WriteFile(scratch / "temp_tool/sub/.hidden/f", "x");
        fs::create_directories(scratch / "temp_other");
    }
    bool TempGone() const { return !fs::exists(scratch / "temp_tool"); }
    bool OthersKept() const {
        return fs::is_directory(scratch / "temp_other") && fs::exists(module);
    }

    ScratchDir scratch;
    std::string module;
};

TEST(SharedStateShutdown, DeletesTheFolderOnlyForPlainOrExeProgramFiles) {
    struct Case {
        const char* fileName;
        bool deleted;
    } cases[] = {
        {"tool", true}, {"tool.exe", true}, {"tool.EXE", true}, {"tool.bin", false},
    };
    for (const Case& c : cases) {
        FakeProgram program(c.fileName);
        SharedStateShutdownFor(program.module);
        EXPECT_EQ(program.TempGone(), c.deleted) << c.fileName;
        EXPECT_TRUE(program.OthersKept()) << c.fileName;
    }
}

TEST(SharedStateShutdown, MissingFolderIsNoError) {
    ScratchDir s;
    EXPECT_NO_THROW(SharedStateShutdownFor(s / "tool"));
    EXPECT_NO_THROW(SharedStateShutdownFor(""));
    EXPECT_TRUE(fs::is_directory(s.path()));
}

TEST(SharedStateShutdown, UsesWhatStartUpKept) {
    for (const char* fileName : {"tool", "tool.bin"}) {
        FakeProgram program(fileName);
        SharedStateStartupFor(program.module);
        SharedStateStartupFor("/elsewhere/tool");  // start-up runs once
        SharedStateShutdown();
        EXPECT_EQ(program.TempGone(), std::string(fileName) == "tool") << fileName;
        EXPECT_TRUE(program.OthersKept()) << fileName;
    }
}

}  // namespace
}  // namespace sliceva::test

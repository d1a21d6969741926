#include "support/app_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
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
        {"", "", ""},      // unknown program: no folder to name
        {"tool", "", ""},  // no directory: never the current or root directory
        {"/opt/x/", "/opt/x/", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppDirFor(c.module), c.appDir) << c.module;
        EXPECT_EQ(TempDirFor(c.module), c.tempDir) << c.module;
    }
}

TEST(SettingsFile, BesideThePortableOrBuiltProgramElseInTheConfigDirectory) {
    ScratchDir s;
    const std::string config = s / "home/.config";
    const std::string inConfig = config + "/sliceva/sliceva.ini";
    // An installed program: its directory writable (as it is for the superuser, who runs
    // these tests) and without a settings file of its own.
    const std::string installed = s / "usr/bin";
    fs::create_directories(installed);
    EXPECT_EQ(SettingsFilePathFor(installed + "/", "sliceva", config), inConfig);
    EXPECT_EQ(SettingsFilePathFor(installed, "sliceva", config + "/"), inConfig);
    EXPECT_EQ(SettingsFilePathFor(installed, "tool", config), config + "/sliceva/tool.ini");
    EXPECT_EQ(SettingsFilePathFor(installed, "", config), inConfig);
    // A portable copy: the file is already beside the program.
    const std::string portable = s / "stick/sliceva";
    fs::create_directories(portable);
    WriteFile(portable + "/sliceva.ini", "[Form1]\r\n");
    EXPECT_EQ(SettingsFilePathFor(portable, "sliceva", config), portable + "/sliceva.ini");
    // Another program's file there does not make this one portable.
    EXPECT_EQ(SettingsFilePathFor(portable, "tool", config), config + "/sliceva/tool.ini");
    // A directory named like the file is no settings file.
    const std::string odd = s / "odd";
    fs::create_directories(odd + "/sliceva.ini");
    EXPECT_EQ(SettingsFilePathFor(odd, "sliceva", config), inConfig);
    // The build tree, and a configuration's directory one level below it.
    const std::string build = s / "src/build";
    fs::create_directories(build + "/Release");
    WriteFile(build + "/CMakeCache.txt", "# cache\n");
    EXPECT_EQ(SettingsFilePathFor(build + "/", "sliceva", config), build + "/sliceva.ini");
    EXPECT_EQ(SettingsFilePathFor(build + "/Release", "sliceva", config),
              build + "/Release/sliceva.ini");
    // A directory that is not there, or is no directory.
    EXPECT_EQ(SettingsFilePathFor(s / "missing/", "sliceva", config), inConfig);
    WriteFile(s / "plain", "x");
    EXPECT_EQ(SettingsFilePathFor(s / "plain", "sliceva", config), inConfig);
    // With no configuration directory known, the program's own directory is all there is.
    EXPECT_EQ(SettingsFilePathFor(installed, "sliceva", ""), installed + "/sliceva.ini");
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsFile, ConfigHomeFollowsTheBaseDirectoryRules) {
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/conf");
        ScopedEnv home("HOME", "/home/user");
        EXPECT_EQ(ConfigHome(), "/srv/conf/");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/conf");  // ignored
        ScopedEnv home("HOME", "/home/user");
        EXPECT_EQ(ConfigHome(), "/home/user/.config/");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", "/root");
        EXPECT_EQ(ConfigHome(), "/root/.config/");
    }
    {
        // Without HOME the user database names the home directory.
        ScopedEnv xdg("XDG_CONFIG_HOME", "");
        ScopedEnv home("HOME", nullptr);
        const std::string found = ConfigHome();
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front(), '/');
        EXPECT_TRUE(found.size() >= 9 && found.compare(found.size() - 9, 9, "/.config/") == 0)
            << found;
    }
}

TEST(SettingsFile, TheRunningProgramFromItsBuildTree) {
    // These tests run from the build tree, so the file is the program's own, beside it.
    const fs::path exe = fs::canonical("/proc/self/exe");
    EXPECT_EQ(SettingsFilePath(), exe.parent_path().string() + "/" + exe.stem().string() + ".ini");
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
        {"tool", true},
        {"tool.exe", true},
        {"tool.EXE", true},
        {"tool.bin", false},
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

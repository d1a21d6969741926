// Files that made a reader take gigabytes or minutes, kept under tests/data/fuzz/ and named
// for what they pin: each must load through LoadImage as a clean failure, refused before its
// claimed pixels are allocated. The load runs in a fresh child process (a death test of the
// threadsafe style re-runs this binary) whose peak memory it reports, since a test asserts
// no times: memory is what shows the fault.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "imaging/image_io.h"

namespace sliceva {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzData = fs::path(SLICEVA_TEST_DATA) / "fuzz";

// The smallest claim below would take 1.2 GB of pixels; a refused load stays far below it.
constexpr long kPeakBudgetKiB = 256 * 1024;

struct Finding {
    const char* file;
    const char* fault;  // what the file did before it was refused
};

const Finding kFindings[] = {
    {"bmp-rle8-claims-14868x64512-in-1491-bytes.bmp", "loaded, taking 2.7 GB"},
    {"bmp-rle4-claims-65536x8461-in-168-bytes.bmp", "took 1.6 GB before failing"},
    {"tiff-g4-claims-16000000x128-in-18-bytes.tif", "loaded, a bit a white row, taking 500 MB"},
    {"tiff-zstd-claims-10000x10000-in-3-kb.tif", "loaded 100 million pixels from 3 KB"},
    {"jpeg-progressive-claims-16000x16000-in-32-kb.jpg", "loaded, taking 1.5 GB"},
    {"jpeg-arithmetic-claims-20000x20000-in-1-kb.jpg", "loaded, taking 1.2 GB"},
    {"heif-canvas-claims-40217x36929-in-1390-bytes.heic", "took 4.3 GB and 21 s before failing"},
};

// Runs in the child: exits 0 when the load failed within the budget, 1 when it loaded, 2
// when it took too much memory, telling on standard error what happened.
[[noreturn]] void LoadAndExit(const std::string& path) {
    Bitmap image;
    IOParams params;
    const bool loaded = LoadImage(path, image, params);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "loaded: %s, peak memory %ld KiB\n", loaded ? "yes" : "no",
                 usage.ru_maxrss);
    std::fflush(stderr);
    std::_Exit(loaded ? 1 : usage.ru_maxrss > kPeakBudgetKiB ? 2 : 0);
}

TEST(FuzzRegression, EachFindingFailsBeforeAllocatingItsClaim) {
    // A fresh process each, so that the peak is this load's and not the whole test run's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Finding& f : kFindings) {
        SCOPED_TRACE(std::string(f.file) + " (" + f.fault + ")");
        const fs::path path = kFuzzData / f.file;
        ASSERT_TRUE(fs::is_regular_file(path));
        EXPECT_EXIT(LoadAndExit(path.string()), ::testing::ExitedWithCode(0), "loaded: no");
    }
}

TEST(FuzzRegression, EveryKeptFindingHasARow) {
    std::set<std::string> listed;
    for (const Finding& f : kFindings) listed.insert(f.file);
    for (const fs::directory_entry& entry : fs::directory_iterator(kFuzzData))
        EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
}

}  // namespace
}  // namespace sliceva

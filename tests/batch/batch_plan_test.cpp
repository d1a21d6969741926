// A dry run lists exactly what the same run then writes, whatever the options.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "batch/batch_runs.h"
#include "batch/recording_notices.h"
#include "imaging/image_io.h"
#include "test_support.h"

namespace sliceva::test {
namespace {

namespace fs = std::filesystem;

// Writes a solid 40-by-20-style test image and creates its parent directories. A failed save is
// fatal but returns only from this helper.
void Image(const std::string& path, int w, int h) {
    Bitmap b(w, h);
    b.fill({90, 140, 30});
    fs::create_directories(fs::path(path).parent_path());
    IOParams params;
    ASSERT_TRUE(SaveImage(path, b, params)) << path;
}

// Every file and directory below `root`, by full path.
void ListTree(const std::string& root, std::set<std::string>& files, std::set<std::string>& dirs) {
    // A root that was never made adds nothing, instead of letting the iterator throw.
    if (!fs::exists(root)) return;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        (entry.is_directory() ? dirs : files).insert(entry.path().string());
}

// The input mixes split types, a gif, an image under a dotted directory name, plain and nested
// non-images, and an empty directory. This lets split, mirror, copy and directory steps each
// appear in some case.
TEST(BatchPlan, ADryRunListsWhatTheRunWrites) {
    ScratchDir dir;
    const std::string in = dir.dir() + "in/";
    for (const char* image : {"a.jpg", "sub/flip/m.png", "tag/t.tif", "d.e/b.bmp", "g.gif"})
        Image(in + image, 40, 20);
    WriteFile(in + "notes.txt", "notes");
    fs::create_directories(in + "sub/deep");
    WriteFile(in + "sub/deep/x.bin", "x");
    fs::create_directories(in + "empty");

    // Two columns by one row give two tiles for each 40 x 20 image.
    SplitOptions split;
    split.mode.columnsText = "2";
    split.mode.rowsText = "1";
    // The same split written as jpg without the page, so the mirroring case mixes formats.
    SplitOptions jpgNoPage = split;
    jpgNoPage.format = OutputFormat::Jpg;
    jpgNoPage.writeHtml = false;
    using Run = std::function<BatchOutcome(BatchOptions&, ProgressSink&, NoticeSink&)>;
    // Captures `s` by value, so each case keeps its own split options.
    const auto splitRun = [](const SplitOptions& s) -> Run {
        return [s](BatchOptions& o, ProgressSink& p, NoticeSink& n) {
            return RunBatchSplit(o, s, p, n);
        };
    };
    // Captures `split` by reference and reuses its mode; the line options stay at their defaults.
    const Run gridRun = [&](BatchOptions& o, ProgressSink& p, NoticeSink& n) {
        return RunBatchGrid(o, split.mode, {}, p, n);
    };
    // g.gif is not among these, so it is never split in any case.
    const std::vector<std::string> all = {"*.bmp", "*.jpg", "*.png", "*.tif"};

    // Each output directory is named after its case, so cases write separate trees.
    const struct {
        const char* name;
        Run run;
        std::function<void(BatchOptions&)> set;
    } cases[] = {
        {"split every type, copy the rest", splitRun(split),
         [&](BatchOptions& o) { o.splitTypes = all; }},
        {"tagged only, manifests, no copy", splitRun(split),
         [](BatchOptions& o) {
             o.splitTypes = {"*.tif", "*.png"};
             o.taggedOnly = true;
             o.splitTags = "tag";
             o.writeManifests = true;
             o.copyOthers = false;
         }},
        {"both mirrorings beside a split", splitRun(jpgNoPage),
         [](BatchOptions& o) {
             o.splitTypes = {"*.png", "*.bmp"};
             o.mirrorLeftRight = o.mirrorTopBottom = true;
             o.mirrorLrTypes = {"*.png", "*.jpg"};
             o.mirrorLrTags = "in";
             o.mirrorTbTypes = {"*.png"};
             o.mirrorTbTags = "flip";
         }},
        {"nothing split, no empty directories", splitRun(split),
         [](BatchOptions& o) { o.copyEmptyDirs = false; }},
        {"one shard", splitRun(split),
         [&](BatchOptions& o) {
             o.splitTypes = all;
             // Only the files that hash into part 2 of 3 are processed.
             o.shard = {2, 3};
         }},
        {"grid, copy the rest", gridRun, [](BatchOptions&) {}},
        {"grid, no copy", gridRun, [](BatchOptions& o) { o.copyOthers = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / c.name;
        BatchOptions options;
        options.inputDir = in;
        options.outputDir = out;
        c.set(options);
        NullProgress progress;

        RecordingNotices dry;
        // The dry run works on a copy, so the real run starts from the untouched options.
        BatchOptions dryOptions = options;
        dryOptions.dryRun = true;
        ASSERT_EQ(c.run(dryOptions, progress, dry), BatchOutcome::Completed);
        // A dry run must create nothing, not even the output directory.
        ASSERT_FALSE(fs::exists(out));
        // A multiset keeps a target that is planned twice counted twice. The comparison with the
        // written list therefore also checks how often each file is written.
        std::multiset<std::string> plannedFiles;
        std::set<std::string> plannedDirs;
        for (const RecordingNotices::PlannedStep& step : dry.planned)
            for (const std::string& target : step.targets)
                if (step.action == "directory")
                    plannedDirs.insert(target);
                else
                    plannedFiles.insert(target);

        // An empty plan would pass trivially against an empty run, so every case must plan at
        // least one file.
        EXPECT_FALSE(plannedFiles.empty());

        RecordingNotices real;
        ASSERT_EQ(c.run(options, progress, real), BatchOutcome::Completed);
        // The real run must report writing exactly the planned files, each as often as planned.
        EXPECT_EQ(plannedFiles,
                  std::multiset<std::string>(real.written.begin(), real.written.end()));
        std::set<std::string> files, dirs;
        ListTree(out, files, dirs);
        // The files on disk must be exactly the planned ones.
        EXPECT_EQ(std::set<std::string>(plannedFiles.begin(), plannedFiles.end()), files);
        // Every directory listed is made; any other one holds a listed file.
        for (const std::string& d : plannedDirs) EXPECT_TRUE(dirs.count(d)) << d;
        for (const std::string& d : dirs) {
            if (plannedDirs.count(d)) continue;
            // lower_bound on d + "/" finds the first planned path at or after that prefix. If it
            // starts with the prefix, some listed file lies below d, which accounts for d
            // existing.
            const auto below = plannedFiles.lower_bound(d + "/");
            EXPECT_TRUE(below != plannedFiles.end() && below->starts_with(d + "/")) << d;
        }
    }
}

}  // namespace
}  // namespace sliceva::test

#include "batch/batch_frame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "support/error.h"
#include "support/files.h"
#include "support/output_gate.h"
#include "support/user_texts.h"

namespace sliceva {

bool IsImageType(const std::string& typeKey) {
    return std::string(kImageTypeList).find(typeKey + ",") != std::string::npos;
}

void ReplaceOutputDirLinks(const std::string& outputDir, const std::string& path) {
    if (outputDir.empty() || path.compare(0, outputDir.size(), outputDir) != 0) return;
    for (size_t slash = path.find('/', outputDir.size()); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0) return;  // missing: made later as a real directory
        if (S_ISLNK(st.st_mode)) {
            if (::unlink(dir.c_str()) != 0) throw Error(texts::DirectoryNotMade(dir + "/"));
            return;  // what lay below was reached through the link
        }
    }
}

BatchOutcome RunBatchFrame(BatchOptions& options, const BatchFrameTexts& frame,
                           ProgressSink& progress, NoticeSink& notices, const BatchFileStep& step) {
    if (!ValidateBatchDirectories(options, notices)) return BatchOutcome::Refused;
    // Nothing is written into the input tree; an output tree inside it is left out below.
    ProtectedInputs inputs;
    inputs.AddTree(options.inputDir);
    ProgressCloser closer(progress);

    std::vector<std::string> dirs, files;
    std::vector<SkippedEntry> skipped;
    progress.ProgressOpenText(texts::kScanningDirectory, options.inputDir);
    // An output directory inside the input directory is left out, so that a rerun does not
    // split the tiles of the run before.
    ScanTree(options.inputDir, dirs, files, progress, &skipped,
             options.outputDir);  // a failure closes the window through `closer`
    // Directories the scan reached through links are read as the input tree is.
    for (const std::string& listed : dirs)
        if (IsSymbolicLink(listed)) inputs.AddTree(listed);
    progress.ProgressClose();
    auto notify = [&](const std::string& text) {
        if (skipped.empty())
            notices.Notice(text);
        else
            notices.NoticeWithSkipped(text, skipped);
    };

    if (files.empty()) {
        notify(frame.noFilesNamesInput ? texts::kNoImageFiles + options.inputDir
                                       : std::string(texts::kNoImageFiles));
        return BatchOutcome::NoFiles;
    }

    // A shard keeps its part of the list. Every shard recreates all directories below,
    // which is idempotent, so shards may share one output tree.
    if (options.shard.count > 1)
        std::erase_if(files, [&](const std::string& file) {
            return ShardOf(MirrorPath(file, options.inputDir, ""), options.shard.count) !=
                   options.shard.index;
        });

    // The output directory is made only now that there are files to handle; a dry run
    // makes nothing.
    if (!options.dryRun && !CheckDir(options.outputDir, true)) {
        notices.Notice(texts::kOutputDirNotMade);
        return BatchOutcome::Refused;
    }
    inputs.LeaveOut(options.outputDir);

    // A dry run reports a file that would fail and goes on, as --keep-going does.
    const bool goOn = options.keepGoing || options.dryRun;
    std::vector<BatchFailure> failures;
    progress.ProgressOpen(frame.caption, double(files.size()), frame.detailAndSubBar,
                          frame.detailAndSubBar);
    if (frame.detailAndSubBar) progress.ProgressSub(0, 0);
    for (const std::string& file : files) {
        progress.ProgressMain(-1, -1);
        progress.Pump();
        const std::string output = MirrorPath(file, options.inputDir, options.outputDir);
        if (frame.detailAndSubBar) progress.ProgressText(MirrorPath(file, options.inputDir, ""));
        bool carryOn = true;
        try {
            carryOn = step(file, output);
        } catch (const std::exception& e) {
            if (!goOn) throw;
            failures.push_back({file, e.what()});
            notices.FileFailed(file, e.what());
        }
        if (!carryOn) return BatchOutcome::EndedByNotice;
        progress.Pump();
    }
    if (options.copyOthers && options.copyEmptyDirs) {
        for (const std::string& dir : dirs) {
            const std::string target = MirrorPath(dir, options.inputDir, options.outputDir);
            if (options.dryRun) {
                notices.Planned("directory", dir, {target});
                continue;
            }
            ReplaceOutputDirLinks(options.outputDir, target + "/");
            MakeDir(target);
        }
    }
    progress.ProgressClose();
    if (!failures.empty()) {
        notices.RunFailed(failures, skipped);
        return BatchOutcome::CompletedWithFailures;
    }
    // A dry run has completed nothing; it says so instead of the completion notice.
    notify(options.dryRun ? std::string(texts::kDryRunDone) : std::string(frame.completion));
    return BatchOutcome::Completed;
}

}  // namespace sliceva

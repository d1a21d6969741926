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

namespace {

// One run of the frame: the scan, then each file's planned actions, then the directories.
class BatchFrame {
public:
    BatchFrame(BatchOptions& options, const BatchFrameTexts& frame, BatchRunKind run,
               ProgressSink& progress, NoticeSink& notices, BatchActionRunner& runner)
        : options_(options),
          frame_(frame),
          run_(run),
          progress_(progress),
          notices_(notices),
          runner_(runner) {}

    BatchOutcome Run() {
        if (!ValidateBatchDirectories(options_, notices_)) return BatchOutcome::Refused;
        // Nothing is written into the input tree; an output tree inside it is left out below.
        ProtectedInputs inputs;
        inputs.AddTree(options_.inputDir);
        ProgressCloser closer(progress_);
        Scan(inputs);  // a failure closes the window through `closer`
        if (files_.empty()) {
            Close(frame_.noFilesNamesInput ? texts::kNoImageFiles + options_.inputDir
                                           : std::string(texts::kNoImageFiles));
            return BatchOutcome::NoFiles;
        }
        KeepShard();
        // The output directory is made only now that there are files to handle; a dry run
        // makes nothing.
        if (!options_.dryRun && !CheckDir(options_.outputDir, true)) {
            notices_.Notice(texts::kOutputDirNotMade);
            return BatchOutcome::Refused;
        }
        inputs.LeaveOut(options_.outputDir);
        if (!HandleFiles() || !ListOrCarryOut(PlanDirectoryActions(options_, dirs_)))
            return BatchOutcome::EndedByNotice;
        progress_.ProgressClose();
        if (!failures_.empty()) {
            notices_.RunFailed(failures_, skipped_);
            return BatchOutcome::CompletedWithFailures;
        }
        // A dry run has completed nothing; it says so instead of the completion notice.
        Close(options_.dryRun ? std::string(texts::kDryRunDone) : std::string(frame_.completion));
        return BatchOutcome::Completed;
    }

private:
    // Lists the input tree. An output directory inside the input directory is left out, so
    // that a rerun does not split the tiles of the run before.
    void Scan(ProtectedInputs& inputs) {
        progress_.ProgressOpenText(texts::kScanningDirectory, options_.inputDir);
        ScanTree(options_.inputDir, dirs_, files_, progress_, &skipped_, options_.outputDir);
        // Directories the scan reached through links are read as the input tree is.
        for (const std::string& listed : dirs_)
            if (IsSymbolicLink(listed)) inputs.AddTree(listed);
        progress_.ProgressClose();
    }

    // A shard keeps its part of the list. Every shard recreates all directories, which is
    // idempotent, so shards may share one output tree.
    void KeepShard() {
        if (options_.shard.count <= 1) return;
        std::erase_if(files_, [&](const std::string& file) {
            return ShardOf(MirrorPath(file, options_.inputDir, ""), options_.shard.count) !=
                   options_.shard.index;
        });
    }

    // The per-file loop. Returns false when an action ended the run with a notice.
    bool HandleFiles() {
        progress_.ProgressOpen(frame_.caption, double(files_.size()), frame_.detailAndSubBar,
                               frame_.detailAndSubBar);
        if (frame_.detailAndSubBar) progress_.ProgressSub(0, 0);
        for (const std::string& file : files_) {
            progress_.ProgressMain(-1, -1);
            progress_.Pump();
            if (frame_.detailAndSubBar)
                progress_.ProgressText(MirrorPath(file, options_.inputDir, ""));
            if (!HandleFile(file)) return false;
            progress_.Pump();
        }
        return true;
    }

    // One file's actions. A failure is recorded and passed over when the run goes on; a
    // dry run reports a file that would fail and goes on, as --keep-going does.
    bool HandleFile(const std::string& file) {
        const std::string output = MirrorPath(file, options_.inputDir, options_.outputDir);
        try {
            return ListOrCarryOut(PlanFileActions(run_, options_, file, output));
        } catch (const std::exception& e) {
            if (!options_.keepGoing && !options_.dryRun) throw;
            failures_.push_back({file, e.what()});
            notices_.FileFailed(file, e.what());
            return true;
        }
    }

    // The one place where a dry run and a real run part: the first lists what the actions
    // would write, the second carries them out one by one. Returns false when an action
    // ended the run with a notice.
    bool ListOrCarryOut(const std::vector<BatchAction>& actions) {
        for (const BatchAction& action : actions) {
            if (options_.dryRun)
                notices_.Planned(ActionName(action.kind), action.source, runner_.Targets(action));
            else if (!runner_.CarryOut(action))
                return false;
        }
        return true;
    }

    // Shows the notice that closes the run, with the entries the scan left out.
    void Close(const std::string& text) {
        if (skipped_.empty())
            notices_.Notice(text);
        else
            notices_.NoticeWithSkipped(text, skipped_);
    }

    BatchOptions& options_;
    const BatchFrameTexts& frame_;
    const BatchRunKind run_;
    ProgressSink& progress_;
    NoticeSink& notices_;
    BatchActionRunner& runner_;
    std::vector<std::string> dirs_, files_;
    std::vector<SkippedEntry> skipped_;
    std::vector<BatchFailure> failures_;
};

}  // namespace

BatchOutcome RunBatchFrame(BatchOptions& options, const BatchFrameTexts& frame, BatchRunKind run,
                           ProgressSink& progress, NoticeSink& notices, BatchActionRunner& runner) {
    return BatchFrame(options, frame, run, progress, notices, runner).Run();
}

}  // namespace sliceva

#pragma once
// The steps both batch runs share: validation, the scan, progress, the per-file loop,
// the recreation of directories, completion and the closing steps.
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_plan.h"
#include "support/progress.h"

namespace sliceva {

enum class BatchOutcome {
    Refused,                // a directory check ended the run before anything was written
    NoFiles,                // the scan found no file
    EndedByNotice,          // a per-file step showed a notice that ended the run
    CompletedWithFailures,  // a run that went on past failures reached its end
    Completed,              // the completion notice was shown
};

struct BatchFrameTexts {
    const char* caption;     // caption of the progress window while files are processed
    bool noFilesNamesInput;  // the no-files notice is followed by the input text
    bool detailAndSubBar;    // detail line and secondary bar shown
    const char* completion;  // completion notice
};

// Does what the planned actions say. The frame plans; a dry run asks only for the targets.
class BatchActionRunner {
public:
    virtual ~BatchActionRunner() = default;
    // What the action would write (for a directory: the directory it makes).
    virtual std::vector<std::string> Targets(const BatchAction& action) = 0;
    // Carries out the action. Returns false when it showed a notice that ends the run;
    // raises Error for failures that end it too (which failures take which way is decided
    // in one place, EndStep in batch_runs.cpp).
    virtual bool CarryOut(const BatchAction& action) = 0;
};

// Makes ready the directory of an output path below `outputDir` for writing: a link at the
// name of one of its directories is removed (MakeDir then makes a real directory there),
// so that nothing is written through it, into the input tree for one. Raises
// "目录不能被建立!\r\n<dir>" when a link cannot be removed.
void ReplaceOutputDirLinks(const std::string& outputDir, const std::string& path);

// Runs the frame: plans each file's actions (PlanFileActions for `run`), then lists them
// (a dry run) or has `runner` carry them out, and the same for the directories after. The scan
// leaves out the output directory when it lies inside the input directory; entries it could not
// list are named with the notice that ends the run (NoticeSink::NoticeWithSkipped). Errors raised
// by an action or the frame pass on after the progress window is closed.
BatchOutcome RunBatchFrame(BatchOptions& options, const BatchFrameTexts& frame, BatchRunKind run,
                           ProgressSink& progress, NoticeSink& notices, BatchActionRunner& runner);

}  // namespace sliceva

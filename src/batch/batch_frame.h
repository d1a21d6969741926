#pragma once
// The steps both batch runs share: validation, the scan, progress, the per-file loop,
// the recreation of directories, completion and the closing steps.
#include <functional>
#include <string>

#include "batch/batch_options.h"
#include "support/progress.h"

namespace sliceva {

enum class BatchOutcome {
    Refused,        // a validation notice ended the run before anything was scanned
    NoFiles,        // the scan found no file
    EndedByNotice,  // a per-file step showed a notice that ended the run
    Completed,      // the completion notice was shown
};

// The image-type list: a file is an image when it holds its type key followed by ",".
inline constexpr const char kImageTypeList[] = ",*.jpg,*.tif,*.bmp,*.png,*.gif,*.ico,*.emf,*.wmf,";
bool IsImageType(const std::string& typeKey);

struct BatchFrameTexts {
    const char* caption;          // caption of the progress window while files are processed
    bool noFilesNamesInput;       // the no-files notice is followed by the input text
    bool detailAndSubBar;         // detail line and secondary bar shown
    const char* completion;       // completion notice
};

// Handles one file; `outputPath` is its mirrored path. Returns false when it showed a
// notice that ends the run; raises Error for failures that end it too.
using BatchFileStep = std::function<bool(const std::string& sourcePath, const std::string& outputPath)>;

// Runs the frame around `step`. Errors raised by the step or the frame pass on after the
// progress window is closed.
BatchOutcome RunBatchFrame(BatchOptions& options, const BatchFrameTexts& texts, ProgressSink& progress,
                           NoticeSink& notices, const BatchFileStep& step);

}  // namespace sliceva

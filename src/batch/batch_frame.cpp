#include "batch/batch_frame.h"

#include <vector>

#include "support/files.h"
#include "support/message_pump.h"

namespace sliceva {

bool IsImageType(const std::string& typeKey) {
    return std::string(kImageTypeList).find(typeKey + ",") != std::string::npos;
}

BatchOutcome RunBatchFrame(BatchOptions& options, const BatchFrameTexts& texts, ProgressSink& progress,
                           NoticeSink& notices, const BatchFileStep& step) {
    if (!ValidateBatchDirectories(options, notices)) return BatchOutcome::Refused;
    ProgressCloser closer(progress);

    std::vector<std::string> dirs, files;
    progress.ProgressOpenText("正在检索目录,请稍等......", options.inputDir);
    ScanTree(options.inputDir, dirs, files);  // a failure closes the window through `closer`
    progress.ProgressClose();

    if (files.empty()) {
        notices.Notice(texts.noFilesNamesInput ? "输入目录中未发现图像文件,请检查!" + options.inputDir
                                               : std::string("输入目录中未发现图像文件,请检查!"));
        return BatchOutcome::NoFiles;
    }

    progress.ProgressOpen(texts.caption, double(files.size()), texts.detailAndSubBar, texts.detailAndSubBar);
    if (texts.detailAndSubBar) progress.ProgressSub(0, 0);
    for (const std::string& file : files) {
        progress.ProgressMain(-1, -1);
        ProcessMessages();
        const std::string output = MirrorPath(file, options.inputDir, options.outputDir);
        if (texts.detailAndSubBar) progress.ProgressText(MirrorPath(file, options.inputDir, ""));
        if (!step(file, output)) return BatchOutcome::EndedByNotice;
        ProcessMessages();
    }
    if (options.copyOthers && options.copyEmptyDirs)
        for (const std::string& dir : dirs) MakeDir(MirrorPath(dir, options.inputDir, options.outputDir));
    progress.ProgressClose();
    notices.Notice(texts.completion);
    return BatchOutcome::Completed;
}

}  // namespace sliceva

// sliceva-cli batch split|grid --input DIR --output DIR: the batch runs over a tree.
#include <algorithm>
#include <iterator>
#include <sstream>

#include "batch/batch_runs.h"
#include "cli/command.h"
#include "cli/line_flags.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "cli/split_flags.h"

namespace sliceva::cli {
namespace {

// Notices on standard output; the entries a run left out on standard error, one a line.
class PrintedNotices final : public NoticeSink {
public:
    void Notice(const std::string& text) override { PrintNotice(text); }
    void NoticeWithSkipped(const std::string& text, const std::vector<SkippedEntry>& skipped) override {
        PrintNotice(text);
        for (const SkippedEntry& entry : skipped) PrintError("未能处理: " + entry.path + " (" + entry.reason + ")");
        leftOut = true;
    }
    bool leftOut = false;
};

// "jpg,png" -> {"*.jpg", "*.png"}; only the four items of the check groups are allowed.
std::vector<std::string> TypeItems(const std::string& list, const char* flag) {
    std::vector<std::string> items;
    std::stringstream in(list);
    std::string piece;
    while (std::getline(in, piece, ',')) {
        if (piece.empty()) continue;
        const std::string item = "*." + piece;
        if (std::find(std::begin(kBatchTypeItems), std::end(kBatchTypeItems), item) == std::end(kBatchTypeItems))
            throw CLI::ValidationError(flag, "'" + piece + "' is not one of bmp, jpg, png, tif");
        items.push_back(item);
    }
    return items;
}

class BatchCommand final : public Command {
public:
    explicit BatchCommand(CLI::App& parent) {
        app_ = parent.add_subcommand("batch", "Run a batch split or grid over a directory tree");
        app_->add_option("RUN", run_, "split or grid")->required()->check(CLI::IsMember({"split", "grid"}));
        app_->add_option("--input", batch_.inputDir, "Input directory")->required();
        app_->add_option("--output", batch_.outputDir, "Output directory (made when missing)")->required();
        AddSplitFlags(*app_, split_);
        AddLineFlags(*app_, line_);
        app_->add_option("--split-types", splitTypes_, "Types to split: a comma list of bmp, jpg, png, tif");
        app_->add_flag("--mirror-lr", batch_.mirrorLeftRight, "Mirror images left to right");
        app_->add_option("--mirror-lr-types", lrTypes_, "Types to mirror left to right");
        app_->add_option("--mirror-lr-tags", batch_.mirrorLrTags, "Directory tags for left-to-right mirroring");
        app_->add_flag("--mirror-tb", batch_.mirrorTopBottom, "Mirror images top to bottom");
        app_->add_option("--mirror-tb-types", tbTypes_, "Types to mirror top to bottom");
        app_->add_option("--mirror-tb-tags", batch_.mirrorTbTags, "Directory tags for top-to-bottom mirroring");
        app_->add_option("--tagged-only", taggedOnly_, "Split only images in directories carrying one of these tags");
        app_->add_flag("--no-copy", noCopy_, "Do not copy the other files");
        app_->add_flag("--no-empty-dirs", noEmptyDirs_, "Do not recreate every scanned directory");
        app_->add_flag("-q,--quiet", quiet_, "No progress bar");
    }

    int Run() override {
        const SplitOptions split = ToSplitOptions(split_);
        const LineOptions line = ToLineOptions(line_);
        batch_.splitTypes = TypeItems(splitTypes_, "--split-types");
        batch_.mirrorLrTypes = TypeItems(lrTypes_, "--mirror-lr-types");
        batch_.mirrorTbTypes = TypeItems(tbTypes_, "--mirror-tb-types");
        batch_.taggedOnly = app_->count("--tagged-only") > 0;
        batch_.splitTags = taggedOnly_;
        batch_.copyOthers = !noCopy_;
        batch_.copyEmptyDirs = !noEmptyDirs_;

        TerminalProgress progress(!quiet_ && TerminalProgress::StderrIsTerminal());
        PrintedNotices notices;
        try {
            const BatchOutcome outcome = run_ == "split" ? RunBatchSplit(batch_, split, progress, notices)
                                                         : RunBatchGrid(batch_, split.mode, line, progress, notices);
            return outcome == BatchOutcome::Completed && !notices.leftOut ? 0 : 1;
        } catch (const std::exception& e) {
            progress.ProgressClose();
            PrintError(ErrorText(e));
            return 1;
        }
    }

private:
    std::string run_;
    BatchOptions batch_;
    SplitFlags split_;
    LineFlags line_;
    std::string splitTypes_, lrTypes_, tbTypes_, taggedOnly_;
    bool noCopy_ = false, noEmptyDirs_ = false, quiet_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeBatchCommand(CLI::App& parent) { return std::make_unique<BatchCommand>(parent); }

}  // namespace sliceva::cli

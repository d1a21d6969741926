// sliceva-cli batch split|grid --input DIR --output DIR: the batch runs over a tree.
#include <algorithm>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "batch/batch_runs.h"
#include "cli/command.h"
#include "cli/line_flags.h"
#include "cli/messages.h"
#include "cli/progress_bar.h"
#include "cli/split_flags.h"
#include "support/user_texts.h"

namespace sliceva::cli {
namespace {

using nlohmann::json;

// What a run reports. Notices go to standard output and the entries a run left out to
// standard error, one a line; with --json everything is collected into one JSON object
// that is printed at the end instead, and standard output holds nothing else.
class BatchReporter final : public NoticeSink {
public:
    // With `json` false, notices and planned writes are printed at once. With it true they are
    // kept for PrintJson, while failures and left-out entries go to standard error either way.
    explicit BatchReporter(bool json) : json_(json) {}

    void Notice(const std::string& text) override {
        if (json_)
            notices_.push_back(text);
        else
            PrintNotice(text);
    }
    void NoticeWithSkipped(const std::string& text,
                           const std::vector<SkippedEntry>& skipped) override {
        Notice(text);
        Skipped(skipped);
    }
    // Written paths are never printed; they reach the output only through PrintJson.
    void Written(const std::string& path) override { written_.push_back(path); }
    // Each planned action is kept whole for the JSON. Without --json it is listed as one "action:
    // source -> target" line per target, so an action with no targets prints nothing.
    void Planned(const std::string& action, const std::string& source,
                 const std::vector<std::string>& targets) override {
        planned_.push_back({{"action", action}, {"source", source}, {"targets", targets}});
        if (!json_)
            for (const std::string& target : targets)
                PrintNotice(action + ": " + source + " -> " + target);
    }
    // A failure is recorded for the JSON and also printed at once, so it shows even when the run
    // goes on past it.
    void FileFailed(const std::string& path, const std::string& message) override {
        failures_.push_back({{"path", path}, {"error", message}});
        PrintError("失败: " + path + ": " + message);
    }
    // This only prints: it adds nothing to failures_, so the JSON's failures come from FileFailed
    // alone, while the left-out entries are recorded as well as printed.
    void RunFailed(const std::vector<BatchFailure>& failures,
                   const std::vector<SkippedEntry>& skipped) override {
        PrintError(texts::FailedFilesHeading(failures.size()));
        for (const BatchFailure& f : failures) PrintError(f.path + ": " + f.message);
        Skipped(skipped);
    }

    // True once any entry was left out; Run then exits with 1 even when the run completed.
    bool leftOut() const { return !skipped_.empty(); }

    // The JSON result of a run that ended with `outcome`.
    void PrintJson(const std::string& outcome, const BatchOptions& options,
                   const std::string& error) const {
        // Every key is present whatever the outcome, and the list keys hold [] when nothing was
        // recorded.
        json result = {{"outcome", outcome},
                       {"dry_run", options.dryRun},
                       {"shard", {{"index", options.shard.index}, {"count", options.shard.count}}},
                       {"written", written_},
                       {"planned", planned_.empty() ? json::array() : json(planned_)},
                       {"skipped", skipped_.empty() ? json::array() : json(skipped_)},
                       {"failures", failures_.empty() ? json::array() : json(failures_)},
                       {"notices", notices_}};
        // Null, not an empty string, when the run raised nothing.
        result["error"] = error.empty() ? json() : json(error);
        // One compact line (indent -1). Invalid UTF-8 in a path or message is replaced instead of
        // making dump raise, and other non-ASCII text is kept as it is.
        std::cout << result.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
    }

private:
    // Each left-out entry is both kept for the JSON and printed to standard error with its reason.
    void Skipped(const std::vector<SkippedEntry>& skipped) {
        for (const SkippedEntry& entry : skipped) {
            skipped_.push_back({{"path", entry.path}, {"reason", entry.reason}});
            PrintError("未能处理: " + entry.path + " (" + entry.reason + ")");
        }
    }

    bool json_;
    std::vector<std::string> written_, notices_;
    std::vector<json> planned_, skipped_, failures_;
};

// The outcome word for the JSON. CompletedWithFailures reports as "failed", the same word Run uses
// when the run raises.
const char* OutcomeName(BatchOutcome outcome) {
    switch (outcome) {
        case BatchOutcome::Refused:
            return "refused";
        case BatchOutcome::NoFiles:
            return "no files";
        case BatchOutcome::EndedByNotice:
            return "ended by notice";
        case BatchOutcome::CompletedWithFailures:
            return "failed";
        case BatchOutcome::Completed:
            return "completed";
    }
    // Reached only for a value outside the listed enumerators.
    return "failed";
}

// The items of the check groups without their "*.", as "bmp, jpg, ...".
std::string TypeNames() {
    std::string names;
    for (const char* item : kBatchTypeItems)
        names += (names.empty() ? "" : ", ") + std::string(item + 2);
    return names;
}

// "jpg,png" -> {"*.jpg", "*.png"}; only the items of the check groups are allowed.
std::vector<std::string> TypeItems(const std::string& list, const char* flag) {
    std::vector<std::string> items;
    std::stringstream in(list);
    std::string piece;
    // Empty pieces are skipped, so "jpg,,png" and a trailing comma pass, and an empty list gives
    // no items at all.
    while (std::getline(in, piece, ',')) {
        if (piece.empty()) continue;
        const std::string item = "*." + piece;
        if (std::find(std::begin(kBatchTypeItems), std::end(kBatchTypeItems), item) ==
            std::end(kBatchTypeItems))
            throw CLI::ValidationError(flag, "'" + piece + "' is not one of " + TypeNames());
        items.push_back(item);
    }
    return items;
}

class BatchCommand final : public Command {
public:
    explicit BatchCommand(CLI::App& parent) {
        // app_ is the Command base's pointer, which Chosen() tests to learn whether this
        // subcommand was parsed.
        app_ = parent.add_subcommand("batch", "Run a batch split or grid over a directory tree");
        // RUN is checked against the two names at parse time, so Run treats anything other than
        // "split" as grid.
        app_->add_option("RUN", run_, "split or grid")
            ->required()
            ->check(CLI::IsMember({"split", "grid"}));
        app_->add_option("--input", batch_.inputDir, "Input directory")->required();
        app_->add_option("--output", batch_.outputDir, "Output directory (made when missing)")
            ->required();
        AddSplitFlags(*app_, split_);
        AddLookFlags(*app_, split_.look);
        AddLineFlags(*app_, line_);
        app_->add_option("--split-types", splitTypes_,
                         "Types to split: a comma list of " + TypeNames() + " (default: all)");
        app_->add_flag("--mirror-lr", batch_.mirrorLeftRight, "Mirror images left to right");
        app_->add_option("--mirror-lr-types", lrTypes_, "Types to mirror left to right");
        app_->add_option("--mirror-lr-tags", batch_.mirrorLrTags,
                         "Directory tags for left-to-right mirroring");
        app_->add_flag("--mirror-tb", batch_.mirrorTopBottom, "Mirror images top to bottom");
        app_->add_option("--mirror-tb-types", tbTypes_, "Types to mirror top to bottom");
        app_->add_option("--mirror-tb-tags", batch_.mirrorTbTags,
                         "Directory tags for top-to-bottom mirroring");
        // Takes the tag list; giving the flag at all also turns tagged-only splitting on (see
        // Run).
        app_->add_option("--tagged-only", taggedOnly_,
                         "Split only images in directories carrying one of these tags");
        app_->add_flag("--no-copy", noCopy_, "Do not copy the other files");
        app_->add_flag("--no-empty-dirs", noEmptyDirs_, "Do not recreate every scanned directory");
        app_->add_flag(
            "--manifest", batch_.writeManifests,
            "split: write BASE.manifest.json beside each source's tiles (see split --manifest)");
        app_->add_flag(
            "--keep-going", batch_.keepGoing,
            "Report a file that fails and go on; list the failures at the end and exit with 1");
        app_->add_flag("--dry-run", batch_.dryRun,
                       "Tell what would be written where; touch nothing");
        app_->add_option(
            "--shard", shard_,
            "Process only part K of N (1 <= K <= N) of the input's files, by a stable hash of "
            "their relative paths; N runs with K = 1..N make the whole batch");
        app_->add_flag(
            "--json", json_,
            "Print the result (written files, planned writes, skipped entries, failures, notices) "
            "as JSON on standard output");
        app_->add_flag("-q,--quiet", quiet_, "No progress bar");
    }

    int Run() override {
        // The conversions run before any file is touched. ToLineOptions raises
        // CLI::ValidationError on a bad colour, and that error leaves Run outside the try below.
        const SplitOptions split = ToSplitOptions(split_);
        const LineOptions line = ToLineOptions(line_);
        // Without the flag a split run splits every type it can; an empty list copies them.
        if (app_->count("--split-types") > 0)
            batch_.splitTypes = TypeItems(splitTypes_, "--split-types");
        else
            batch_.splitTypes.assign(std::begin(kBatchTypeItems), std::end(kBatchTypeItems));
        // An absent or empty mirror type list gives no items.
        batch_.mirrorLrTypes = TypeItems(lrTypes_, "--mirror-lr-types");
        batch_.mirrorTbTypes = TypeItems(tbTypes_, "--mirror-tb-types");
        // Tested by count rather than by the list, so the flag given with an empty value still
        // turns the restriction on.
        batch_.taggedOnly = app_->count("--tagged-only") > 0;
        batch_.splitTags = taggedOnly_;
        batch_.copyOthers = !noCopy_;
        batch_.copyEmptyDirs = !noEmptyDirs_;
        // An absent --shard keeps the BatchOptions default. A malformed one is refused before the
        // run starts, and ParseShard leaves batch_.shard as it was.
        if (!shard_.empty() && !ParseShard(shard_, batch_.shard))
            throw CLI::ValidationError("--shard", "expected K/N with 1 <= K <= N, for example 2/7");

        // The bar is drawn only when not quiet, not under --json, and when standard error is a
        // terminal, so piped runs get no bar.
        TerminalProgress progress(!quiet_ && !json_ && TerminalProgress::StderrIsTerminal());
        BatchReporter reporter(json_);
        std::string outcome, error;
        // Stays 1 on any path that does not reach the status line below.
        int status = 1;
        try {
            const BatchOutcome result =
                run_ == "split"
                    ? RunBatchSplit(batch_, split, progress, reporter)
                    : RunBatchGrid(batch_, split.mode, line, progress, reporter, split.look);
            outcome = OutcomeName(result);
            // Exits 0 only for a Completed run that left no entry out. Refused, empty,
            // notice-ended and failure outcomes all exit 1.
            status = result == BatchOutcome::Completed && !reporter.leftOut() ? 0 : 1;
        } catch (const std::exception& e) {
            // The bar is closed before the error line is printed.
            progress.ProgressClose();
            outcome = "failed";
            error = ErrorText(e);
            PrintError(error);
        }
        // Under --json the object is printed for every outcome, including a raised error, after
        // any standard-error lines.
        if (json_) reporter.PrintJson(outcome, batch_, error);
        return status;
    }

private:
    std::string run_, shard_;
    BatchOptions batch_;
    SplitFlags split_;
    LineFlags line_;
    std::string splitTypes_, lrTypes_, tbTypes_, taggedOnly_;
    bool noCopy_ = false, noEmptyDirs_ = false, quiet_ = false, json_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeBatchCommand(CLI::App& parent) {
    return std::make_unique<BatchCommand>(parent);
}

}  // namespace sliceva::cli

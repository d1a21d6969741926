#include "batch/batch_options.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "support/files.h"
#include "support/path_text.h"
#include "support/user_texts.h"

namespace sliceva {

void NoticeSink::NoticeWithSkipped(const std::string& text,
                                   const std::vector<SkippedEntry>& skipped) {
    Notice(text + SkippedListText(skipped));
}

void NoticeSink::RunFailed(const std::vector<BatchFailure>& failures,
                           const std::vector<SkippedEntry>& skipped) {
    std::string text = texts::FailedFilesHeading(failures.size());
    for (const BatchFailure& f : failures) text += "\r\n" + f.path + ": " + f.message;
    Notice(text + SkippedListText(skipped));
}

std::string SkippedListText(const std::vector<SkippedEntry>& skipped, size_t maxLines) {
    if (skipped.empty()) return {};
    std::string text = "\r\n\r\n" + texts::SkippedHeading(skipped.size());
    for (size_t i = 0; i < skipped.size() && i < maxLines; ++i)
        text += "\r\n" + skipped[i].path + " (" + skipped[i].reason + ")";
    if (skipped.size() > maxLines) text += "\r\n" + texts::MoreSkipped(skipped.size() - maxLines);
    return text;
}

std::string TypeKey(const std::string& path) { return "*." + FileExtOf(path, false); }

bool IsTypeChecked(const std::vector<std::string>& checkedItems, const std::string& typeKey) {
    return std::find(checkedItems.begin(), checkedItems.end(), typeKey) != checkedItems.end();
}

std::vector<std::string> ParseTags(const std::string& tagText) {
    std::string text = Trim(tagText);
    text = ReplaceAllText(text, ";", ",");
    text = ReplaceAllText(text, "；", ",");
    text = ReplaceAllText(text, "，", ",");
    text = ReplaceAllText(text, " ", "");
    text = ReplaceAllText(text, "　", "");
    text = LowerAscii(text);
    std::vector<std::string> tags;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) tags.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return tags;
}

bool IsTaggedDirectory(const std::string& tagText, const std::string& filePath) {
    const std::string directory = LowerAscii(FileDirOf(filePath));
    for (const std::string& tag : ParseTags(tagText))
        if (directory.find(tag) != std::string::npos) return true;
    return false;
}

std::string MirrorPath(const std::string& path, const std::string& inputDir,
                       const std::string& outputDir) {
    if (path.size() < inputDir.size() ||
        LowerAscii(path.substr(0, inputDir.size())) != LowerAscii(inputDir))
        return path;
    return outputDir + path.substr(inputDir.size());
}

namespace {

namespace fs = std::filesystem;

enum class OutputPlace { Apart, SameAsInput, ContainsInput };

// Where the output directory lies against the input directory, comparing real paths (a
// missing output directory by the part of it that exists, the rest taken as written).
OutputPlace PlaceOfOutput(const std::string& inputDir, const std::string& outputDir) {
    if (outputDir.empty()) return OutputPlace::Apart;
    std::error_code inError, absError, outError;
    const fs::path input = fs::canonical(inputDir, inError);
    const fs::path absolute = fs::absolute(outputDir, absError);
    const fs::path output = fs::weakly_canonical(absolute, outError).lexically_normal();
    if (inError || absError || outError) return OutputPlace::Apart;
    // Compare by components; a trailing separator leaves an empty last one.
    auto outEnd = output.end();
    if (outEnd != output.begin() && std::prev(outEnd)->empty()) --outEnd;
    const auto [o, i] = std::mismatch(output.begin(), outEnd, input.begin(), input.end());
    if (o != outEnd) return OutputPlace::Apart;
    return i == input.end() ? OutputPlace::SameAsInput : OutputPlace::ContainsInput;
}

// Whether the directory exists or could be made: the nearest part of its path that exists
// is a directory that takes new entries. Nothing is made here.
bool DirCanBeMade(const std::string& dir) {
    if (dir.empty()) return false;
    if (CheckDir(dir, false)) return true;
    for (fs::path part = fs::path(dir).parent_path();; part = part.parent_path()) {
        const fs::path existing = part.empty() ? fs::path(".") : part;
        std::error_code error;
        const fs::file_status status = fs::status(existing, error);
        if (fs::exists(status))
            return fs::is_directory(status) && ::access(existing.c_str(), W_OK | X_OK) == 0;
        if (part.empty() || part == part.parent_path()) return false;
    }
}

}  // namespace

bool ValidateBatchDirectories(BatchOptions& options, NoticeSink& notices) {
    for (std::string* text : {&options.inputDir, &options.outputDir, &options.splitTags,
                              &options.mirrorLrTags, &options.mirrorTbTags})
        *text = Trim(*text);
    if (!CheckDir(options.inputDir, false)) {
        notices.Notice(texts::kInputDirMissing);
        return false;
    }
    options.inputDir = NormalizeDir(options.inputDir);
    // An output directory above the input directory would put the results of in/x/...
    // over the sources in x/...
    const OutputPlace place = PlaceOfOutput(options.inputDir, options.outputDir);
    if (place == OutputPlace::ContainsInput) {
        notices.Notice(texts::kOutputContainsInput);
        return false;
    }
    // The run makes the output directory once it has files to handle, so that a refused or
    // empty run leaves none behind (nor a directory such as in/new of "in/new/..").
    if (!DirCanBeMade(options.outputDir)) {
        notices.Notice(texts::kOutputDirNotMade);
        return false;
    }
    options.outputDir = NormalizeDir(options.outputDir);
    // The same directory in another form (a link, "./", a second slash) would make every
    // output path name its own source, so it is refused like the same text.
    if (place == OutputPlace::SameAsInput || options.inputDir == options.outputDir ||
        SameFile(options.inputDir, options.outputDir)) {
        notices.Notice(texts::kOutputSameAsInput);
        return false;
    }
    return true;
}

}  // namespace sliceva

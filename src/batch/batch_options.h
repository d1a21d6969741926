#pragma once
// What the batch page holds, the filters every batch run applies, and the directory
// checks with which both runs begin.
#include <string>
#include <vector>

#include "batch/batch_shard.h"
#include "support/files.h"

namespace sliceva {

// The items of the three type check groups.
inline constexpr const char* kBatchTypeItems[] = {"*.bmp",  "*.jpg",  "*.png",  "*.tif",
                                                  "*.heic", "*.avif", "*.webp", "*.jxl"};

struct BatchOptions {
    std::string inputDir;                    // "输入目录"; normalised by the validation
    std::string outputDir;                   // "输出目录"; normalised by the validation
    std::vector<std::string> splitTypes;     // checked items of "分割图像类型"
    std::vector<std::string> mirrorLrTypes;  // checked items of "水平翻转图像类型"
    std::vector<std::string> mirrorTbTypes;  // checked items of "垂直翻转图像类型"
    bool mirrorLeftRight = false;            // "水平翻转图像"
    bool mirrorTopBottom = false;            // "垂直翻转图像"
    bool taggedOnly = false;                 // "只分割标识目录" instead of "全分割"
    std::string splitTags;                   // the tags beside "只分割标识目录"
    std::string mirrorLrTags;                // "水平翻转目录标识"
    std::string mirrorTbTags;                // "垂直翻转目录标识"
    bool copyOthers = true;                  // "复制" (else "不复制")
    bool copyEmptyDirs = true;               // "复制空目录"

    // Command-line only: the window leaves these alone and keeps the described behaviour.
    bool keepGoing = false;       // a file that fails is reported and the run goes on
    bool dryRun = false;          // tell what would be written where; touch nothing
    BatchShard shard;             // handle only this part of the file list
    bool writeManifests = false;  // split: BASE.manifest.json beside each source's tiles
};

// A file that failed in a run that goes on past failures.
struct BatchFailure {
    std::string path;
    std::string message;
};

// Notices of a run (the window shows them in a box, the command line prints them).
class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    virtual void Notice(const std::string& text) = 0;
    // A notice that closes a run which had to leave entries out; by default the text
    // followed by SkippedListText.
    virtual void NoticeWithSkipped(const std::string& text,
                                   const std::vector<SkippedEntry>& skipped);

    // What the command line reports besides notices; the window needs none of it.
    // A file the run wrote.
    virtual void Written(const std::string& path) {}
    // A dry run: what a step would write.
    virtual void Planned(const std::string& action, const std::string& source,
                         const std::vector<std::string>& targets) {}
    // A file that failed in a run that goes on (keepGoing or dryRun).
    virtual void FileFailed(const std::string& path, const std::string& message) {}
    // The end of a run that went on past failures, in place of the completion notice; by
    // default a notice listing them.
    virtual void RunFailed(const std::vector<BatchFailure>& failures,
                           const std::vector<SkippedEntry>& skipped);
};

// The entries a run left out, as lines that follow a notice: a heading with their number,
// then one line per entry with its reason (the first `maxLines`, then how many more).
std::string SkippedListText(const std::vector<SkippedEntry>& skipped, size_t maxLines = 30);

// "*." and the lower-case extension of the path without its dot.
std::string TypeKey(const std::string& path);
// True when one of the checked items equals the type key exactly.
bool IsTypeChecked(const std::vector<std::string>& checkedItems, const std::string& typeKey);
// The tags of a tag box: separators unified, blanks removed, lower case, empty pieces dropped.
std::vector<std::string> ParseTags(const std::string& tagText);
// True when the lower-case directory part of `filePath` contains one of the tags.
bool IsTaggedDirectory(const std::string& tagText, const std::string& filePath);
// The path with its leading input-directory prefix (ASCII letters compared without case)
// replaced by `outputDir`; a path outside the input directory is returned unchanged.
std::string MirrorPath(const std::string& path, const std::string& inputDir,
                       const std::string& outputDir);

// The checks both runs begin with: trims the texts, checks the input directory, checks that
// the output directory exists or can be made (without making it), normalises both texts in
// place and refuses the same directory and an output directory that contains the input
// directory, in whatever spelling. On false a notice has been given.
[[nodiscard]] bool ValidateBatchDirectories(BatchOptions& options, NoticeSink& notices);

}  // namespace sliceva

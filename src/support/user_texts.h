#pragma once
// The texts the program shows its user: error messages, notices, progress captions and the
// captions the window and the core share. Each is worded exactly as the user is meant to
// read it (UTF-8, lines ended by CR LF). A text that looks wrong may still be the system's
// own wording; those say so and stay as they are.
//
// The captions of single controls live where the control is built; the texts here are
// used in more than one place or by more than one program.
#include <string>

namespace sliceva::texts {

// ---- the program ------------------------------------------------------------------------

inline constexpr char kProgramName[] = "砚川图像图片分割器";
// The window's caption from its first showing on: the name and the build's version.
inline std::string MainCaption() { return std::string(kProgramName) + "ver:" + SLICEVA_VERSION; }

// ---- images -----------------------------------------------------------------------------

// A source that cannot be read, or turns out damaged after its header; the path follows.
inline std::string ImageLoadFailed(const std::string& path) { return "图像加载失败!" + path; }
// A file that the writer refuses or that cannot be written; the path follows.
inline std::string ImageSaveFailed(const std::string& path) { return "图像保存失败!" + path; }
// Either message with the system's reason on a line of its own (memory that ran out).
inline std::string WithReason(const std::string& message, const std::string& reason) {
    return message + "\r\n" + reason;
}

// The reason given for a source whose decode needs more memory than the process can have,
// with the amounts in MB where they are known.
inline constexpr char kOutOfMemory[] = "out of memory";
inline std::string OutOfMemoryNeeding(unsigned long long neededMb, unsigned long long availableMb) {
    return std::string(kOutOfMemory) + ": decoding needs " + std::to_string(neededMb) + " MB, " +
           std::to_string(availableMb) + " MB available";
}

// An even split with more columns (rows) than the image has pixels; the path follows.
inline std::string TileWidthZero(const std::string& path) {
    return "分块后图像宽度不能为0!" + path;
}
inline std::string TileHeightZero(const std::string& path) {
    return "分块后图像高度不能为0!" + path;
}

// ---- files and directories --------------------------------------------------------------

inline constexpr char kDirectoryBlank[] = "目录为空!";
inline std::string DirectoryNotMade(const std::string& dir) { return "目录不能被建立!\r\n" + dir; }
inline std::string FileNotDeleted(const std::string& path) { return "文件删除失败\r\n" + path; }
inline constexpr char kSourceFileBlank[] = "源文件不能为空!";
inline std::string SourceFileMissing(const std::string& path) { return "源文件不存在!\r\n" + path; }
inline constexpr char kTargetPathBlank[] = "目标文件路径不能为空!";
// A target that is a bare file name: the same text, followed by the name.
inline std::string TargetPathHasNoDirectory(const std::string& path) {
    return std::string(kTargetPathBlank) + "\r\n" + path;
}
inline std::string TargetDirNotMade(const std::string& dir) { return "路径不能被创建!\r\n" + dir; }
inline std::string CopyFailed(const std::string& from, const std::string& to) {
    return "文件复制失败!\r\n从" + from + "\r\n到" + to;
}
// Reasons given for an entry a scan or a copy leaves out.
inline constexpr char kNotRegularFile[] = "不是普通文件";
inline constexpr char kNameEndsInBlank[] = "文件名以空白字符结尾";
// A link to a directory that holds the link: following it would never end.
inline constexpr char kLinkLoops[] = "链接指向其所在的上级目录,形成循环";
// A link to a directory that the scan lists already under the path that follows.
inline std::string SameDirectoryListed(const std::string& path) {
    return "与已列出的目录相同:" + path;
}
// Reasons a target is refused before anything is written: the run would overwrite what it
// reads.
inline constexpr char kTargetIsInput[] = "目标是本次运行读取的文件,不能被覆盖";
inline constexpr char kTargetInInputTree[] = "目标位于输入目录中,不能写入";

// Standard output of the command line could not take what was printed; the system's reason
// follows.
inline std::string StandardOutputFailed(const std::string& reason) {
    return "Cannot write to standard output. " + reason;
}

// ---- progress captions ------------------------------------------------------------------

inline constexpr char kProcessing[] = "正在处理,请稍等......";
inline constexpr char kScanningDirectory[] = "正在检索目录,请稍等......";
inline constexpr char kBatchSplitting[] = "正在批量分割图片,请稍等......";
inline constexpr char kBatchGridding[] = "正在批量添加网格,请稍等......";

// ---- notices ----------------------------------------------------------------------------

inline constexpr char kSplitDone[] = "处理完毕!";
inline constexpr char kGriddedImageSaved[] = "图片保存成功!";
inline constexpr char kBatchSplitDone[] = "批量分割图片成功!";
inline constexpr char kBatchGridDone[] = "图片批量添加网格成功!";
inline constexpr char kDryRunDone[] = "试运行:未写入任何文件。";
// Tiles of a format without a place for the source's colour profile: written all the same.
inline std::string ProfileNotCarried(const std::string& format, const std::string& path) {
    return format + " 格式的图块不能携带源图的颜色配置文件,颜色会有偏差:" + path;
}

inline constexpr char kInputDirMissing[] = "输入目录不存在,请检查!";
inline constexpr char kOutputContainsInput[] = "输出目录不能包含输入目录!";
inline constexpr char kOutputDirNotMade[] = "输出目录不存在,创建失败!";
// Refuses an output directory that is the input directory.
inline constexpr char kOutputSameAsInput[] = "输出目录不能和输入目录相同!";
inline constexpr char kNoImageFiles[] = "输入目录中未发现图像文件,请检查!";

// The heading of the files a run that went on past failures could not handle.
inline std::string FailedFilesHeading(size_t count) {
    return std::to_string(count) + " 个文件失败:";
}
// The heading of the entries a scan left out, and the line for those beyond the list.
inline std::string SkippedHeading(size_t count) {
    return "以下 " + std::to_string(count) + " 项未能处理:";
}
inline std::string MoreSkipped(size_t count) { return "……另有 " + std::to_string(count) + " 项"; }

// ---- the notice box and the folder chooser ----------------------------------------------

inline constexpr char kNoticeCaption[] = "提示";
inline constexpr char kOkButton[] = "确定";

inline constexpr char kChooseInputDir[] = "请选择输入目录";
inline constexpr char kChooseOutputDir[] = "请选择输出目录";

}  // namespace sliceva::texts

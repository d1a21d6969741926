#include "batch/batch_runs.h"

#include <algorithm>
#include <cstring>

#include "imaging/bitmap_helpers.h"
#include "imaging/image_io.h"
#include "split/gridded_export.h"
#include "support/files.h"
#include "support/error.h"
#include "support/path_text.h"

namespace sliceva {

namespace {

// The alpha plane travels with the colour when an image is mirrored.
void MirrorAlpha(Bitmap& image, bool leftRight) {
    if (!image.hasAlpha()) return;
    const int w = image.width(), h = image.height();
    if (leftRight) {
        for (int y = 0; y < h; ++y) std::reverse(image.alphaRow(y), image.alphaRow(y) + w);
        return;
    }
    std::vector<uint8_t> line(size_t(w), 0);
    for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        std::memcpy(line.data(), image.alphaRow(top), size_t(w));
        std::memcpy(image.alphaRow(top), image.alphaRow(bottom), size_t(w));
        std::memcpy(image.alphaRow(bottom), line.data(), size_t(w));
    }
}

// One mirroring step: load afresh, mirror, save under the output path. Returns false
// after a notice that ends the run.
bool MirrorOne(const std::string& source, const std::string& output, bool leftRight, NoticeSink& notices) {
    Bitmap image;
    IOParams params;
    if (!LoadImage(source, image, params)) {
        notices.Notice("图像加载失败!" + source);
        return false;
    }
    if (leftRight) MirrorLeftRight(image);
    else MirrorTopBottom(image);
    MirrorAlpha(image, leftRight);
    MakeFileDir(output);
    // Never write a mirror over its own source; a link at the output name is replaced.
    if ((!IsSymbolicLink(output) && SameFile(source, output)) || !SaveImage(output, image, params)) {
        notices.Notice("图像保存失败!" + output);
        return false;
    }
    return true;
}

}  // namespace

BatchOutcome RunBatchSplit(BatchOptions& options, const SplitOptions& split, ProgressSink& progress,
                           NoticeSink& notices) {
    static constexpr BatchFrameTexts kTexts{"正在批量分割图片,请稍等......", true, true, "批量分割图片成功!"};
    TileGrid grid;
    return RunBatchFrame(options, kTexts, progress, notices, [&](const std::string& source, const std::string& output) {
        const std::string key = TypeKey(output);
        bool handled = false;
        ReplaceOutputDirLinks(options.outputDir, output);
        if (IsImageType(key)) {
            if (IsTypeChecked(options.splitTypes, key) &&
                (!options.taggedOnly || IsTaggedDirectory(options.splitTags, source))) {
                handled = true;
                SplitImageToFiles(split, source, FileDirOf(output), kCallersSecondaryBar, progress, nullptr, grid);
            }
            if (options.mirrorLeftRight && IsTypeChecked(options.mirrorLrTypes, key) &&
                IsTaggedDirectory(options.mirrorLrTags, source)) {
                handled = true;
                if (!MirrorOne(source, output, true, notices)) return false;
            }
            if (options.mirrorTopBottom && IsTypeChecked(options.mirrorTbTypes, key) &&
                IsTaggedDirectory(options.mirrorTbTags, source)) {
                handled = true;
                if (!MirrorOne(source, output, false, notices)) return false;
            }
        }
        if (!handled && options.copyOthers) CopyOneFile(source, output);
        return true;
    });
}

BatchOutcome RunBatchGrid(BatchOptions& options, const SplitModeOptions& split, const LineOptions& line,
                          ProgressSink& progress, NoticeSink& notices) {
    static constexpr BatchFrameTexts kTexts{"正在批量添加网格,请稍等......", false, false, "图片批量添加网格成功!"};
    TileGrid grid;
    return RunBatchFrame(options, kTexts, progress, notices, [&](const std::string& source, const std::string& output) {
        ReplaceOutputDirLinks(options.outputDir, output);
        if (IsImageType(TypeKey(output))) {
            // Never write a gridded copy over its own source; a link at the output name is
            // replaced.
            if (!IsSymbolicLink(output) && SameFile(source, output)) throw Error("图像保存失败!" + output);
            SaveGriddedImage(source, output, split, line, grid);
        } else if (options.copyOthers) {
            CopyOneFile(source, output);
        }
        return true;
    });
}

}  // namespace sliceva

#pragma once
// Cuts one image file into tile files along the grid and writes the HTML page that puts
// them back together.
#include <cstddef>
#include <string>
#include <vector>

#include "split/grid.h"
#include "split/tile_plan.h"
#include "support/progress.h"

namespace sliceva {

// The format the tiles are written in: the source's own or one of the writable formats.
enum class OutputFormat { Source, Jpg, Png, Tif, Bmp, Gif };

// The formats besides the source's own, in the order the window's format box and the
// command line list them, each with the extension its tiles get.
struct OutputFormatEntry {
    OutputFormat format;
    const char* extension;  // without the dot
};
inline constexpr OutputFormatEntry kOutputFormats[] = {
    {OutputFormat::Jpg, "jpg"}, {OutputFormat::Png, "png"}, {OutputFormat::Tif, "tif"},
    {OutputFormat::Bmp, "bmp"}, {OutputFormat::Gif, "gif"},
};

// The option-bar settings a split reads.
struct SplitOptions {
    SplitModeOptions mode;
    OutputFormat format = OutputFormat::Source;  // "输出格式"
    std::string addressPrefix;  // written (trimmed) before each tile name in the page
    bool writeHtml = true;      // "生成htm"
    unsigned threads = 0;       // tile encoders working at once; 0 = one per core
    size_t bandBytes = 0;       // decoded rows held per band; 0 = the default (32 MiB)
};

// How a split shows its progress.
enum class ProgressMode {
    None,                 // no progress calls at all
    OwnWindow,            // open and close a progress window of its own, one step per tile
    CallersSecondaryBar,  // drive the secondary bar of a window the caller holds open
};

// Base name of the tiles: the file name without its last extension.
std::string TileBaseName(const std::string& sourcePath);
// The extension the tiles get, with its dot ("" for a source without extension).
std::string TileExtension(const SplitOptions& options, const std::string& sourcePath);
// The tiles a split of `sourcePath`, a picture `width` x `height`, makes (see PlanTiles).
TilePlan PlanSplit(const SplitOptions& options, int width, int height,
                   const std::string& sourcePath);

// Splits `sourcePath` into `outputDir` (which ends in '/'). `grid` receives the geometry.
// When `fileList` is given it is emptied first and receives every written tile's path in
// the written order (row by row, left to right), whatever the encoders' timing.
//
// Raises Error on failure, once every tile under way has come to an end, and writes no
// page then. With one encoder the split stops at the failing tile: the tiles before it
// stay and are listed. With several, tiles that other encoders had begun may still be
// finished: every finished tile stays and is listed, those after the failing one
// included, and a tile left unfinished leaves no file. The error is that of the first
// failing tile in the written order; a source found damaged while its rows are read
// raises "图像加载失败!<source>" after the tiles cut before the damage.
void SplitImageToFiles(const SplitOptions& options, const std::string& sourcePath,
                       const std::string& outputDir, ProgressMode progressMode,
                       ProgressSink& progress, std::vector<std::string>* fileList, TileGrid& grid);

}  // namespace sliceva

#pragma once
// Cuts one image file into tile files along the grid and writes the HTML page that puts
// them back together.
#include <cstddef>
#include <string>
#include <vector>

#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"
#include "imaging/source_reader.h"
#include "split/grid.h"
#include "split/tile_plan.h"
#include "support/progress.h"

namespace sliceva {

// The format the tiles are written in: the source's own or one of the writable formats.
enum class OutputFormat { Source, Jpg, Png, Tif, Bmp, Gif, Heic, Avif, Webp, Jxl };

// The formats besides the source's own, in the order the window's format box and the
// command line list them, each with the extension its tiles get.
struct OutputFormatEntry {
    OutputFormat format;
    const char* extension;  // without the dot
};
inline constexpr OutputFormatEntry kOutputFormats[] = {
    {OutputFormat::Jpg, "jpg"},   {OutputFormat::Png, "png"},   {OutputFormat::Tif, "tif"},
    {OutputFormat::Bmp, "bmp"},   {OutputFormat::Gif, "gif"},   {OutputFormat::Heic, "heic"},
    {OutputFormat::Avif, "avif"}, {OutputFormat::Webp, "webp"}, {OutputFormat::Jxl, "jxl"},
};

// The option-bar settings a split reads.
struct SplitOptions {
    SplitModeOptions mode;
    CutRules cut;     // overlap, edge and remainder: the command line sets them
    SourceLook look;  // the source upright and/or in sRGB: the command line sets them
    OutputFormat format = OutputFormat::Source;  // "输出格式"
    std::string addressPrefix;  // written (trimmed) before each tile name in the page
    bool writeHtml = true;      // "生成htm"
    bool worldFile = false;     // a world file beside TIFF tiles too (they hold their place)
    unsigned threads = 0;       // tile encoders working at once; 0 = one per core
    size_t bandBytes = 0;       // decoded rows held per band; 0 = the default (32 MiB)
    // Tiles whose picture is blank (BlankCheck) within this tolerance are left out; -1 writes
    // every tile.
    int skipBlank = -1;
};

// How a split shows its progress.
enum class ProgressMode {
    None,                 // no progress calls at all
    OwnWindow,            // open and close a progress window of its own, one step per tile
    CallersSecondaryBar,  // drive the secondary bar of a window the caller holds open
};

// Base name of the tiles: the file name without its last extension.
std::string TileBaseName(const std::string& sourcePath);

// The format a split's tiles are written in, decided once per split from the options and the
// source's name: the extension the tile names end in and the format that writes them.
struct TileFormat {
    std::string extension;           // with its dot; "" for a source without extension
    const FormatRow* row = nullptr;  // null: nothing writes this extension, no tile is written
    // The extensions of the files written beside each tile: its world file and .prj where
    // the source has a place on the map (see TileSidecarExtensions).
    std::vector<std::string> sidecars;
    bool writes() const { return row != nullptr; }
};
TileFormat ResolveTileFormat(const SplitOptions& options, const std::string& sourcePath);

// The tiles a split of `sourcePath`, a picture `width` x `height`, makes in `format` (see
// PlanTiles).
TilePlan PlanSplit(const SplitOptions& options, const TileFormat& format, int width, int height,
                   const std::string& sourcePath);

// What a split did. The split fills it as it goes, so that after an Error it still tells
// what was decided and written up to the failure.
struct SplitResult {
    IOParams source;  // the source's record, as its header gave it
    TileFormat format;
    TilePlan plan;  // the grid and every tile cut, in the written order
    // The path of every tile finished, in the written order. A tile that no writer serves
    // is listed too (the page shows it as well), though no file is written for it.
    std::vector<std::string> tiles;
    // The tiles of `tiles` left out as blank, by their place there, with the colour they are
    // blank in (the middle of the values met); no file is written for them.
    struct BlankTile {
        size_t index = 0;
        Rgb colour;
    };
    std::vector<BlankTile> blanks;
    std::string page;  // the page's path once written, else empty

    // The tiles that were written: `tiles` less the blank ones, or none when no writer serves
    // their format.
    std::vector<std::string> WrittenTiles() const;
    // The paths of the tiles left out as blank.
    std::vector<std::string> BlankTiles() const;
    // Every file written: the written tiles, each followed by the files beside it, then the
    // page.
    std::vector<std::string> Written() const;
};

// Splits `sourcePath` into `outputDir` (which ends in '/') and tells in `result` what it did.
// The tiles are listed in the written order (row by row, left to right), whatever the
// encoders' timing.
//
// Raises Error on failure, once every tile under way has come to an end, and writes no
// page then. With one encoder the split stops at the failing tile: the tiles before it
// stay and are listed. With several, tiles that other encoders had begun may still be
// finished: every finished tile stays and is listed, those after the failing one
// included, and a tile left unfinished leaves no file. The error is that of the first
// failing tile in the written order; a source found damaged while its rows are read
// raises "图像加载失败!<source>" (with the reader's reason where it has one) after the
// tiles cut before the damage.
void SplitImageToFiles(const SplitOptions& options, const std::string& sourcePath,
                       const std::string& outputDir, ProgressMode progressMode,
                       ProgressSink& progress, SplitResult& result);

// The steps every kind of split shares around its own cutting.
namespace split_steps {
// Opens the progress for the plan's tiles as `mode` asks.
void BeginProgress(ProgressSink& progress, ProgressMode mode, const TilePlan& plan);
// Counts one tile done on the progress `mode` drives; `done` counts them.
void TileDone(ProgressSink& progress, ProgressMode mode, int64_t& done);
// Writes the page when the options ask for it and records where.
void FinishWithPage(const SplitOptions& options, const std::string& sourcePath,
                    const std::string& outputDir, SplitResult& result);
}  // namespace split_steps

}  // namespace sliceva

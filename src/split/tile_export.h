#pragma once
// Cuts one image file into tile files along the grid and writes the HTML page that puts
// them back together.
#include <cstddef>
#include <string>
#include <vector>

#include "split/grid.h"
#include "support/progress.h"

namespace sliceva {

// The option-bar settings a split reads.
struct SplitOptions {
    SplitModeOptions mode;
    int formatIndex = 0;        // 0 "原格式", 1 jpg, 2 png, 3 tif, 4 bmp, 5 gif
    std::string addressPrefix;  // written (trimmed) before each tile name in the page
    bool writeHtml = true;      // "生成htm"
    unsigned threads = 0;       // tile encoders working at once; 0 = one per core
    size_t bandBytes = 0;       // decoded rows held per band; 0 = the default (32 MiB)
};

// The items of the output format box after "原格式".
inline constexpr const char* kOutputFormats[] = {"jpg", "png", "tif", "bmp", "gif"};

enum ProgressMode : int {
    kOwnProgressWindow = 1,    // open and close a progress window of its own
    kCallersSecondaryBar = 2,  // drive the secondary bar of the caller's window
};

// Base name of the tiles: the file name without its last extension.
std::string TileBaseName(const std::string& sourcePath);
// The extension the tiles get, with its dot ("" for a source without extension).
std::string TileExtension(const SplitOptions& options, const std::string& sourcePath);
// "base_row_column.ext" with the row and column padded to the count texts' lengths.
std::string TileName(const SplitOptions& options, const std::string& base, const std::string& ext,
                     int row, int column);

// A file name as a URL path segment: every byte but the unreserved characters (ASCII
// letters, digits and "-._~") as %XX, so that any name, whatever bytes it holds, names the
// tile from the page.
std::string PercentEncode(const std::string& text);
// The text for a double-quoted HTML attribute: & < > " and ' as character references.
std::string EscapeHtml(const std::string& text);

// Splits `sourcePath` into `outputDir` (which ends in '/'). `grid` receives the geometry.
// When `fileList` is given it is emptied first and receives every written tile's path in
// order. Raises Error on failure; tiles written before the failure stay and are listed.
void SplitImageToFiles(const SplitOptions& options, const std::string& sourcePath,
                       const std::string& outputDir, int progressMode, ProgressSink& progress,
                       std::vector<std::string>* fileList, TileGrid& grid);

}  // namespace sliceva

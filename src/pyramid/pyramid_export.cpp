/*
 * Drives a pyramid run: it opens the source reader, picks a zip or tree store and a layout, then
 * reads the picture in bands into a LevelBuilder. The builder's tile callback lists each cut tile,
 * leaves out blank ones and hands the rest to a TileEncoder. The layout's description files, the
 * viewer page and OpenSeadragon's files are stored, and the store completed, only after every band
 * has been read and the encoder has finished. The result is filled as the run goes, so a thrown
 * error still leaves the tiles written so far listed.
 */
#include "pyramid/pyramid_export.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "imaging/blank_check.h"
#include "imaging/format_registry.h"
#include "imaging/source_reader.h"
#include "pyramid/level_builder.h"
#include "pyramid/pyramid_store.h"
#include "pyramid/tile_encoder.h"
#include "support/app_paths.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"
#include "support/user_texts.h"
#include "support/worker_pool.h"

namespace sliceva {
namespace {

// Rows decoded per band: a few megabytes, whatever the width.
constexpr size_t kBandBytes = size_t{4} << 20;

std::unique_ptr<PyramidLayout> MakeLayout(PyramidLayoutKind kind, const PyramidShape& shape) {
    switch (kind) {
        case PyramidLayoutKind::Dzi:
            return MakeDziLayout(shape);
        case PyramidLayoutKind::Iiif:
            return MakeIiifLayout(shape);
        case PyramidLayoutKind::Xyz:
            return MakeXyzLayout(shape);
        case PyramidLayoutKind::Zoomify:
            return MakeZoomifyLayout(shape);
    }
    return nullptr;
}

// Counts the files the run can write, for the progress bar: for each kept level, columns times
// rows times the number of paths a tile is written under, taken from tile (0,0) of that level.
// Example: a kept 600x300 level with 254-pixel tiles has 3x2 tiles, so with one path each it adds
// 6.
int64_t TileCount(const PyramidShape& shape, const PyramidLayout& layout) {
    int64_t count = 0;
    for (size_t i = 0; i < shape.levels.size(); ++i)
        if (layout.Keeps(int(i)))
            count += int64_t(shape.cut.Count(shape.levels[i].width)) *
                     shape.cut.Count(shape.levels[i].height) *
                     int64_t(layout.TilePaths(int(i), 0, 0).size());
    return count;
}

// Whether a tile is left out as blank; a negative tolerance keeps every tile.
bool IsBlank(const Bitmap& tile, int tolerance) {
    if (tolerance < 0) return false;
    // The whole tile is checked as one rectangle from its own origin.
    BlankCheck check(tolerance);
    check.add(tile, 0, 0, tile.width(), tile.height());
    return check.blank();
}

// OpenSeadragon's files as the page loads them: their paths below the viewer's folder, and
// where they are installed. Raises "Cannot open file" naming the script when it is missing.
std::vector<std::pair<std::string, std::string>> ViewerFiles() {
    const std::string dir = DataDir() + pyramid_steps::kViewerFolder;
    const std::string script = dir + "openseadragon.min.js";
    if (PathKind(script) != 1) RaiseCannotOpen(script, ENOENT);
    std::vector<std::string> dirs, files;
    NullProgress progress;
    ScanTree(dir, dirs, files, progress);
    std::vector<std::pair<std::string, std::string>> viewer;
    // Each key is the file's path after the viewer folder's prefix, so it can be placed below any
    // page's folder; the value is the installed path that PutFile copies from.
    for (const std::string& file : files) viewer.emplace_back(file.substr(dir.size()), file);
    return viewer;
}

}  // namespace

std::vector<std::string> PyramidResult::Written() const {
    // With a zip, only the archive counts as written, and nothing until the store has reported it;
    // otherwise the tiles come first, then the descriptions, then the page files.
    if (zipped) return archive.empty() ? std::vector<std::string>{} : std::vector{archive};
    std::vector<std::string> written = tiles;
    written.insert(written.end(), descriptions.begin(), descriptions.end());
    written.insert(written.end(), page.begin(), page.end());
    return written;
}

std::string PyramidArchivePath(PyramidLayoutKind layout, const std::string& output) {
    using pyramid_steps::StripExtension;
    // The trailing slash goes first, then ".zip", then for DZI ".dzi": "pics/out.dzi/" and
    // "pics/out.zip" both give "pics/out.zip".
    std::string base = StripExtension(StripExtension(output, "/"), ".zip");
    if (layout == PyramidLayoutKind::Dzi) base = StripExtension(base, ".dzi");
    return base + ".zip";
}

void BuildPyramid(const PyramidOptions& options, const std::string& sourcePath,
                  const std::string& output, ProgressSink& progress, PyramidResult& result) {
    // Cleared first, so a reused result carries nothing from an earlier run.
    result = PyramidResult();
    std::unique_ptr<ImageReader> reader = OpenSourceReader(sourcePath, options.look);
    if (!reader) throw Error(texts::ImageLoadFailed(sourcePath));
    result.source = reader->params();
    // The tile format is checked before any store or archive is created, so a format that cannot
    // be written fails before anything exists on disk.
    const FormatRow* writer = CodecForExtension(options.extension);
    if (!writer || !writer->write) throw Error(texts::ImageSaveFailed(output));

    std::unique_ptr<PyramidStore> store;
    PyramidShape shape;
    shape.output = output;
    if (options.zip) {
        const std::string archive = PyramidArchivePath(options.layout, output);
        MakeFileDir(std::filesystem::absolute(archive).string());
        store = MakeZipStore(archive);
        result.zipped = true;
        // The entries are named as the tree is, from the archive's own directory.
        shape.output = FileNameOf(pyramid_steps::StripExtension(archive, ".zip"), true);
    } else {
        store = MakeTreeStore();
    }
    shape.extension = options.extension;
    shape.cut = options.cut;
    shape.levels = PyramidLevelSizes(reader->width(), reader->height());
    shape.padEdges = options.padEdges;
    const std::unique_ptr<PyramidLayout> layout = MakeLayout(options.layout, shape);
    result.levels = shape.levels;
    const std::vector<TextFile> pages = layout->ViewerPage();
    // The viewer files are scanned only when the layout makes a page, so a layout without a page
    // never fails on missing OpenSeadragon files; a layout with a page fails before any tile is
    // cut.
    const auto viewer = pages.empty() ? decltype(ViewerFiles()){} : ViewerFiles();

    IOParams record = result.source;
    // Tiles carry the source's own record, with only the JPEG quality taken from the options.
    record.jpeg.quality = options.quality;
    const int64_t total = TileCount(shape, *layout);
    if (total > 0) progress.ProgressOpen(texts::kProcessing, double(total), false, false);
    // The progress bar is opened only when there are tiles to count; the closer closes it on every
    // exit, a throw included.
    ProgressCloser closer(progress, total > 0);
    {
        // The encoder lives in this block, so its destructor has waited for every worker before
        // the descriptions and the page are stored.
        TileEncoder encoder(WorkerPool::Resolve(options.threads), *store, *writer, record);
        int64_t shown = 0;
        LevelBuilder builder(
            shape.levels, shape.cut, [&](int level) { return layout->Keeps(level); },
            [&](int level, int column, int row, Bitmap tile) {
                std::vector<std::string> paths = layout->TilePaths(level, column, row);
                const bool blank = IsBlank(tile, options.blankTolerance);
                // The tile's rectangle on its level starts at the cut's start, overlap included:
                // column 2 with 254-pixel tiles and an overlap of 1 starts at x = 507.
                const int x = shape.cut.Start(column), y = shape.cut.Start(row);
                for (const std::string& path : paths) {
                    // Every path is listed as cut, blank or not; blank ones are also listed as
                    // skipped and never reach the encoder.
                    result.cut.push_back(
                        {path, level, column, row, x, y, tile.width(), tile.height()});
                    if (blank) result.skipped.push_back(path);
                }
                if (blank) return;
                // Dress runs after the blank check, so padding cannot change which tiles count as
                // blank; the same dressed tile is then submitted once under each of its paths.
                layout->Dress(tile);
                for (std::string& path : paths) encoder.Submit(std::move(path), tile);
            });
        const size_t rowBytes = std::max<size_t>(1, size_t(reader->width()) * 3);
        // About 4 MiB of rows per band, from 1 to 1024 rows: a width of 10000 gives 30000-byte
        // rows and 139 rows per band, while a width of 100 would give 13981 rows and is clamped to
        // 1024.
        const int bandRows = int(std::clamp<size_t>(kBandBytes / rowBytes, 1, 1024));
        Bitmap band;
        bool whole = true;
        try {
            for (int y = 0; y < reader->height(); y += bandRows) {
                const int rows = std::min(bandRows, reader->height() - y);
                // A false return ends the loop and skips Finish, so no bottom rows are reduced
                // from a picture that was only partly read.
                whole = reader->readRows(rows, band);
                if (!whole) break;
                // LevelBuilder reads rows as 24-bit RGB.
                if (band.format() != PixelFormat::Rgb24) band = band.toRgb24();
                builder.AddRows(band);
                const int64_t written = encoder.Written();
                if (written != shown) progress.ProgressMain(double(shown = written), -1);
                progress.Pump();
            }
            if (whole) builder.Finish();
        } catch (...) {
            // The tiles written before the failure are listed all the same.
            encoder.Abandon(result.tiles);
            throw;
        }
        // Any tile failure is raised here, before the read failure below, so a run with both
        // reports the tile failure.
        encoder.Finish(result.tiles);
        // A file that turns out damaged after its header fails the load; the tiles cut
        // before the damage stay and are listed.
        if (!whole) throw Error(ReadFailure(*reader, sourcePath));
        // The final count adds the skipped tiles, which the running count above never saw.
        progress.ProgressMain(double(result.tiles.size() + result.skipped.size()), -1);
    }
    for (const TextFile& file : layout->Descriptions()) {
        store->PutText(file.path, file.text);
        result.descriptions.push_back(file.path);
    }
    // Each page gets its own copy of the viewer files, in a folder beside it.
    for (const TextFile& page : pages) {
        store->PutText(page.path, page.text);
        result.page.push_back(page.path);
        const std::string folder = FileDirOf(page.path) + pyramid_steps::kViewerFolder;
        for (const auto& [name, installed] : viewer) {
            store->PutFile(folder + name, installed);
            result.page.push_back(folder + name);
        }
    }
    store->Finish();
    // The archive is known only after Finish, so a zip run that throws earlier leaves the result's
    // archive empty.
    result.archive = store->Archive();
}

}  // namespace sliceva

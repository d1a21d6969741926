#include "split/tile_export.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "imaging/blank_check.h"
#include "imaging/format_registry.h"
#include "imaging/image_io.h"
#include "imaging/tile_writer.h"
#include "imaging/world_file.h"
#include "split/html_page.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"
#include "support/user_texts.h"
#include "support/worker_pool.h"

namespace sliceva {

std::string TileBaseName(const std::string& sourcePath) { return FileNameOf(sourcePath, false); }

TileFormat ResolveTileFormat(const SplitOptions& options, const std::string& sourcePath) {
    TileFormat format;
    format.extension = FileExtOf(sourcePath, true);
    for (const OutputFormatEntry& entry : kOutputFormats)
        if (entry.format == options.format) format.extension = std::string(".") + entry.extension;
    const FormatRow* row = CodecForExtension(format.extension);
    if (row && row->write) format.row = row;
    return format;
}

TilePlan PlanSplit(const SplitOptions& options, const TileFormat& format, int width, int height,
                   const std::string& sourcePath) {
    return PlanTiles(options.mode, width, height, TileBaseName(sourcePath), format.extension,
                     sourcePath, options.cut);
}

std::vector<std::string> SplitResult::WrittenTiles() const {
    if (!format.writes()) return {};
    std::vector<std::string> written;
    auto blank = blanks.begin();
    for (size_t i = 0; i < tiles.size(); ++i) {
        if (blank != blanks.end() && blank->index == i) {
            ++blank;
            continue;
        }
        written.push_back(tiles[i]);
    }
    return written;
}

std::vector<std::string> SplitResult::BlankTiles() const {
    std::vector<std::string> paths;
    for (const BlankTile& blank : blanks) paths.push_back(tiles[blank.index]);
    return paths;
}

std::vector<std::string> SplitResult::Written() const {
    std::vector<std::string> written;
    for (const std::string& tile : WrittenTiles()) {
        written.push_back(tile);
        for (const std::string& extension : format.sidecars)
            written.push_back(SidecarPath(tile, extension));
    }
    if (!page.empty()) written.push_back(page);
    return written;
}

namespace split_steps {

void BeginProgress(ProgressSink& progress, ProgressMode mode, const TilePlan& plan) {
    const auto count = double(plan.tiles.size());
    if (mode == ProgressMode::OwnWindow && count >= 1)
        progress.ProgressOpen(texts::kProcessing, count, false, false);
    else if (mode == ProgressMode::CallersSecondaryBar)
        progress.ProgressSub(0, count);
}

void TileDone(ProgressSink& progress, ProgressMode mode, int64_t& done) {
    if (mode == ProgressMode::OwnWindow) progress.ProgressMain(-1, -1);
    ++done;
    if (mode == ProgressMode::CallersSecondaryBar) progress.ProgressSub(double(done), -1);
}

void FinishWithPage(const SplitOptions& options, const std::string& sourcePath,
                    const std::string& outputDir, SplitResult& result) {
    if (!options.writeHtml) return;
    const std::string base = TileBaseName(sourcePath);
    WriteTilePage(options, result.plan, base, outputDir, result.blanks);
    result.page = TilePagePath(outputDir, base);
}

}  // namespace split_steps

namespace {

// The rows a band holds: a whole row of tiles where that fits in the budget, else the
// row of tiles cut into equal bands, so that memory follows the image's width and not
// the height of its tiles.
constexpr size_t kDefaultBandBytes = size_t{32} << 20;
// Bands alive at once besides the one being decoded: the encoders work on these.
constexpr size_t kBandsInFlight = 2;

int BandRowsFor(int width, int tileHeight, size_t bandBytes) {
    const size_t rowBytes = std::max<size_t>(1, size_t(width) * 3);
    const int budgetRows = int(std::clamp<size_t>(bandBytes / rowBytes, 1, 1 << 20));
    if (tileHeight <= budgetRows) return std::max(1, tileHeight);
    const int bands = (tileHeight + budgetRows - 1) / budgetRows;
    return (tileHeight + bands - 1) / bands;
}

// One tile on its way to disk. Its writer opens with the tile's first rows and finishes
// with its last; only one job at a time touches a tile, so the tile needs no lock.
struct TileTask {
    std::string path;
    int left = 0, top = 0, width = 0, height = 0;  // the pixels cut from the picture
    int padRight = 0, padBottom = 0;
    PadColour pad;
    std::unique_ptr<TileFileWriter> writer;
    std::optional<BlankCheck> blank;  // under --skip-blank: judges the cut pixels as they pass
    bool leftOut = false;             // finished as blank: nothing written
    std::exception_ptr error;
    bool begun = false;   // handed a band already (read on the calling thread only)
    bool listed = false;  // finished: written, or passed over for want of a writer

    int bottom() const { return top + height; }
};

// Adds `count` rows of the padding colour, `width` pixels wide, to a tile's writer.
void AddPaddingRows(TileFileWriter& writer, const PadColour& pad, int width, int count) {
    if (count < 1) return;
    std::vector<uint8_t> row(size_t(width) * 3);
    for (size_t x = 0; x < row.size(); x += 3) {
        row[x] = pad.red;
        row[x + 1] = pad.green;
        row[x + 2] = pad.blue;
    }
    for (int i = 0; i < count; ++i) writer.addRows(row.data(), row.size(), 1);
}

// A decoded band and the jobs that encode from it.
struct BandBatch {
    std::shared_ptr<Bitmap> rows;
    std::mutex mutex;
    std::condition_variable done;
    size_t remaining = 0;
    std::vector<std::shared_ptr<TileTask>> tasks;
};

// The split's tile pipeline: the calling thread decodes bands and hands each tile's share
// of a band to the worker pool, keeping at most a few bands alive. Tiles are retired in
// the order they were cut, so the file list keeps the written order whatever the workers'
// timing, and the first failing tile in that order is the error raised.
class TilePipeline {
public:
    TilePipeline(unsigned threads, const IOParams& record, const TileFormat& format,
                 bool judgesBlanks, ProgressSink& progress)
        : record_(record), format_(format), progress_(progress), judgesBlanks_(judgesBlanks) {
        if (threads > 1) pool_ = std::make_unique<WorkerPool>(threads);
    }
    ~TilePipeline() {
        cancelled_ = true;
        waitAll();
    }

    bool failed() const { return failed_; }

    // Starts tiles; their writers open with their first rows.
    void begin(const std::vector<std::shared_ptr<TileTask>>& tiles) {
        tasks_.insert(tasks_.end(), tiles.begin(), tiles.end());
    }

    // Hands a band of picture rows from `top` down to the tiles in `tiles` that it reaches.
    // `beforeLast` runs before the job that finishes each tile (the progress calls).
    void addBand(Bitmap band, int top, const std::vector<std::shared_ptr<TileTask>>& tiles,
                 const std::function<void()>& beforeLast) {
        if (band.format() != PixelFormat::Rgb24) band = band.toRgb24();
        // Tiles are written without alpha; only the blank check asks whether it is clear.
        if (!judgesBlanks_) band.removeAlpha();
        auto batch = std::make_shared<BandBatch>();
        batch->rows = std::make_shared<Bitmap>(std::move(band));
        // A tile's writer takes its rows in order: the bands before must be through.
        if (std::any_of(tiles.begin(), tiles.end(), [](const auto& t) { return t->begun; }))
            waitAll();
        if (failed_) return;
        batch->remaining = tiles.size();
        batch->tasks = tiles;
        if (pool_) inFlight_.push_back(batch);
        const int bandBottom = top + batch->rows->height();
        for (const std::shared_ptr<TileTask>& task : tiles) {
            task->begun = true;
            const bool last = bandBottom >= task->bottom();
            if (last) beforeLast();
            auto job = [this, batch, task, top, last] {
                Feed(*task, *batch->rows, top, last, record_, format_, cancelled_);
                std::lock_guard lock(batch->mutex);
                if (--batch->remaining == 0) batch->done.notify_all();
            };
            if (!pool_) {
                job();
                if (task->error) {  // one at a time: the split ends at this tile
                    failed_ = true;
                    return;
                }
                continue;
            }
            pool_->submit(std::move(job));
        }
        if (!pool_) recycle(*batch);
        while (inFlight_.size() > kBandsInFlight) waitFront();
    }

    // A band whose tiles are through, for the reader to decode the next rows into: a huge
    // split reuses a few bands' memory instead of taking and clearing it for every band.
    Bitmap spareBand() {
        if (spare_.empty()) return Bitmap();
        Bitmap band = std::move(spare_.back());
        spare_.pop_back();
        return band;
    }

    // Waits for every job; lists the finished tiles in order and raises the first failure
    // in that order. Tiles left unfinished leave no file.
    void finish(SplitResult& result) {
        waitAll();
        std::exception_ptr first;
        for (const std::shared_ptr<TileTask>& task : tasks_) {
            if (task->error) {
                if (!first) first = task->error;
            } else if (task->listed) {
                if (task->leftOut)
                    result.blanks.push_back({result.tiles.size(), task->blank->colour()});
                result.tiles.push_back(task->path);
            }
            task->writer.reset();
        }
        tasks_.clear();
        if (first) std::rethrow_exception(first);
    }

private:
    static void Feed(TileTask& task, const Bitmap& band, int top, bool last, const IOParams& record,
                     const TileFormat& format, const std::atomic<bool>& cancelled) {
        if (task.error || cancelled) return;
        try {
            if (!task.writer) {
                const Georeference place =
                    GeoreferenceForTile(record.georeference, task.left, task.top);
                task.writer = std::make_unique<TileFileWriter>(
                    task.path, format.row, task.width + task.padRight, task.height + task.padBottom,
                    record, true, &place);
            }
            const int from = std::max(top, task.top);
            const int to = std::min(top + band.height(), task.bottom());
            if (to > from) AddRows(task, band, from - top, to - from);
            if (to > from && task.blank)
                task.blank->add(band, task.left, from - top, task.width, to - from);
            if (last && task.blank && task.blank->blank()) {
                task.writer.reset();  // an unfinished writer leaves no file
                task.leftOut = task.listed = true;
                return;
            }
            if (last) {
                AddPaddingRows(*task.writer, task.pad, task.width + task.padRight, task.padBottom);
                // A tile no writer serves is listed all the same, as the page shows it.
                if (task.writer->finish() == TileFileWriter::Outcome::Written)
                    WriteTileSidecars(task.path, format.sidecars, record.georeference, task.left,
                                      task.top);
                task.writer.reset();
                task.listed = true;
            }
        } catch (...) {
            // Kept for the caller's thread, which raises the first failure in tile order.
            task.error = std::current_exception();
            task.writer.reset();
        }
    }

    // The tile's share of `count` band rows from `first`, filled out on the right with the
    // padding colour where the tile reaches past the picture.
    static void AddRows(TileTask& task, const Bitmap& band, int first, int count) {
        const uint8_t* rows = band.row(first) + size_t(task.left) * 3;
        if (task.padRight == 0) {
            task.writer->addRows(rows, band.stride(), count);
            return;
        }
        const size_t cut = size_t(task.width) * 3;
        std::vector<uint8_t> row(cut + size_t(task.padRight) * 3);
        for (size_t x = cut; x < row.size(); x += 3) {
            row[x] = task.pad.red;
            row[x + 1] = task.pad.green;
            row[x + 2] = task.pad.blue;
        }
        for (int i = 0; i < count; ++i) {
            std::memcpy(row.data(), band.row(first + i) + size_t(task.left) * 3, cut);
            task.writer->addRows(row.data(), row.size(), 1);
        }
    }

    void waitFront() {
        std::shared_ptr<BandBatch> batch = std::move(inFlight_.front());
        inFlight_.pop_front();
        std::unique_lock lock(batch->mutex);
        // Keep the window responsive while the encoders work.
        while (!batch->done.wait_for(lock, std::chrono::milliseconds(20),
                                     [&] { return batch->remaining == 0; })) {
            lock.unlock();
            progress_.Pump();
            lock.lock();
        }
        for (const std::shared_ptr<TileTask>& task : batch->tasks)
            if (task->error) failed_ = true;
        lock.unlock();
        recycle(*batch);
    }

    // Keeps the rows of a band no job reads any more for a later band.
    void recycle(BandBatch& batch) {
        if (spare_.size() <= kBandsInFlight) spare_.push_back(std::move(*batch.rows));
    }

    void waitAll() {
        while (!inFlight_.empty()) waitFront();
    }

    const IOParams& record_;
    const TileFormat& format_;
    ProgressSink& progress_;
    std::unique_ptr<WorkerPool> pool_;
    std::deque<std::shared_ptr<BandBatch>> inFlight_;
    std::vector<std::shared_ptr<TileTask>> tasks_;  // every tile begun, in order
    std::vector<Bitmap> spare_;
    std::atomic<bool> cancelled_{false};
    bool failed_ = false;
    bool judgesBlanks_;
};

// The tasks of the plan's row `r` (from 1): each cuts its file rectangle.
std::vector<std::shared_ptr<TileTask>> RowTasks(const TilePlan& plan, int r,
                                                const std::string& outputDir, const PadColour& pad,
                                                int skipBlank) {
    std::vector<std::shared_ptr<TileTask>> tasks;
    for (const PlannedTile& tile : plan.Row(r)) {
        auto task = std::make_shared<TileTask>();
        task->path = outputDir + tile.fileName;
        const TileRect cut = tile.Cut();
        task->left = cut.x;
        task->top = cut.y;
        task->width = cut.width;
        task->height = cut.height;
        task->padRight = tile.padRight;
        task->padBottom = tile.padBottom;
        task->pad = pad;
        if (skipBlank >= 0) task->blank.emplace(skipBlank);
        tasks.push_back(std::move(task));
    }
    return tasks;
}

// Cuts the plan's tiles from the reader's rows, band by band, into the pipeline. A band
// feeds every tile whose rows it holds: with overlap or a shifted last row, the tiles of
// two rows of the grid take some rows alike. Bands end where a row of tiles starts or
// ends, so memory follows the picture's width. False when the source turns out damaged
// (the tiles cut before stay).
bool CutTiles(ImageReader& reader, const TilePlan& plan, const std::string& outputDir,
              const SplitOptions& options, TilePipeline& pipeline,
              const std::function<void()>& tileDone, ProgressSink& progress) {
    if (plan.tiles.empty()) return true;  // a grid without cells cuts nothing
    const int bandRows = BandRowsFor(reader.width(), plan.grid.TileHeight,
                                     options.bandBytes ? options.bandBytes : kDefaultBandBytes);
    const int rowCount = int(plan.rows.size());
    std::vector<std::shared_ptr<TileTask>> open;  // the tiles the next band may reach
    int next = 1;                                 // the next row of tiles to begin
    int end = 0;
    for (int r = 1; r <= rowCount; ++r)
        end = std::max(end, plan.Row(r).front().Cut().y + plan.Row(r).front().Cut().height);
    for (int y = 0; y < end && !pipeline.failed();) {
        while (next <= rowCount && plan.Row(next).front().file.y <= y) {
            std::vector<std::shared_ptr<TileTask>> tasks =
                RowTasks(plan, next++, outputDir, options.cut.pad, options.skipBlank);
            pipeline.begin(tasks);
            open.insert(open.end(), tasks.begin(), tasks.end());
        }
        int bandEnd = std::min(y + bandRows, end);
        if (next <= rowCount) bandEnd = std::min(bandEnd, plan.Row(next).front().file.y);
        for (const std::shared_ptr<TileTask>& task : open)
            bandEnd = std::min(bandEnd, task->bottom());
        progress.Pump();
        Bitmap band = pipeline.spareBand();
        if (!reader.readRows(bandEnd - y, band)) return false;
        pipeline.addBand(std::move(band), y, open, tileDone);
        std::erase_if(open, [&](const auto& task) { return task->bottom() <= bandEnd; });
        y = bandEnd;
    }
    return true;
}

}  // namespace

void SplitImageToFiles(const SplitOptions& options, const std::string& sourcePath,
                       const std::string& outputDir, ProgressMode progressMode,
                       ProgressSink& progress, SplitResult& result) {
    result = SplitResult();
    // The header is all the plan and the page need; the pixels follow band by band.
    std::unique_ptr<ImageReader> reader = OpenSourceReader(sourcePath, options.look);
    if (!reader) throw Error(texts::ImageLoadFailed(sourcePath));
    result.source = reader->params();
    ReadWorldFile(sourcePath, result.source);
    result.format = ResolveTileFormat(options, sourcePath);
    result.format.sidecars = TileSidecarExtensions(result.source.georeference,
                                                   result.format.extension, options.worldFile);
    result.plan = PlanSplit(options, result.format, reader->width(), reader->height(), sourcePath);

    split_steps::BeginProgress(progress, progressMode, result.plan);
    bool whole = true;
    {
        ProgressCloser closer(progress, progressMode == ProgressMode::OwnWindow);
        TilePipeline pipeline(WorkerPool::Resolve(options.threads), result.source, result.format,
                              options.skipBlank >= 0, progress);
        int64_t done = 0;
        whole = CutTiles(
            *reader, result.plan, outputDir, options, pipeline,
            [&] {
                split_steps::TileDone(progress, progressMode, done);
                progress.Pump();
            },
            progress);
        pipeline.finish(result);
    }
    // A file that turns out damaged after its header fails the load, like a file that
    // cannot be read at all; the tiles cut before the damage stay and are listed.
    if (!whole) throw Error(ReadFailure(*reader, sourcePath));
    split_steps::FinishWithPage(options, sourcePath, outputDir, result);
}

}  // namespace sliceva

#include "split/tile_export.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>

#include "imaging/image_io.h"
#include "imaging/tile_writer.h"
#include "split/html_page.h"
#include "support/error.h"
#include "support/files.h"
#include "support/path_text.h"
#include "support/user_texts.h"
#include "support/worker_pool.h"

namespace sliceva {

std::string TileBaseName(const std::string& sourcePath) { return FileNameOf(sourcePath, false); }

std::string TileExtension(const SplitOptions& options, const std::string& sourcePath) {
    for (const OutputFormatEntry& entry : kOutputFormats)
        if (entry.format == options.format) return std::string(".") + entry.extension;
    return FileExtOf(sourcePath, true);
}

TilePlan PlanSplit(const SplitOptions& options, int width, int height,
                   const std::string& sourcePath) {
    return PlanTiles(options.mode, width, height, TileBaseName(sourcePath),
                     TileExtension(options, sourcePath), sourcePath);
}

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
    int left = 0, width = 0, height = 0;
    std::unique_ptr<TileFileWriter> writer;
    std::exception_ptr error;
    bool finished = false;
};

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
    TilePipeline(unsigned threads, const IOParams& record, ProgressSink& progress)
        : record_(record), progress_(progress) {
        if (threads > 1) pool_ = std::make_unique<WorkerPool>(threads);
    }
    ~TilePipeline() {
        cancelled_ = true;
        waitAll();
    }

    bool failed() const { return failed_; }

    // Starts the tiles of one row of the grid; their writers open with their first rows.
    void beginRow(std::vector<std::shared_ptr<TileTask>> tiles) {
        row_ = std::move(tiles);
        tasks_.insert(tasks_.end(), row_.begin(), row_.end());
    }

    // Hands a band of the current row, `y` rows below the row's top, to the row's tiles.
    // `beforeLast` runs before the job that finishes each tile (the progress calls).
    void addBand(Bitmap band, int y, bool last, const std::function<void(int)>& beforeLast) {
        if (band.format() != PixelFormat::Rgb24) band = band.toRgb24();
        band.removeAlpha();
        auto batch = std::make_shared<BandBatch>();
        batch->rows = std::make_shared<Bitmap>(std::move(band));
        // The row's writers take their rows in order: the previous band must be through.
        if (y > 0) waitAll();
        if (failed_) return;
        batch->remaining = row_.size();
        batch->tasks = row_;
        if (pool_) inFlight_.push_back(batch);
        for (size_t c = 0; c < row_.size(); ++c) {
            if (last) beforeLast(int(c));
            std::shared_ptr<TileTask> task = row_[c];
            auto job = [this, batch, task, y, last] {
                Feed(*task, *batch->rows, y, last, record_, cancelled_);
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

    // Waits for every job; fills the file list with the finished tiles in order and raises
    // the first failure in that order. Tiles left unfinished leave no file.
    void finish(std::vector<std::string>* fileList) {
        waitAll();
        std::exception_ptr first;
        for (const std::shared_ptr<TileTask>& task : tasks_) {
            if (task->error) {
                if (!first) first = task->error;
            } else if (task->finished && fileList) {
                fileList->push_back(task->path);
            }
            task->writer.reset();
        }
        tasks_.clear();
        if (first) std::rethrow_exception(first);
    }

private:
    static void Feed(TileTask& task, const Bitmap& band, int y, bool last, const IOParams& record,
                     const std::atomic<bool>& cancelled) {
        if (task.error || cancelled) return;
        try {
            if (!task.writer)
                task.writer =
                    std::make_unique<TileFileWriter>(task.path, task.width, task.height, record);
            const int rows = std::min(band.height(), task.height - y);
            if (rows > 0)
                task.writer->addRows(band.row(0) + size_t(task.left) * 3, band.stride(), rows);
            if (last) {
                // Only the missing writer stays silent; a writer that refuses the tile fails it.
                if (!task.writer->finish()) throw Error(texts::ImageSaveFailed(task.path));
                task.writer.reset();
                task.finished = true;
            }
        } catch (const std::bad_alloc&) {
            task.writer.reset();
            task.error = std::make_exception_ptr(
                Error(texts::WithReason(texts::ImageSaveFailed(task.path), std::strerror(ENOMEM))));
        } catch (...) {
            task.error = std::current_exception();
            task.writer.reset();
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
    ProgressSink& progress_;
    std::unique_ptr<WorkerPool> pool_;
    std::deque<std::shared_ptr<BandBatch>> inFlight_;
    std::vector<std::shared_ptr<TileTask>> tasks_;  // every tile begun, in order
    std::vector<std::shared_ptr<TileTask>> row_;
    std::vector<Bitmap> spare_;
    std::atomic<bool> cancelled_{false};
    bool failed_ = false;
};

}  // namespace

void SplitImageToFiles(const SplitOptions& options, const std::string& sourcePath,
                       const std::string& outputDir, ProgressMode progressMode,
                       ProgressSink& progress, std::vector<std::string>* fileList, TileGrid& grid) {
    const std::string base = TileBaseName(sourcePath);
    const std::string ext = TileExtension(options, sourcePath);
    if (fileList) fileList->clear();

    // The header is all the grid and the page need; the pixels follow band by band.
    std::unique_ptr<ImageReader> reader = OpenImageReader(sourcePath);
    if (!reader) throw Error(texts::ImageLoadFailed(sourcePath));
    const IOParams& record = reader->params();
    const int width = reader->width(), height = reader->height();
    ComputeGrid(options.mode, width, height, sourcePath, grid);
    const TilePlan plan = PlanTilesOnGrid(grid, width, height, options.mode, base, ext);

    const int64_t tileCount = int64_t{grid.ColumnCount} * grid.RowCount;
    if (progressMode == ProgressMode::OwnWindow && tileCount >= 1)
        progress.ProgressOpen(texts::kProcessing, double(tileCount), false, false);
    else if (progressMode == ProgressMode::CallersSecondaryBar)
        progress.ProgressSub(0, double(tileCount));

    bool readFailed = false;
    {
        ProgressCloser closer(progress, progressMode == ProgressMode::OwnWindow);
        TilePipeline pipeline(WorkerPool::Resolve(options.threads), record, progress);
        const int bandRows = BandRowsFor(width, grid.TileHeight,
                                         options.bandBytes ? options.bandBytes : kDefaultBandBytes);
        int64_t counter = 0;
        for (int r = 1; r <= grid.RowCount && !pipeline.failed() && !readFailed; ++r) {
            const std::span<const PlannedTile> row = plan.Row(r);
            if (row.empty()) break;  // a grid without columns cuts nothing
            progress.Pump();
            const int h = row.front().rect.height;  // one height along a row
            std::vector<std::shared_ptr<TileTask>> tiles;
            for (const PlannedTile& tile : row) {
                auto task = std::make_shared<TileTask>();
                task->path = outputDir + tile.fileName;
                task->left = tile.rect.x;
                task->width = tile.rect.width;
                task->height = tile.rect.height;
                tiles.push_back(std::move(task));
            }
            pipeline.beginRow(std::move(tiles));

            // The rows above this tile row have all been read: bands follow one another.
            for (int y = 0; y < h && !pipeline.failed(); y += bandRows) {
                const int rows = std::min(bandRows, h - y);
                progress.Pump();
                Bitmap band = pipeline.spareBand();
                if (!reader->readRows(rows, band)) {
                    readFailed = true;
                    break;
                }
                pipeline.addBand(std::move(band), y, y + rows == h, [&](int) {
                    if (progressMode == ProgressMode::OwnWindow) progress.ProgressMain(-1, -1);
                    ++counter;
                    if (progressMode == ProgressMode::CallersSecondaryBar)
                        progress.ProgressSub(double(counter), -1);
                    progress.Pump();
                });
            }
        }
        pipeline.finish(fileList);
    }
    // A file that turns out damaged after its header fails the load, like a file that
    // cannot be read at all; the tiles cut before the damage stay and are listed.
    if (readFailed) throw Error(ReadFailure(*reader, sourcePath));
    if (options.writeHtml) WriteTilePage(options, plan, base, outputDir);
}

}  // namespace sliceva

#pragma once
// Encodes a pyramid's tiles on the worker pool as they are cut, holding at most a bounded
// number of tiles at once, so that a fast reader cannot pile the picture up in a queue.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/codecs/codec.h"
#include "imaging/io_params.h"
#include "pyramid/pyramid_store.h"
#include "support/worker_pool.h"

namespace sliceva {

class TileEncoder {
public:
    // `writer` is the tiles' format; `record` the source's record, which each tile carries
    // through the tile record rule; `store` takes the tiles.
    TileEncoder(unsigned threads, PyramidStore& store, const FormatRow& writer, IOParams record);
    ~TileEncoder();  // waits for the tiles under way; unfinished ones leave no file

    // Queues a tile for `path`, waiting while too many are under way. Raises the first
    // failure (in the order tiles were queued) once it is known.
    void Submit(std::string path, Bitmap tile);
    // Tiles written so far (any thread may be writing more).
    int64_t Written() const { return written_; }
    // Waits for every tile and lists the written ones in the order queued; then raises the
    // first failure in that order, if any.
    void Finish(std::vector<std::string>& written);
    // Finish without raising: a run that ends by another error still lists what it wrote.
    void Abandon(std::vector<std::string>& written);

private:
    struct Job {
        std::string path;
        std::exception_ptr error;
        bool written = false;
    };
    void Encode(Job& job, const Bitmap& tile);
    void RaiseFirstFailure();
    void WaitAll();

    PyramidStore& store_;
    const FormatRow& writer_;
    const IOParams record_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t underWay_ = 0;
    size_t limit_;
    std::atomic<int64_t> written_{0};
    std::atomic<bool> failed_{false};
    std::unique_ptr<WorkerPool> pool_;  // last: joined before the rest goes
};

}  // namespace sliceva

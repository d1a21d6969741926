/*
 * Hands tile writes to the store either inline or on a WorkerPool, counting the jobs under way
 * under a mutex so that Submit blocks at eight per thread. Each job records its path, whether it
 * was written, and its exception. After the first failure, later jobs skip encoding; every job is
 * waited for before a failure is raised from Submit or Finish, in the order queued.
 */
#include "pyramid/tile_encoder.h"

namespace sliceva {

// Enough tiles queued to keep every worker busy while the reader decodes the next band.
constexpr size_t kTilesPerWorker = 8;

TileEncoder::TileEncoder(unsigned threads, PyramidStore& store, const FormatRow& writer,
                         IOParams record)
    : store_(store),
      writer_(writer),
      record_(std::move(record)),
      limit_(kTilesPerWorker * threads) {
    // A single thread gets no pool, and Submit then encodes inline and never waits.
    if (threads > 1) pool_ = std::make_unique<WorkerPool>(threads);
}

TileEncoder::~TileEncoder() {
    failed_ = true;  // the tiles still queued are passed over
    pool_.reset();
}

void TileEncoder::Encode(Job& job, const Bitmap& tile) {
    // After a failure, a job is only counted down and leaves no file.
    if (!failed_) {
        try {
            store_.PutTile(job.path, tile, writer_, record_);
            job.written = true;
            ++written_;
        } catch (...) {
            job.error = std::current_exception();
            failed_ = true;
        }
    }
    std::lock_guard lock(mutex_);
    --underWay_;
    changed_.notify_all();
}

void TileEncoder::Submit(std::string path, Bitmap tile) {
    if (failed_) RaiseFirstFailure();
    jobs_.push_back(std::make_unique<Job>());
    Job& job = *jobs_.back();
    job.path = std::move(path);
    {
        std::unique_lock lock(mutex_);
        // A tile waits here while the limit is reached, which holds back the reader until a worker
        // finishes.
        changed_.wait(lock, [&] { return underWay_ < limit_ || !pool_; });
        ++underWay_;
    }
    if (!pool_) {
        Encode(job, tile);
        if (failed_) RaiseFirstFailure();
        return;
    }
    // The job's reference stays valid while jobs_ grows, since it holds each Job by unique_ptr.
    pool_->submit([this, &job, tile = std::move(tile)] { Encode(job, tile); });
}

void TileEncoder::WaitAll() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return underWay_ == 0; });
}

void TileEncoder::RaiseFirstFailure() {
    WaitAll();
    // The first error in queue order is raised, whichever worker failed first in time.
    for (const auto& job : jobs_)
        if (job->error) std::rethrow_exception(job->error);
}

void TileEncoder::Abandon(std::vector<std::string>& written) {
    WaitAll();
    for (const auto& job : jobs_)
        if (job->written) written.push_back(job->path);
}

void TileEncoder::Finish(std::vector<std::string>& written) {
    Abandon(written);
    RaiseFirstFailure();
}

}  // namespace sliceva

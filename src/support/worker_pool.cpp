/*
 * Runs submitted jobs on threads that wait on one condition variable over a mutex-guarded deque.
 * The destructor sets stopping_ and wakes all workers, so each one drains the queue before it
 * exits and is joined.
 */
#include "support/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace sliceva {

unsigned WorkerPool::Resolve(unsigned requested) {
    if (requested > 0) return requested;
    // hardware_concurrency may report 0 when the count is unknown, and the floor of 1 keeps the
    // pool from being empty.
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(unsigned threads) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // The system gives no more threads: work with those there are.
            if (threads_.empty()) throw;
            break;
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Past the wait, an empty queue means stopping_ is set, so every queued job runs
            // before shutdown.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs outside the lock, so other workers can take jobs meanwhile.
        job();
    }
}

}  // namespace sliceva

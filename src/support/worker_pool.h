#pragma once
// A fixed set of worker threads taking jobs from one queue. Jobs must not throw; they
// report through what they capture.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sliceva {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();  // finishes every queued job, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> job);
    unsigned size() const { return unsigned(threads_.size()); }

    // The number of workers to use for `requested` (0 = one per core).
    static unsigned Resolve(unsigned requested);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace sliceva

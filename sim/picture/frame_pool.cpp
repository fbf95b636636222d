/*
 * Each job is numbered as it is queued, a worker files its result in a map under that number, and
 * the taker extracts the numbers in turn, so jobs may finish in any order. One mutex guards the
 * queue, the results and the counters, but the jobs run outside it. Stopping drops the jobs not
 * yet begun, so a caller who wants every result takes them before destroying the pool.
 */
#include "frame_pool.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>

#include "sim/output/output_file.h"

namespace sim {

FramePool::FramePool(int workers) {
    try {
        for (int i = 0; i < std::max(1, workers); ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error& e) {
        // Built before stop(), which empties threads_ and would turn the count into 0. A throwing
        // constructor gets no destructor call, so the started threads must be joined here.
        const std::string problem = "cannot start a thread to draw the pictures (" + std::to_string(threads_.size()) +
                                    " of " + std::to_string(std::max(1, workers)) + " started): " + e.code().message();
        stop();
        throw OutputError(problem);
    }
}

FramePool::~FramePool() { stop(); }

void FramePool::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    workReady_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void FramePool::submit(Work work) {
    {
        const std::lock_guard lock(mutex_);
        queue_.emplace_back(submitted_++, std::move(work));
    }
    workReady_.notify_one();
}

FrameResult FramePool::takeNext() {
    std::unique_lock lock(mutex_);
    // Waits for this one number, even if later ones are done. With nothing pending the wait has no
    // result to end it.
    resultReady_.wait(lock, [&] { return done_.count(taken_) != 0; });
    auto node = done_.extract(taken_++);
    return std::move(node.mapped());
}

bool FramePool::nextReady() {
    const std::lock_guard lock(mutex_);
    return done_.count(taken_) != 0;
}

std::size_t FramePool::pending() {
    const std::lock_guard lock(mutex_);
    return submitted_ - taken_;
}

std::size_t FramePool::mostBusy() {
    const std::lock_guard lock(mutex_);
    return mostBusy_;
}

void FramePool::run() {
    for (;;) {
        std::pair<std::size_t, Work> job;
        {
            std::unique_lock lock(mutex_);
            workReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Counts this worker before comparing, under the lock.
            mostBusy_ = std::max(mostBusy_, ++busy_);
        }
        FrameResult result;
        try {
            result = job.second();
        } catch (const std::exception& e) {
            // Out of memory, most likely: the frame is lost, and the run says so.
            result.problem = std::string("cannot draw a frame: ") + e.what();
        }
        {
            const std::lock_guard lock(mutex_);
            --busy_;
            // A job that threw a std::exception is filed too, or takeNext() would wait forever at
            // its number.
            done_.emplace(job.first, std::move(result));
        }
        resultReady_.notify_all();
    }
}

}  // namespace sim

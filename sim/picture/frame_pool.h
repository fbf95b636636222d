// A small pool of worker threads for the captured frames: each frame is drawn and encoded on
// whichever worker is free, and the results are handed back in the order the frames were
// given, so that whatever follows (the sheet, the animation) sees the same sequence however
// many workers there are.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cairo_handles.h"

namespace sim {

// What drawing one frame leaves for the run's end: the smaller copies it was asked for.
struct FrameResult {
    std::string problem;            // empty when the frame's PNG was written
    SurfaceHandle thumbnail;        // for the contact sheet, when asked for
    SurfaceHandle animationFrame;   // for the animation, when asked for
};

class FramePool {
public:
    using Work = std::function<FrameResult()>;

    // Throws OutputError when a worker cannot be started (the system has no more threads or
    // memory for their stacks), after stopping those that were.
    explicit FramePool(int workers);
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    void submit(Work work);
    // The result of the oldest frame not yet taken, waiting for it when needed.
    FrameResult takeNext();
    // Whether takeNext() would return at once.
    bool nextReady();
    // Frames given and not yet taken.
    std::size_t pending();
    // The most frames that workers were drawing at once.
    std::size_t mostBusy();

private:
    void run();
    void stop();

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable resultReady_;
    std::deque<std::pair<std::size_t, Work>> queue_;
    std::map<std::size_t, FrameResult> done_;
    std::size_t submitted_ = 0;
    std::size_t taken_ = 0;
    std::size_t busy_ = 0;
    std::size_t mostBusy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace sim

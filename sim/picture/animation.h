// An animated WebP of a run's captured frames, made in process by libwebp's animation encoder.
// It plays in real time: each frame stays up until the next one was captured, and the last one
// holds for a moment before the loop starts again.
#pragma once

#include <string>
#include <vector>

#include "cairo_handles.h"

namespace sim {

// A longer run animates this many of its frames, evenly spread; each is scaled down to at
// most this width, which keeps the file and the encoding time small.
inline constexpr std::size_t kMostAnimationFrames = 240;
inline constexpr int kAnimationWidth = 960;
inline constexpr int kLastFrameHoldMilliseconds = 2000;
// Frames closer than this are shown this long: browsers play shorter ones more slowly.
inline constexpr int kShortestFrameMilliseconds = 20;

// The encoder takes frames in time order. Its output depends on the frames and their times
// alone, so the same frames give the same bytes.
class WebpAnimation {
public:
    WebpAnimation(int width, int height);
    ~WebpAnimation();
    WebpAnimation(const WebpAnimation&) = delete;
    WebpAnimation& operator=(const WebpAnimation&) = delete;

    // A frame captured `t` seconds into the match: an RGB24 surface of the animation's size.
    // False, with problem() set, when libwebp turns it down.
    bool add(cairo_surface_t* frame, double t);
    // The file's bytes, or empty with problem() set. Ends the animation.
    std::string finish();

    const std::string& problem() const { return problem_; }

private:
    struct Encoder;
    Encoder* encoder_;
    int width_;
    int height_;
    int frames_ = 0;
    int lastTimestamp_ = 0;
    std::string problem_;
};

// The animation's size for frames of `width` x `height`: at most kAnimationWidth wide and
// kAnimationMostHeight high, with the frames' proportions.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize animationSize(int width, int height);

}  // namespace sim

/*
 * Feeds a run's frames to libwebp's animation encoder one at a time and returns the finished WebP
 * as a string of bytes. The constructor sets up the encoder, add() is called for each frame in
 * time order, and finish() closes the last frame and assembles the file. The first failure is kept
 * in problem_, and from then on add() and finish() return at once without touching the encoder,
 * which may be null.
 */
#include "animation.h"

#include <algorithm>
#include <cmath>

#include <webp/encode.h>
#include <webp/mux.h>

namespace sim {

namespace {

// Lossy frames of middling quality and effort: the animation is for watching the match go
// by, the PNGs keep every pixel.
constexpr float kQuality = 75.0f;
constexpr int kMethod = 1;

}  // namespace

// Defined here so that the header needs no libwebp types. The one config set up by the constructor
// serves every frame.
struct WebpAnimation::Encoder {
    WebPAnimEncoder* anim = nullptr;
    WebPConfig config;
};

WebpAnimation::WebpAnimation(int width, int height) : encoder_(new Encoder), width_(width), height_(height) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&encoder_->config)) {
        problem_ = "libwebp does not match the version the program was built with";
        return;
    }
    options.anim_params.loop_count = 0;  // for ever
    options.anim_params.bgcolor = 0xFF000000;
    options.allow_mixed = 0;
    encoder_->config.quality = kQuality;
    encoder_->config.method = kMethod;
    encoder_->anim = WebPAnimEncoderNew(width, height, &options);
    if (!encoder_->anim) problem_ = "libwebp could not start an animation of " + std::to_string(width) + " x " +
                                    std::to_string(height);
}

WebpAnimation::~WebpAnimation() {
    if (encoder_->anim) WebPAnimEncoderDelete(encoder_->anim);
    delete encoder_;
}

bool WebpAnimation::add(cairo_surface_t* frame, double t) {
    if (!problem_.empty()) return false;
    if (cairo_image_surface_get_width(frame) != width_ || cairo_image_surface_get_height(frame) != height_) {
        problem_ = "a frame of the wrong size for the animation";
        return false;
    }
    // Finishes cairo's pending drawing, since the pixels are read straight from the surface's
    // memory below.
    cairo_surface_flush(frame);
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        problem_ = "libwebp does not match the version the program was built with";
        return false;
    }
    picture.use_argb = 1;
    picture.width = width_;
    picture.height = height_;
    // Cairo keeps RGB24 pixels as 32-bit words, B G R X in memory on this little-endian machine.
    const bool imported = WebPPictureImportBGRX(&picture, cairo_image_surface_get_data(frame),
                                                cairo_image_surface_get_stride(frame)) != 0;
    int timestamp = int(std::lround(t * 1000.0));
    // Pushes a frame that comes too soon to 20 ms after the one before: frames at 1.000 s and
    // 1.005 s get 1000 and 1020. This also keeps timestamps rising, which the encoder needs.
    if (frames_ > 0) timestamp = std::max(timestamp, lastTimestamp_ + kShortestFrameMilliseconds);
    const bool added = imported && WebPAnimEncoderAdd(encoder_->anim, &picture, timestamp, &encoder_->config);
    // Freed before the result is checked, so that the failure path releases the pixels too.
    WebPPictureFree(&picture);
    if (!added) {
        const char* why = WebPAnimEncoderGetError(encoder_->anim);
        problem_ = std::string("libwebp could not add a frame: ") + (why && *why ? why : "out of memory");
        return false;
    }
    ++frames_;
    lastTimestamp_ = timestamp;
    return true;
}

std::string WebpAnimation::finish() {
    if (!problem_.empty()) return {};
    if (frames_ == 0) {
        problem_ = "no frames to animate";
        return {};
    }
    WebPData data;
    WebPDataInit(&data);
    // A null frame marks the end of the animation; its timestamp gives the last frame its
    // duration.
    if (!WebPAnimEncoderAdd(encoder_->anim, nullptr, lastTimestamp_ + kLastFrameHoldMilliseconds, nullptr) ||
        !WebPAnimEncoderAssemble(encoder_->anim, &data)) {
        const char* why = WebPAnimEncoderGetError(encoder_->anim);
        problem_ = std::string("libwebp could not assemble the animation: ") + (why && *why ? why : "out of memory");
        WebPDataClear(&data);
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(data.bytes), data.size);
    WebPDataClear(&data);
    return bytes;
}

PictureSize animationSize(int width, int height) {
    PictureSize size{width, height};
    if (width > kAnimationWidth) {
        size = {kAnimationWidth, std::max(1, int(std::lround(double(height) * kAnimationWidth / width)))};
    }
    // A tall canvas, narrow enough already, is scaled to the encoder's greatest height.
    if (size.height > WEBP_MAX_DIMENSION) {
        // Works from the original size, so the first rounding doesn't carry over: 1000 x 20000
        // becomes 960 x 19200 above, then 819 x 16383 here.
        size = {std::max(1, int(std::lround(double(width) * WEBP_MAX_DIMENSION / height))), WEBP_MAX_DIMENSION};
    }
    return size;
}

}  // namespace sim

// An animated GIF of a run's captured frames, made by ImageMagick's convert. It plays in
// real time: each frame stays up until the next one was captured, and the last one holds
// for a moment before the loop starts again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "frame_picture.h"

namespace sim {

// A longer run animates this many of its frames, evenly spread; each is scaled down to at
// most this width, which keeps the file and convert's memory small.
inline constexpr std::size_t kMostAnimationFrames = 240;
inline constexpr int kAnimationWidth = 960;
inline constexpr int kLastFrameHoldCentiseconds = 200;

struct AnimationOutcome {
    enum class Status { Made, NoConverter, Failed };
    Status status = Status::Made;
    std::string message;  // for NoConverter and Failed: why there is no animation
};

// Makes `fileName` in `dir` from `pictures` (files in `dir`, in time order, `frameWidth`
// pixels wide). Runs convert as a program of its own, found on PATH, with no shell between,
// in `dir`, so that no path is ever parsed by anything but the operating system.
AnimationOutcome makeAnimation(const std::vector<FramePicture>& pictures, int frameWidth,
                               const std::filesystem::path& dir, const std::string& fileName);

// convert's arguments after the program name: the frames, each with its delay in
// hundredths of a second and read at `width` pixels, then the output file.
std::vector<std::string> animationArguments(const std::vector<FramePicture>& pictures, int width,
                                            const std::string& fileName);

// The first executable `program` in the directories of `searchPath` (PATH's syntax); empty
// when there is none.
std::filesystem::path findProgram(const std::string& program, const std::string& searchPath);

}  // namespace sim

// Pictures of a run: one PNG per captured frame (the arena seen through the frame's camera,
// with the plugin's canvas calls drawn over it), a contact sheet and an animation.
//
// Drawing needs cairo. A build without it (the Windows build) links the stand-in that
// draws nothing, and picturesAvailable() tells the program which of the two it has.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "sim/frame_sink.h"

namespace sim {

bool picturesAvailable();

class PictureSink : public FrameSink {
public:
    // What went wrong writing the pictures, as one line; empty while all is well. After a
    // failure the sink writes nothing more, but the run goes on.
    virtual const std::string& failure() const = 0;
};

// Pictures under `dir`, which must exist. When a call plays several scenarios (`runs` > 1)
// each gets a subdirectory named after it. Where the sheet and the animation went, and why
// an animation could not be made, is written to `notes` at the end of each run.
// Null when picturesAvailable() is false.
std::unique_ptr<PictureSink> makePictureWriter(const std::filesystem::path& dir, int runs, std::ostream& notes);

}  // namespace sim

// Pictures of a run: one PNG per captured frame (the arena seen through the frame's camera,
// with the plugin's canvas calls drawn over it), a contact sheet, an animated WebP and a
// replay page.
//
// Drawing needs cairo. A build without it (the Windows build) links the stand-in that
// draws nothing, and picturesAvailable() tells the program which of the two it has.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sim/match/scenario.h"
#include "sim/output/frame_sink.h"
#include "sim/output/terminal.h"

namespace sim {

bool picturesAvailable();

class PictureSink : public FrameSink {
public:
    // What went wrong writing the pictures, as one line; empty while all is well. After a
    // failure the sink writes nothing more, but the run goes on.
    virtual const std::string& failure() const = 0;
    // The most frames that were being drawn at once: what the memory budget bounds.
    virtual std::size_t mostFramesDrawnAtOnce() const = 0;
};

// The memory that the workers drawing frames may take together. A worker drawing a W x H
// frame holds about 8 W H bytes (the frame, and the shading laid over every frame) and the
// frame's smaller copies; one worker draws whatever the size.
inline constexpr std::size_t kPictureMemoryBudget = std::size_t(512) << 20;

// How many of `workers` may draw frames of `width` x `height` at once within `budget`: at
// least one.
int drawingWorkers(int width, int height, std::size_t budget, int workers);

struct PictureOptions {
    // Threads that draw and encode the frames; the files are the same whatever the number.
    int workers = 2;
    // Shows how many pictures are written; may be null.
    Progress* progress = nullptr;
    std::size_t memoryBudget = kPictureMemoryBudget;
};

// The default number of workers: the machine's cores, at most 8.
int defaultPictureWorkers();

// Pictures under `dir`, which must exist, of the runs of `scenarios`, played in this order.
// When there are several, each gets a subdirectory named after it. Where the files went is
// written to `notes` at the end of each run. Null when picturesAvailable() is false; throws
// OutputError when the fonts cannot be loaded.
std::unique_ptr<PictureSink> makePictureWriter(const std::filesystem::path& dir, const std::vector<Scenario>& scenarios,
                                               std::ostream& notes, const PictureOptions& options);

}  // namespace sim

// The build without cairo: no pictures, so that the simulator still plays and traces.
#include "pictures.h"
#include "side_by_side.h"

namespace sim {

bool picturesAvailable() { return false; }

int defaultPictureWorkers() { return 1; }

std::unique_ptr<PictureSink> makePictureWriter(const std::filesystem::path&, const std::vector<Scenario>&,
                                               std::ostream&, const PictureOptions&) {
    return nullptr;
}

std::string drawSideBySide(int, const host::Canvas&, const host::Canvas&, const Scene&, const std::filesystem::path&) {
    return "this build cannot draw pictures (it was built without cairo)";
}

}  // namespace sim

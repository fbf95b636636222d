// The build without cairo: no pictures, so that the simulator still plays and traces.
#include "pictures.h"

namespace sim {

bool picturesAvailable() { return false; }

int defaultPictureWorkers() { return 1; }

std::unique_ptr<PictureSink> makePictureWriter(const std::filesystem::path&, const std::vector<Scenario>&,
                                               std::ostream&, const PictureOptions&) {
    return nullptr;
}

}  // namespace sim

// The build without cairo: no pictures, so that the simulator still plays and traces.
#include "pictures.h"

namespace sim {

bool picturesAvailable() { return false; }

std::unique_ptr<PictureSink> makePictureWriter(const std::filesystem::path&, int, std::ostream&) { return nullptr; }

}  // namespace sim

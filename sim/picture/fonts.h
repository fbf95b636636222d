// The fonts the pictures' text is drawn with. The system's font configuration is loaded once,
// up front, in the program's own thread: loaded later by a drawing thread with memory already
// short, the font library can fail half way and then crash on its half-made configuration.
#pragma once

#include <string>

namespace sim {

// Loads the font configuration and finds the text font; empty when text can be drawn,
// otherwise why not.
std::string loadPictureFonts();

}  // namespace sim

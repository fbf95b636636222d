/*
 * Stores each logged line, then passes it to the sink if one is set.
 */
#include "console.h"

void CVarManagerWrapper::log(const std::string& text) {
    lines.push_back(text);
    if (sink) sink(text);
}

// The host console. Each log call is one line; the host keeps the lines and may pass
// each to a sink as it arrives.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CVarManagerWrapper {
public:
    void log(const std::string& text);

    // Host side.
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink;
};

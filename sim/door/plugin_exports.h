// A plugin driven through the record its library exports: check the record, create the
// plugin, hand it the console and the game, load it, and at the end unload and release it.
// Knows nothing of how the record was found, so that a host that links the plugin's code
// into itself drives it the same way as one that opens the library by path.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "host/plugin_sdk.h"

namespace sim {

// The library cannot be used: missing file, missing export, or a record this host does
// not speak. One line, naming the library.
class PluginLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PluginExports {
public:
    // Checks the record; throws PluginLoadError, whose message begins with `name`.
    PluginExports(const HostSdk::Plugin::PluginDescription& description, std::string name);
    ~PluginExports();  // releases the plugin if it was started
    PluginExports(const PluginExports&) = delete;
    PluginExports& operator=(const PluginExports&) = delete;

    const HostSdk::Plugin::PluginDescription& description() const { return description_; }

    // Creates the plugin, fills its console and game references and calls onLoad.
    void start(std::shared_ptr<CVarManagerWrapper> console, std::shared_ptr<GameWrapper> game);
    // Calls onUnload, cuts every hook, drawable and timeout off, then releases the plugin.
    void release();

private:
    const HostSdk::Plugin::PluginDescription& description_;
    std::string name_;
    std::shared_ptr<HostSdk::Plugin::PluginBase>* plugin_ = nullptr;
    std::shared_ptr<GameWrapper> game_;
};

}  // namespace sim

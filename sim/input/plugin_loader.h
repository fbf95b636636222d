// Opens a plugin library by path and drives it through its exports, as the game's host
// does: check the description record, create the plugin, hand it the console and the game,
// load it, and at the end unload and release it. The only file that knows the operating
// system's way of loading libraries.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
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

// A plugin driven through its exports record, wherever the record comes from: a library
// opened by path, or the plugin's code linked into the host program itself.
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

class LoadedPlugin {
public:
    // Opens the library and checks its exports; throws PluginLoadError.
    explicit LoadedPlugin(const std::filesystem::path& library);
    ~LoadedPlugin();  // releases the plugin if it was started, then closes the library
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const HostSdk::Plugin::PluginDescription& description() const { return exports_->description(); }
    PluginExports& exports() { return *exports_; }

    void start(std::shared_ptr<CVarManagerWrapper> console, std::shared_ptr<GameWrapper> game) {
        exports_->start(std::move(console), std::move(game));
    }
    void release() { exports_->release(); }

private:
    void* symbol(const char* name) const;

    std::filesystem::path path_;
    void* handle_ = nullptr;
    std::optional<PluginExports> exports_;
};

// The plugin library built beside the running program.
std::filesystem::path defaultPluginPath();

}  // namespace sim

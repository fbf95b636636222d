// Opens a plugin library by path and drives it through its exports, as the game's host
// does: check the description record, create the plugin, hand it the console and the game,
// load it, and at the end unload and release it. The only file that knows the operating
// system's way of loading libraries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/plugin_sdk.h"
#include "plugin_exports.h"

namespace sim {

class LoadedPlugin {
public:
    // Opens the library and checks its exports; throws PluginLoadError.
    explicit LoadedPlugin(const std::filesystem::path& library);
    ~LoadedPlugin();  // releases the plugin if it was started, then closes the library
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    PluginExports& exports() { return *exports_; }

private:
    void* symbol(const char* name) const;

    std::filesystem::path path_;
    void* handle_ = nullptr;
    std::optional<PluginExports> exports_;
};

// A loader's refusal of `library` in words that say what to do: a symbol that nothing
// defines, written as in C++ and with where it should come from; a library the plugin needs
// that is not found. Any other text as it is.
std::string explainLoadError(const std::string& error, const std::string& library);

// The plugin library built beside the running program.
std::filesystem::path defaultPluginPath();

}  // namespace sim

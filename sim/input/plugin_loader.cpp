/*
 * Opens a plugin library, finds its exports and hands the record to a PluginExports that drives
 * it. The LoadedPlugin constructor checks the file, loads it, looks up three symbols and builds
 * exports_ last; a check that fails throws PluginLoadError. The destructor goes the other way,
 * because exports_ refers to a record and functions inside the library. The system's own calls sit
 * behind openLibrary, findSymbol and closeLibrary, one set for Windows and one for the rest.
 */
#include "plugin_loader.h"

#include "library_file.h"
#include "sim/harness/plugin_call.h"
#include "sim/output/terminal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sim {

namespace {

using HostSdk::Plugin::PluginDescription;

#ifdef _WIN32
void* openLibrary(const std::filesystem::path& path, std::string& error) {
    HMODULE module = LoadLibraryW(path.wstring().c_str());
    if (!module) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }
constexpr const char* kPluginFileName = "Veltrane.dll";
#else
void* openLibrary(const std::filesystem::path& path, std::string& error) {
    // RTLD_NOW resolves every function at load time, so an undefined one fails here with a message
    // instead of at its first call. RTLD_LOCAL keeps the plugin's symbols from serving libraries
    // loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        error = text ? text : "dlopen failed";
    }
    return handle;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
constexpr const char* kPluginFileName = "libVeltrane.so";
#endif

// A name without a directory is a file in the current directory, as for every other path
// the program is given: the system's loader would look it up on the library search path
// instead, and load another file than the one checked.
std::filesystem::path loadablePath(const std::filesystem::path& library) {
    if (library.has_parent_path()) return library;
#ifdef _WIN32
    return std::filesystem::absolute(library);
#else
    return std::filesystem::path(".") / library;
#endif
}

}  // namespace

LoadedPlugin::LoadedPlugin(const std::filesystem::path& library) : path_(library) {
    if (library.empty()) throw PluginLoadError("plugin library: the path is empty");
    if (const std::string problem = checkLibraryFile(library.string()); !problem.empty()) {
        throw PluginLoadError("plugin library " + terminalSafe(library.string()) + ": " + problem);
    }
    std::string error;
    // Loading runs the library's static initialisers, which are plugin code, hence the callPlugin
    // around it.
    handle_ = callPlugin(PluginEntry::Loading, [&] { return openLibrary(loadablePath(library), error); });
    if (!handle_) {
        throw PluginLoadError("plugin library " + terminalSafe(library.string()) +
                              ": cannot load: " + terminalSafe(error));
    }

    try {
        const auto* description = static_cast<const PluginDescription*>(symbol("exports"));
        // The host calls through the record, but the entries are exported by name too.
        symbol("getPlugin");
        symbol("deleteMe");
        exports_.emplace(*description, "plugin library " + terminalSafe(path_.string()));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the handle must be closed here.
        closeLibrary(handle_);
        throw;
    }
}

LoadedPlugin::~LoadedPlugin() {
    // Releasing the plugin runs code in the library, so it must come before the close.
    exports_.reset();
    callPlugin(PluginEntry::Unloading, [&] { closeLibrary(handle_); });
}

void* LoadedPlugin::symbol(const char* name) const {
    void* address = findSymbol(handle_, name);
    if (!address) {
        throw PluginLoadError("plugin library " + terminalSafe(path_.string()) + ": missing export '" + name + "'");
    }
    return address;
}

std::filesystem::path defaultPluginPath() { return programPath().parent_path() / kPluginFileName; }

}  // namespace sim

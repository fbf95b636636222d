// What a plugin library and its host agree on: the plugin base class, the description
// record that the library exports as `exports`, and the export attribute.
#pragma once

#include <memory>

#include "console.h"
#include "game_wrapper.h"

// Marks what a plugin library exports. A host compiles the same declarations without it.
#if defined(VELTRANE_BUILDING_PLUGIN) && defined(_WIN32)
#define VELTRANE_EXPORT __declspec(dllexport)
#elif defined(VELTRANE_BUILDING_PLUGIN)
#define VELTRANE_EXPORT __attribute__((visibility("default")))
#else
#define VELTRANE_EXPORT
#endif

namespace HostSdk::Plugin {

// Interface version and plugin type that this SDK speaks.
constexpr int kInterfaceVersion = 95;
constexpr unsigned int kPluginTypeOverlay = 1;

// Base of every plugin. The host fills both references after creating the plugin and
// before onLoad. The plugin library defines (and exports) these members; a host only
// needs the declarations, as it reaches onLoad and onUnload through the virtual table.
class VELTRANE_EXPORT PluginBase {
public:
    PluginBase();
    PluginBase(const PluginBase& other);
    PluginBase(PluginBase&& other) noexcept;
    PluginBase& operator=(const PluginBase& other);
    PluginBase& operator=(PluginBase&& other) noexcept;
    ~PluginBase();  // not virtual: the owning shared pointer knows the concrete class

    virtual void onLoad();
    virtual void onUnload();

    std::shared_ptr<CVarManagerWrapper> cvarManagerRef;
    std::shared_ptr<GameWrapper> gameWrapperRef;
};

// The record a plugin library exports under the name `exports`.
struct PluginDescription {
    int apiBuildVersion;
    const char* fileName;
    const char* className;
    const char* pluginName;
    const char* pluginVersion;
    unsigned int pluginType;
    std::shared_ptr<PluginBase>* (*initializeFunc)();
    void (*deleteFunc)();
};

}  // namespace HostSdk::Plugin

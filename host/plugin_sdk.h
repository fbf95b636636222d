// What a plugin library and its host agree on: the plugin base class, the description
// record that the library exports as `exports`, the export attribute, and VELTRANE_PLUGIN,
// which writes a library's exports in one line.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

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
// before onLoad. The plugin library defines (and exports) these members: they come with the
// SDK's plugin base library, which every plugin links. A host only needs the declarations,
// as it reaches onLoad and onUnload through the virtual table.
//
// The destructor is not virtual, so a plugin class is `final`: the library creates and
// destroys the object as its own class, and nothing can derive from it and be destroyed
// through the wrong type.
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

// A plugin library's three exports, undecorated as a host looks them up: `getPlugin`, which
// creates the one object of `PluginClass` on its first call and returns the address of the
// shared pointer that holds it; `deleteMe`, which releases it; and `exports`, the record that
// names the class, the plugin and its version. Write it once, in one source file of the
// library, outside any namespace:
//     VELTRANE_PLUGIN(HelloPlugin, "Hello plugin", "1.0")
#define VELTRANE_PLUGIN(PluginClass, displayName, version)                                              \
    static_assert(std::is_base_of_v<::HostSdk::Plugin::PluginBase, PluginClass>,                        \
                  #PluginClass " must derive from HostSdk::Plugin::PluginBase");                        \
    static_assert(std::is_final_v<PluginClass>,                                                         \
                  #PluginClass " must be final: PluginBase's destructor is not virtual");               \
    namespace {                                                                                         \
    std::shared_ptr<::HostSdk::Plugin::PluginBase> veltranePluginObject;                                \
    }                                                                                                   \
    extern "C" {                                                                                        \
    VELTRANE_EXPORT std::shared_ptr<::HostSdk::Plugin::PluginBase>* getPlugin() {                       \
        if (!veltranePluginObject) {                                                                    \
            veltranePluginObject = std::shared_ptr<::HostSdk::Plugin::PluginBase>(                      \
                new PluginClass(),                                                                      \
                [](::HostSdk::Plugin::PluginBase* p) { delete static_cast<PluginClass*>(p); });         \
        }                                                                                               \
        return &veltranePluginObject;                                                                   \
    }                                                                                                   \
    VELTRANE_EXPORT void deleteMe() {                                                                   \
        std::shared_ptr<::HostSdk::Plugin::PluginBase> released = std::move(veltranePluginObject);      \
        released.reset();                                                                               \
    }                                                                                                   \
    VELTRANE_EXPORT ::HostSdk::Plugin::PluginDescription exports = {                                    \
        ::HostSdk::Plugin::kInterfaceVersion,                                                           \
        __FILE__,                                                                                       \
        #PluginClass,                                                                                   \
        displayName,                                                                                    \
        version,                                                                                        \
        ::HostSdk::Plugin::kPluginTypeOverlay,                                                          \
        &getPlugin,                                                                                     \
        &deleteMe,                                                                                      \
    };                                                                                                  \
    }  // extern "C"

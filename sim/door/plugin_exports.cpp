/*
 * Takes a plugin through its life: the constructor checks the record, start creates and loads the
 * plugin, and release undoes that in reverse. plugin_ carries the state, null before start and
 * after release. The description is kept by reference, so the library that holds it must stay
 * loaded for as long as this object lives.
 */
#include "plugin_exports.h"

#include "plugin_call.h"

namespace sim {

using HostSdk::Plugin::PluginDescription;

PluginExports::PluginExports(const PluginDescription& description, std::string name)
    : description_(description), name_(std::move(name)) {
    const PluginDescription& d = description_;
    if (d.apiBuildVersion != HostSdk::Plugin::kInterfaceVersion) {
        throw PluginLoadError(name_ + ": interface version " + std::to_string(d.apiBuildVersion) +
                              ", this host speaks " + std::to_string(HostSdk::Plugin::kInterfaceVersion));
    }
    if (d.pluginType != HostSdk::Plugin::kPluginTypeOverlay) {
        throw PluginLoadError(name_ + ": plugin type " + std::to_string(d.pluginType) + ", this host loads type " +
                              std::to_string(HostSdk::Plugin::kPluginTypeOverlay));
    }
    // start and release call these two without testing them again.
    if (!d.initializeFunc || !d.deleteFunc) {
        throw PluginLoadError(name_ + ": the exports record has no creation or release entry");
    }
}

PluginExports::~PluginExports() {
    if (plugin_) release();
}

void PluginExports::start(std::shared_ptr<CVarManagerWrapper> console, std::shared_ptr<GameWrapper> game) {
    plugin_ = callPlugin(PluginEntry::Creating, [&] { return description_.initializeFunc(); });
    if (!plugin_ || !*plugin_) throw PluginLoadError(name_ + ": getPlugin created no plugin");
    // Copied before the move below, because release needs the game to drop the plugin's callbacks.
    game_ = game;
    (*plugin_)->cvarManagerRef = std::move(console);
    (*plugin_)->gameWrapperRef = std::move(game);
    // Runs last, so that onLoad finds both references filled.
    callPlugin(PluginEntry::OnLoad, [&] { (*plugin_)->onLoad(); });
}

void PluginExports::release() {
    if (!plugin_) return;
    callPlugin(PluginEntry::OnUnload, [&] { (*plugin_)->onUnload(); });
    // Every registered callable holds the plugin's address only; none may run once it is gone.
    game_->dropCallbacks();
    callPlugin(PluginEntry::Releasing, [&] { description_.deleteFunc(); });
    // With this cleared, a second release, such as the destructor's after an explicit one, does
    // nothing.
    plugin_ = nullptr;
    game_.reset();
}

}  // namespace sim

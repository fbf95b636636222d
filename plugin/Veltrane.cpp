// The library's face towards the host: the exported description record, the creation
// and release of the one plugin object, and onLoad, which registers the drawable and the
// game-function hooks through which all later work arrives.
#include "plugin/Veltrane.h"

#include <memory>
#include <string>

using HostSdk::Plugin::PluginBase;

namespace {

// The one plugin object of the library; the host holds the address of this pointer.
std::shared_ptr<PluginBase> plugin;

std::shared_ptr<PluginBase>* getPluginImpl() {
    if (plugin) return &plugin;
    // The base has no virtual destructor, so the deleter must know the concrete class.
    plugin = std::shared_ptr<PluginBase>(new Veltrane(), [](PluginBase* p) { delete static_cast<Veltrane*>(p); });
    return &plugin;
}

void deleteMeImpl() {
    if (!plugin) return;
    std::shared_ptr<PluginBase> released = std::move(plugin);
    released.reset();
}

}  // namespace

extern "C" {

VELTRANE_EXPORT std::shared_ptr<PluginBase>* getPlugin() { return getPluginImpl(); }

VELTRANE_EXPORT void deleteMe() { deleteMeImpl(); }

VELTRANE_EXPORT HostSdk::Plugin::PluginDescription exports = {
    HostSdk::Plugin::kInterfaceVersion,
    __FILE__,
    "Veltrane",
    "Veltrane",
    "1.0.0.1036",
    HostSdk::Plugin::kPluginTypeOverlay,
    &getPlugin,
    &deleteMe,
};

}  // extern "C"

void Veltrane::onLoad() {
    cvarManagerRef->log("Plugin loaded!");

    gameWrapperRef->RegisterDrawable([this](CanvasWrapper canvas) { render(std::move(canvas)); });

    resetVariables();

    // Every callable holds only the address of this object; the host drops them all when
    // it releases the plugin.
    auto& game = *gameWrapperRef;
    game.HookEventWithCallerPost<BallWrapper>(
        "Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce",
        [this](BallWrapper, void* params, std::string) { onDamageIndexForForce(params); });
    game.HookEventWithCallerPost<BallWrapper>("Function TAGame.Ball_TA.OnCarTouch",
                                              [this](BallWrapper, void*, std::string) { onCarTouch(); });
    game.HookEventWithCallerPost<BallWrapper>("Function TAGame.Ball_Breakout_TA.EventAppliedDamage",
                                              [this](BallWrapper, void*, std::string) { onAppliedDamage(); });
    game.HookEventWithCallerPost<BallWrapper>("Function TAGame.GameEvent_Soccar_TA.Destroyed",
                                              [this](BallWrapper, void*, std::string) { onMatchEnded(); });
    game.HookEventWithCallerPost<BallWrapper>(
        "Function TAGame.Ball_Breakout_TA.SetDamageIndex",
        [this](BallWrapper, void* params, std::string) { onSetDamageIndex(params); });
    game.HookEventWithCallerPost<BallWrapper>("Function Engine.PlayerReplicationInfo.OnTeamChanged",
                                              [this](BallWrapper, void*, std::string) { onTeamChanged(); });
    game.HookEventWithCallerPost<BallWrapper>("Function TAGame.GameMetrics_TA.JoinTeam",
                                              [this](BallWrapper, void*, std::string) { onJoinTeam(); });
    game.HookEventWithCallerPost<BallWrapper>("Function TAGame.GameEvent_Soccar_TA.EventGoalScored",
                                              [this](BallWrapper, void*, std::string) { onGoalScored(); });
    game.HookEvent("Function GameEvent_Soccar_TA.Active.StartRound", [this](std::string) { onRoundStart(); });
}

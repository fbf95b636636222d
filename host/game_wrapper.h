// Game access of the host SDK: the game's objects, hooks on named game functions,
// per-frame drawables and one-shot timeouts. The plugin registers through the SDK
// calls; a host fires hooks, runs due timeouts and draws frames through the host calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "canvas.h"
#include "wrappers.h"

class GameWrapper {
public:
    template <class T>
    using CallerCallback = std::function<void(T caller, void* params, std::string eventName)>;
    using EventCallback = std::function<void(std::string eventName)>;
    using DrawableCallback = std::function<void(CanvasWrapper canvas)>;
    using TimeoutCallback = std::function<void(GameWrapper* game)>;

    // --- SDK calls, used by the plugin -------------------------------------------------

    ServerWrapper GetCurrentGameState();
    CarWrapper GetLocalCar();
    CameraWrapper GetCamera();

    // Calls back after the named game function, with the calling object, the address of
    // the function's parameter block and the event name.
    template <class T>
    void HookEventWithCallerPost(const std::string& eventName, CallerCallback<T> callback) {
        addHook(eventName, true, [callback = std::move(callback)](const host::ActorPtr& caller, void* params,
                                                                  const std::string& name) {
            callback(T{caller}, params, name);
        });
    }
    // Calls back after the named game function with the event name only.
    void HookEvent(const std::string& eventName, EventCallback callback);
    void RegisterDrawable(DrawableCallback callback);
    // Calls back once, `delaySeconds` after now.
    void SetTimeout(TimeoutCallback callback, float delaySeconds);

    // --- Host calls ----------------------------------------------------------------------

    struct HookRegistration {
        std::string eventName;
        bool withCaller;
    };

    // Runs every callback hooked on this event name, in registration order; returns how many.
    int fireHook(const std::string& eventName, const host::ActorPtr& caller = nullptr, void* params = nullptr);
    // Runs every timeout due at the current clock, earliest first and, of those due at one
    // time, in the order they were set (timeouts that a callback sets and that are already
    // due run too); returns how many ran.
    int runDueTimeouts();
    // The timeout that runDueTimeouts would run next, taken out of the pending ones; none
    // when nothing is due at the current clock.
    std::optional<TimeoutCallback> takeDueTimeout();
    // Calls every drawable with the canvas.
    void drawFrame(const std::shared_ptr<host::Canvas>& canvas);
    // Forgets every hook, drawable and pending timeout: nothing registered so far is
    // called again. A host does this when it releases the plugin.
    void dropCallbacks();

    const std::vector<HookRegistration>& hookRegistrations() const { return registrations_; }
    // Every name hooked, once each, in the order first hooked.
    const std::vector<std::string>& hookedNames() const { return hookedNames_; }
    std::size_t drawableCount() const { return drawables_.size(); }
    std::size_t pendingTimeouts() const { return timeouts_.size(); }
    // Clock time of the earliest pending timeout; INT64_MAX when none is pending.
    std::int64_t nextTimeoutDue() const;

private:
    using HookCallback = std::function<void(const host::ActorPtr&, void*, const std::string&)>;
    // A pending timeout's place in line: when it is due, then the order it was set in.
    using TimeoutKey = std::pair<std::int64_t, std::uint64_t>;

    void addHook(const std::string& eventName, bool withCaller, HookCallback callback);

    // The callbacks on each name in registration order; the map's nodes, and so each list,
    // stay where they are while other names are added.
    std::unordered_map<std::string, std::vector<HookCallback>> hooks_;
    std::vector<std::string> hookedNames_;
    std::vector<HookRegistration> registrations_;
    std::vector<DrawableCallback> drawables_;
    std::map<TimeoutKey, TimeoutCallback> timeouts_;
    std::uint64_t timeoutOrder_ = 0;
    std::uint64_t generation_ = 0;  // bumped by dropCallbacks
};

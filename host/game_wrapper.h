// Game access of the host SDK: the game's objects, hooks on named game functions,
// per-frame drawables and one-shot timeouts. The plugin registers through the SDK
// calls; a host fires hooks, runs due timeouts and draws frames through the host calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
    // Runs every timeout due at the current clock, earliest first (timeouts that a
    // callback sets and that are already due run too); returns how many ran.
    int runDueTimeouts();
    // Calls every drawable with the canvas.
    void drawFrame(const std::shared_ptr<host::Canvas>& canvas);
    // Forgets every hook, drawable and pending timeout: nothing registered so far is
    // called again. A host does this when it releases the plugin.
    void dropCallbacks();

    const std::vector<HookRegistration>& hookRegistrations() const { return registrations_; }
    std::size_t drawableCount() const { return drawables_.size(); }
    std::size_t pendingTimeouts() const { return timeouts_.size(); }
    // Clock time of the earliest pending timeout; INT64_MAX when none is pending.
    std::int64_t nextTimeoutDue() const;

private:
    using HookCallback = std::function<void(const host::ActorPtr&, void*, const std::string&)>;
    struct Hook {
        std::string eventName;
        HookCallback callback;
    };
    struct Timeout {
        std::int64_t due;
        std::uint64_t order;
        TimeoutCallback callback;
    };

    void addHook(const std::string& eventName, bool withCaller, HookCallback callback);

    std::vector<Hook> hooks_;
    std::vector<HookRegistration> registrations_;
    std::vector<DrawableCallback> drawables_;
    std::vector<Timeout> timeouts_;
    std::uint64_t timeoutOrder_ = 0;
    std::uint64_t generation_ = 0;  // bumped by dropCallbacks
};

#include "host/game_wrapper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/clock.h"
#include "world/world.h"

using host::world;

ServerWrapper GameWrapper::GetCurrentGameState() { return ServerWrapper{world().server}; }

CarWrapper GameWrapper::GetLocalCar() { return CarWrapper{world().car}; }

CameraWrapper GameWrapper::GetCamera() { return CameraWrapper{world().camera}; }

void GameWrapper::addHook(const std::string& eventName, bool withCaller, HookCallback callback) {
    auto [at, added] = hooks_.try_emplace(eventName);
    if (added) hookedNames_.push_back(eventName);
    at->second.push_back(std::move(callback));
    registrations_.push_back({eventName, withCaller});
}

void GameWrapper::HookEvent(const std::string& eventName, EventCallback callback) {
    addHook(eventName, false,
            [callback = std::move(callback)](const host::ActorPtr&, void*, const std::string& name) {
                callback(name);
            });
}

void GameWrapper::RegisterDrawable(DrawableCallback callback) { drawables_.push_back(std::move(callback)); }

void GameWrapper::SetTimeout(TimeoutCallback callback, float delaySeconds) {
    // A delay that is not a finite non-negative number (NaN, an infinity, a negative delay)
    // fires at the next chance; a finite one longer than about 31 years is held there.
    double nanos = double(delaySeconds) * 1e9;
    if (!std::isfinite(nanos) || nanos < 0.0) nanos = 0.0;
    nanos = std::min(nanos, 1e18);
    // Saturates instead of overflowing for a clock near the end of its range.
    const std::int64_t now = host::clockNanos();
    const auto delay = static_cast<std::int64_t>(std::llround(nanos));
    const std::int64_t due = now > std::numeric_limits<std::int64_t>::max() - delay ? std::numeric_limits<std::int64_t>::max()
                                                                                      : now + delay;
    timeouts_.emplace(TimeoutKey{due, timeoutOrder_++}, std::move(callback));
}

int GameWrapper::fireHook(const std::string& eventName, const host::ActorPtr& caller, void* params) {
    const auto hooked = hooks_.find(eventName);
    if (hooked == hooks_.end()) return 0;
    const std::vector<HookCallback>& callbacks = hooked->second;
    const std::uint64_t generation = generation_;
    int fired = 0;
    // Index loop: a callback may hook this name again, which must not invalidate the walk,
    // and the hook it adds is called in this walk too.
    for (std::size_t i = 0; i < callbacks.size(); ++i) {
        HookCallback callback = callbacks[i];
        callback(caller, params, eventName);
        ++fired;
        if (generation != generation_) break;  // the callbacks were dropped meanwhile
    }
    return fired;
}

std::int64_t GameWrapper::nextTimeoutDue() const {
    return timeouts_.empty() ? std::numeric_limits<std::int64_t>::max() : timeouts_.begin()->first.first;
}

std::optional<GameWrapper::TimeoutCallback> GameWrapper::takeDueTimeout() {
    if (timeouts_.empty() || timeouts_.begin()->first.first > host::clockNanos()) return std::nullopt;
    TimeoutCallback callback = std::move(timeouts_.begin()->second);
    timeouts_.erase(timeouts_.begin());
    return callback;
}

int GameWrapper::runDueTimeouts() {
    int ran = 0;
    while (std::optional<TimeoutCallback> callback = takeDueTimeout()) {
        (*callback)(this);
        ++ran;
    }
    return ran;
}

void GameWrapper::drawFrame(const std::shared_ptr<host::Canvas>& canvas) {
    const std::uint64_t generation = generation_;
    for (std::size_t i = 0; i < drawables_.size(); ++i) {
        DrawableCallback callback = drawables_[i];
        callback(CanvasWrapper{canvas});
        if (generation != generation_) break;
    }
}

void GameWrapper::dropCallbacks() {
    hooks_.clear();
    hookedNames_.clear();
    registrations_.clear();
    drawables_.clear();
    timeouts_.clear();
    ++generation_;
}

// The world of one match as the host library serves it to the plugin: the server, the ball,
// the two teams, the local player, the car, the camera and, in the breakout mode, the
// platforms of both halves. Built from a scenario, filled from the simulation before the
// plugin reads it, and rebuilt empty at the end, so that nothing of one match leaks into
// the next.
#pragma once

#include <string_view>
#include <vector>

#include "camera.h"
#include "car.h"
#include "rules.h"
#include "scenario.h"
#include "world/recording_canvas.h"
#include "world/world.h"

namespace sim {

class HostWorld {
public:
    explicit HostWorld(const Scenario& scenario);
    ~HostWorld();
    HostWorld(const HostWorld&) = delete;
    HostWorld& operator=(const HostWorld&) = delete;


    // Copies the simulation into the actors the plugin reads.
    void sync(const MatchState& match, const CarTrack& car);

    // Puts the game's camera where `pose` says and projects the canvas through it.
    void placeCamera(const CameraPose& pose, host::Canvas& canvas);

    // The object whose function a hook reports, by the class the event name names.
    host::ActorPtr callerOf(std::string_view eventName) const;

private:
    host::ActorPtr server_;
};

}  // namespace sim

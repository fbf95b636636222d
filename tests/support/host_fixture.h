// A host for tests: a fresh World, console and GameWrapper under a manual clock, a
// plugin object wired to them, and a breakout match to fill the World with.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "plugin/Veltrane.h"
#include "world/recording_canvas.h"
#include "world/world.h"

namespace testhost {

constexpr std::int64_t kSecond = 1000000000;

// Fills the world with a breakout match: game event, breakout ball, both teams, the local
// player on `team`, a car, a camera and the 140 platforms of both halves, all intact.
void setUpBreakoutMatch(std::uint8_t team = 1);

// The camera that the tests' canvas and the world's camera actor share.
void setCamera(Vector location, Rotator rotation, float fov);

// Ops of one kind, for assertions.
std::vector<host::CanvasOp> opsOfKind(const host::Canvas& canvas, host::CanvasOp::Kind kind);
// Every text drawn, in order.
std::vector<std::string> texts(const host::Canvas& canvas);

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // onLoad as the host calls it; clears the console lines it wrote unless told otherwise.
    void load(bool keepLog = false);
    // Fires a hook by its event name with an optional 4-byte parameter block.
    void fire(const std::string& eventName);
    void fireFloat(const std::string& eventName, float value);
    void fireInt(const std::string& eventName, std::int32_t value);
    void advance(double seconds);  // advances the clock and runs due timeouts
    // Draws one frame on a fresh canvas seen through the world's camera.
    std::shared_ptr<host::Canvas> drawFrame(Vector2 size = {1920, 1080});

    std::shared_ptr<CVarManagerWrapper> console;
    std::shared_ptr<GameWrapper> game;
    std::unique_ptr<Veltrane> plugin;
};

}  // namespace testhost

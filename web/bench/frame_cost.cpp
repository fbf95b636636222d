/*
 * Plays a whole scenario in a fresh session and sums real elapsed time around drawFrame alone, so
 * setup and advancing the match stay out of the result.
 */
#include "web/bench/frame_cost.h"

#include <chrono>

#include "host/clock.h"
#include "host/plugin_sdk.h"
#include "shot/time_points.h"
#include "sim/door/plugin_exports.h"
#include "sim/match/session.h"

extern "C" HostSdk::Plugin::PluginDescription exports;

namespace web {

FrameCost frameCost(const sim::Scenario& scenario) {
    using Clock = std::chrono::steady_clock;
    // Must come first: the time points are reset to this clock's reading.
    host::useManualClock(0);
    veltrane::resetTimePoints(host::clockNanos());
    sim::FrameSink nowhere;
    sim::PluginExports plugin(exports, "plugin");
    FrameCost cost;
    sim::Session session(scenario, nowhere);
    session.begin(plugin);
    Clock::duration spent{};
    // The last frame is included, so lastFrame() of 120 gives 121 drawings.
    for (int n = 0; n <= scenario.lastFrame(); ++n) {
        session.advanceTo(sim::frameTime(n, scenario.fps));
        const Clock::time_point start = Clock::now();
        session.drawFrame(n);
        spent += Clock::now() - start;
        ++cost.frames;
    }
    session.end();
    cost.seconds = std::chrono::duration<double>(spent).count();
    return cost;
}

}  // namespace web

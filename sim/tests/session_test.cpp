// The match session as a live host drives it: frames at its own pace, a player's actions in
// between, each at the clock's time, the plugin told through the same hooks a scenario's
// events fire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/clock.h"
#include "sim/door/plugin_loader.h"
#include "sim/match/scenario.h"
#include "sim/match/session.h"

namespace sim {
namespace {

struct Recorded {
    double t;
    std::string what;
};

// Keeps what the session reports, with its time, for the tests to search. Hook values are dropped,
// since the tests look at names and times alone.
class Recorder : public FrameSink {
public:
    void log(double t, const std::string& line) override { lines.push_back({t, line}); }
    void hook(double t, std::string_view name, const HookValue&) override { hooks.push_back({t, std::string(name)}); }
    std::vector<Recorded> lines, hooks;
};

// Parsed during static initialisation, so a mistake in this text ends the program before any test
// runs. It gives no fps, which leaves the default of 60 that the frame numbers below count on.
const Scenario kScenario = parseScenario(R"({"duration": 5, "team": 0, "rules": false,
    "car": {"location": [0, -2000, 17], "velocity": [0, 0, 0]},
    "camera": {"location": [0, -200, 2400], "lookAt": [0, 2500, 0], "fov": 90}})",
                                         "live.json");

class LiveSession : public ::testing::Test {
protected:
    LiveSession() {
        // The clock has to be at zero before the session exists, which is why session is an
        // optional filled in here and not a plain member.
        host::useManualClock(0);
        session.emplace(kScenario, sink);
        session->begin(library.exports());
    }
    // Runs before the members are destroyed, so the library is still open while the session ends.
    ~LiveSession() override { session->end(); }

    // Plays on to frame n, as the page does between a person's actions.
    void playTo(int n) {
        // Time moves first and the frame is drawn afterwards, so the picture shows the match as it
        // stands at frame n.
        session->advanceTo(frameTime(n, kScenario.fps));
        session->drawFrame(n);
    }
    bool hooked(double t, std::string_view part) const {
        for (const Recorded& h : sink.hooks) {
            // Times are compared exactly. That works for the values used here, 30/60 = 0.5 and
            // 45/60 = 0.75, which binary floating point holds without rounding.
            if (h.t == t && h.what.find(part) != std::string::npos) return true;
        }
        return false;
    }

    // Declared first so that it is destroyed last: the session, which reports to it, goes first
    // and the library second.
    Recorder sink;
    LoadedPlugin library{VELTRANE_PLUGIN_PATH};
    std::optional<Session> session;
};

TEST_F(LiveSession, ActionsHappenAtTheClocksTimeThroughTheGamesHooks) {
    playTo(30);
    const double t = 0.5;
    session->act(TouchEvent{{0, 300, 900}, 3000.0, std::nullopt});
    // 3000 is past the Charged threshold of 2500.
    EXPECT_EQ(session->match().damageIndex, 1);
    EXPECT_EQ(session->match().ball.velocity.z, 900.0);
    EXPECT_TRUE(hooked(t, "Ball")) << "no ball hook at " << t;

    playTo(45);
    session->act(TeamEvent{1});
    EXPECT_EQ(session->match().localTeam, 1);
    EXPECT_TRUE(hooked(0.75, "Team")) << "no team hook at 0.75";

    session->act(TileEvent{Half::Orange, 12, Broken});
    EXPECT_EQ(session->match().floor.state(Half::Orange, 12), Broken);

    // A frame drawn again at the same time plays nothing more.
    const std::size_t hooks = sink.hooks.size();
    playTo(45);
    EXPECT_EQ(sink.hooks.size(), hooks);
    EXPECT_EQ(session->now(), frameTime(45, kScenario.fps));
}

TEST_F(LiveSession, ACarSentElsewhereIsThereAtOnceAndStaysWithoutAVelocity) {
    playTo(10);
    CarEvent move;
    // Only the location is set, so the car has no velocity to carry it off.
    move.car.location = Vec3{1500, 800, 17};
    session->act(move);
    EXPECT_EQ(session->car().location().x, 1500.0);
    EXPECT_EQ(session->car().location().y, 800.0);
    // Sixty frames, one second, in which a moving car would have left the spot.
    playTo(70);
    EXPECT_EQ(session->car().location().x, 1500.0);
    EXPECT_EQ(session->car().location().y, 800.0);
}

TEST_F(LiveSession, ItsOwnViewMovesThePluginsDrawingNotTheMatch) {
    playTo(20);
    // Copied, because the next drawFrame changes the canvas's own list.
    const std::vector<host::CanvasOp> scenarioOps = session->canvas().ops;
    const CameraPose scenarioView = session->scenarioView();
    session->drawFrame(20, CameraPose{{2000, -3000, 1500}, Rotator{-3000, 16384, 0}, 100.0});
    EXPECT_EQ(session->canvas().view.location.X, 2000.0f);
    const std::vector<host::CanvasOp>& ownOps = session->canvas().ops;
    // A different number of operations already settles it; otherwise one moved start point is
    // enough.
    bool differs = ownOps.size() != scenarioOps.size();
    for (std::size_t i = 0; !differs && i < ownOps.size(); ++i) differs = !(ownOps[i].start == scenarioOps[i].start);
    EXPECT_TRUE(differs) << "the plugin drew the same from elsewhere";
    // Drawing the same frame without a view returns to the scenario's camera, so the own view
    // lasts for one draw.
    session->drawFrame(20);
    EXPECT_EQ(session->canvas().view.location.X, float(scenarioView.location.x));
    // Fatal, since the loop below indexes both lists by the length of one.
    ASSERT_EQ(session->canvas().ops.size(), scenarioOps.size());
    for (std::size_t i = 0; i < scenarioOps.size(); ++i) {
        EXPECT_EQ(session->canvas().ops[i].start, scenarioOps[i].start) << i;
    }
}

}  // namespace
}  // namespace sim

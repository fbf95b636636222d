// The bundled scenarios, played through the built simulator and the real plugin library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/match/hooks.h"
#include "sim/tests/support/run_sim.h"

namespace {

using simtest::frameLines;
using simtest::frameTexts;
using simtest::inOrder;
using simtest::Trace;

const std::string kTouch(sim::hooks::kCarTouch);
const std::string kForce(sim::hooks::kDamageIndexForForce);
const std::string kSetIndex(sim::hooks::kSetDamageIndex);
const std::string kDamage(sim::hooks::kAppliedDamage);
const std::string kGoal(sim::hooks::kGoalScored);
const std::string kRound(sim::hooks::kStartRound);
const std::string kTeamChanged(sim::hooks::kTeamChanged);
const std::string kJoin(sim::hooks::kJoinTeam);
const std::string kDestroyed(sim::hooks::kMatchDestroyed);

struct Played {
    simtest::SimResult result;
    Trace trace;
};

// Runs the simulator to its end and then reads the trace it wrote into a scratch directory named
// after the scenario. The exit code is only an EXPECT, since ASSERT needs a function returning
// void; a failed run therefore still goes on to readTrace.
Played play(const std::string& scenario) {
    const auto dir = simtest::scratchDir(scenario);
    const auto traceFile = dir / "trace.jsonl";
    auto result = simtest::runSim({"--trace", traceFile.string(), simtest::bundledScenario(scenario).string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return {result, Trace(simtest::readTrace(traceFile))};
}

// Compares whole texts, so a row counts only when its full wording matches.
bool anyFrameShows(const Trace& trace, const std::string& text) {
    for (const auto& f : trace.frames()) {
        for (const auto& t : frameTexts(f)) {
            if (t == text) return true;
        }
    }
    return false;
}

std::vector<std::string> stdoutLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only text ended by a newline becomes a line: "a\nb" gives just "a", and an empty line is
    // kept as an empty string.
    for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(out.substr(start, nl - start));
    }
    return lines;
}

class EveryBundledScenario : public testing::TestWithParam<const char*> {};

TEST_P(EveryBundledScenario, LoadsThePluginJoinsTheTeamAndEchoesItsConsole) {
    const Played p = play(GetParam());
    const auto logs = p.trace.logs();
    // logs[0] and logs[1] are read next, so a shorter log has to stop the test here.
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[0], "Plugin loaded!");
    EXPECT_EQ(logs[1], "Variables reset");
    // The join comes before anything the scenario does, at t = 0.
    const auto hooks = p.trace.hooks();
    ASSERT_FALSE(hooks.empty());
    EXPECT_EQ(hooks[0], kJoin);
    EXPECT_EQ(p.trace.hookRecords(kJoin)[0]["t"], 0.0);
    EXPECT_TRUE(inOrder(logs, {"TEAM CHANGED via JoinTeam"}));
    // Standard output is the plugin's console, line for line; the progress line stays off a pipe.
    EXPECT_EQ(stdoutLines(p.result.out), logs);
    // Progress starts each redraw with a carriage return, so one of them in the error output would
    // mean the line was drawn.
    EXPECT_EQ(p.result.err.find('\r'), std::string::npos);
    // The header comes first and frames are in order.
    EXPECT_EQ(p.trace.records.front()["scenario"], std::string(GetParam()).substr(0, std::string(GetParam()).find('.')));
    // Starting at -1 lets frame 0 pass. Numbers must rise strictly but may skip, and the check
    // after the loop asks for at least one frame beyond 0.
    int last = -1;
    for (const auto& f : p.trace.frames()) {
        EXPECT_GT(f["frame"].get<int>(), last);
        last = f["frame"];
    }
    EXPECT_GT(last, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EveryBundledScenario,
                         testing::Values("demo.json", "charged-shot.json", "super-charged-shot.json",
                                         "not-breakout.json"),
                         [](const auto& c) {
                             // Test names may hold only letters, digits and underscores, so
                             // "charged-shot.json" loses its extension and its dash and becomes
                             // "chargedshot".
                             std::string name = c.param;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

TEST(DemoScenario, RulesFireTheMatchHooksInTheGamesOrder) {
    const Played p = play("demo.json");
    const auto hooks = p.trace.hooks();
    // A charge shows as SetDamageIndex between the touch and the damage, and as another one after
    // the landing that takes it away again; the Normal landing has only the latter.
    EXPECT_TRUE(inOrder(hooks, {kJoin, kTouch, kForce, kDamage, kSetIndex,  // a Normal landing
                                kTouch, kForce, kSetIndex, kDamage, kSetIndex,  // a Charged one
                                kSetIndex, kSetIndex, kDamage, kSetIndex,       // Charged, Super Charged, landing
                                kGoal, kRound, kTeamChanged, kDestroyed}));
    EXPECT_EQ(hooks.back(), kDestroyed);

    std::vector<int> indices;
    for (const auto& r : p.trace.hookRecords(kSetIndex)) indices.push_back(r["int"]);
    // Index 1 is Charged and 2 is Super Charged, so the match has to reach both levels.
    EXPECT_TRUE(std::find(indices.begin(), indices.end(), 1) != indices.end());
    EXPECT_TRUE(std::find(indices.begin(), indices.end(), 2) != indices.end());

    const auto goal = p.trace.hookRecords(kGoal);
    const auto round = p.trace.hookRecords(kRound);
    ASSERT_EQ(goal.size(), 1u);
    ASSERT_EQ(round.size(), 1u);
    // The next round starts 3 s after the goal; the tolerance only absorbs rounding in the
    // recorded times.
    EXPECT_NEAR(round[0]["t"].get<double>() - goal[0]["t"].get<double>(), 3.0, 1e-6);
    // Every touch carries the accumulated force the game reports next.
    for (const auto& r : p.trace.hookRecords(kForce)) EXPECT_GT(r["float"].get<double>(), 0.0);
}

TEST(DemoScenario, PluginLogsTheTeamsTheGoalAndTheEndOfTheMatch) {
    const Played p = play("demo.json");
    const auto logs = p.trace.logs();
    EXPECT_TRUE(inOrder(logs, {"Plugin loaded!", "Variables reset", "TEAM CHANGED via JoinTeam",
                               "Changed team to blue team", "Variables reset", "BLUE SCORED",
                               "Changed team to orange team", "LEFT MATCH"}));
    EXPECT_EQ(logs.back(), "LEFT MATCH");
    // The goal line names where the ball was last seen: over the orange half.
    const auto location = std::find_if(logs.begin(), logs.end(),
                                       [](const std::string& l) { return l.rfind("Ball location (XYZ): ", 0) == 0; });
    // The entry after the location line is read below, so neither the line nor its successor may
    // be the end.
    ASSERT_NE(location, logs.end());
    ASSERT_NE(location + 1, logs.end());
    EXPECT_EQ(*(location + 1), "BLUE SCORED");
    // Orange is the half of positive Y. The search finds a minus sign only after a comma, so a
    // negative X passes while a negative Y or Z fails.
    EXPECT_EQ(location->find(", -"), std::string::npos) << *location;
}

TEST(DemoScenario, FramesShowThePanelRowsAndTheTileDrawings) {
    const Played p = play("demo.json");
    const auto frames = p.trace.frames();
    ASSERT_FALSE(frames.empty());

    // The first frame: the panel's column of status rows, each at its row.
    const auto first = frameTexts(frames.front());
    ASSERT_GE(first.size(), 4u);
    EXPECT_EQ(first[0], "Ball state: Normal");
    EXPECT_EQ(first[1], "Balls current charge: 0");
    std::vector<double> rows;
    for (const auto& op : frames.front()["ops"]) {
        // Element 2 of a pos op is its Y. Only the first four are compared, 25 apart from 775;
        // later ones are left free.
        if (op[0] == "pos") rows.push_back(op[2]);
    }
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(std::vector<double>(rows.begin(), rows.begin() + 4), (std::vector<double>{775, 800, 825, 850}));

    EXPECT_TRUE(anyFrameShows(p.trace, "Ball state: Charged"));
    EXPECT_TRUE(anyFrameShows(p.trace, "Ball state: Super Charged"));
    EXPECT_TRUE(anyFrameShows(p.trace, "Can damage tiles"));

    // Hatched and outlined tiles are hundreds of lines, drawn with a width.
    int most = 0;
    bool widthSeen = false;
    for (const auto& f : frames) {
        most = std::max(most, frameLines(f));
        // The sixth element of a line op is its width; |= keeps the flag set once one such line
        // has turned up.
        for (const auto& op : f["ops"]) widthSeen |= op[0] == "line" && op.size() == 6;
    }
    EXPECT_GT(most, 300);
    EXPECT_TRUE(widthSeen);

    // Once the match is over there is no game to draw.
    const auto destroyedAt = p.trace.hookRecords(kDestroyed)[0]["t"].get<double>();
    for (const auto& f : frames) {
        // A frame at the very moment of the destroy hook is left out, since it may fall on either
        // side of it.
        if (f["t"].get<double>() > destroyedAt) {
            EXPECT_TRUE(f["ops"].empty()) << "frame " << f["frame"];
        }
    }
}

TEST(DemoScenario, TwoRunsGiveTheSameBytes) {
    const auto dir = simtest::scratchDir("twice");
    const auto scenario = simtest::bundledScenario("demo.json").string();
    const auto a = simtest::runSim({"--trace", (dir / "a.jsonl").string(), scenario});
    const auto b = simtest::runSim({"--trace", (dir / "b.jsonl").string(), scenario});
    ASSERT_EQ(a.exitCode, 0);
    ASSERT_EQ(b.exitCode, 0);
    const std::string traceA = simtest::readFile(dir / "a.jsonl");
    // Two empty traces would also be equal, so a minimum size comes first.
    EXPECT_GT(traceA.size(), 10000u);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both traces in full.
    EXPECT_TRUE(traceA == simtest::readFile(dir / "b.jsonl"));
    EXPECT_EQ(a.out, b.out);
}

TEST(ChargedShot, OneHardTouchChargesTheBallAndTheLandingDropsTheCharge) {
    const Played p = play("charged-shot.json");
    const auto hooks = p.trace.hooks();
    EXPECT_TRUE(inOrder(hooks, {kTouch, kForce, kSetIndex, kDamage, kSetIndex}));
    const auto indices = p.trace.hookRecords(kSetIndex);
    // Exactly two changes are allowed: up to 1 on the touch, back to 0 on the landing.
    ASSERT_EQ(indices.size(), 2u);
    EXPECT_EQ(indices[0]["int"], 1);
    EXPECT_EQ(indices[1]["int"], 0);
    EXPECT_TRUE(anyFrameShows(p.trace, "Ball state: Charged"));
    // The plugin keeps the charge for 0.15 s after the game resets it, then shows Normal.
    const double resetAt = indices[1]["t"];
    bool normalAfterReset = false;
    for (const auto& f : p.trace.frames()) {
        const auto texts = frameTexts(f);
        // A frame without text has no first row to read, and one fitting frame after the 0.15 s is
        // enough.
        if (f["t"].get<double>() > resetAt + 0.15 && !texts.empty()) normalAfterReset |= texts[0] == "Ball state: Normal";
    }
    EXPECT_TRUE(normalAfterReset);
}

TEST(SuperChargedShot, TwoTouchesRaiseTheChargeTwiceBeforeTheLanding) {
    const Played p = play("super-charged-shot.json");
    const auto forces = p.trace.hookRecords(kForce);
    ASSERT_EQ(forces.size(), 2u);
    // The ball turns Super Charged at 11000, so the two forces fall on either side of that
    // threshold and give index 1 and then 2.
    EXPECT_LT(forces[0]["float"].get<double>(), 11000.0);
    EXPECT_GE(forces[1]["float"].get<double>(), 11000.0);
    std::vector<int> indices;
    for (const auto& r : p.trace.hookRecords(kSetIndex)) indices.push_back(r["int"]);
    ASSERT_GE(indices.size(), 3u);
    // Only the first three are fixed; the scenario may announce more afterwards.
    EXPECT_EQ(std::vector<int>(indices.begin(), indices.begin() + 3), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(inOrder(p.trace.hooks(), {kSetIndex, kSetIndex, kDamage}));
    EXPECT_TRUE(anyFrameShows(p.trace, "Ball state: Super Charged"));
}

TEST(NotBreakout, OverlayStaysBlankAndTheBallCarriesNoCharge) {
    const Played p = play("not-breakout.json");
    for (const auto& f : p.trace.frames()) EXPECT_TRUE(f["ops"].empty()) << "frame " << f["frame"];
    // The touch is still recorded, so the blank frames are not simply those of an idle match.
    EXPECT_FALSE(p.trace.hookRecords(kTouch).empty());
    EXPECT_TRUE(p.trace.hookRecords(kForce).empty());
    EXPECT_TRUE(p.trace.hookRecords(kSetIndex).empty());
    EXPECT_TRUE(inOrder(p.trace.hooks(), {kTouch, kGoal, kRound}));
}

}  // namespace

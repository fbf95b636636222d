// The simulator's command line: its errors and exit statuses, and its output options.
#include <gtest/gtest.h>

#include <string>

#include "support/case_name.h"
#include "support/run_sim.h"

namespace {

struct BadScenarioFile {
    friend void PrintTo(const BadScenarioFile& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* text;
    const char* key;  // what the one-line error must name
};

class BadScenarioOnTheCommandLine : public testing::TestWithParam<BadScenarioFile> {};

TEST_P(BadScenarioOnTheCommandLine, ExitsWithStatus2BeforeLoadingThePlugin) {
    const auto dir = simtest::scratchDir("bad");
    const auto bad = dir / "bad.json";
    simtest::writeFile(bad, GetParam().text);
    // A good scenario first: nothing is played while any of them is malformed.
    const auto result = simtest::runSim({simtest::bundledScenario("charged-shot.json").string(), bad.string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().key), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(bad.string()), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadScenarioOnTheCommandLine,
    testing::Values(BadScenarioFile{"BadJson", "{\"duration\": 5,,}", "not valid JSON"},
                    BadScenarioFile{"UnknownKey", R"({"duration": 5, "speed": 2})", "\"speed\": unknown key"},
                    BadScenarioFile{"WrongType", R"({"duration": "long"})", "\"duration\": expected a number"},
                    BadScenarioFile{"TimeOutsideDuration", R"({"duration": 2, "events": [{"t": 2.5, "matchEnd": true}]})",
                                    "\"events[0].t\""}),
    simtest::CaseName{});

TEST(BadScenarioOnTheCommandLine, MissingFileExitsWithStatus2) {
    const auto result = simtest::runSim({"/nonexistent/scenario.json"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("/nonexistent/scenario.json"), std::string::npos) << result.err;
}

struct BadPlugin {
    friend void PrintTo(const BadPlugin& c, std::ostream* os) { *os << c.name; }
    const char* name;
    const char* path;
    const char* problem;
};

class BadPluginOnTheCommandLine : public testing::TestWithParam<BadPlugin> {};

TEST_P(BadPluginOnTheCommandLine, ExitsWithStatus3AndOneLine) {
    const auto result = simtest::runSim(
        {"--plugin", GetParam().path, simtest::bundledScenario("charged-shot.json").string()});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find(GetParam().problem), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, BadPluginOnTheCommandLine,
    testing::Values(BadPlugin{"MissingFile", "/nonexistent/libVeltrane.so", "no such file"},
                    BadPlugin{"NotALibrary", VELTRANE_SOURCE_DIR "/scenarios/demo.json", "cannot load"},
                    BadPlugin{"NoExportsRecord", VELTRANE_HOST_LIBRARY_PATH, "missing export 'exports'"},
                    BadPlugin{"WrongInterfaceVersion", VELTRANE_WRONG_VERSION_PLUGIN_PATH,
                              "interface version 94, this host speaks 95"}),
    simtest::CaseName{});

TEST(CommandLine, HelpNamesTheOptionsAndExitsCleanly) {
    const auto result = simtest::runSim({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option : {"--plugin", "--trace", "--out", "SCENARIO"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
}

TEST(CommandLine, WithoutAScenarioIsAUsageError) {
    const auto result = simtest::runSim({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("scenario"), std::string::npos) << result.err;
}

TEST(CommandLine, TraceOnStandardOutputIsPureJsonLines) {
    const auto result = simtest::runSim({"--trace", "-", simtest::bundledScenario("charged-shot.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto dir = simtest::scratchDir("stdout");
    simtest::writeFile(dir / "trace.jsonl", result.out);
    const simtest::Trace trace(simtest::readTrace(dir / "trace.jsonl"));  // throws on a line that is not JSON
    EXPECT_EQ(trace.logs().front(), "Plugin loaded!");
    EXPECT_FALSE(trace.frames().empty());
}

TEST(CommandLine, OutCreatesThePictureDirectory) {
    const auto dir = simtest::scratchDir("out") / "pictures" / "demo";
    const auto result = simtest::runSim({"--out", dir.string(), simtest::bundledScenario("not-breakout.json").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir));
}

TEST(CommandLine, OutThatCannotBeCreatedIsAnErrorBeforeAnythingIsPlayed) {
    const auto file = simtest::scratchDir("out-under-file") / "plain-file";
    simtest::writeFile(file, "");
    const auto result = simtest::runSim({"--out", (file / "pictures").string(),
                                         simtest::bundledScenario("charged-shot.json").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot create " + (file / "pictures").string()), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(CommandLine, SeveralScenariosPlayInTurnEachWithAFreshPlugin) {
    const auto dir = simtest::scratchDir("several");
    const auto result = simtest::runSim({"--trace", (dir / "t.jsonl").string(),
                                         simtest::bundledScenario("charged-shot.json").string(),
                                         simtest::bundledScenario("not-breakout.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const simtest::Trace trace(simtest::readTrace(dir / "t.jsonl"));
    std::vector<std::string> headers;
    int loads = 0;
    for (const auto& r : trace.records) {
        if (r.contains("scenario")) headers.push_back(r["scenario"]);
    }
    for (const auto& l : trace.logs()) loads += l == "Plugin loaded!";
    EXPECT_EQ(headers, (std::vector<std::string>{"charged-shot", "not-breakout"}));
    EXPECT_EQ(loads, 2);
}

}  // namespace

namespace {

TEST(ScriptedEvents, HookValuesReachThePluginThroughTheParameterBlock) {
    const auto dir = simtest::scratchDir("hooks");
    simtest::writeFile(dir / "hooks.json", R"({
        "duration": 1, "rules": false, "capture": {"frames": [60]},
        "events": [
            {"t": 0.5, "hook": "Function TAGame.Ball_Breakout_TA.SetDamageIndex", "int": 2},
            {"t": 0.5, "hook": "Function TAGame.Ball_Breakout_TA.GetDamageIndexForForce", "float": 3000.9}
        ]})");
    const auto result = simtest::runSim({"--trace", (dir / "t.jsonl").string(), (dir / "hooks.json").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const simtest::Trace trace(simtest::readTrace(dir / "t.jsonl"));
    const auto frames = trace.frames();
    ASSERT_EQ(frames.size(), 1u);
    const auto texts = simtest::frameTexts(frames[0]);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Ball state: Super Charged");
    EXPECT_EQ(texts[1], "Balls current charge: 3000");
}

}  // namespace

// What the host stand-in does for the plugin is the host's to pay: a plugin that sets very
// many timeouts due at one instant, or hooks very many functions, plays to the end. A host
// whose bookkeeping grew with the square of their number would spend 10 to 20 s of processor
// time on it, inside the timeouts' call or after onLoad; done in time that grows with their
// number, the play needs well under a second. The run is held to 3 s of processor time per
// process, which a crowded machine does not make scarcer, and given a call limit far beyond
// what a busy machine's waits add.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/tests/support/case_name.h"
#include "sim/tests/support/run_sim.h"

namespace {

namespace fs = std::filesystem;

struct ManyCase {
    friend void PrintTo(const ManyCase& c, std::ostream* os) { *os << c.fault; }
    const char* name;
    const char* fault;     // VELTRANE_FIXTURE_FAULT
    const char* lastLine;  // the plugin's last console line
};

class HostCosts : public testing::TestWithParam<ManyCase> {};

TEST_P(HostCosts, ArePaidByTheHostAndTheRunEndsWell) {
    const ManyCase& c = GetParam();
    const fs::path dir = simtest::scratchDir(std::string("host-costs-") + c.name);
    // The timeouts are due at 0.5 s; a second of match runs them and goes on after them.
    simtest::writeFile(dir / "s.json", R"({"duration": 1.0, "capture": {"every": 20}})");
    const auto result = simtest::runSimIn(
        {std::string("ulimit -t 3; export VELTRANE_PLUGIN_TIMEOUT=60 VELTRANE_FIXTURE_FAULT=") + c.fault, "", ""},
        {"--plugin", VELTRANE_MISBEHAVING_PLUGIN_PATH, "--trace", (dir / "t.jsonl").string(), (dir / "s.json").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "veltrane-sim: trace written to " + (dir / "t.jsonl").string() + "\n");
    const std::string fault = c.fault;
    EXPECT_EQ(result.out, "misbehaving plugin loaded\nabout to " + fault.substr(fault.find(':') + 1) + " in onLoad\n" +
                              c.lastLine);
}

INSTANTIATE_TEST_SUITE_P(
    Many, HostCosts,
    testing::Values(ManyCase{"TimeoutsDueAtOneInstant", "onLoad:timeouts", "100000 timeouts ran\n"},
                    ManyCase{"HookedFunctions", "onLoad:hooks", ""}),
    simtest::CaseName());

}  // namespace

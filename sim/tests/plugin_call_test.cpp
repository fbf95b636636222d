// The call record that the watchdog reads: odd while a call into the plugin is under way and
// even again after it, however it ended, with the entry it names.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/door/plugin_call.h"

namespace {

// Notes calls in a fresh record for the length of a test.
class PluginCallRecord : public testing::Test {
protected:
    void SetUp() override { sim::useCallRecord(record); }
    void TearDown() override { sim::useCallRecord(outer); }

    sim::CallRecord& outer = sim::callRecord();
    sim::CallRecord record;
};

TEST_F(PluginCallRecord, IsOddDuringACallAndNamesItsEntryAndPlace) {
    sim::noteScenario(2);
    sim::noteFrame(7);
    const int got = sim::callPlugin(sim::PluginEntry::Hook, "Function TAGame.Ball_TA.OnCarTouch", [&] {
        EXPECT_EQ(record.calls.load() % 2, 1u);
        EXPECT_EQ(sim::describeEntry(record), "in its hook on Function TAGame.Ball_TA.OnCarTouch");
        EXPECT_EQ(record.scenario, 2);
        EXPECT_EQ(record.frame, 7);
        return 5;
    });
    EXPECT_EQ(got, 5) << "the call's result is passed on";
    EXPECT_EQ(record.calls.load(), 2u);
    EXPECT_EQ(record.entry, sim::PluginEntry::None);
}

TEST_F(PluginCallRecord, AnExceptionGoesOnUpWithoutAHandlerAndTheCallIsOver) {
    EXPECT_THROW(sim::callPlugin(sim::PluginEntry::Drawable, [] { throw std::runtime_error("no canvas"); }),
                 std::runtime_error);
    EXPECT_EQ(record.calls.load() % 2, 0u) << "the watchdog must not see a call that never ends";
    EXPECT_EQ(record.entry, sim::PluginEntry::None);
}

TEST_F(PluginCallRecord, AHookNameIsShownWithItsControlCharactersEscaped) {
    sim::callPlugin(sim::PluginEntry::Hook, "Function \x1b]0;owned\x07", [&] {
        EXPECT_EQ(sim::describeEntry(record), "in its hook on Function \\u001b]0;owned\\u0007");
    });
}

}  // namespace

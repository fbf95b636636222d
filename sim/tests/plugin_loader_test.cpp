// Loading the real plugin library in this process, as the simulator does.
#include <gtest/gtest.h>

#include <memory>

#include "host/clock.h"
#include "host/console.h"
#include "host/game_wrapper.h"
#include "sim/door/plugin_loader.h"
#include "world/recording_canvas.h"
#include "world/world.h"

namespace sim {
namespace {

TEST(LoadedPlugin, StartsThroughTheExportsAndIsCutOffAfterRelease) {
    host::useManualClock(0);
    host::world().clear();
    // Console and game live outside the inner block, so they outlast the library and can still be
    // asked what it left behind.
    auto console = std::make_shared<CVarManagerWrapper>();
    auto game = std::make_shared<GameWrapper>();
    {
        // The library closes when this block ends, so release() has to come before the closing
        // brace: a hook or drawable still registered then would point into code that is no longer
        // mapped.
        LoadedPlugin plugin(VELTRANE_PLUGIN_PATH);
        EXPECT_EQ(plugin.exports().description().apiBuildVersion, 95);
        EXPECT_EQ(plugin.exports().description().pluginType, 1u);

        plugin.exports().start(console, game);
        // Fatal, because front() on an empty vector is undefined.
        ASSERT_FALSE(console->lines.empty());
        EXPECT_EQ(console->lines.front(), "Plugin loaded!");
        EXPECT_GT(game->hookRegistrations().size(), 0u);
        EXPECT_EQ(game->drawableCount(), 1u);

        plugin.exports().release();
        EXPECT_EQ(game->hookRegistrations().size(), 0u);
        EXPECT_EQ(game->drawableCount(), 0u);
        EXPECT_EQ(game->pendingTimeouts(), 0u);
    }
    // The library is closed; nothing the host does reaches it any more.
    const std::size_t lines = console->lines.size();
    // Zero agrees with the empty registration list, and the unchanged line count below shows that
    // neither the hook nor the frame logged anything.
    EXPECT_EQ(game->fireHook("Function TAGame.GameMetrics_TA.JoinTeam"), 0);
    game->drawFrame(std::make_shared<host::Canvas>());
    EXPECT_EQ(console->lines.size(), lines);
    host::world().clear();
}

TEST(LoadedPlugin, RefusesALibraryWithoutTheExportsRecord) {
    EXPECT_THROW(LoadedPlugin plugin(VELTRANE_HOST_LIBRARY_PATH), PluginLoadError);
}

}  // namespace
}  // namespace sim

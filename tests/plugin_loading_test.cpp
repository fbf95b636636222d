// The real path: open the built plugin library by path, read its description record,
// create the plugin through it, wire it to a host and load it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/clock.h"
#include "host/plugin_sdk.h"
#include "tests/support/host_fixture.h"

using HostSdk::Plugin::PluginBase;
using HostSdk::Plugin::PluginDescription;

namespace {

// Each test opens the library afresh and reaches the plugin only through the exported record,
// never by linking to its class. The library owns the plugin object; the fixture owns the console
// and game wrappers that create() hands to it. Since both the plugin's code and the record live in
// the library, TearDown has to undo things in a fixed order.
class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        host::world().clear();
        host::useManualClock(0);
        // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here
        // and not in the middle of a test. RTLD_LOCAL keeps its symbols out of the global scope,
        // so they are looked up through the handle.
        handle = dlopen(VELTRANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        // A failed assertion leaves SetUp early; the test body is then skipped but TearDown still
        // runs, which is why it checks each pointer for null.
        ASSERT_NE(handle, nullptr) << dlerror();
        description = static_cast<const PluginDescription*>(dlsym(handle, "exports"));
        ASSERT_NE(description, nullptr);
    }
    // Callbacks go first because the game wrapper is a fixture member that outlives this method,
    // and it must not keep functions whose code is unmapped. The plugin is released next, while
    // deleteFunc can still be called, and the library is closed after that. From then on
    // description dangles.
    void TearDown() override {
        if (game) game->dropCallbacks();
        if (description) description->deleteFunc();
        if (handle) dlclose(handle);
        host::world().clear();
        host::useSteadyClock();
    }

    // Wires the plugin but leaves onLoad to the caller. The returned pointer is borrowed from the
    // library's shared_ptr and is valid only until deleteFunc runs.
    PluginBase* create() {
        std::shared_ptr<PluginBase>* slot = description->initializeFunc();
        console = std::make_shared<CVarManagerWrapper>();
        game = std::make_shared<GameWrapper>();
        (*slot)->cvarManagerRef = console;
        (*slot)->gameWrapperRef = game;
        return slot->get();
    }

    void* handle = nullptr;
    const PluginDescription* description = nullptr;
    std::shared_ptr<CVarManagerWrapper> console;
    std::shared_ptr<GameWrapper> game;
};

TEST_F(LoadedLibrary, DescriptionRecordNamesThePlugin) {
    EXPECT_EQ(description->apiBuildVersion, 95);
    EXPECT_STREQ(description->className, "Veltrane");
    EXPECT_STREQ(description->pluginName, "Veltrane");
    EXPECT_STREQ(description->pluginVersion, "1.0.0.1036");
    EXPECT_EQ(description->pluginType, 1u);
    const std::string file = description->fileName;
    // Only the file's own name is looked for, so a directory in front of it does not matter.
    EXPECT_NE(file.find("Veltrane.cpp"), std::string::npos) << file;
    // The record and the exported symbols must lead to the same two functions, whichever way a
    // host finds them.
    EXPECT_EQ(reinterpret_cast<void*>(description->initializeFunc), dlsym(handle, "getPlugin"));
    EXPECT_EQ(reinterpret_cast<void*>(description->deleteFunc), dlsym(handle, "deleteMe"));
}

TEST_F(LoadedLibrary, RecordIsLaidOutInEightByteSlots) {
    // The host reads the record by offset: each 32-bit field fills the low half of a
    // zeroed 8-byte slot.
    const auto* bytes = reinterpret_cast<const unsigned char*>(description);
    // The high halves start at -1, so reading 0 shows that the record's padding really is zeroed.
    // Type sits at byte 40, the start of the sixth slot, and 64 bytes make eight slots.
    std::int32_t version = 0, type = 0, versionHigh = -1, typeHigh = -1;
    std::memcpy(&version, bytes + 0, 4);
    std::memcpy(&versionHigh, bytes + 4, 4);
    std::memcpy(&type, bytes + 40, 4);
    std::memcpy(&typeHigh, bytes + 44, 4);
    EXPECT_EQ(version, 95);
    EXPECT_EQ(versionHigh, 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(typeHigh, 0);
    EXPECT_EQ(sizeof(PluginDescription), 64u);
}

TEST_F(LoadedLibrary, OnLoadLogsThenBuildsTheWorkingSet) {
    PluginBase* plugin = create();
    plugin->onLoad();
    ASSERT_EQ(console->lines.size(), 2u);
    EXPECT_EQ(console->lines[0], "Plugin loaded!");
    EXPECT_EQ(console->lines[1], "Variables reset");
    EXPECT_EQ(game->hookRegistrations().size(), 9u);
    EXPECT_EQ(game->drawableCount(), 1u);
}

TEST_F(LoadedLibrary, FrameThroughTheLibraryDrawsPanelAndRingOnlyForBreakoutBall) {
    testhost::setUpBreakoutMatch(1);
    host::world().ball->location = {300.0f, -1200.0f, 400.0f};
    // Yaw 16384 is a quarter turn, so the camera looks along +Y from 2300 units behind the ball.
    // Pitch -1000 is about 5.5 degrees down, close to the 5 degrees at which a ball 200 units
    // lower appears.
    testhost::setCamera({300.0f, -3500.0f, 600.0f}, {-1000, 16384, 0}, 90.0f);
    create()->onLoad();

    // Every call makes a new canvas, so the second frame's operations are not mixed with the
    // first's.
    auto draw = [&] {
        auto canvas = std::make_shared<host::Canvas>(Vector2{1920, 1080});
        const auto& cam = host::world().camera;
        canvas->view = {cam->location, cam->rotation, cam->fov};
        game->drawFrame(canvas);
        return canvas;
    };
    const auto breakout = draw();
    const auto lines = testhost::texts(*breakout);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Ball state: Normal");
    EXPECT_GE(testhost::opsOfKind(*breakout, host::CanvasOp::Kind::LineWidth).size(), 20u);

    // Only this flag changes between the two frames, so the empty canvas can be put down to it
    // alone.
    host::world().ball->breakout = false;
    EXPECT_TRUE(draw()->ops.empty());
}

TEST_F(LoadedLibrary, GetPluginTwiceGivesTheSameObjectAndDeleteMeReleasesIt) {
    std::shared_ptr<PluginBase>* first = description->initializeFunc();
    PluginBase* object = first->get();
    // A weak_ptr does not keep the object alive, so its expiry shows that the library's pointer
    // was the last owner.
    std::weak_ptr<PluginBase> watch = *first;
    EXPECT_EQ(description->initializeFunc(), first);
    EXPECT_EQ(first->get(), object);
    description->deleteFunc();
    EXPECT_TRUE(watch.expired());
    // The slot itself is read after the release: deleteFunc must empty the shared_ptr, not destroy
    // it, since hosts may still hold its address.
    EXPECT_EQ(first->get(), nullptr);
    description->deleteFunc();  // an empty singleton: nothing to do
    // After a release the next request makes a new object, which TearDown then deletes.
    EXPECT_NE(description->initializeFunc()->get(), nullptr);
}

}  // namespace

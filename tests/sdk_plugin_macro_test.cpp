// The SDK's one-line exports (VELTRANE_PLUGIN) as a host meets them: the library opened by
// path, its record read, the plugin created, loaded and released through the record.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/plugin_sdk.h"

using HostSdk::Plugin::PluginBase;
using HostSdk::Plugin::PluginDescription;

namespace {

// Opens the plugin library afresh for each test and reaches everything in it by symbol name: the
// exported record and a counter of destroyed plugins. The tests then act as the host, creating and
// releasing the plugin through the record's two function pointers. Both pointers, the record and
// the shared slot live inside the library, so none may be used after it is closed.
class MacroExports : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves undefined functions here, so a missing one fails the open instead of a
        // later call.
        handle = dlopen(VELTRANE_MACRO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        description = static_cast<const PluginDescription*>(dlsym(handle, "exports"));
        destroyed = static_cast<int*>(dlsym(handle, "macroPluginDestroyed"));
        ASSERT_NE(description, nullptr);
        ASSERT_NE(destroyed, nullptr);
    }
    void TearDown() override {
        // Must come before dlclose, since the deleter's code is in the library. It also runs after
        // a test has already released the plugin, or never created one. The null checks matter
        // because TearDown still runs when an ASSERT in SetUp fails.
        if (description) description->deleteFunc();
        if (handle) dlclose(handle);
    }

    void* handle = nullptr;
    const PluginDescription* description = nullptr;
    int* destroyed = nullptr;
};

TEST_F(MacroExports, RecordNamesTheClassThePluginAndItsSource) {
    EXPECT_EQ(description->apiBuildVersion, HostSdk::Plugin::kInterfaceVersion);
    EXPECT_EQ(description->pluginType, HostSdk::Plugin::kPluginTypeOverlay);
    EXPECT_STREQ(description->className, "MacroPlugin");
    EXPECT_STREQ(description->pluginName, "Macro plugin");
    EXPECT_STREQ(description->pluginVersion, "2.5");
    const std::string file = description->fileName;
    EXPECT_NE(file.find("macro_plugin.cpp"), std::string::npos) << file;
    EXPECT_EQ(reinterpret_cast<void*>(description->initializeFunc), dlsym(handle, "getPlugin"));
    EXPECT_EQ(reinterpret_cast<void*>(description->deleteFunc), dlsym(handle, "deleteMe"));
}

TEST_F(MacroExports, CreatesOneObjectLoadsItAndReleasesItAsItsOwnClass) {
    std::shared_ptr<PluginBase>* slot = description->initializeFunc();
    ASSERT_NE(slot, nullptr);
    ASSERT_TRUE(*slot);
    // Kept only to compare addresses; the slot still owns the object.
    PluginBase* created = slot->get();
    EXPECT_EQ(description->initializeFunc(), slot) << "one slot for the library";
    EXPECT_EQ(slot->get(), created) << "created once, not on every call";

    auto console = std::make_shared<CVarManagerWrapper>();
    (*slot)->cvarManagerRef = console;
    (*slot)->gameWrapperRef = std::make_shared<GameWrapper>();
    (*slot)->onLoad();
    EXPECT_EQ(console->lines, std::vector<std::string>{"macro plugin loaded"});

    description->deleteFunc();
    EXPECT_FALSE(*slot);
    EXPECT_EQ(*destroyed, 1) << "the deleter must destroy the object as MacroPlugin";
    description->deleteFunc();
    EXPECT_EQ(*destroyed, 1) << "a second release has nothing to release";

    // A host may create the plugin again after releasing it.
    ASSERT_TRUE(*description->initializeFunc());
    description->deleteFunc();
    // The count is cumulative: 1 from the first object, 2 once the recreated one goes.
    EXPECT_EQ(*destroyed, 2);
}

}  // namespace

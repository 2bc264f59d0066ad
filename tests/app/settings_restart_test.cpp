// Settings kept between runs: two application objects, one after the other,
// against the same user folder. What the first changed just before its
// shut-down is there when the second has loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "app/app_test_support.h"
#include "app/myr_app.h"
#include "app/preload_list.h"
#include "app/storage_owner.h"
#include "cache/kvstore_test_support.h"
#include "core/threads/thread_registry.h"
#include "platform/graphics_settings.h"
#include "platform/input_handler_set.h"
#include "platform/settings_group.h"
#include "ui/graphic_component.h"

namespace kel {
namespace {

// Each test runs application objects in turn over one temporary user folder: the first changes
// values and is destroyed at the end of its block, then a second is started and its loaded values
// are compared. Run builds and starts an application without a window, and AwaitLoaded must follow
// before any setting is read or changed, since loading goes on after Start returns. The folder and
// the thread registry belong to the fixture, so they outlive every application a test body holds.
class SettingsRestartTest : public ::testing::Test {
protected:
    // The base folders are static state rather than part of an application, so they are set here,
    // before a test body can start one.
    void SetUp() override { StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0); }
    std::unique_ptr<MyrApp> Run() {
        auto app = std::make_unique<MyrApp>(nullptr, &threads_);
        app->openWindow = false;
        LaunchConfig config;
        config.args = test::kGoodArgs;
        // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(app->Start(config)) << app->StartupError();
        return app;
    }
    static void AwaitLoaded(MyrApp& app) {
        // Both pointers are checked first because the wait's lambda dereferences them on each
        // pass.
        ASSERT_NE(app.render.graphicsSettings, nullptr);
        ASSERT_NE(app.data.playerGroup, nullptr);
        ASSERT_TRUE(kvtest::PumpUntil(
            [&] { return app.render.graphicsSettings->group->Loaded() && app.data.playerGroup->group.Loaded(); }));
        // The preload list's read was queued before these finished.
        ASSERT_TRUE(app.data.storageOwner->FlushStores(20000));
    }
    kvtest::TempFolder temp_;
    ThreadRegistry threads_;
};

TEST_F(SettingsRestartTest, ChangesMadeJustBeforeQuittingAreThereOnTheNextStart) {
    // Declared outside the block so that the copied bytes survive the first application.
    uint8_t firstUid[24];
    {
        auto first = Run();
        AwaitLoaded(*first);
        // Pins the starting value, so the 4 read later can only come from the change below, not
        // from a default.
        EXPECT_EQ(first->render.graphicsSettings->brightness->value, 2) << "a first run has the defaults";
        std::memcpy(firstUid, first->data.playerGroup->deviceUid, sizeof firstUid);
        first->render.graphicsSettings->brightness->value = 4;
        first->render.graphicsSettings->volumeSpeech->value = 33;
        first->data.preloadList->Icons().Enter(0x1234);
        first->Shutdown();
    }
    auto second = Run();
    AwaitLoaded(*second);
    EXPECT_EQ(second->render.graphicsSettings->brightness->value, 4);
    EXPECT_EQ(second->render.graphicsSettings->volumeSpeech->value, 33);
    EXPECT_EQ(second->data.preloadList->Icons().Keys(), (std::vector<uint64_t>{0x1234}));
    // Compares addresses, not contents: an equal copy of the list would fail.
    EXPECT_EQ(&second->data.preloadList->Icons(), second->interfaces.objectIcons.get())
        << "the saved list is the one the graphic services record icons in";
    ASSERT_NE(second->interfaces.graphicServices, nullptr);
    EXPECT_EQ(second->interfaces.graphicServices->iconList, second->interfaces.objectIcons.get());
    EXPECT_EQ(std::memcmp(second->data.playerGroup->deviceUid, firstUid, sizeof firstUid), 0)
        << "the device identifier is kept";
    second->Shutdown();
}

// With no Shutdown call, the closing brace of the block destroys the first application, and the 7
// has to be stored on that path.
TEST_F(SettingsRestartTest, TheDestructorSavesWhenNoShutDownRan) {
    {
        auto first = Run();
        AwaitLoaded(*first);
        first->render.graphicsSettings->volumeMainMusic->value = 7;
    }
    auto second = Run();
    AwaitLoaded(*second);
    EXPECT_EQ(second->render.graphicsSettings->volumeMainMusic->value, 7);
}

TEST_F(SettingsRestartTest, TheLaunchersResetRequestGivesTheDefaultsBack) {
    {
        auto first = Run();
        AwaitLoaded(*first);
        first->render.graphicsSettings->brightness->value = 4;
        first->render.graphicsSettings->volumeSpeech->value = 33;
        first->Shutdown();
    }
    // Built by hand instead of through Run, because the reset request has to be made between
    // construction and Start.
    auto second = std::make_unique<MyrApp>(nullptr, &threads_);
    second->openWindow = false;
    second->SetSettingsResetRequest();
    LaunchConfig config;
    config.args = test::kGoodArgs;
    ASSERT_TRUE(second->Start(config)) << second->StartupError();
    AwaitLoaded(*second);
    EXPECT_EQ(second->render.graphicsSettings->brightness->value, 2) << "reset to its default";
    // The kept 33 shows that the stored values were read and only some reset: brightness goes from
    // 4 back to 2, while an emptied store would have lost both.
    EXPECT_EQ(second->render.graphicsSettings->volumeSpeech->value, 33) << "volumes keep their stored values";
}

TEST_F(SettingsRestartTest, HoldingSWhileTheSettingsLoadBringsBackTheirDefaults) {
    {
        auto first = Run();
        AwaitLoaded(*first);
        first->render.graphicsSettings->brightness->value = 4;
        first->render.graphicsSettings->volumeSpeech->value = 33;
        first->Shutdown();
    }
    // The root input handler marks a key down as its press arrives.
    SetKeyFlag(115, true);
    // The key, 115 being the code of a lower-case s, is already marked down here and stays so
    // until AwaitLoaded returns, which covers the whole load.
    auto second = Run();
    AwaitLoaded(*second);
    // The flag is not tied to an application object, so it is cleared by hand to keep it from
    // reaching later tests in the same process.
    SetKeyFlag(115, false);
    EXPECT_EQ(second->render.graphicsSettings->brightness->value, 2) << "a reset setting kept its stored value";
    EXPECT_EQ(second->render.graphicsSettings->volumeSpeech->value, 33) << "the volumes keep theirs";
    second->Shutdown();
}

}  // namespace
}  // namespace kel

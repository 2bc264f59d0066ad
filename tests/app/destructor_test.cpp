// The application destructor on real SQLite stores: what a shut-down cut
// short by an exception left is saved and deleted there, once; after a
// complete shut-down nothing is written again; the launcher link it closes
// hears no goodbye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/builtin_tables.h"
#include "app/fake_launcher.h"
#include "app/myr_app.h"
#include "app/storage_owner.h"
#include "cache/kvstore_test_support.h"
#include "core/threads/thread_registry.h"
#include "platform/graphics_settings.h"
#include "core/diag/kel_exception.h"
#include "platform/settings_group.h"

namespace kel {
namespace {

// Runs an application on stores in a temporary folder and records its trace events. The tests hold
// the application in an inner block, so its destructor runs at the closing brace; afterwards they
// examine the recorded events and read the settings back through a separate storage owner.
class DestructorTest : public ::testing::Test {
protected:
    // The folders are set before any application or storage owner exists, so both Run and
    // ReadConfig open their stores under the test's own folder.
    void SetUp() override { StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0); }

    // Returns a started application without a window, its settings already loaded.
    std::unique_ptr<MyrApp> Run(std::vector<std::string> args = test::kGoodArgs) {
        auto app = std::make_unique<MyrApp>(nullptr, &threads_);
        app->openWindow = false;
        // The event is recorded before the throw, so the one that cuts the shut-down is in the
        // list as well. The callback uses the fixture's members, which outlive the application.
        app->trace = [this](const std::string& e) {
            events_.push_back(e);
            if (e == cutAt_) KEL_THROW("%s", "cut short for the test");
        };
        LaunchConfig config;
        config.args = std::move(args);
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(app->Start(config)) << app->StartupError();
        // A test may change settings only once the stored ones have arrived, so loading is waited
        // for here.
        EXPECT_TRUE(kvtest::PumpUntil([&] { return app->render.graphicsSettings->group->Loaded(); }));
        return app;
    }

    // The group "Config" as the next run finds it.
    std::map<std::string, int32_t> ReadConfig(std::initializer_list<const char*> keys) {
        // The owner is declared before the group, so the group is destroyed first, while its owner
        // still exists.
        KeyValueStorageOwner owner(GameRowAt(0)->displayName);
        SettingsGroup g;
        g.Open(owner, 1, "Config");
        EXPECT_TRUE(kvtest::PumpUntil([&] { return g.Loaded(); }));
        std::map<std::string, int32_t> out;
        for (const char* key : keys) {
            int32_t v = 0;
            // A key that is not stored is left out rather than reported as 0, so comparing whole
            // maps also catches a missing entry.
            if (g.GetInt(key, v)) out[key] = v;
        }
        return out;
    }

    // The names from the "delete " events, in order and with repeats kept: "delete Kx9Client"
    // gives "Kx9Client", the prefix being 7 characters long.
    std::vector<std::string> Deleted() const {
        std::vector<std::string> out;
        for (const std::string& e : events_)
            if (e.rfind("delete ", 0) == 0) out.push_back(e.substr(7));
        return out;
    }

    kvtest::TempFolder temp_;
    ThreadRegistry threads_;
    std::vector<std::string> events_;
    // The trace event to throw at. It is set after Run, so that starting is not cut short.
    std::string cutAt_;
};

TEST_F(DestructorTest, AfterAShutDownCutShortTheSettingsAreSavedHere) {
    struct Case {
        const char* cutAt;  // the trace event the shut-down throws at
        const char* why;
    };
    for (const Case& c : {Case{"stage reset login", "before anything was deleted"},
                          Case{"stage destroy subsystems", "after the workers stopped"}}) {
        SCOPED_TRACE(c.why);
        // Each case starts with an empty list, since the same objects are deleted once per
        // application and would otherwise look like repeats.
        events_.clear();
        cutAt_.clear();
        {
            auto app = Run();
            app->render.graphicsSettings->brightness->value = 4;
            app->render.graphicsSettings->FullScreenWidth() = 1600;
            app->render.graphicsSettings->FullScreenHeight() = 900;
            cutAt_ = c.cutAt;
            app->Shutdown();
            // Cleared before the destructor runs, so that the same event cannot throw a second
            // time from there.
            cutAt_.clear();
            ASSERT_NE(app->render.graphicsSettings, nullptr) << "the shut-down did not reach the settings";
        }
        // The application is gone by now, so these values come from the store. The test never sets
        // Version; it has to be written along with the changed settings.
        EXPECT_EQ(
            ReadConfig({"Version", "FullScreenWidth", "FullScreenHeight", "Brightness"}),
            (std::map<std::string, int32_t>{
                {"Version", 8}, {"FullScreenWidth", 1600}, {"FullScreenHeight", 900}, {"Brightness", 4}}));
        std::vector<std::string> deleted = Deleted();
        // Sorting brings repeats together: A, B, A becomes A, A, B, which adjacent_find reports.
        // The list spans the cut shut-down and the destructor, so an object deleted in both is
        // caught.
        std::vector<std::string> sorted = deleted;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
            << "an object deleted twice";
        EXPECT_NE(std::find(deleted.begin(), deleted.end(), "ServerConnector"), deleted.end());
        EXPECT_NE(std::find(deleted.begin(), deleted.end(), "Kx9Client"), deleted.end());
    }
}

// Shutdown is never called here, so saving and deleting are left entirely to the destructor.
TEST_F(DestructorTest, TheSettingsAreSavedBeforeTheStoresClose) {
    {
        auto app = Run();
        app->render.graphicsSettings->volumeSpeech->value = 21;
    }
    std::vector<std::string> deleted = Deleted();
    // The position of a name in the order of deletion; a name not found gives the list's size,
    // which is past every real position.
    auto at = [&](const char* name) {
        return std::find(deleted.begin(), deleted.end(), name) - deleted.begin();
    };
    EXPECT_LT(at("GraphicsSettings"), at("StorageOwner"));
    EXPECT_LT(at("PreloadList"), at("StorageOwner")) << "the list's last save needs its store";
    EXPECT_EQ(ReadConfig({"VolumeSpeech"}), (std::map<std::string, int32_t>{{"VolumeSpeech", 21}}));
}

TEST_F(DestructorTest, AfterACompleteShutDownNothingIsWrittenAgain) {
    {
        auto app = Run();
        app->render.graphicsSettings->brightness->value = 3;
        app->Shutdown();
        // Another writer changes the value after the shut-down saved it.
        {
            // A second owner writes 1 over the 3 saved by the shut-down while the application
            // object still exists. If its destructor saved again, the final read would find 3.
            KeyValueStorageOwner owner(GameRowAt(0)->displayName);
            SettingsGroup g;
            g.Open(owner, 1, "Config");
            ASSERT_TRUE(kvtest::PumpUntil([&] { return g.Loaded(); }));
            g.SetInt("Brightness", 1);
            // The new value has to reach the store before the destructor runs, or the final check
            // would prove nothing.
            ASSERT_TRUE(owner.FlushStores(20000));
        }
        // Drops the shut-down's own deletions, so that what is left comes from the destructor.
        events_.clear();
    }
    // front() is reached only when the expectation fails, that is, when the list is not empty.
    EXPECT_TRUE(Deleted().empty()) << "deleted again: " << Deleted().front();
    EXPECT_EQ(ReadConfig({"Brightness"}), (std::map<std::string, int32_t>{{"Brightness", 1}}));
}

TEST_F(DestructorTest, TheLauncherLinkClosesWithoutTheGoodbye) {
    test::FakeLauncher launcher;
    ASSERT_TRUE(launcher.Made());
    std::vector<std::string> args = test::kGoodArgs;
    char hex[32];
    // The link's id is passed as plain hexadecimal without a prefix, 255 as "ff". A 64-bit value
    // needs at most 16 digits and the terminator, so 32 bytes are enough.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(launcher.id));
    args.insert(args.end(), {"launcher", hex});
    {
        auto app = Run(args);
        ASSERT_NE(app->Launcher(), nullptr);
    }
    // The messages are read only after the link has ended, so one sent during destruction is not
    // missed.
    launcher.WaitForEnd();
    std::vector<std::vector<uint8_t>> messages = launcher.Messages();
    // Without at least one message the loop below would pass without having checked anything.
    ASSERT_FALSE(messages.empty());
    // The goodbye is recognised by byte 2 being 0 and byte 3 being 12; the size is tested first so
    // that both bytes exist.
    for (const auto& m : messages)
        EXPECT_FALSE(m.size() >= 4 && m[2] == 0 && m[3] == 12) << "the goodbye was sent";
}

}  // namespace
}  // namespace kel

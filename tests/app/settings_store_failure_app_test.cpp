// The client on a home whose settings store cannot be opened, started the way
// main starts it against the loopback update server: it reaches its login
// screen with its settings in memory, says once why the store is missing,
// and neither a getter, the graphics settings' save nor the shut-down waits
// on the store.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/builtin_tables.h"
#include "app/loopback_app_fixture.h"
#include "core/diag/logger.h"
#include "platform/graphics_settings.h"
#include "platform/settings_group.h"

namespace kel {
namespace {

// Counts the clock reads of the settings groups' waits while it lives: a
// group that does not wait reads none.
class WaitCounter {
public:
    WaitCounter() : real_(SettingsGroup::clock) {
        realClock = real_;
        reads = 0;
        SettingsGroup::clock = [] {
            ++reads;
            return realClock();
        };
    }
    ~WaitCounter() { SettingsGroup::clock = real_; }
    WaitCounter(const WaitCounter&) = delete;
    WaitCounter& operator=(const WaitCounter&) = delete;
    static inline int reads = 0;

private:
    static inline uint64_t (*realClock)() = nullptr;
    uint64_t (*real_)();
};

// The logger's lines while the object lives, from every thread.
class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()) { Logger::Instance().SetOutput(file_); }
    ~LogCapture() {
        Logger::Instance().SetOutput(nullptr);
        std::fclose(file_);
    }
    // The lines holding `text`.
    std::vector<std::string> Matching(const std::string& text) {
        std::fflush(file_);
        std::rewind(file_);
        std::vector<std::string> lines;
        char buffer[2048];
        while (std::fgets(buffer, sizeof buffer, file_) != nullptr)
            if (std::strstr(buffer, text.c_str()) != nullptr) lines.emplace_back(buffer);
        return lines;
    }

private:
    FILE* file_;
};

class SettingsStoreFailureApp : public test::LoopbackAppTest {};

TEST_F(SettingsStoreFailureApp, TheClientReachesItsLoginScreenSaysOnceWhyAndNeverWaitsOnTheStore) {
    struct Case {
        const char* what;
        bool gameFolderIsAFile;  // else the store's file is a folder
    };
    const Case cases[] = {{"the game folder is a file", true}, {"the store file is a folder", false}};
    const std::string title = GameRowAt(0)->displayName;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string user = temp_.Sub("user-" + std::to_string(run++));
        ASSERT_EQ(mkdir(user.c_str(), 0700), 0);
        if (c.gameFolderIsAFile) {
            std::ofstream(user + "/" + title) << "not a folder";
        } else {
            ASSERT_EQ(mkdir((user + "/" + title).c_str(), 0700), 0);
            ASSERT_EQ(mkdir((user + "/" + title + "/Settings.qcache").c_str(), 0700), 0);
        }
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), user.c_str(), 0);
        LogCapture log;
        {
            std::unique_ptr<MyrApp> started = test::StartWithoutWindow(threads_, Args());
            ASSERT_TRUE(started);
            MyrApp& app = *started;
            ASSERT_TRUE(TickUntil(app, [&] { return app.GetState() == client_state::kLoginScreen; }))
                << "state " << app.GetState();
            ASSERT_NE(app.render.graphicsSettings, nullptr);
            ASSERT_NE(app.data.playerGroup, nullptr);
            SettingsGroup& config = *app.render.graphicsSettings->group;
            SettingsGroup& player = app.data.playerGroup->group;
            EXPECT_EQ(config.Status(), SettingsLoad::kFailed);
            EXPECT_EQ(player.Status(), SettingsLoad::kFailed);
            // The device identifier was made in memory.
            EXPECT_EQ(player.GetLength("uid"), 48u);
            EXPECT_EQ(app.data.playerGroup->deviceUid[0], 0xFF);

            WaitCounter waits;
            app.render.graphicsSettings->brightness->value = 4;
            app.render.graphicsSettings->Save();
            int32_t brightness = 0;
            EXPECT_TRUE(config.GetInt("Brightness", brightness));
            EXPECT_EQ(brightness, 4);
            EXPECT_EQ(WaitCounter::reads, 0) << "the save waited on the store";
            app.Shutdown();
            started.reset();
            EXPECT_EQ(WaitCounter::reads, 0) << "the shut-down waited on the store";
        }
        const std::vector<std::string> lines = log.Matching("store \"Settings\" cannot be opened");
        ASSERT_EQ(lines.size(), 1u) << "the store's failure is said once";
        EXPECT_NE(lines[0].find(user + "/" + title), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("start the client again"), std::string::npos) << lines[0];
    }
}

}  // namespace
}  // namespace kel

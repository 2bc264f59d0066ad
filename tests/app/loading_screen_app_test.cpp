// The loading commands in the running client against the project's own
// update server: the cache progress tracker counts the default data's
// archives in the client tick, and a script's SetLoadingScreen has the
// application fetch the loading images, after which the message box over
// the login screen shows the frame's wait message (read back from the
// window).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/app_script_client.h"
#include "app/assembled_script.h"
#include "app/loopback_app_fixture.h"
#include "app/windowed_loopback_fixture.h"
#include "asset/golden_image.h"
#include "asset/texture/texture_manager.h"
#include "cache/cache_progress_tracker.h"
#include "defs/registry/definition_registry.h"
#include "scene_draw/backdrop.h"
#include "script/script_manager.h"
#include "script_asm/script_assembler.h"
#include "ui/interface_manager.h"
#include "ui/loading_screen.h"
#include "ui/text/interface_canvas.h"

namespace kel {
namespace {

class LoadingScreenAppTest : public test::WindowedLoopbackFixture {
protected:
    // Assembles `body` as a script of the scripts archive and runs it.
    void RunScript(uint32_t id, const std::string& body) {
        test::StoreAssembledScript(*app, id, body);
        LoadStatus status = LoadStatus::kNotYet;
        SharedRef<ScriptDefinition> script;
        ASSERT_TRUE(RunUntil([&] {
            script = app->Scripts()->Cache()->Get(id, &status);
            return status != LoadStatus::kNotYet;
        }));
        ASSERT_EQ(status, LoadStatus::kReady);
        test::RunLoadedScript(*app, script);
    }
    static std::string Push(std::initializer_list<int32_t> values) {
        std::string out;
        for (int32_t v : values) out += "    PushConstant int " + std::to_string(v) + "\n";
        return out;
    }
    static uint32_t PixelAt(const test::Rgba8Image& shot, int x, int y) {
        const size_t at = (size_t(y) * size_t(shot.width) + size_t(x)) * 4;
        return uint32_t(shot.pixels[at]) << 16 | uint32_t(shot.pixels[at + 1]) << 8 | shot.pixels[at + 2];
    }
};

TEST_F(LoadingScreenAppTest, TheTrackerCountsAndTheScriptedLoadingScreenDrawsItsMessageBox) {
    ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_))) << app->StartupError();
    ASSERT_NE(app->data.cacheProgress, nullptr) << "made at start-up";
    ASSERT_NE(app->interfaces.scriptLoadingScreen, nullptr);
    ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn() && app->data.definitionRegistry->IsFullyLoaded(); }))
        << "state " << app->GetState();
    // The client tick has counted the served archives.
    const CacheProgressTracker& tracker = *app->data.cacheProgress;
    ASSERT_TRUE(RunUntil([&] { return tracker.phase >= CacheProgressTracker::kFetching; }))
        << "counted " << tracker.countingPosition + 1 << " of " << tracker.countingList.size();
    EXPECT_GT(tracker.countTotal, 0u);
    uint64_t bytes = 0;
    for (const CacheProgressTracker::ArchiveRow& row : tracker.rows) bytes += row.bytes;
    EXPECT_GT(bytes, 0u);

    // The box's three sprites are the default data's icons (corner), button
    // (edge) and login background (background).
    ASSERT_TRUE(RunUntil([&] { return app->interfaces.interfaceCanvas->FontReady(0); }));
    TextureManager& textures = *app->interfaces.textureManager;
    SharedRef<TextureEntry> entries[3] = {textures.Acquire(23), textures.Acquire(21), textures.Acquire(20)};
    ASSERT_TRUE(RunUntil([&] {
        for (const SharedRef<TextureEntry>& e : entries)
            if (!e->IsValid()) return false;
        return true;
    }));
    LoadingScreen& screen = *app->interfaces.scriptLoadingScreen;
    // The login screen's load hook framed the screen's texts (button edges
    // over the login background, no sprite); put back as the start-up left
    // it, so that the wait for the images shows.
    ASSERT_TRUE(screen.configured);
    EXPECT_EQ(screen.words[6], 21);
    EXPECT_EQ(screen.words[8], 20);
    EXPECT_EQ(screen.words[10], -1);
    screen.configured = false;
    // The world frame shows its wait message in the box.
    InterfaceManager::ConnectionStatus& status = app->interfaces.interfaceManager->connectionStatus;
    status.message = "tip";
    status.messageId = InterfaceManager::ConnectionStatus::kWaitMessage;
    // The box's top-left corner, 4 x 4 at (8, 8), starts with a red and a
    // yellow texel.
    constexpr uint32_t kRed = 0xd03030, kYellow = 0xf0d040;
    const int w = app->interfaces.canvas2D->width, h = app->interfaces.canvas2D->height;
    StepFrame();
    const test::Rgba8Image before = test::ReadWindow(w, h);
    EXPECT_FALSE(PixelAt(before, 8, 8) == kRed && PixelAt(before, 9, 8) == kYellow)
        << "no box before the loading images are ready";
    EXPECT_FALSE(screen.ImagesReady());

    // The script configures the box: at (8, 8), at least 60 x 40, framed by
    // textures 23, 21 and 20, white text, and sprite 21 to wait for.
    ASSERT_NO_FATAL_FAILURE(
        RunScript(901, Push({0, 0, 8, 8, 60, 40, 23, 21, 20, 0xFFFFFF, 21}) + "    op104\n"));
    EXPECT_TRUE(screen.configured);
    EXPECT_EQ(screen.words[6], 23);
    EXPECT_EQ(screen.words[10], 21);
    ASSERT_TRUE(RunUntil([&] { return screen.ImagesReady(); }));
    EXPECT_TRUE(screen.textures[2]->IsValid());
    EXPECT_TRUE(screen.sprite);
    status.message = "tip";
    status.messageId = InterfaceManager::ConnectionStatus::kWaitMessage;
    StepFrame();
    const test::Rgba8Image shot = test::ReadWindow(w, h);
    EXPECT_EQ(PixelAt(shot, 8, 8), kRed) << std::hex << PixelAt(shot, 8, 8);
    EXPECT_EQ(PixelAt(shot, 9, 8), kYellow) << std::hex << PixelAt(shot, 9, 8);

    // The backdrop through its command: texture 20 once, an empty model.
    ASSERT_NO_FATAL_FAILURE(RunScript(902, Push({20, 3}) + "    op971\n"));
    ASSERT_NE(app->interfaces.backdrop, nullptr);
    EXPECT_EQ(app->interfaces.backdrop->textureId, 20);
    ASSERT_TRUE(app->interfaces.backdrop->texture);
    EXPECT_EQ(app->interfaces.backdrop->texture->key, 20);
    EXPECT_NE(app->interfaces.backdrop->model, nullptr);
    app->Shutdown();
}

}  // namespace
}  // namespace kel

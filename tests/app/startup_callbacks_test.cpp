// The start-up's callables on a started application: the audio recovery and
// the input recorders through its fallback input handler, the sprite frame
// lookup, the DrawDistance and Texturing reactions through the real settings,
// and the world's loading text.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/myr_app.h"
#include "app/startup_callbacks.h"
#include "app/state_listeners.h"
#include "asset/image/sprite_store.h"
#include "audio/audio_system.h"
#include "cache/background_download.h"
#include "cache/client/archive_table.h"
#include "cache/kvstore_test_support.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "gl/device/gl_device.h"
#include "render/renderer.h"
#include "scene_draw/world_frame.h"
#include "platform/graphics_settings.h"
#include "platform/settings_group.h"

namespace kel {
namespace {

class StartedApp : public ::testing::Test {
protected:
    void SetUp() override {
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        app = test::StartWithoutWindow(threads_);
        ASSERT_TRUE(app);
        ASSERT_TRUE(kvtest::PumpUntil([&] { return app->render.graphicsSettings->group->Loaded(); }));
        fallback = app->GetInputTarget()->Fallback();
        ASSERT_EQ(fallback, &app->FallbackInput()) << "the start-up hooks its handler to the root";
    }
    void TearDown() override { ResetDrawDistanceLevel(); }

    kvtest::TempFolder temp_;
    ThreadRegistry threads_;
    std::unique_ptr<MyrApp> app;
    InputHandler* fallback = nullptr;
};

class CountingAudio final : public AudioSystem {
public:
    OutputHolder* Output() override { return hasOutput ? &output : nullptr; }
    void RecoverDevice() override { ++recoveries; }
    bool hasOutput = true;
    OutputHolder output;
    int recoveries = 0;
};

using StartupCallbacksTest = StartedApp;

TEST_F(StartupCallbacksTest, AudioRecoveryRunsOnlyWithoutAWorkingDevice) {
    struct Case {
        bool hasOutput, hasDevice;
        int32_t state;
        int recoveries;
    };
    for (const Case& c : {Case{false, false, 0, 0}, Case{true, false, 0, 1}, Case{true, true, 3, 1},
                          Case{true, true, 1, 0}, Case{true, true, 2, 0}}) {
        auto counting = std::make_unique<CountingAudio>();
        CountingAudio* audio = counting.get();
        audio->hasOutput = c.hasOutput;
        audio->output = {c.hasDevice, c.state};
        app->sound.audioSystem = std::move(counting);
        EXPECT_TRUE(fallback->audioDeviceRecovery.Offer()) << "the event is always consumed";
        EXPECT_EQ(audio->recoveries, c.recoveries)
            << "output " << c.hasOutput << " device " << c.hasDevice << " state " << c.state;
    }
    app->sound.audioSystem.reset();
    EXPECT_TRUE(fallback->audioDeviceRecovery.Offer()) << "no audio system: consumed all the same";
}

TEST_F(StartupCallbacksTest, ASecondStartUpInstallsNothingTwice) {
    ASSERT_TRUE(app->CreateSubsystems());
    EXPECT_EQ(fallback->audioDeviceRecovery.Count(), 1u);
    EXPECT_EQ(fallback->shortInputRecord.Count(), 1u);
    EXPECT_EQ(fallback->longInputRecord.Count(), 1u);
}

TEST_F(StartupCallbacksTest, RecordersWriteOnlyWhileTheGameLinkIsUp) {
    InputEventRecorders& r = app->startupCallbacks->recorders;
    EXPECT_FALSE(fallback->longInputRecord.Offer(1, 2, 3, 4)) << "no game link yet";
    EXPECT_EQ(r.longRing.WritePosition(), 0u);
    bool up = true;
    uint64_t now = 5000;
    r.linkReady = [&] { return up; };
    r.now = [&] { return now; };
    EXPECT_TRUE(fallback->longInputRecord.Offer(7, -8, 9, 10));
    const RecordedInputEvent& e = r.longRing.At(0);
    EXPECT_EQ(e.marker, -1);
    EXPECT_FLOAT_EQ(e.a, 7.0f);
    EXPECT_FLOAT_EQ(e.b, -8.0f);
    EXPECT_EQ(e.timeMs, 5000u);
    EXPECT_EQ(e.c, 9);
    EXPECT_EQ(e.d, 10);
    EXPECT_TRUE(fallback->shortInputRecord.Offer(1, 1, 1, 1));
    EXPECT_EQ(r.shortRing.At(0).marker, 0) << "the short recorder leaves the marker";
    EXPECT_EQ(r.shortRing.At(0).c, 1);
    up = false;
    EXPECT_FALSE(fallback->shortInputRecord.Offer(2, 2, 2, 2));
    EXPECT_EQ(r.shortRing.WritePosition(), 1u);
}

TEST(InputEventRingTest, AFullRingDropsItsOldestUnsentEntry) {
    // After n writes into a ring of 10: the write position and the oldest mark.
    struct Case {
        int writes;
        size_t write, oldest;
    };
    for (const Case& c : {Case{1, 1, 0}, Case{9, 9, 0}, Case{10, 0, 1}, Case{11, 1, 2}, Case{19, 9, 0},
                          Case{20, 0, 1}, Case{25, 5, 6}}) {
        InputEventRing<10> ring;
        for (int i = 0; i < c.writes; ++i) {
            RecordedInputEvent e;
            e.c = i;
            ring.Write(e, true);
        }
        EXPECT_EQ(ring.WritePosition(), c.write) << c.writes << " writes";
        EXPECT_EQ(ring.OldestUnsent(), c.oldest) << c.writes << " writes";
        EXPECT_EQ(ring.At((c.write + 9) % 10).c, c.writes - 1) << "the newest entry";
    }
}

// A store answering for sprite 7 alone; its frames need no GL objects, but
// the store registers with a device.
class OneSpriteStore final : public SpriteStore {
public:
    OneSpriteStore() : SpriteStore(nullptr, nullptr), sprite(MakeShared<SpriteFrameList>()) {
        for (int32_t i = 0; i < 3; ++i)
            sprite->frames.push_back(SpriteFrame{i, 10 * i, MakePooledShared<TextureEntryPool>()});
    }
    SharedRef<SpriteFrameList> Load(int32_t id, bool cache) override {
        EXPECT_TRUE(cache);
        return id == 7 ? sprite : SharedRef<SpriteFrameList>();
    }
    SharedRef<SpriteFrameList> sprite;
};

TEST(SpriteFrameLookupTest, OnlyFramesInsideTheListAreFound) {
    GlDevice device;
    OneSpriteStore store;
    struct Case {
        int32_t id, index;
        bool found;
    };
    for (const Case& c : {Case{7, 0, true}, Case{7, 2, true}, Case{7, 3, false}, Case{7, -1, false},
                          Case{7, 1000, false}, Case{8, 0, false}}) {
        SharedRef<TextureEntry> held = MakePooledShared<TextureEntryPool>();
        SpriteFrame out{-5, -6, held};
        EXPECT_EQ(LookupSpriteFrame(&store, out, c.id, c.index), c.found)
            << "sprite " << c.id << " frame " << c.index;
        EXPECT_EQ(store.sprite.UseCount(), 1) << "the loaded sprite is released";
        if (c.found) {
            const SpriteFrame& frame = store.sprite->frames[static_cast<size_t>(c.index)];
            EXPECT_EQ(out.width, c.index);
            EXPECT_EQ(out.height, 10 * c.index);
            EXPECT_EQ(out.texture, frame.texture);
            EXPECT_EQ(frame.texture.UseCount(), 2) << "the out record holds a reference";
            EXPECT_EQ(held.UseCount(), 1) << "the handle it held before is released";
        } else {
            EXPECT_EQ(out.width, -5);
            EXPECT_EQ(out.height, -6);
            EXPECT_EQ(out.texture, held) << "a failed lookup leaves the record";
        }
    }
    SpriteFrame out;
    EXPECT_FALSE(LookupSpriteFrame(nullptr, out, 7, 0));
}

TEST_F(StartupCallbacksTest, TheDrawDistanceSettingSetsTheLevelAndTheRendererDistance) {
    struct Case {
        int32_t value, level;
        float distance;
    };
    GraphicsRenderer& r = *app->render.renderer;
    GraphicsFeatureSet& f = app->render.renderer->SettingsFeatures();
    GraphicsSetting& setting = *app->render.graphicsSettings->drawDistance;
    for (const Case& c :
         {Case{0, 0, 9800.0f}, Case{1, 1, 9800.0f}, Case{2, 2, 9800.0f}, Case{3, 4, 15400.0f}}) {
        ResetDrawDistanceLevel();
        app->render.renderer->drawDistance = 0.0f;
        setting.value = c.value;
        setting.Apply(r, f);
        EXPECT_EQ(CurrentDrawDistanceLevel(), c.level) << "value " << c.value;
        EXPECT_EQ(app->render.renderer->drawDistance, c.distance) << "value " << c.value;
    }
    for (int32_t value : {5, -1, 4}) {
        app->render.renderer->drawDistance = 1.0f;
        ApplyDrawDistance(app->render.renderer.get(), value);
        EXPECT_EQ(CurrentDrawDistanceLevel(), 4) << "value " << value << " changes nothing";
        EXPECT_EQ(app->render.renderer->drawDistance, 1.0f) << "value " << value << " changes nothing";
    }
}

TEST_F(StartupCallbacksTest, TheTexturingSettingChoosesTheArchivesAndRestartsTheDownload) {
    struct Case {
        int32_t value;
        bool a52, a54, a55;
    };
    GraphicsRenderer& r = *app->render.renderer;
    GraphicsFeatureSet& f = app->render.renderer->SettingsFeatures();
    BackgroundDownload& download = *app->data.backgroundDownload;
    ArchiveTable& table = *app->data.archiveTable;
    download.Attach(*app->data.kx9Client, table);
    std::vector<uint32_t> walked;
    for (size_t i = 0; i < download.ArchiveCount(); ++i) walked.push_back(download.ArchiveAt(i).id);
    for (const Case& c : {Case{2, false, true, false}, Case{1, true, false, true},
                          Case{0, false, false, false}, Case{3, false, false, false}}) {
        download.state = BackgroundDownload::kDone;
        download.groupsDone = 12;
        download.totalBytes = 1 << 20;
        for (BackgroundDownload::ArchiveEntry& e : download.entries) {
            e.groupsDone = 9;
            e.groups = 8;
            e.networkCount = 7;
            e.baseCount = 3;
        }
        app->render.graphicsSettings->texturing->value = c.value;
        app->render.graphicsSettings->texturing->Apply(r, f);
        EXPECT_EQ(table.Get(52)->enabled != 0, c.a52) << "value " << c.value;
        EXPECT_EQ(table.Get(54)->enabled != 0, c.a54) << "value " << c.value;
        EXPECT_EQ(table.Get(55)->enabled != 0, c.a55) << "value " << c.value;
        for (uint32_t id : {52u, 54u, 55u}) EXPECT_EQ(table.Get(id)->prefetch, 1) << "archive " << id;
        EXPECT_EQ(download.state, BackgroundDownload::kSizing) << "value " << c.value << ": restarted";
        EXPECT_EQ(download.groupsDone, 0u);
        EXPECT_EQ(download.totalBytes, 0u);
        for (const BackgroundDownload::ArchiveEntry& e : download.entries) {
            EXPECT_EQ(e.groupsDone, 3u) << "value " << c.value;
            EXPECT_EQ(e.groups, 3u) << "value " << c.value;
            EXPECT_EQ(e.networkCount, 3u) << "value " << c.value;
        }
        std::vector<uint32_t> now;
        for (size_t i = 0; i < download.ArchiveCount(); ++i) now.push_back(download.ArchiveAt(i).id);
        EXPECT_EQ(now, walked) << "the walk keeps its archives and skips the disabled ones";
    }
}

// The application's world frame hears the state changes and puts the
// loading screen up with the text of the application's language.
TEST_F(StartupCallbacksTest, TheWorldFrameShowsTheLoadingTextOnEnteringTheGame) {
    WorldFrameDriver& driver = app->scene.driver;
    app->SetState(client_state::kLoginScreen);
    EXPECT_FALSE(driver.showLoadingScreen);
    app->SetState(client_state::kInGame);
    EXPECT_TRUE(driver.showLoadingScreen);
    EXPECT_EQ(driver.loadingText, WorldFrameDriver::PhaseText(kPhaseEnteringWorld, app->parameters.Language()->id));
}

}  // namespace
}  // namespace kel

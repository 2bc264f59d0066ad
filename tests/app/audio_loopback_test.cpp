// Sound through the whole application against the loopback servers: the
// sound files come from the update server's default data, the game server's
// audio packets and a script's audio commands start and stop them, and SDL's
// disk driver captures what reaches the sound card, which the test reads back
// and checks by frequency, level, pan and time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/assembled_script.h"
#include "app/game_link_fixture.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "app/sound_area.h"
#include "audio/audio_system.h"
#include "audio/audio_test_support.h"
#include "cache/kx9_client.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "gameserver/audio_packets.h"
#include "gameserver/game_server.h"
#include "net/audio_packets.h"
#include "net/packet_handler_owner.h"
#include "platform/graphics_settings.h"
#include "script/script_manager.h"
#include "script_asm/script_assembler.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// The default data's sounds.
constexpr int32_t kAmbientLoop = 3;  // 440 Hz, 1 s
constexpr int32_t kJingle = 4;       // 880 Hz then 1320 Hz, 0.75 s each, streamed
constexpr int32_t kMusic = 5;        // 330 Hz stereo, 8 s, streamed
constexpr int32_t kTestTone = 6;     // 1 kHz, 0.5 s
constexpr double kRate = 44100.0;

double WindowLevel(const std::vector<float>& s, size_t from, double hz, size_t n) {
    return audiotest::ToneLevel(s, from, n, hz, kRate);
}

// The largest level over 50 ms windows: a busy machine may leave a short gap.
double Level(const std::vector<float>& s, size_t from, double hz, size_t count = 4410) {
    return audiotest::PeakToneLevel(s, from, count, hz, kRate);
}

class AudioLoopback : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        if (const char* d = getenv("SDL_AUDIODRIVER")) savedDriver_ = d;
        capture_ = temp_.Sub("capture.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
        test::LoopbackAppTest::SetUp();
    }
    void TearDown() override {
        if (app_) app_->Shutdown();
        app_.reset();
        test::LoopbackAppTest::TearDown();
        unsetenv("SDL_DISKAUDIOFILE");
        setenv("SDL_AUDIODRIVER", savedDriver_.c_str(), 1);
    }

    // The client started, every volume at its largest, the game link up.
    void StartInGame() {
        ASSERT_NO_FATAL_FAILURE(StartReady(app_, tick_));
        ASSERT_TRUE(app_->sound.audioSystem);
        ASSERT_TRUE(app_->sound.audioSystem->Running()) << "the disk driver opens";
        GraphicsSettings& g = *app_->render.graphicsSettings;
        for (GraphicsSetting* v : {g.volumeMainEffects, g.volumeMainMusic, g.volumeLoginMusic,
                                   g.volumeBackgroundEffects, g.volumeSpeech})
            v->value = 255;
        // Streamed sounds come over HTTP, which the master index fetched over
        // HTTP must confirm; nothing in the client asks for that check yet.
        app_->data.kx9Client->httpCheckWanted = 1;
        ASSERT_NO_FATAL_FAILURE(
            test::OpenGameLink(server_, *app_->connection.packetHandlers->gameConnection, peer_));
        app_->SetState(30);
    }
    // Ticks and sound frames for `ms` of real time (at least one), the
    // frame's audio step being one a client without a window does not run by
    // itself. Each frame is given the time since the last frame, across
    // calls, as the main loop gives it: the fades run in it, and time left
    // out would stretch them against the sound card's clock.
    void Run(int ms) {
        using Clock = std::chrono::steady_clock;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        do {
            ++tick_;
            app_->TickClient(tick_, tick_, true);
            const auto now = Clock::now();
            app_->sound.Frame(lastFrame_ ? std::chrono::duration<float>(now - *lastFrame_).count() : 0.0f);
            lastFrame_ = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (Clock::now() < until);
    }
    // A voice of that category that has started: its sound is loaded and
    // the mixer has it, playing or on its way out.
    bool Started(int32_t category) {
        AudioSystem& audio = *app_->sound.audioSystem;
        for (int i = 0; i < audio.ActiveCount(); ++i)
            if (audio.ActiveVoice(i)->category == category &&
                audio.ActiveVoice(i)->state >= SoundVoice::kStarted)
                return true;
        return false;
    }
    // Runs one frame at a time until `done`, so the capture's length is read
    // in the frame that made it true; none when it is not within 30 s. A
    // sound's file is fetched and decoded before its voice starts, and how
    // long that takes is the machine's: the tests time a sound from its
    // voice's start, never from the request.
    std::optional<size_t> RunUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            if (done()) return Now();
            Run(1);
        }
        return std::nullopt;
    }
    static bool HasStarted(const SoundVoice* v) { return v != nullptr && v->state >= SoundVoice::kStarted; }
    // A voice of that category in its playing state.
    bool Plays(int32_t category) {
        AudioSystem& audio = *app_->sound.audioSystem;
        for (int i = 0; i < audio.ActiveCount(); ++i)
            if (audio.ActiveVoice(i)->category == category &&
                audio.ActiveVoice(i)->state == SoundVoice::kStarted)
                return true;
        return false;
    }
    size_t Now() { return audiotest::CapturedFrames(capture_); }
    // Runs on until the capture holds `frames`: the disk driver writes at its
    // own pace, which falls behind the wall clock on a busy machine.
    void RunUntilCaptured(size_t frames) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Now() < frames && std::chrono::steady_clock::now() < limit) Run(20);
    }
    void Read(std::vector<float>& left, std::vector<float>& right) {
        audiotest::ReadCapture(capture_, left, right);
    }
    // The first frame at or after `from` where `hz` stands above `level`.
    size_t Onset(const std::vector<float>& s, size_t from, double hz, double level) {
        for (size_t i = from; i + 1102 < s.size(); i += 441)
            if (WindowLevel(s, i, hz, 2205) > level) return i;
        return 0;
    }

    std::unique_ptr<MyrApp> app_;
    uint32_t tick_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastFrame_;
    gs::GameServer server_;
    std::shared_ptr<gs::GameSession> peer_;
    std::string capture_;
    std::string savedDriver_ = "dummy";
};

// Levels: a voice at volume 255 and pan 0 plays at 0.7071 of its samples on
// each channel, times the category's volume (255 / 680 = 0.375 at the largest
// setting). The tones are made at 0.4 to 0.6.
TEST_F(AudioLoopback, ServerPacketsPlayAnEffectALoopMusicAJingleAndFadeOuts) {
    ASSERT_NO_FATAL_FAILURE(StartInGame());
    Run(300);
    const size_t effectAt = Now();
    ASSERT_TRUE(peer_->SendPacket(gs::kPlaySoundEffect, gs::PlaySoundEffect(kTestTone, 1, 0, 255, 256)));
    const std::optional<size_t> effectStart = RunUntil([&] { return Started(6); });
    ASSERT_TRUE(effectStart) << "the effect's sound loads";
    Run(1000);
    const size_t loopAt = Now();
    ASSERT_TRUE(peer_->SendPacket(gs::kPlayGroup8Sound, gs::PlayGroup8Sound(kAmbientLoop, 5, 0, 255)));
    const std::optional<size_t> loopStart = RunUntil([&] { return Started(8); });
    ASSERT_TRUE(loopStart) << "the loop's sound loads";
    const size_t musicAt = Now();
    ASSERT_TRUE(peer_->SendPacket(gs::kPlayMusic, gs::PlayMusic(kMusic, 255)));
    const std::optional<size_t> musicStart =
        RunUntil([&] { return HasStarted(app_->sound.audioSystem->musicVoice); });
    {
        AudioSystem& audio = *app_->sound.audioSystem;
        ASSERT_EQ(audio.musicId, kMusic) << "the packet started the music";
        ASSERT_NE(audio.musicVoice, nullptr);
        const SoundAsset& asset = *audio.musicVoice->asset;
        ASSERT_TRUE(musicStart) << "asset status " << asset.Status() << ", segments " << asset.SegmentIndex()
                                << " of " << asset.SegmentCount() << ", archive 40 index state "
                                << app_->data.kx9Client->StateOf(40) << ", archive 14 index state "
                                << app_->data.kx9Client->StateOf(14);
    }
    // Two plays of the loop and a stretch of the music are in the capture
    // before the fade: the disk driver may run behind the clock.
    RunUntilCaptured(std::max(*loopStart + 2 * 44100, *musicStart + 44100));
    ASSERT_TRUE(peer_->SendPacket(gs::kFadeGroup8Sounds, {}));
    // As for the music's stop below: the fade counts from the client's taking
    // of the packet, when the loop's voice leaves its playing state.
    for (int i = 0; i < 1000 && Plays(8); ++i) Run(5);
    const size_t fadeLoopAt = Now();
    Run(700);
    const size_t jingleAt = Now();
    ASSERT_TRUE(peer_->SendPacket(gs::kStartJingle, gs::StartJingle(kJingle, 255)));
    const std::optional<size_t> jingleStart =
        RunUntil([&] { return HasStarted(app_->sound.audioSystem->jingleVoice); });
    ASSERT_TRUE(jingleStart) << "the jingle's sound loads";
    // The jingle's 1.5 s and the music's return after it.
    RunUntilCaptured(*jingleStart + 2 * 44100);
    ASSERT_TRUE(peer_->SendPacket(gs::kMusicStop, {}));
    // The fade is timed from when the client took the packet, which a loaded
    // machine can put well after the send.
    for (int i = 0; i < 1000 && app_->sound.audioSystem->musicId != -1; ++i) Run(5);
    const size_t stopAt = Now();
    RunUntilCaptured(stopAt + 66150 + 4410);
    std::vector<float> left, right;
    Read(left, right);
    ASSERT_GE(left.size(), stopAt + 66150 + 4410);

    // The effect: 1 kHz, within 0.4 s of its voice's start, at 0.5 x 0.7071 x
    // 0.375 on both channels, for half a second.
    const size_t effect = Onset(left, effectAt, 1000, 0.03);
    ASSERT_GT(effect, 0u) << "the effect is in the capture";
    EXPECT_LT(static_cast<int64_t>(effect) - static_cast<int64_t>(*effectStart), 17640);
    EXPECT_NEAR(Level(left, effect + 4410, 1000), 0.1326, 0.02);
    EXPECT_NEAR(Level(right, effect + 4410, 1000), 0.1326, 0.02) << "centred";
    EXPECT_LT(Level(left, effect + 30000, 1000), 0.005) << "it ends after 0.5 s";

    // The loop (category 8, under speech): 440 Hz at 0.4, five plays of 1 s with
    // no gap, faded out by its packet.
    const size_t loop = Onset(left, loopAt, 440, 0.03);
    ASSERT_GT(loop, 0u);
    EXPECT_NEAR(Level(left, loop + 4410, 440), 0.1061, 0.02);
    EXPECT_NEAR(Level(left, loop + 44100 + 2205, 440), 0.1061, 0.02) << "the second play follows the first";
    EXPECT_LT(Level(left, fadeLoopAt + 22050, 440), 0.005) << "faded out and stopped";

    // The music: 330 Hz at 0.4, held under the jingle and resumed after it.
    const size_t music = Onset(left, musicAt, 330, 0.03);
    ASSERT_GT(music, 0u) << "the music is in the capture";
    EXPECT_LT(static_cast<int64_t>(music) - static_cast<int64_t>(*musicStart), 44100)
        << "streamed: within a second of its voice's start";
    EXPECT_NEAR(Level(left, music + 8820, 330), 0.1061, 0.02);
    EXPECT_NEAR(Level(right, music + 8820, 330), 0.1061, 0.02);
    const size_t jingle = Onset(left, jingleAt, 880, 0.03);
    ASSERT_GT(jingle, 0u) << "the jingle is in the capture";
    EXPECT_NEAR(Level(left, jingle + 8820, 880), 0.1326, 0.02);
    EXPECT_LT(Level(left, jingle + 8820, 330), 0.005) << "the music is held under the jingle";
    EXPECT_GT(Level(left, jingle + 44100, 1320), 0.08) << "its second note";
    EXPECT_GT(Level(left, jingle + 80000, 330), 0.08) << "the music resumes after it";
    // MusicStop fades the music out over 1.2 s.
    for (size_t d = 0; d <= 88200 && stopAt + d + 4410 <= left.size(); d += 4410)
        EXPECT_LT(Level(left, stopAt + 66150, 330), 0.005);
    EXPECT_EQ(app_->sound.audioSystem->musicId, -1);
}

TEST_F(AudioLoopback, ATrackThatPlaysToItsEndIsReportedToTheServer) {
    ASSERT_NO_FATAL_FAILURE(StartInGame());
    AudioSystem& audio = *app_->sound.audioSystem;
    ASSERT_TRUE(peer_->SendPacket(gs::kPlayMusic, gs::PlayMusic(kMusic, 255)));
    ASSERT_TRUE(RunUntil([&] { return HasStarted(audio.musicVoice); })) << "the track starts";
    ASSERT_EQ(audio.musicId, kMusic);
    // The track lasts 8 s; the disk driver may run behind the clock.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (audio.musicId != -1 && std::chrono::steady_clock::now() < limit) Run(50);
    ASSERT_EQ(audio.musicId, -1) << "the track ended";
    std::vector<uint8_t> report;
    for (int i = 0; i < 200 && report.empty(); ++i) {
        Run(10);
        for (const gs::ReceivedPacket& p : peer_->Received())
            if (p.opcode == 14) report = p.payload;
    }
    EXPECT_EQ(report, (std::vector<uint8_t>{0, 0, 0, kMusic})) << "packet 14 names the track";
}

// The server's MusicStop counts as the track's end; the stop track of
// PlayMusic does not.
TEST_F(AudioLoopback, OnlyAStopThatAsksForItIsReported) {
    ASSERT_NO_FATAL_FAILURE(StartInGame());
    AudioSystem& audio = *app_->sound.audioSystem;
    auto playAndStop = [&](int32_t opcode, const gs::Payload& stop) {
        ASSERT_TRUE(peer_->SendPacket(gs::kPlayMusic, gs::PlayMusic(kMusic, 255)));
        ASSERT_TRUE(RunUntil([&] { return HasStarted(audio.musicVoice); })) << "the track starts";
        ASSERT_EQ(audio.musicId, kMusic);
        ASSERT_TRUE(peer_->SendPacket(opcode, stop));
        for (int i = 0; i < 1000 && audio.musicId != -1; ++i) Run(5);
        ASSERT_EQ(audio.musicId, -1);
        Run(300);
    };
    auto reports = [&] {
        size_t n = 0;
        for (const gs::ReceivedPacket& p : peer_->Received()) n += p.opcode == 14;
        return n;
    };
    ASSERT_NO_FATAL_FAILURE(playAndStop(gs::kPlayMusic, gs::PlayMusic(0xFFFF, 255)));
    EXPECT_EQ(reports(), 0u) << "the stop track is not a finished one";
    ASSERT_NO_FATAL_FAILURE(playAndStop(gs::kMusicStop, {}));
    EXPECT_EQ(reports(), 1u);
}

TEST(SoundPacket, NothingGoesWithoutALink) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    PacketHandlerOwner owner(app);
    SendSoundPacket(owner, 7);
    EXPECT_EQ(owner.gameConnection->QueuedPackets(), 0u);
    EXPECT_EQ(owner.lobbyConnection->QueuedPackets(), 0u);
}

TEST_F(AudioLoopback, AScriptPlaysAndStopsATaggedSound) {
    ASSERT_NO_FATAL_FAILURE(StartInGame());
    auto Int = [](int32_t v) { return "    PushConstant int " + std::to_string(v) + "\n"; };
    // id, loops (for ever), delay, volume, rate, tag.
    test::RunScript(*app_, 950,
                    Int(kTestTone) + Int(-1) + Int(0) + Int(255) + Int(256) + Int(7) + "    op275\n");
    // Its sound loads while the tag holds it; then it is held for a while.
    ASSERT_TRUE(RunUntil([&] {
        AudioSystem& audio = *app_->sound.audioSystem;
        for (int i = 0; i < audio.ActiveCount(); ++i)
            if (audio.ActiveVoice(i)->tag == 7 && audio.ActiveVoice(i)->state == SoundVoice::kPrepared)
                return true;
        return false;
    })) << "the tagged sound loads";
    Run(600);
    const size_t heldUntil = Now();
    test::RunScript(*app_, 951, Int(7) + "    op1122\n");
    Run(1200);
    // Past the latest onset allowed, a whole loop and the window measured.
    RunUntilCaptured(heldUntil + 17640 + 22050 + 4410 + 2205);
    const size_t stopAt = Now();
    test::RunScript(*app_, 952, Int(7) + "    op1052\n");
    Run(1000);
    // The main effects at 0: a sound of their category is silent.
    app_->render.graphicsSettings->volumeMainEffects->value = 0;
    Run(100);
    const size_t mutedAt = Now();
    ASSERT_TRUE(peer_->SendPacket(gs::kPlaySoundEffect, gs::PlaySoundEffect(kTestTone, 1, 0, 255, 256)));
    Run(800);
    RunUntilCaptured(mutedAt + 22051);
    std::vector<float> left, right;
    Read(left, right);
    ASSERT_GT(left.size(), mutedAt + 22050);
    EXPECT_LT(Level(left, heldUntil - 8820, 1000), 0.005) << "held until its tag is released";
    const size_t start = Onset(left, heldUntil, 1000, 0.03);
    ASSERT_GT(start, 0u);
    EXPECT_LT(start - heldUntil, 17640u);
    EXPECT_NEAR(Level(left, start + 22050 + 4410, 1000), 0.1326, 0.02) << "repeating past its half second";
    EXPECT_LT(Level(left, stopAt + 22050, 1000), 0.005) << "stopped by its tag";
    EXPECT_LT(Level(left, mutedAt + 8820, 1000, 8820), 0.002) << "a category at 0 is silent";
}

// The music volume command: muted, the playing track stops at once and is
// remembered; unmuted, the same track plays again, from the frame on which
// the new volume reaches the mixer.
TEST_F(AudioLoopback, AScriptMutesTheMusicAndUnmutingStartsTheTrackAgain) {
    ASSERT_NO_FATAL_FAILURE(StartInGame());
    ASSERT_TRUE(peer_->SendPacket(gs::kPlayMusic, gs::PlayMusic(kMusic, 255)));
    AudioSystem& audio = *app_->sound.audioSystem;
    ASSERT_TRUE(RunUntil([&] { return HasStarted(audio.musicVoice); })) << "the track starts";
    ASSERT_EQ(audio.musicId, kMusic);
    auto Int = [](int32_t v) { return "    PushConstant int " + std::to_string(v) + "\n"; };
    test::RunScript(*app_, 953, Int(0) + "    op685\n");
    EXPECT_EQ(audio.musicVoice, nullptr) << "stopped without a fade";
    EXPECT_EQ(audio.musicId, -1);
    EXPECT_EQ(audio.rememberedMusicId, kMusic);
    EXPECT_EQ(app_->render.graphicsSettings->volumeMainMusic->value, 0);
    Run(300);
    const size_t mutedAt = Now();
    Run(500);
    test::RunScript(*app_, 954, Int(255) + "    op685\n");
    ASSERT_TRUE(RunUntil([&] { return HasStarted(audio.musicVoice); })) << "the track starts";
    ASSERT_EQ(audio.musicId, kMusic) << "the remembered track again";
    EXPECT_EQ(audio.rememberedMusicId, -1);
    const size_t restartedAt = Now();
    RunUntilCaptured(restartedAt + 44100);
    std::vector<float> left, right;
    Read(left, right);
    ASSERT_GE(left.size(), restartedAt + 44100);
    EXPECT_LT(Level(left, mutedAt, 330, 8820), 0.005) << "silent while muted";
    EXPECT_GT(Level(left, restartedAt + 22050, 330), 0.05) << "playing again";
}

// The login screens play the registry's login music on its own category; in
// game the tick leaves the music alone, and a login screen without a login
// track stops what plays.
TEST_F(AudioLoopback, TheLoginScreensPlayTheRegistrysLoginMusic) {
    ASSERT_NO_FATAL_FAILURE(StartReady(app_, tick_));
    ASSERT_TRUE(app_->sound.audioSystem && app_->sound.audioSystem->Running());
    app_->render.graphicsSettings->volumeLoginMusic->value = 255;
    app_->data.kx9Client->httpCheckWanted = 1;
    AudioSystem& audio = *app_->sound.audioSystem;
    DefinitionRegistry& registry = *app_->data.definitionRegistry;
    app_->SetState(client_state::kLoginScreen);
    Run(50);
    EXPECT_EQ(audio.musicId, -1) << "no login track named yet";
    registry.loginMusicId = kMusic;
    ASSERT_TRUE(RunUntil([&] { return HasStarted(audio.musicVoice); })) << "the track starts";
    ASSERT_EQ(audio.musicId, kMusic);
    ASSERT_TRUE(audio.musicVoice);
    EXPECT_EQ(audio.musicVoice->category, kLoginMusicCategory);
    const size_t startedAt = Now();
    RunUntilCaptured(startedAt + 44100);
    std::vector<float> left, right;
    Read(left, right);
    ASSERT_GT(left.size(), startedAt + 22050);
    EXPECT_GT(Level(left, startedAt + 11025, 330), 0.05) << "the login music reaches the sound card";

    // In game with its link up: without one the client leaves the game state
    // for the link-lost screens at its next tick, and their reconnect
    // pauses run on the clock.
    ASSERT_NO_FATAL_FAILURE(
        test::OpenGameLink(server_, *app_->connection.packetHandlers->gameConnection, peer_));
    struct Case {
        int32_t state;
        int32_t wanted;
        int32_t playing;
    } cases[] = {
        {client_state::kInGame, -1, kMusic},
        {client_state::kLobby, kMusic, kMusic},
        {client_state::kLoginSecondConnection, -1, -1},
    };
    for (const Case& c : cases) {
        app_->SetState(c.state);
        registry.loginMusicId = c.wanted;
        Run(50);
        if (c.state == client_state::kInGame) {
            EXPECT_EQ(app_->GetState(), client_state::kInGame);
        }
        EXPECT_EQ(audio.musicId, c.playing) << "state " << c.state << ", login track " << c.wanted;
    }
}

}  // namespace
}  // namespace kel

// The audio system over the real mixer, decoder workers and SDL device: what
// it refuses, how sounds load and fail, and what reaches the sound card,
// captured through SDL's disk driver and checked by level and frequency.
#include "audio/audio_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/audio_device.h"
#include "audio/voice_mixer.h"
#include "audio/vorbis_worker.h"
#include "audio_test_support.h"
#include "core/allocator_watch.h"
#include "core/diag/logger.h"
#include "core/threads/thread_registry.h"

namespace kel {
namespace {

using audiotest::MemorySoundSource;
using audiotest::RunUntil;
using audiotest::Tone;

// Drives sounds from the request to the samples a sound card would get and checks each stage on
// the way. Files come from memory, decoder workers turn them into samples, Frame brings the
// results to the main thread and updates the voices, and the mixer feeds SDL's dummy or disk
// driver. Workers and mixer run on their own threads, so tests run frames until a condition holds
// or a time limit passes. The ranking tests build a VoiceMixer without its thread and call MixPass
// themselves, which makes the passed time exact.
constexpr int32_t kTone = 6;
constexpr int32_t kMusic = 5;
constexpr int32_t kJingle = 4;

// SetUp only fills the source. Each test calls Start itself, because the choice between the dummy
// and the disk driver must be made before the audio system exists.
class AudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        source.AddOrdinary(kTone, Tone(1000, 0.5));
        source.AddOrdinary(7, Tone(500, 0.4, 22050));
        source.AddStreamed(kMusic, Tone(330, 3.0, 44100, 2, 0.5), 3);
        source.AddStreamed(kJingle, Tone(880, 0.8), 2);
        // The same id as the ordinary tone above, so tests can ask for both forms of one sound.
        source.AddStreamed(kTone, Tone(1000, 0.5), 2);
    }
    void TearDown() override {
        // Must go first: `levels` and `finished` are declared after `audio` and would be destroyed
        // before it, while its callbacks still refer to them.
        audio.reset();
        threads.StopAllWorkers();
        unsetenv("SDL_DISKAUDIOFILE");
        setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
        // Removed only after the system is gone, when the disk driver no longer writes to it.
        if (!capturePath.empty()) std::filesystem::remove(capturePath);
    }

    void Start(bool capture = false) {
        // Saved before it is overwritten, since the environment belongs to the whole process and
        // TearDown has to put it back.
        if (const char* d = getenv("SDL_AUDIODRIVER")) savedDriver = d;
        if (capture) {
            // Process id and test name keep the files of tests running side by side apart.
            capturePath = (std::filesystem::temp_directory_path() /
                           ("myr-audio-" + std::to_string(getpid()) + "-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw"))
                              .string();
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", capturePath.c_str(), 1);
        } else {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        }
        std::array<VolumeSource, 5> volumes;
        // `i` is captured by value, so each callback keeps its own bus; `levels` is atomic so that
        // a test can change a volume while the system runs.
        for (int i = 0; i < 5; ++i) volumes[i] = [this, i] { return levels[i].load(); };
        audio = std::make_unique<AudioSystem>(&source, &threads, volumes,
                                              [this](int32_t id) { finished.push_back(id); });
        ASSERT_TRUE(audio->Running());
    }

    // One frame of the game: decoder results, then the update.
    void Frame() {
        // Comes before Update so that a decoder result delivered now is already seen by this
        // frame's update.
        threads.ServiceMainThread();
        // Fades advance by this fixed step, not by the clock: half a second of fading takes 100
        // frames.
        audio->Update(0.005f);
        audio->AgeSoundCache();
    }
    // Returns false when `ms` pass without `done` holding, so callers must check the result.
    bool FramesUntil(const std::function<bool()>& done, int ms = 5000) {
        return RunUntil([this] { Frame(); }, done, ms);
    }
    void FramesFor(int ms) {
        // The condition never holds, so the frames run for the whole time.
        RunUntil([this] { Frame(); }, [] { return false; }, ms);
    }
    SoundVoice* Effect(int32_t id, int32_t volume = 255, int32_t category = 6, int32_t plays = 1) {
        SoundVoice* v = audio->PlaySound(audio.get(), kEffectType, id, plays, volume, category, 4, 0, 0,
                                         origin, -1, 256, false);
        // The caller's claim is dropped at once. Tests that go on reading `v` rely on the system
        // holding the voice while it is active; a refused sound comes back as null.
        SoundVoice::Release(v);
        return v;
    }

    void ReadCapture(std::vector<float>& left, std::vector<float>& right) {
        audiotest::ReadCapture(capturePath, left, right);
    }
    // Serves as a time stamp within the capture: 44100 frames are one second.
    size_t CapturedFrames() { return audiotest::CapturedFrames(capturePath); }

    ThreadRegistry threads;
    MemorySoundSource source;
    std::unique_ptr<AudioSystem> audio;
    std::array<std::atomic<float>, 5> levels{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<int32_t> finished;
    const float origin[3] = {0, 0, 0};
    std::string savedDriver = "dummy";
    std::string capturePath;
};

TEST_F(AudioSystemTest, PlaySoundRefusesWhatItMust) {
    Start();
    audio->SetListener(1000.0f, 1000.0f, 1);
    // Lies 500 units east of the listener at the same z, so a radius of 500 is just reached and
    // 501 is not.
    const float at500[3] = {1500.0f, 0.0f, 1000.0f};
    struct Case {
        const char* what;
        // `area` is compared with the listener's level, here 1, and -1 matches any level. `outer`
        // is tested only in the positional mode 0, not in mode 4.
        int32_t type, id, positionMode, outer, area;
        const float* position;
        bool streamed, started;
    };
    const Case cases[] = {
        {"another level", 9, kTone, 4, 0, 2, origin, false, false},
        {"any level", 9, kTone, 4, 0, -1, origin, false, true},
        {"the listener's level", 9, kTone, 4, 0, 1, origin, false, true},
        {"exactly at the outer radius", 9, kTone, 0, 500, -1, at500, false, false},
        {"inside the outer radius", 9, kTone, 0, 501, -1, at500, false, true},
        {"not positional: no distance test", 9, kTone, 4, 0, -1, at500, false, true},
        // Ids from the server that no archive group can have.
        {"a negative id", 9, -7, 4, 0, -1, origin, false, false},
        {"the largest id", 9, INT32_MAX, 4, 0, -1, origin, true, false},
        {"the smallest id", 9, INT32_MIN, 4, 0, -1, origin, false, false},
    };
    for (const Case& c : cases) {
        SoundVoice* v = audio->PlaySound(audio.get(), c.type, c.id, 1, 255, 6, c.positionMode, 0, c.outer,
                                         c.position, c.area, 256, c.streamed);
        EXPECT_EQ(v != nullptr, c.started) << c.what;
    }
}

TEST_F(AudioSystemTest, PlaySoundFillsTheVoiceFromItsArguments) {
    Start();
    struct Case {
        int32_t plays, rate, volume;
        int32_t repeatCount, rateFactor;
        float level;
    };
    // A positive play count becomes one repeat fewer, 0 plays once and -1 repeats for ever. Rates
    // of zero or less fall back to 256. Volume is divided by 255 and capped: 51 gives 0.2, 300
    // gives 1.0.
    for (const Case& c : {Case{0, 256, 255, 0, 256, 1.0f}, Case{1, 0, 0, 0, 256, 0.0f},
                          Case{3, -5, 51, 2, 256, 0.2f}, Case{-1, 512, 300, -1, 512, 1.0f}}) {
        SoundVoice* v =
            audio->PlaySound(audio.get(), 9, kTone, c.plays, c.volume, 6, 4, 0, 0, origin, -1, c.rate, false);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->repeatCount, c.repeatCount) << "plays " << c.plays;
        EXPECT_EQ(v->rateFactor, c.rateFactor) << "rate " << c.rate;
        EXPECT_NEAR(v->volume, c.level, 1e-3) << "volume " << c.volume;
        // No frame has run since the request, so the voice cannot have started yet.
        EXPECT_EQ(v->state, SoundVoice::kWaiting);
    }
}

TEST_F(AudioSystemTest, TheSixtyFifthSoundIsRefused) {
    Start();
    // No frames run inside the loop, so none of the 64 voices can end and free its place.
    for (int i = 0; i < 64; ++i) ASSERT_NE(Effect(kTone), nullptr) << i;
    EXPECT_EQ(Effect(kTone), nullptr);
    EXPECT_EQ(audio->ActiveCount(), 64);
}

TEST_F(AudioSystemTest, ASilentCategoryRefusesStreamedSoundsAndRemembersTheMusic) {
    Start();
    levels[1] = 0.0f;  // the music bus
    // The mixer thread takes the new level in its own time: slow under a
    // sanitizer, so wait for it rather than for a fixed while.
    ASSERT_TRUE(FramesUntil([&] { return audio->Mixer()->CategoryVolume(7) <= 0.0f; }))
        << "the music bus never went silent";
    EXPECT_EQ(audio->PlaySound(audio.get(), kMusicType, kMusic, 0, 255, 7, 4, 0, 0, origin, -1, 256, true),
              nullptr);
    // The refused track's id is kept even though no voice was made for it.
    EXPECT_EQ(audio->rememberedMusicId, kMusic);
    // An ordinary sound is never tested against its category's volume.
    EXPECT_NE(audio->PlaySound(audio.get(), 9, kTone, 1, 255, 7, 4, 0, 0, origin, -1, 256, false), nullptr);
}

TEST_F(AudioSystemTest, AnOrdinarySoundDecodesToItsTone) {
    Start();
    const SharedRef<SoundAsset> asset = audio->GetSound(kTone, false);
    // Asked for again before any frame has run: the second look-up must join the pending load
    // instead of starting another.
    EXPECT_EQ(audio->GetSound(kTone, false).Get(), asset.Get()) << "one pending asset per key";
    EXPECT_NE(audio->GetSound(kTone, true).Get(), asset.Get()) << "the two forms are two assets";
    // Ready once part is decoded; the slot goes back when all of it is.
    ASSERT_TRUE(FramesUntil([&] {
        return asset->Status() == SoundAsset::kComplete && audio->CachedCount() >= 1 &&
               audio->Mixer()->device->BusyDecoderSlots() == 0;
    }));
    SharedRef<AudioBuffer> pcm = asset->Data()->At(0);
    ASSERT_TRUE(pcm);
    // Half a second at 44100 frames per second.
    EXPECT_EQ(pcm->CapacityFrames(), 22050u);
    EXPECT_EQ(pcm->Rate(), 44100u);
    std::vector<float> samples(pcm->ChannelData(0), pcm->ChannelData(0) + pcm->CapacityFrames());
    // The window of 8820 frames is 0.2 s, which holds 200 whole periods of 1000 Hz and 300 of 1500
    // Hz, so the tone does not leak into the second measurement. It starts at 2000 to skip the
    // onset.
    EXPECT_NEAR(audiotest::ToneLevel(samples, 2000, 8820, 1000, 44100), 0.5, 0.05);
    EXPECT_LT(audiotest::ToneLevel(samples, 2000, 8820, 1500, 44100), 0.02);
    EXPECT_EQ(asset->FramesDecoded(), 22050u);
}

TEST_F(AudioSystemTest, BadSoundFilesFailAloneWithTheirVoices) {
    Start();
    std::vector<uint8_t> good = source.files[{kSoundArchive, kTone}];
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'X';
    std::vector<uint8_t> longTable = good;
    longTable[20] = 0x7F;  // a segment count far past the file
    std::vector<uint8_t> hugeFrames = good;
    hugeFrames[8] = 0xFF;
    // Keeps the 24-byte header intact and follows it with noise, so the failure comes from the
    // decoder and not from the header checks.
    std::vector<uint8_t> refused(good.begin(), good.begin() + 24);
    for (int i = 0; i < 300; ++i) refused.push_back(static_cast<uint8_t>(i * 37));
    const Case cases[] = {{"bad magic", badMagic},
                          {"segment table past the end", longTable},
                          {"frame count out of bounds", hugeFrames},
                          {"a stream the decoder refuses", refused},
                          {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 14)}};
    // A new id for each case, so no asset left from an earlier case can answer the request.
    int32_t id = 100;
    for (const Case& c : cases) {
        source.files[{kSoundArchive, static_cast<uint32_t>(id)}] = c.bytes;
        SoundVoice* v = Effect(id);
        ASSERT_NE(v, nullptr) << c.what;
        // Held separately because the voice is freed on failure, while the asset's status is read
        // afterwards.
        const SharedRef<SoundAsset> asset = v->asset;
        ASSERT_TRUE(FramesUntil([&] { return audio->ActiveCount() == 0; }))
            << c.what << ": the voice is freed";
        EXPECT_TRUE(asset->IsFailed()) << c.what;
        // A slot kept by a failed sound would be missing for every later one.
        EXPECT_EQ(audio->Mixer()->device->BusyDecoderSlots(), 0) << c.what << ": no slot is kept";
        ++id;
    }
    // The good sound still plays after them.
    SoundVoice* v = Effect(kTone);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(FramesUntil([&] { return v->state == SoundVoice::kStarted; }));
}

TEST_F(AudioSystemTest, AStreamTheDecoderRefusesEndsAndFreesItsSlot) {
    Start();
    auto& first = source.files[{kStreamArchive, kJingle}];
    // Past the 24 + 8N header: the Vorbis bytes of segment 0 become noise.
    const size_t header = 24 + 8 * first[23];
    for (size_t i = header; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 131);
    // Played with -1 plays, so the voice cannot simply run out of repeats: it has to end because
    // the decoder failed.
    SoundVoice* v =
        audio->PlaySound(audio.get(), kEffectType, kJingle, -1, 255, 6, 4, 0, 0, origin, -1, 256, true);
    ASSERT_NE(v, nullptr);
    SoundVoice::Release(v);
    ASSERT_TRUE(FramesUntil([&] { return audio->ActiveCount() == 0; }, 8000))
        << "a refused stream repeating for ever still ends";
    EXPECT_EQ(audio->Mixer()->device->BusyDecoderSlots(), 0);
}

// Where a Vorbis packet of the given type starts in `bytes`, from `from`.
size_t PacketAt(const std::vector<uint8_t>& bytes, size_t from, uint8_t type) {
    const uint8_t name[] = {type, 'v', 'o', 'r', 'b', 'i', 's'};
    // When there is no such packet the result is bytes.size(), which the bounds check in `poke`
    // then reports.
    auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), name, name + 7);
    return static_cast<size_t>(it - bytes.begin());
}

TEST_F(AudioSystemTest, DamagedVorbisHeadersFailTheirSoundAloneWithALogLine) {
    Start();
    struct Case {
        const char* what;
        // Damages the stream whose first page starts at `at`.
        std::function<void(std::vector<uint8_t>&, size_t at)> damage;
    };
    auto poke = [](uint8_t type, size_t offset, std::vector<uint8_t> with) {
        // Captures by copy, since the returned function is called after `poke` and its arguments
        // are gone.
        return [=](std::vector<uint8_t>& b, size_t at) {
            // Offsets count from the packet's type byte, so 7 is the first byte after the word
            // "vorbis".
            const size_t p = PacketAt(b, at, type) + offset;
            ASSERT_LE(p + with.size(), b.size());
            std::copy(with.begin(), with.end(), b.begin() + static_cast<std::ptrdiff_t>(p));
        };
    };
    // Types 1, 3 and 5 are the identification, comment and setup headers. The codebook count is
    // stored less one, so 0xFF means 256; the vendor length is four bytes, low byte first, here
    // 2^31 - 1.
    const Case cases[] = {
        {"no channels", poke(1, 11, {0})},
        {"a vendor longer than its packet", poke(3, 7, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"256 codebooks", poke(5, 7, {0xFF})},
        {"a codebook's sync pattern", poke(5, 8, {0})},
        {"a codebook of no dimensions", poke(5, 11, {0, 0})},
        {"a codebook of 2^24 - 1 entries", poke(5, 13, {0xFF, 0xFF, 0xFF})},
        {"the setup header cut short",
         [](std::vector<uint8_t>& b, size_t at) { b.resize(PacketAt(b, at, 5) + 40); }},
    };
    FILE* log = std::tmpfile();
    Logger::Instance().SetOutput(log);
    int32_t id = 100;
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        for (bool streamed : {false, true}) {
            if (streamed) {
                source.AddStreamed(id, Tone(700, 0.5), 2);
                auto& first = source.files[{kStreamArchive, gamedata::SegmentGroup(id, 0)}];
                // The Vorbis bytes of a stream begin after a table of 8 bytes per entry, whose
                // count is in byte 23; an ordinary file has them right after its 24-byte header.
                c.damage(first, 24 + 8 * static_cast<size_t>(first[23]));
            } else {
                source.AddOrdinary(id, Tone(700, 0.5));
                c.damage(source.files[{kSoundArchive, static_cast<uint32_t>(id)}], 24);
            }
            SoundVoice* v =
                audio->PlaySound(audio.get(), kEffectType, id, 1, 255, 6, 4, 0, 0, origin, -1, 256, streamed);
            ASSERT_NE(v, nullptr) << c.what;
            SoundVoice::Release(v);
            const SharedRef<SoundAsset> asset = v->asset;
            ASSERT_TRUE(FramesUntil([&] { return audio->ActiveCount() == 0; }))
                << c.what << ": the voice is freed";
            EXPECT_TRUE(asset->IsFailed()) << c.what << (streamed ? ", streamed" : ", ordinary");
            EXPECT_EQ(audio->Mixer()->device->BusyDecoderSlots(), 0) << c.what << ": no slot is kept";
            // The bracket ends the number, so the text cannot match a longer id that begins with
            // the same digits.
            ids.push_back("sound " + std::to_string(id) + " (");
            ++id;
        }
    }
    // Each damaged sound is named once, with what was wrong in its headers.
    Logger::Instance().SetOutput(nullptr);
    // The logger has been turned away from the file first, because it is now read from the start
    // and then closed.
    std::rewind(log);
    std::vector<std::string> lines;
    char line[1024];
    while (std::fgets(line, sizeof line, log))
        if (std::strstr(line, "vorbis:")) lines.push_back(line);
    std::fclose(log);
    ASSERT_EQ(lines.size(), ids.size());
    // Line i belongs to sound i because each sound has failed before the next one is requested.
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_NE(lines[i].find(ids[i]), std::string::npos) << lines[i];
    // The good sounds still play after them, in both forms.
    for (bool streamed : {false, true}) {
        SoundVoice* v =
            audio->PlaySound(audio.get(), kEffectType, kTone, 1, 255, 6, 4, 0, 0, origin, -1, 256, streamed);
        ASSERT_NE(v, nullptr);
        SoundVoice::Release(v);
        EXPECT_TRUE(FramesUntil([&] { return v->state == SoundVoice::kStarted; })) << "streamed " << streamed;
    }
}

TEST_F(AudioSystemTest, AVoiceWhoseDecoderNeverAnswersIsReleased) {
    Start();
    // Every worker stops: a slot can still be claimed, but nothing answers.
    for (int i = 0; i < AudioDevice::kSlots; ++i) audio->Mixer()->device->Slot(i)->Worker().RequestStop();
    SoundVoice* v =
        audio->PlaySound(audio.get(), kMusicType, kMusic, -1, 255, 7, 4, 0, 0, origin, -1, 256, true);
    ASSERT_NE(v, nullptr);
    SoundVoice::Release(v);
    // PlaySound does not record the music itself, so the test sets the id and the voice as the
    // music's starter would.
    audio->musicId = kMusic;
    audio->musicVoice = v;
    // With no worker left to answer, the system has to give the voice up by itself.
    ASSERT_TRUE(FramesUntil([&] { return audio->ActiveCount() == 0; }, 10000));
    EXPECT_EQ(audio->Mixer()->device->BusyDecoderSlots(), 0);
    // Freeing the music's voice also clears the id, so the same track is no longer taken for the
    // one playing.
    EXPECT_EQ(audio->musicId, -1);
}

TEST_F(AudioSystemTest, AVoiceStartedInAnUpdateFadesInThatSameUpdate) {
    Start();
    // This first voice only serves to bring the decoded sound into the cache.
    ASSERT_NE(Effect(kTone), nullptr);
    ASSERT_TRUE(FramesUntil([this] { return audio->CachedCount() == 1; }));
    SoundVoice* v =
        audio->PlaySound(audio.get(), kEffectType, kTone, 1, 255, 6, 4, 0, 0, origin, -1, 256, false);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->asset->IsReady()) << "the sound comes from the cache";
    v->fadeVolume = 0.0f;
    v->FadeTo(1.0f, 1.0f);
    SoundVoice::Release(v);
    // Called once and directly, so the start and the first fade step must both happen here: 0.1 s
    // of a 1 s fade gives 0.1.
    audio->Update(0.1f);
    ASSERT_EQ(v->state, SoundVoice::kStarted);
    ASSERT_NE(v->mixerVoice, nullptr);
    EXPECT_NEAR(v->fadeVolume, 0.1f, 1e-5f);
    // The mixer's copy must hold the faded value too, or the voice would begin at full volume.
    EXPECT_NEAR(v->mixerVoice->fadeVolume.load(), 0.1f, 1e-5f);
}

TEST_F(AudioSystemTest, MusicAndJingleIdsGuardThemselves) {
    Start();
    SoundVoice* music =
        audio->PlaySound(audio.get(), kMusicType, kMusic, 0, 255, 7, 4, 0, 0, origin, -1, 256, true);
    ASSERT_NE(music, nullptr);
    SoundVoice::Release(music);
    audio->musicId = kMusic;
    audio->musicVoice = music;
    // Refused because `musicId` already names this track.
    EXPECT_EQ(audio->PlaySound(audio.get(), kMusicType, kMusic, 0, 255, 7, 4, 0, 0, origin, -1, 256, true),
              nullptr);
    // Waits until the mixer is really playing the music (state 3), so that the jingle has
    // something to pause.
    ASSERT_TRUE(FramesUntil([&] { return music->mixerVoice && music->mixerVoice->state.load() == 3; }));
    audio->PlayJingle(kJingle, 255);
    EXPECT_TRUE(audio->jingleActive);
    EXPECT_TRUE(music->paused) << "a jingle holds the music";
    SoundVoice* jingle = audio->jingleVoice;
    audio->PlayJingle(kJingle, 255);
    EXPECT_EQ(audio->jingleVoice, jingle) << "the same jingle again does nothing";
    ASSERT_TRUE(FramesUntil([&] { return !audio->jingleActive; }, 8000)) << "the jingle ends by itself";
    EXPECT_FALSE(music->paused) << "and the music goes on";
    EXPECT_FALSE(music->mixerVoice->paused.load());
    audio->StopMusic(true, 0.0f);
    // Exactly one entry: stopping the music reports its track, while the jingle that ended earlier
    // added nothing.
    EXPECT_EQ(finished, std::vector<int32_t>{kMusic});
    audio->musicVoice = nullptr;
}

// The music plays in category 3 here, where the other music tests use 7. The id is cleared within
// StopMusic, without waiting for a frame.
TEST_F(AudioSystemTest, LoginMusicEndsWithoutReportingTheTrack) {
    Start();
    SoundVoice* music =
        audio->PlaySound(audio.get(), kMusicType, kMusic, 0, 255, 3, 4, 0, 0, origin, -1, 256, true);
    ASSERT_NE(music, nullptr);
    audio->musicId = kMusic;
    audio->musicVoice = music;
    audio->StopMusic(true, 1.2f);
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(audio->musicId, -1);
}

TEST_F(AudioSystemTest, TheCacheAgesOutWhatNobodyUses) {
    Start();
    SoundVoice* v = Effect(kTone);
    // Waits for the voice to end as well, so that nothing but the cache is using the sound when
    // the ageing starts.
    ASSERT_TRUE(FramesUntil([&] { return audio->CachedCount() == 1 && audio->ActiveCount() == 0; }));
    (void)v;
    const int64_t used = AudioSystem::kCacheCapacity - audio->BudgetBytes();
    // One channel of 22050 frames at four bytes per float sample.
    EXPECT_EQ(used, 22050 * 4);
    // A look-up stamps the entry with the current tick.
    audio->GetSound(kTone, false);
    // The frames above aged the entry by an unknown number of ticks; only the fresh stamp lets the
    // limit be met to the tick.
    for (int i = 0; i < 8999; ++i) audio->AgeSoundCache();
    EXPECT_EQ(audio->CachedCount(), 1u) << "8999 ticks old survives";
    audio->AgeSoundCache();
    EXPECT_EQ(audio->CachedCount(), 0u) << "9000 ticks old goes";
    // Dropping the entry returns its whole size to the budget.
    EXPECT_EQ(audio->BudgetBytes(), AudioSystem::kCacheCapacity);
}

TEST(VoiceMixerTest, WithNoRoomForItsThreadsJobTheMixerGoesOnWithoutIt) {
    ThreadRegistry threads;
    AudioDevice device(threads);
    VoiceMixer mixer(device, DeviceConfig{});
    AudioMixer owner;
    {
        // The watch covers this thread, and its scope ends before the check so that memory is
        // refused to StartWorker alone.
        test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
        watch.refuse = true;
        mixer.StartWorker(owner);
    }
    EXPECT_FALSE(mixer.worker);
}

// Sixty playing voices, the first the loudest; voice `music` is a music
// voice. Each plays a short tone through a category, so the pass mixes too.
void PlaySixty(VoiceMixer& mixer, int music) {
    // Has to come before the loop, which looks the category up with Bus(6).
    mixer.AddCategory(1.0f, 6, 44100, 0, nullptr);
    SharedRef<AudioBuffer> tone = MakeShared<AudioBuffer>(4096, 1, 44100, SampleFormat::kF32Planar);
    // A square wave: the sign changes every 32 frames, which is about 689 Hz.
    for (uint32_t i = 0; i < 4096; ++i) tone->ChannelData(0)[i] = (i & 32) != 0 ? 0.1f : -0.1f;
    tone->CommitWritten(4096);
    for (int i = 0; i < 60; ++i) {
        MixerVoice& v = mixer.voices[static_cast<size_t>(i)];
        // Falls from 0.90 in slot 0 to 0.31 in slot 59, so the rank of a voice is its slot number
        // plus one.
        const float volume = 0.9f - 0.01f * static_cast<float>(i);
        v.volume = volume;
        // The ranking orders by the last pass's values.
        v.effectiveVolume = volume;
        v.category = mixer.Bus(6);
        // Each voice has its own cursor on the one shared tone, so they read it independently.
        v.source = MakeShared<BufferCursor>(tone, 0, 44100);
        // Repeats for ever, so no voice can end during a pass and change the ranking.
        v.repeatsLeft = -1;
        // Type 10 marks music. Passing -1 for `music` matches no slot, so none of the sixty is
        // exempt from being held.
        v.soundType = i == music ? 10 : 12;
        v.state = 3;
    }
}

TEST(VoiceMixerTest, TheRankingKeepsFiftyFiveAudibleTwoVirtualAndHoldsTheRest) {
    ThreadRegistry threads;
    AudioDevice device(threads);
    VoiceMixer mixer(device, DeviceConfig{});
    PlaySixty(mixer, 59);
    // Voices 57 and 58 swapped: the order comes from the volumes, not the slots.
    mixer.voices[57].effectiveVolume = 0.9f - 0.01f * 58;
    mixer.voices[58].effectiveVolume = 0.9f - 0.01f * 57;
    // Half of the one-second ranking interval; the second call completes it and triggers the
    // ranking.
    mixer.MixPass(0.5f);
    EXPECT_FALSE(mixer.voices[0].isVirtual) << "no ranking before its second";
    mixer.MixPass(0.5f);
    for (int i = 0; i < 60; ++i) {
        const MixerVoice& v = mixer.voices[static_cast<size_t>(i)];
        // Slot by rank: 1..55 audible, 56 and 57 virtual, 58 on held, but
        // the music voice at rank 60 plays on.
        const int rank = i == 57 ? 59 : i == 58 ? 58 : i + 1;
        if (i == 59) {
            EXPECT_EQ(v.state.load(), 3) << "music is never held";
            EXPECT_FALSE(v.isVirtual) << "nor made virtual";
        } else if (rank >= 58) {
            // State 4 is a held voice, as opposed to a virtual one, which stays in state 3 with
            // its flag set.
            EXPECT_EQ(v.state.load(), 4) << "rank " << rank;
        } else {
            EXPECT_EQ(v.state.load(), 3) << "rank " << rank;
            EXPECT_EQ(v.isVirtual.load(), rank >= 56) << "rank " << rank;
        }
    }
    // The timer is set back to a full second once the ranking is done.
    EXPECT_FLOAT_EQ(mixer.rankTimer, 1.0f);
}

TEST(VoiceMixerTest, APassThatRanksAllocatesNothing) {
    ThreadRegistry threads;
    AudioDevice device(threads);
    VoiceMixer mixer(device, DeviceConfig{});
    PlaySixty(mixer, -1);
    // A few voices of equal volume: the ranking's order among them is free,
    // but it must not take a buffer for them either.
    for (int i = 10; i < 20; ++i) mixer.voices[static_cast<size_t>(i)].effectiveVolume = 0.5f;
    // Less than the 0.001 s of the next pass, so that single pass runs out the timer and ranks.
    mixer.rankTimer = 0.0005f;
    int allocations = 0;
    {
        test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
        mixer.MixPass(0.001f);
        // Read before the checks below, so that nothing they allocate is counted.
        allocations = watch.Allocations();
    }
    EXPECT_FLOAT_EQ(mixer.rankTimer, 1.0f) << "the pass ranked";
    // Slot 59 is the quietest voice, so finding it held shows that the ranking took effect.
    EXPECT_EQ(mixer.voices[59].state.load(), 4);
    EXPECT_GT(mixer.masterBus->framesMixed, 0u) << "and mixed";
    EXPECT_EQ(allocations, 0);
}

TEST(PositionalUpdateTest, AttenuatesAndPansAroundTheListener) {
    ThreadRegistry threads;
    // PositionalUpdate is static and takes only the voice; the listener it measures from is the
    // one set through this object.
    AudioSystem audio;  // no device: only the listener is used
    audio.SetListener(0.0f, 0.0f, 0);
    SoundVoice v;
    v.volume = 1.0f;
    v.innerRadius = 100.0f;
    v.outerRadius = 1100.0f;
    v.positionMode = 0;
    struct Case {
        float x, z, level;
    };
    // The level is 0.9 inside the inner radius and falls in a straight line to 0 at the outer one:
    // at 600, 500 of the 1000 units remain, so 0.45.
    for (const Case& c : {Case{50, 0, 0.9f}, Case{600, 0, 0.45f}, Case{1100, 0, 0.0f}}) {
        v.x = c.x;
        v.z = c.z;
        AudioSystem::PositionalUpdate(v);
        EXPECT_NEAR(v.attenuatedVolume, c.level, 1e-3) << "x " << c.x;
    }
    v.x = 0.0f;
    v.z = 0.0f;
    AudioSystem::PositionalUpdate(v);
    EXPECT_EQ(v.pan, 0.0f) << "no camera: centred";
    audio.listenerCamera = [] { return 0.0f; };
    v.x = 500.0f;
    AudioSystem::PositionalUpdate(v);
    const float east = v.pan;
    v.x = -500.0f;
    AudioSystem::PositionalUpdate(v);
    // Fixes that east and west mirror each other and, below, that the pan is strong, but not which
    // sign means east.
    EXPECT_NEAR(v.pan, -east, 1e-3);
    EXPECT_GT(std::fabs(east), 0.5f);
    v.x = 5000.0f;
    // Widened from 1100 so that a voice 5000 units away is still within its range.
    v.outerRadius = 10000.0f;
    AudioSystem::PositionalUpdate(v);
    EXPECT_NEAR(std::fabs(v.pan), 1.0f, 1e-3) << "far away: full pan";
}

// What reaches the sound card: the capture of SDL's disk driver.
TEST_F(AudioSystemTest, TheCaptureHoldsEachSoundAtItsLevelPanAndTime) {
    Start(true);
    FramesFor(200);
    // An effect at full volume: 1 kHz, category 6 under bus 1 (weight only ranks).
    const size_t before = CapturedFrames();
    SoundVoice* v = Effect(kTone);
    ASSERT_NE(v, nullptr);
    // Long enough for the last window: it ends 34,870 frames, about 0.8 s, after the onset, which
    // may itself come 0.4 s after the request.
    FramesFor(1200);
    std::vector<float> left, right;
    ReadCapture(left, right);
    // Find the tone's onset after the request.
    size_t onset = 0;
    for (size_t i = before; i < left.size(); ++i)
        if (std::fabs(left[i]) > 0.05f) {
            onset = i;
            break;
        }
    // Zero means the search found nothing above the threshold.
    ASSERT_GT(onset, 0u) << "the tone is in the capture";
    EXPECT_LT(onset - before, 44100u * 4 / 10) << "it starts within 0.4 s of the request";
    // pan 0: 0.5 × 0.7071 on both channels.
    EXPECT_NEAR(audiotest::PeakToneLevel(left, onset + 2000, 8820, 1000, 44100), 0.3536, 0.04);
    EXPECT_NEAR(audiotest::PeakToneLevel(right, onset + 2000, 8820, 1000, 44100), 0.3536, 0.04);
    // It lasts half a second and stops.
    EXPECT_LT(audiotest::PeakToneLevel(left, onset + 22050 + 4000, 8820, 1000, 44100), 0.01);
}

TEST_F(AudioSystemTest, TheCaptureShowsMusicFadingAndAStoppedLoop) {
    Start(true);
    FramesFor(200);
    SoundVoice* loop = Effect(7, 255, 6, -1);  // 500 Hz at 22050 Hz, repeating
    ASSERT_NE(loop, nullptr);
    SoundVoice* music =
        audio->PlaySound(audio.get(), kMusicType, kMusic, 0, 255, 7, 4, 0, 0, origin, -1, 256, true);
    ASSERT_NE(music, nullptr);
    SoundVoice::Release(music);
    audio->musicId = kMusic;
    audio->musicVoice = music;
    FramesFor(1500);
    SoundVoice::Stop(loop);
    // Marks the stop in the capture itself, so the windows below are placed by what was written
    // and not by the clock.
    const size_t stopAt = CapturedFrames();
    FramesFor(600);
    audio->StopMusic(false, 0.5f);
    // The fade counts updates (5 ms each), not the wall clock, which a loaded
    // machine stretches: half a second is 100 of them, and one more frees it.
    for (int i = 0; i < 102 && audio->ActiveCount() > 0; ++i) {
        Frame();
        // Paces the loop at about one update per 5 ms, so the mixer thread has time to follow the
        // fade.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(audio->ActiveCount(), 0) << "the fade ends within its 100 updates";
    const size_t goneAt = CapturedFrames();
    // The last window ends 24,820 frames after goneAt, so the capture must have grown past that
    // before it is read.
    ASSERT_TRUE(FramesUntil([&] { return CapturedFrames() >= goneAt + 30000; }, 10000));
    std::vector<float> left, right;
    ReadCapture(left, right);
    // Both play before the stop: 500 Hz (the loop, longer than its 0.4 s) and 330 Hz.
    const size_t during = stopAt - 30000;
    EXPECT_GT(audiotest::PeakToneLevel(left, during, 11025, 500, 44100), 0.3);
    EXPECT_GT(audiotest::PeakToneLevel(left, during, 11025, 330, 44100), 0.3);
    // After the stop (and the device's latency) the loop is gone, the music stays.
    const size_t after = stopAt + 12000;
    // The 12,000 frames skipped are about 0.27 s. The window still ends within the 600 ms that
    // pass before the music begins to fade.
    EXPECT_LT(audiotest::PeakToneLevel(left, after, 11025, 500, 44100), 0.01);
    EXPECT_GT(audiotest::PeakToneLevel(left, after, 11025, 330, 44100), 0.3);
    // Once the faded voice is gone (and the device's latency has passed) the
    // music is silent. The mixer thread runs behind the updates by more than
    // 8,000 frames under ThreadSanitizer: the fade's last step was still
    // in the capture there.
    EXPECT_LT(audiotest::PeakToneLevel(left, goneAt + 16000, 8820, 330, 44100), 0.01);
}

TEST_F(AudioSystemTest, ACategoryAtZeroIsSilentInTheCapture) {
    Start(true);
    levels[0] = 0.0f;  // main effects: bus 1, parent of bus 6
    // Gives the mixer time to take up the new level before the sound is requested.
    FramesFor(200);
    const size_t before = CapturedFrames();
    // The effect is accepted although its parent bus is silent, so the silence has to come from
    // the mix.
    ASSERT_NE(Effect(kTone), nullptr);
    FramesFor(800);
    std::vector<float> left, right;
    ReadCapture(left, right);
    // Measures everything from the request to the end, so even a short burst at the start would
    // raise the level.
    EXPECT_LT(audiotest::Rms(left, before, left.size() - before), 0.001);
}

TEST(AudioSystemWithoutDevice, RunsSilentWithOneLogLine) {
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    const std::string saved = getenv("SDL_AUDIODRIVER") ? getenv("SDL_AUDIODRIVER") : "dummy";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    FILE* log = std::tmpfile();
    Logger::Instance().SetOutput(log);
    {
        // This scope destroys the system and its threads before the log is detached, so lines
        // written on the way out are counted too.
        ThreadRegistry threads;
        MemorySoundSource source;
        source.AddOrdinary(kTone, Tone(1000, 0.1));
        AudioSystem audio(&source, &threads, {}, {});
        EXPECT_FALSE(audio.Running());
        const float origin[3] = {0, 0, 0};
        EXPECT_EQ(audio.PlaySound(&audio, 9, kTone, 1, 255, 6, 4, 0, 0, origin, -1, 256, false), nullptr);
        // Updates go on as in a running game and must neither start the device nor add a log line.
        for (int i = 0; i < 10; ++i) {
            threads.ServiceMainThread();
            audio.Update(0.02f);
        }
        audio.RecoverDevice();
        EXPECT_FALSE(audio.Running()) << "still no device";
        audio.Shutdown();
        threads.StopAllWorkers();
    }
    Logger::Instance().SetOutput(nullptr);
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    std::rewind(log);
    int lines = 0;
    char line[512];
    while (std::fgets(line, sizeof line, log))
        if (std::strstr(line, "audio:")) ++lines;
    std::fclose(log);
    // Covers the failed start, the refused sound, ten updates and the failed recovery together.
    EXPECT_EQ(lines, 1) << "one line, also after a failed recovery";
}

}  // namespace
}  // namespace kel

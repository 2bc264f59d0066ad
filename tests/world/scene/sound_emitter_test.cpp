// An entity's sound emitter over a running audio system whose sound files
// never arrive: it fills its five slots, keeps its sounds at the entity,
// silences them on another level and hands them back to the audio system.
#include "world/scene/sound_emitter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_system.h"
#include "audio/audio_test_support.h"
#include "core/threads/thread_registry.h"

namespace kel {
namespace {

// The emitter runs against a live AudioSystem, and the tests read its slots and voices directly.
// MovingEmitter answers the emitter's GetPosition call with a point the test can move. Under the
// fixture no sound file arrives, so a voice waits until something stops it, while the loop test
// feeds a sound from memory. A voice belongs to the emitter while it sits in a slot; once given up
// it belongs to the audio system, whose next Update recycles it if it was stopped.
class MovingEmitter final : public SoundEmitter {
public:
    void GetPosition(Vec3f& out) override { out = at; }
    Vec3f at{100.0f, 50.0f, 200.0f};
};

class SoundEmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the AudioSystem is built, since SDL reads the variable when its audio
        // starts. The dummy driver needs no sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::array<VolumeSource, 5> volumes;
        for (auto& v : volumes) v = [] { return 0.375f; };
        audio = std::make_unique<AudioSystem>(&files, &threads, volumes, AudioSystem::MusicFinished());
        ASSERT_TRUE(audio->Running());
    }
    void TearDown() override {
        // The audio system was given pointers to the registry and the file source, so it goes
        // while both still exist, and the workers are stopped after it.
        audio.reset();
        threads.StopAllWorkers();
    }
    // At x 100 and z 200 the sound lies about 224 units from the origin, well inside its range of
    // 4096. The default type 9 follows its entity and stops with it; tests pass another type to
    // get another rule.
    SoundPlayRequest Positional(int32_t type = 9) {
        SoundPlayRequest r;
        r.soundId = 1;
        r.kind = 0;
        r.range = 4096;
        r.position = Vec3f{100.0f, 0.0f, 200.0f};
        r.type = type;
        r.level = 0;
        return r;
    }

    ThreadRegistry threads;
    audiotest::NeverArrivingSounds files;
    std::unique_ptr<AudioSystem> audio;
};

TEST_F(SoundEmitterTest, FiveSlotsThenRefusal) {
    MovingEmitter e;
    for (int i = 0; i < SoundEmitter::kSlots; ++i) EXPECT_TRUE(e.PlaySound(Positional())) << i;
    EXPECT_FALSE(e.PlaySound(Positional())) << "a full emitter drops the sound";
    // The refused sixth request must not leave a voice behind in the audio system.
    EXPECT_EQ(audio->ActiveCount(), 5);
    EXPECT_EQ(e.soundSlots[0]->owner, &e);
    EXPECT_TRUE(e.soundSlots[0]->startRequested) << "released at once";
    EXPECT_EQ(e.FindSoundById(1), e.soundSlots[0]);
    EXPECT_EQ(e.FindSoundById(2), nullptr);
    SoundPlayRequest far = Positional();
    far.position = Vec3f{5000.0f, 0.0f, 0.0f};
    // Emptying the slots first means the next refusal can only come from the distance, not from a
    // full emitter.
    e.ReleaseSounds();
    EXPECT_FALSE(e.PlaySound(far)) << "out of range: no voice";
    EXPECT_EQ(e.soundSlots[0], nullptr);
}

TEST_F(SoundEmitterTest, SoundsFollowTheEntityAndGoOnAnotherLevel) {
    MovingEmitter e;
    ASSERT_TRUE(e.PlaySound(Positional()));
    ASSERT_TRUE(e.PlaySound(Positional(1)));  // type 1 keeps its start
    SoundVoice* moving = e.soundSlots[0];
    SoundVoice* fixed = e.soundSlots[1];
    e.at = Vec3f{300.0f, 80.0f, 400.0f};
    EXPECT_TRUE(e.UpdateSounds());
    EXPECT_EQ(moving->x, 300.0f);
    // Only x and z follow the entity: it now stands at height 80, yet the voice keeps the y of 0
    // from its request.
    EXPECT_EQ(moving->y, 0.0f);
    EXPECT_EQ(moving->z, 400.0f);
    EXPECT_EQ(fixed->x, 100.0f);
    audio->SetListener(0.0f, 0.0f, 1);
    e.UpdateSounds();
    EXPECT_EQ(moving->state, SoundVoice::kStopRequested) << "another level: stopped";
    EXPECT_EQ(e.soundSlots[0], moving) << "kept until the next update";
    // Leaving a level takes two updates: the first asks the voice to stop, the second finds it
    // stopping and clears the slot.
    e.UpdateSounds();
    EXPECT_EQ(e.soundSlots[0], nullptr);
    // Read before the audio system's Update, because that call recycles the voice and the raw
    // pointer must not be relied on afterwards.
    EXPECT_EQ(moving->owner, audio.get()) << "handed back";
    audio->Update(0.02f);
    // Zero also covers the type 1 voice: it ignores the entity's movement but not the change of
    // level.
    EXPECT_EQ(audio->ActiveCount(), 0) << "and recycled by the audio system";
}

TEST_F(SoundEmitterTest, ReleaseStopsAllButTheLastingTypes) {
    MovingEmitter e;
    ASSERT_TRUE(e.PlaySound(Positional(9)));
    ASSERT_TRUE(e.PlaySound(Positional(5)));
    SoundVoice* effect = e.soundSlots[0];
    SoundVoice* lasting = e.soundSlots[1];
    e.ReleaseSounds();
    EXPECT_EQ(effect->state, SoundVoice::kStopRequested);
    EXPECT_EQ(lasting->state, SoundVoice::kWaiting) << "types 3 to 7 outlive their owner";
    // The surviving voice changes owner, so it no longer points at an emitter that may be
    // destroyed before the sound ends.
    EXPECT_EQ(lasting->owner, audio.get());
    EXPECT_EQ(e.soundSlots[1], nullptr);
}

TEST_F(SoundEmitterTest, StopSoundsOfTypeStopsOnlyThatType) {
    MovingEmitter e;
    ASSERT_TRUE(e.PlaySound(Positional(13)));
    ASSERT_TRUE(e.PlaySound(Positional(9)));
    SoundVoice* ambient = e.soundSlots[0];
    e.StopSoundsOfType(13);
    EXPECT_EQ(ambient->state, SoundVoice::kStopRequested) << "no mixer voice yet: stopped at once";
    // The slot is cleared within the call, unlike a change of level, where it is kept for one more
    // update.
    EXPECT_EQ(e.soundSlots[0], nullptr);
    // Slots are not moved up to fill a gap: the type 9 sound stays at index 1 with index 0 empty.
    EXPECT_NE(e.soundSlots[1], nullptr);
}

// An endless ambient loop started at an emitter is released at once and keeps
// playing round after round while the entity lives.
TEST(SoundEmitterLoops, AnEndlessLoopKeepsPlaying) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ThreadRegistry threads;
    audiotest::MemorySoundSource files;
    files.AddOrdinary(7, audiotest::Tone(500, 0.1));
    std::array<VolumeSource, 5> volumes;
    for (auto& v : volumes) v = [] { return 0.375f; };
    auto audio = std::make_unique<AudioSystem>(&files, &threads, volumes, AudioSystem::MusicFinished());
    ASSERT_TRUE(audio->Running());
    MovingEmitter e;
    SoundPlayRequest r;
    r.soundId = 7;
    r.loops = -1;
    r.type = 13;
    ASSERT_TRUE(e.PlaySound(r));
    SoundVoice* loop = e.soundSlots[0];
    int rounds = 0;
    int32_t lastOffset = 0;
    const bool wrapped = audiotest::RunUntil(
        [&] {
            threads.ServiceMainThread();
            audio->Update(0.005f);
            e.UpdateSounds();
            if (loop->mixerVoice == nullptr) return;
            // The mixer voice may not exist on early passes, and its source may be unset, so both
            // are checked; source and offset are read under the voice mutex.
            std::lock_guard<std::mutex> lock(VoiceMutex());
            if (!loop->mixerVoice->source) return;
            const int32_t offset = loop->mixerVoice->source->offset;
            // A falling offset marks a new round: after 3000, a reading of 200 counts one. A round
            // that passes between two polls unseen is missed, so the count can be low but not
            // high.
            if (offset < lastOffset) ++rounds;
            lastOffset = offset;
        },
        [&] { return rounds >= 3 || e.soundSlots[0] == nullptr; }, 15000);
    // The wait also ends when the slot empties, so this alone does not prove three rounds; the
    // next assertion rules that case out.
    ASSERT_TRUE(wrapped) << "the loop never came round three times";
    ASSERT_EQ(e.soundSlots[0], loop) << "an endless loop must not end on its own";
    EXPECT_EQ(loop->state, SoundVoice::kStarted);
    EXPECT_EQ(loop->mixerVoice->state.load(), 3);
    // The endless count is not used up: it still reads -1 after three rounds.
    EXPECT_EQ(loop->mixerVoice->repeatsLeft.load(), -1);
    e.ReleaseSounds();
    audio->Update(0.005f);
    EXPECT_EQ(audio->ActiveCount(), 0) << "type 13 stops with its owner";
    audio.reset();
    threads.StopAllWorkers();
}

TEST(SoundEmitterWithoutAudio, DoesNothing) {
    MovingEmitter e;
    EXPECT_FALSE(e.PlaySound(SoundPlayRequest{}));
    EXPECT_FALSE(e.UpdateSounds());
    e.ReleaseSounds();
}

}  // namespace
}  // namespace kel

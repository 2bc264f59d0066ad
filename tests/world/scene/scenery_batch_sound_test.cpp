// The sounds of a batch's merged objects: each member's loop at its own
// place with its own ranges, and its random sounds picked from its list
// (never the list's last of two or more), one at a time, again once the
// delay has counted down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "audio/audio_system.h"
#include "audio/audio_test_support.h"
#include "core/math/matrix4.h"
#include "core/threads/thread_registry.h"
#include "defs/types/scenery_definition.h"
#include "scene_draw/scene_node.h"
#include "world/scene/scene_sound_fixture.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

// Each test hands the batch its entries through TakeAmbientSounds, sets the clock itself through
// Update and reads the result from the batch's sound slots. The batch is built with no placements
// of its own, and the listener stands at (3000, 5000), the place Entry gives its sounds.
class SceneryBatchSoundTest : public test::SceneSoundFixture {
protected:
    void SetUp() override {
        test::SceneSoundFixture::SetUp();
        audio->SetListener(3000.0f, 5000.0f, 0);
        batch = std::make_unique<SceneryBatchEntity>(node, SharedRef<WorldScene>(), SharedRef<Model>(), 0, 0, 0,
                                                     1, 1, std::vector<SceneryMergedPlacement>{});
    }
    // The batch lets go of its voices and is destroyed before the base teardown, because it was
    // built on the base fixture's node.
    void TearDown() override {
        batch->ReleaseSounds();
        batch.reset();
        test::SceneSoundFixture::TearDown();
    }
    void Update(uint32_t time) { batch->Update(nullptr, 0, time, Matrix4::Identity); }
    // Empty slots are left out, so the size is the number of voices held now. Take a new list
    // after an Update or a release, as the pointers are copied from the slots at the time of the
    // call.
    std::vector<SoundVoice*> Voices() const {
        std::vector<SoundVoice*> out;
        for (SoundVoice* v : batch->soundSlots)
            if (v != nullptr) out.push_back(v);
        return out;
    }

    // A loop of -1 means no loop and an empty list means no random sounds, so one helper makes
    // loop-only, random-only and silent entries.
    static SceneryAmbientSound Entry(int32_t loop, std::vector<uint32_t> list) {
        SceneryAmbientSound s;
        s.soundId = loop;
        s.values[0] = 200;  // volume
        s.values[1] = 4;    // outer range
        s.values[2] = 2;    // inner range
        // Both values of the pair are equal, so the rate is exactly 300 and can be compared
        // without a tolerance.
        s.wideValues[0] = s.wideValues[1] = 300;
        s.soundIds = std::move(list);
        // The delay's two values are equal as well: the wait is 100 each time, which lets the
        // tests name the exact update that must stay silent.
        s.listValues[0] = s.listValues[1] = 100;
        s.position[0] = 3000.0f;
        s.position[2] = 5000.0f;
        return s;
    }

    std::unique_ptr<SceneryBatchEntity> batch;
};

TEST_F(SceneryBatchSoundTest, AMembersLoopPlaysAtItsOwnPlaceWithItsRanges) {
    std::vector<SceneryAmbientSound> sounds{Entry(7, {}), Entry(-1, {})};
    // The silent entry is moved away, so a mix-up of the two entries' places would show in the x
    // checked below.
    sounds[1].position[0] = 9000.0f;
    batch->TakeAmbientSounds(std::move(sounds));
    Update(1);
    // The second update must find the loop already playing and start no second voice.
    Update(2);
    const std::vector<SoundVoice*> voices = Voices();
    ASSERT_EQ(voices.size(), 1u) << "one loop; an entry without a loop or a list plays nothing";
    SoundVoice* v = voices[0];
    EXPECT_EQ(v, batch->FindSoundById(7));
    EXPECT_EQ(v->soundType, SceneryBatchEntity::kLoopSoundType);
    EXPECT_EQ(v->category, 15);
    // The voice holds its volume as a fraction: 200 of 255 is about 0.784, compared within one
    // step of 255.
    EXPECT_NEAR(v->volume * 255.0f, 200.0f, 1.0f);
    // Ranges are given in tiles of 512 units: 2 gives 1024 here and 4 gives 2048 for the outer
    // radius.
    EXPECT_EQ(v->innerRadius, 2.0f * 512);
    EXPECT_EQ(v->outerRadius, 4.0f * 512);
    EXPECT_EQ(v->rateFactor, 300);
    EXPECT_EQ(v->x, 3000.0f) << "at the member, not at the batch's node";
    EXPECT_EQ(v->z, 5000.0f);
}

TEST_F(SceneryBatchSoundTest, RandomSoundsNeverPickTheListsLastAndWaitOutTheirDelay) {
    batch->TakeAmbientSounds({Entry(-1, {30, 31, 32})});
    std::set<int32_t> heard;
    uint32_t time = 1;
    // If 30 and 31 are drawn evenly, the chance that 40 rounds miss one of them is 2 in 2^40, so
    // the check for both at the end is dependable.
    for (int round = 0; round < 40; ++round) {
        Update(time);
        const std::vector<SoundVoice*> voices = Voices();
        ASSERT_EQ(voices.size(), 1u) << "round " << round;
        SoundVoice* v = voices[0];
        heard.insert(v->asset->Id());
        EXPECT_EQ(v->soundType, SceneryBatchEntity::kRandomSoundType);
        EXPECT_EQ(v->category, 14);
        EXPECT_EQ(v->innerRadius, 2.0f * 512);
        // For a random sound the outer range is added to the inner one: 6 * 512 = 3072, where the
        // loop's outer radius is 4 * 512 = 2048.
        EXPECT_EQ(v->outerRadius, (2.0f + 4.0f) * 512);
        EXPECT_EQ(v->x, 3000.0f);
        // The voice is released first, so that only the delay can keep the next update silent.
        batch->ReleaseSounds();
        // Its delay of 100 counts from the start just made.
        Update(time + 99);
        EXPECT_TRUE(Voices().empty()) << "round " << round;
        // Round 0 starts a sound at 1, is silent at 100, and round 1 starts the next at 101.
        time += 100;
    }
    // While one of its sounds plays, the entry starts no other.
    Update(time);
    SoundVoice* playing = Voices().at(0);
    Update(time + 500);
    // Five delays have passed, yet the same voice must still be the only one.
    EXPECT_EQ(Voices(), std::vector<SoundVoice*>{playing});
    EXPECT_EQ(heard.count(32), 0u) << "the last of three is never picked";
    EXPECT_EQ(heard, (std::set<int32_t>{30, 31}));
}

TEST_F(SceneryBatchSoundTest, AListOfOnePlaysItsOnlySound) {
    // With one sound, count - 1 is 0 and leaves nothing to draw from, so this case has to play the
    // first entry.
    batch->TakeAmbientSounds({Entry(-1, {8})});
    Update(1);
    ASSERT_EQ(Voices().size(), 1u);
    EXPECT_EQ(Voices()[0]->asset->Id(), 8);
}

// A single object's random ambient sounds: the same draw below count - 1
// as its batch's members.
class SceneryObjectSoundTest : public test::SceneSoundFixture {
protected:
    void SetUp() override {
        test::SceneSoundFixture::SetUp();
        audio->SetListener(1000.0f, 2000.0f, 0);
    }
    std::unique_ptr<SceneryObjectEntity> Object(std::vector<int32_t> list) {
        SharedRef<SceneryDefinition> d = MakeShared<SceneryDefinition>(nullptr, 5);
        SceneryExtension& e = d->Extension();
        e.list79 = std::move(list);
        // Equal values again fix the delay at 100, the step by which the test moves its time.
        e.values79[0] = e.values79[1] = 100;
        e.byte78 = 2;
        // This 4 is added to the 2 above for the outer radius the test expects, (2 + 4) * 512.
        e.value178 = 4;
        SharedRef<SceneryObjectPlacement> p =
            SceneryObjectPlacement::Make(0, 1, 2, 5, 10, 0, SceneryObjectTransform{}, 0, 1, 0);
        // Make takes only the id, so the definition is set by hand before the entity is built from
        // the placement.
        p->definition = SharedRef<Definition>(d);
        return std::make_unique<SceneryObjectEntity>(node, SharedRef<WorldScene>(), *p, 0, 0, 0, 0);
    }
    static std::vector<SoundVoice*> Voices(SceneryObjectEntity& o) {
        std::vector<SoundVoice*> out;
        for (SoundVoice* v : o.soundSlots)
            if (v != nullptr) out.push_back(v);
        return out;
    }
};

TEST_F(SceneryObjectSoundTest, RandomSoundsNeverPickTheListsLast) {
    // A draw below count - 1 leaves two of three and one of two; a list of one still plays its
    // only sound.
    for (const auto& [list, expected] :
         {std::pair{std::vector<int32_t>{30, 31, 32}, std::set<int32_t>{30, 31}},
          std::pair{std::vector<int32_t>{40, 41}, std::set<int32_t>{40}},
          std::pair{std::vector<int32_t>{8}, std::set<int32_t>{8}}}) {
        // Each list gets a new object and a clock back at 1, so no delay carries over from the
        // list before.
        std::unique_ptr<SceneryObjectEntity> o = Object(list);
        std::set<int32_t> heard;
        int32_t time = 1;
        for (int round = 0; round < 40; ++round) {
            o->Update(nullptr, 0, static_cast<uint32_t>(time), Matrix4::Identity);
            const std::vector<SoundVoice*> voices = Voices(*o);
            ASSERT_EQ(voices.size(), 1u) << "round " << round;
            heard.insert(voices[0]->asset->Id());
            EXPECT_EQ(voices[0]->soundType, SceneryObjectEntity::kAmbientSoundType);
            EXPECT_EQ(voices[0]->outerRadius, (2.0f + 4.0f) * 512);
            o->ReleaseSounds();
            // The voices stopped go back to the audio system's pool.
            audio->Update(0.02f);
            time += 100;
        }
        EXPECT_EQ(heard, expected) << list.size() << " sounds";
        o->ReleaseSounds();
    }
}

}  // namespace
}  // namespace kel

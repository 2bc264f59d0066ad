// An actor's animations play their frames' sounds at the actor, through its
// scene entity's trigger, by the same rules as the world's other entities.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_test_support.h"
#include "scene_draw/scene_node.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"

namespace kel {
namespace {

TEST(ActorFrameSounds, AFramesSoundPlaysAtTheActor) {
    audiotest::DummyAudio sound;
    std::unique_ptr<AudioSystem>& audio = sound.audio;
    ASSERT_TRUE(audio->Running());
    // The listener stands by the actor, within the sound's reach.
    audio->SetListener(3000.0f, 5000.0f, 0);
    {
        ActorServices services;
        NpcEntity npc(&services, 1);
        npc.SetPosition(3000, 0, 5000);
        ActorSceneEntity entity(npc, SharedRef<WorldScene>());
        ActorModelSet* set = entity.Models();
        ASSERT_NE(set, nullptr);
        const FrameSoundHandler& sounds = set->SoundHandler();
        ASSERT_TRUE(sounds) << "the actor's animations would play no frame sound";
        sounds(7, 0, 255, -1, 10, 256);
        SoundVoice* voice = entity.FindSoundById(7);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->owner, static_cast<SoundEmitter*>(&entity));
        EXPECT_EQ(voice->outerRadius, 10.0f * 512) << "heard within its 10 tiles";
        const float* at = entity.node->GetWorldPosition();
        EXPECT_EQ(voice->x, at[0]);
        EXPECT_EQ(voice->z, at[2]);
        entity.ReleaseSounds();
    }
}

}  // namespace
}  // namespace kel

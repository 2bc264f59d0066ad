// The sound an actor's animation frame plays, through the application's
// audio system on SDL's dummy driver: the local player's own sound is placed
// at the listener and keeps its volume, another player's is heard at its
// percentage, and the one the local player targets keeps its full volume.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/world_loopback_fixture.h"
#include "audio/audio_system.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/player_entity.h"

namespace kel {
namespace {

// The default data's sound 1, a short click.
constexpr int32_t kSound = 1;
// "Rambler", the server world's second player.
constexpr int32_t kRambler = 2;

class EntitySoundSourcesApp : public test::WorldLoopback {};

TEST_F(EntitySoundSourcesApp, TheLocalPlayersOwnAndItsTargetsSoundsKeepTheirVolume) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NE(app->sound.audioSystem, nullptr);
    ActorList& actors = app->world.actors;
    std::shared_ptr<::gameserver::WorldLink> world;
    ASSERT_TRUE(RunUntil([&] { return (world = World()) != nullptr; })) << LogText();
    // One cycle of the server's world lists both players.
    ASSERT_TRUE(world->Cycle());
    std::shared_ptr<PlayerEntity> local, rambler;
    ASSERT_TRUE(RunUntil([&] {
        local = actors.players.Player(actors.players.localIndex);
        rambler = actors.players.Player(kRambler);
        return local && rambler && local != rambler && local->display && rambler->display &&
               local->level == rambler->level;
    })) << LogText();
    // The listener stands at the local player from the frame's audio step.
    StepFrame();
    ASSERT_EQ(app->sound.audioSystem->listenerArea, local->level);
    // A reach of 64 tiles takes in the other player from the listener.
    const float dx = rambler->position[0] - local->position[0], dz = rambler->position[2] - local->position[2];
    ASSERT_LT(std::sqrt(dx * dx + dz * dz), 60.0f * 512) << "the other player is out of reach";

    struct Case {
        const char* what;
        bool fromLocal;
        bool targeted;
        int32_t percentage, reach;
        bool plays;
        float volume;  // of 255
        int32_t positionMode;
    };
    const Case cases[] = {
        {"the player's own, at the listener, at full volume", true, false, 50, 64, true, 200.0f, 4},
        {"the player's own needs no reach", true, false, -1, 0, true, 200.0f, 4},
        {"another's, at its percentage", false, false, 50, 64, true, 100.0f, 0},
        {"another's without a reach is not heard", false, false, 50, 0, false, 0.0f, 0},
        {"the player's target, at full volume", false, true, 50, 64, true, 200.0f, 0},
    };
    for (const Case& c : cases) {
        // The server's target block names a player by kind 1 and its index.
        local->SetTarget(c.targeted ? kRambler : -1, c.targeted ? 1 : -1);
        ActorSceneEntity& entity = *(c.fromLocal ? local : rambler)->display;
        int32_t id = kSound, loops = 0, volume = 200, percentage = c.percentage, reach = c.reach, rate = 256;
        entity.soundTrigger(id, loops, volume, percentage, reach, rate);
        SoundVoice* v = entity.FindSoundById(kSound);
        EXPECT_EQ(v != nullptr, c.plays) << c.what;
        if (v != nullptr) {
            EXPECT_NEAR(v->volume * 255.0f, c.volume, 1.0f) << c.what;
            EXPECT_EQ(v->positionMode, c.positionMode) << c.what;
        }
        entity.ReleaseSounds();
    }
    local->SetTarget(-1, -1);
}

}  // namespace
}  // namespace kel

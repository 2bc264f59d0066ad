// An NPC's looping sound, through the application's audio system on SDL's
// dummy driver. The default data's villager loops sound 3 while it stands
// and sound 8 while it walks (its walk set lies in neither the run nor the
// slow group, so the "other" sound plays), heard within 16 tiles at volume
// 200: a change of what it shows stops the one loop and starts the other.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/world_loopback_fixture.h"
#include "audio/audio_system.h"
#include "gameserver/server_world.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"

namespace kel {
namespace {

// The server world's first wanderer, a villager.
constexpr int32_t kVillager = 10;
constexpr int32_t kStandingLoop = 3, kWalkingLoop = 8;

class ActorAmbientSoundApp : public test::WorldLoopback {
protected:
    // The id of the looping sound the NPC's entity plays, -1 for none.
    static int32_t Loop(const NpcEntity& npc) {
        if (!npc.display) return -1;
        int32_t id = -1;
        for (SoundVoice* v : npc.display->soundSlots)
            if (v != nullptr && v->soundType == 13 && v->asset) {
                EXPECT_EQ(id, -1) << "two loops at once";
                id = v->asset->Id();
            }
        return id;
    }
};

TEST_F(ActorAmbientSoundApp, AVillagerLoopsOneSoundStandingAndAnotherWalking) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NE(app->sound.audioSystem, nullptr);
    std::shared_ptr<::gameserver::WorldLink> world;
    ASSERT_TRUE(RunUntil([&] { return (world = World()) != nullptr; })) << LogText();
    ASSERT_TRUE(world->With([](::gameserver::ServerWorld& w) { return w.HoldNpc(kVillager, true); }));
    ASSERT_TRUE(world->Cycle());
    std::shared_ptr<NpcEntity> npc;
    ASSERT_TRUE(RunUntil([&] {
        npc = app->world.actors.npcs.Find(kVillager);
        return npc && npc->pathQueue.Empty() && Loop(*npc) == kStandingLoop;
    })) << LogText();
    SoundVoice* standing = npc->display->FindSoundById(kStandingLoop);
    ASSERT_NE(standing, nullptr);
    EXPECT_NEAR(standing->volume * 255.0f, 200.0f, 1.0f);
    EXPECT_EQ(standing->repeatCount, -1) << "endless";
    EXPECT_EQ(standing->outerRadius, 16.0f * 512) << "heard within 16 tiles";

    // Let go, it wanders off: the walking loop takes over from the standing one.
    ASSERT_TRUE(world->With([](::gameserver::ServerWorld& w) { return w.HoldNpc(kVillager, false); }));
    bool walking = false;
    for (int cycle = 0; cycle < 40 && !walking; ++cycle) {
        ASSERT_TRUE(world->Cycle());
        for (int frame = 0; frame < 30 && !walking; ++frame) {
            StepFrame();
            walking = Loop(*npc) == kWalkingLoop;
        }
    }
    ASSERT_TRUE(walking) << "no walking loop; playing " << Loop(*npc);
    EXPECT_EQ(npc->display->FindSoundById(kStandingLoop), nullptr) << "the standing loop goes on";
}

}  // namespace
}  // namespace kel

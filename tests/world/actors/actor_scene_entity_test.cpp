// An actor's scene entity held past its actor (the frame's visible list
// keeps the entities it drew until the next frame): the actor's end takes
// the entity out of the scene, and nothing reaches the actor again.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../scene/world_scene_test_support.h"
#include "core/math/quaternion.h"
#include "scene_draw/scene_node.h"
#include "world/actors/actor_list.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"

namespace kel {
namespace {

class HeldActorEntity : public ::testing::Test {
protected:
    void SetUp() override {
        scene = world.Create(50, 50, 50, 50).selfRef.Lock();
        ASSERT_TRUE(scene);
    }

    test::BareWorld world;
    SharedRef<WorldScene> scene;
    ActorServices services;
};

TEST_F(HeldActorEntity, AnEntityHeldPastItsActorLeavesTheSceneAndFollowsNothing) {
    SharedRef<ActorSceneEntity> held;
    {
        NpcEntity npc(&services, 3);
        npc.position[0] = 50 * 64 * 512.0f;
        npc.position[2] = 50 * 64 * 512.0f;
        npc.display = MakeShared<ActorSceneEntity>(npc, scene);
        held = npc.display;
        ASSERT_EQ(held->node->parent, scene->rootNode);
        EXPECT_EQ(held->FollowedActor(), &npc);
        EXPECT_EQ(held->GetIndex(), 3);
    }
    EXPECT_EQ(held->FollowedActor(), nullptr);
    EXPECT_EQ(held->node->parent, nullptr) << "still in the scene's walks";
    EXPECT_EQ(held->Models(), nullptr);
    EXPECT_FALSE(held->IsReadyToDraw());
    EXPECT_EQ(held->GetIndex(), -1);
    // The scene's frame walks, and the entity's own step, reach no actor.
    scene->UpdateEntities(0, 0);
    held->Update(nullptr, 1, 1, Matrix4::Identity);
    held->FollowActor();
}

// The entity's frame step puts its node where the actor is drawn: a jump
// of the actor moves the node's world position, which what follows the
// actor reads, as well as its world matrix.
TEST_F(HeldActorEntity, AMovedActorsNodeReportsItsNewWorldPosition) {
    NpcEntity npc(&services, 3);
    npc.position[0] = 50 * 64 * 512.0f + 256;
    npc.position[2] = 50 * 64 * 512.0f + 256;
    npc.CancelSmoothing();
    npc.display = MakeShared<ActorSceneEntity>(npc, scene);
    SceneNode& node = *npc.display->node;
    ASSERT_FLOAT_EQ(node.GetWorldPosition()[0], npc.position[0]);
    npc.position[0] += 10 * 512.0f;
    npc.position[2] += 20 * 512.0f;
    npc.CancelSmoothing();
    scene->UpdateEntities(0, 0);
    EXPECT_FLOAT_EQ(node.GetWorldPosition()[0], npc.position[0]);
    EXPECT_FLOAT_EQ(node.GetWorldPosition()[2], npc.position[2]);
    EXPECT_FLOAT_EQ(node.GetWorldMatrix().m[12], npc.position[0]);
    npc.display = SharedRef<ActorSceneEntity>();
}

// The tilt turns the model in its own frame, the pitch before the roll and
// both before the heading: the nose (0, 0, -1) of an actor facing -z,
// pitched by p then rolled by r, points at (-sin p sin r, sin p cos r, -cos p).
TEST_F(HeldActorEntity, TheTiltPitchesTheModelBeforeItRollsIt) {
    NpcEntity npc(&services, 3);
    npc.position[0] = 50 * 64 * 512.0f + 256;
    npc.position[2] = 50 * 64 * 512.0f + 256;
    npc.CancelSmoothing();
    const float p = 0.5f, r = 0.3f;
    npc.tiltPitch = p;
    npc.tiltRoll = r;
    npc.display = MakeShared<ActorSceneEntity>(npc, scene);
    Vec3f nose{0, 0, -1};
    Quat::RotateVector(nose, npc.display->node->rotation);
    EXPECT_NEAR(nose.x, -std::sin(p) * std::sin(r), 1e-5);
    EXPECT_NEAR(nose.y, std::sin(p) * std::cos(r), 1e-5);
    EXPECT_NEAR(nose.z, -std::cos(p), 1e-5);
    npc.display = SharedRef<ActorSceneEntity>();
}

// An actor that leaves the local lists takes its entity out of the scene at
// once, even where the frame still holds it: a new entity made for it later
// is then the only one drawing it.
TEST_F(HeldActorEntity, AnActorLeavingTheListsTakesItsHeldEntityOutOfTheScene) {
    ActorList actors;
    auto npc = std::make_shared<NpcEntity>(&actors.services, 5);
    actors.npcs.map[5] = npc;
    actors.npcs.localList.push_back(5);
    PlaceActorsInScene(actors, scene.Get());
    ASSERT_TRUE(npc->display);
    const SharedRef<ActorSceneEntity> held = npc->display;
    actors.npcs.localList.clear();
    PlaceActorsInScene(actors, scene.Get());
    EXPECT_FALSE(npc->display);
    EXPECT_EQ(held->FollowedActor(), nullptr);
    EXPECT_EQ(held->node->parent, nullptr);
    actors.npcs.localList.push_back(5);
    PlaceActorsInScene(actors, scene.Get());
    ASSERT_TRUE(npc->display);
    EXPECT_NE(npc->display.Get(), held.Get());
    size_t following = 0;
    for (SceneNode** c = scene->rootNode->children.begin; c != scene->rootNode->children.end; ++c)
        if (auto* e = dynamic_cast<ActorSceneEntity*>((*c)->owner);
            e != nullptr && e->FollowedActor() == npc.get())
            ++following;
    EXPECT_EQ(following, 1u);
}

// Seen from far off an actor covers a pixel or two, and views that leave
// small scenery out (the shadow cascades, the reflections) keep it all the
// same; a plain node of the same size they drop.
TEST_F(HeldActorEntity, AnActorIsNeverLeftOutOfAViewForLookingSmall) {
    NpcEntity npc(&services, 3);
    npc.display = MakeShared<ActorSceneEntity>(npc, scene);
    EXPECT_EQ(npc.display->node->Flags() & kNodeSizeCulled, 0);
    SceneNode* plain = SceneNode::Create(*SceneNode::nodePool, 8);
    EXPECT_NE(plain->Flags() & kNodeSizeCulled, 0);
    plain->Destroy();
}

}  // namespace
}  // namespace kel

// The entity base: its start state, the band invalidation up the node tree,
// the sound priority and category of each kind, and the load weights.
#include <gtest/gtest.h>

#include "scene_draw/scene_node.h"
#include "world/scene/scene_entity.h"
#include "world/scene/world_scene_test_support.h"

namespace kel {
namespace {

// Owns the nodes that the tests hand to their entities. Entities are locals of a test body, so
// they are gone before TearDown destroys the nodes they point to.
class SceneEntityTest : public ::testing::Test {
protected:
    void SetUp() override { SceneNode::CreatePools(); }
    // The capacity is the room for children; the default suits a leaf, and a node that gets a
    // child asks for more.
    SceneNode* Node(int32_t capacity = 0) {
        SceneNode* n = SceneNode::Create(*SceneNode::nodePool, capacity);
        nodes_.push_back(n);
        return n;
    }
    void TearDown() override {
        // Goes backwards so that a child, created after its parent, is destroyed first.
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) (*it)->Destroy();
    }
    std::vector<SceneNode*> nodes_;
};

TEST_F(SceneEntityTest, ANewEntityIsUnbuiltWithNothingBuiltAndNoRoof) {
    SceneNode* node = Node();
    SceneEntity entity(node, SharedRef<WorldScene>(), kEntityZoneObject, 0);
    EXPECT_FALSE(entity.IsBuilt());
    // Band 6 stands for nothing built. Current and target are equal here and the entity still
    // counts as unbuilt, so equality alone does not mean built.
    EXPECT_EQ(entity.currentBand, 6);
    EXPECT_EQ(entity.targetBand, 6);
    EXPECT_EQ(entity.roofLevel, -1);
    EXPECT_EQ(entity.nearWater, 1);
    EXPECT_EQ(entity.GetHeight(), 0) << "no local box";
    EXPECT_EQ(node->owner, &entity);
    for (SoundVoice* slot : entity.soundSlots) EXPECT_EQ(slot, nullptr);
}

TEST_F(SceneEntityTest, InvalidateRaisesTheBandOnceAndReachesTheParentsEntity) {
    struct Case {
        uint8_t current, target;
        int32_t expected;     // the child's band afterwards
        uint8_t parentAfter;  // the parent's band (both 2 before)
    };
    // The band rises by one only while it equals the target; a difference means a rebuild is
    // already pending. Band 6 is kept, and the byte wraps, so 255 + 1 becomes 0.
    const Case cases[] = {
        {3, 3, 4, 3},  // raised, and the parent rebuilds too
        {4, 3, 4, 2},  // already pending: nothing travels up
        {6, 6, 6, 3},  // nothing built stays so, but the parent hears of it
        {255, 255, 0, 3},
    };
    for (const Case& c : cases) {
        SceneNode* parentNode = Node(8);
        SceneNode* childNode = Node();
        parentNode->AddChild(childNode);
        SceneEntity parent(parentNode, SharedRef<WorldScene>(), kEntityMapSquare, -1);
        SceneEntity child(childNode, SharedRef<WorldScene>(), kEntityTerrain, -1);
        // The parent needs equal bands other than 6, or a call reaching it would leave no visible
        // change.
        parent.currentBand = parent.targetBand = 2;
        child.currentBand = c.current;
        child.targetBand = c.target;
        child.Invalidate(childNode, 0, nullptr);
        // The cast makes a failure message print the band as a number, since a uint8_t would be
        // streamed as a character.
        EXPECT_EQ(child.currentBand, c.expected) << int(c.current);
        EXPECT_EQ(parent.currentBand, c.parentAfter) << int(c.current);
    }
}

TEST_F(SceneEntityTest, AnInvalidatedBandStaysUntilItIsRebuilt) {
    SceneNode* node = Node();
    SceneEntity entity(node, SharedRef<WorldScene>(), kEntitySceneryObject, 0);
    entity.currentBand = entity.targetBand = 3;
    EXPECT_EQ(entity.Invalidate(node, 0, nullptr), 4);
    // The target is still 3 while the current band is 4, so the second call finds them unequal and
    // returns 4 again.
    EXPECT_EQ(entity.Invalidate(node, 0, nullptr), 4);
    EXPECT_EQ(entity.currentBand, 4);
}

TEST_F(SceneEntityTest, SoundPriorityAndCategoryFollowTheKind) {
    struct Case {
        int32_t kind, priority, category;
    };
    // Kinds 3, 10 and -1 share the fallback of priority 12 and category 5; kind 4 differs from it
    // in category alone.
    const Case cases[] = {{0, 11, 4}, {1, 10, 5},  {2, 9, 5},  {3, 12, 5},
                          {4, 12, 7}, {10, 12, 5}, {-1, 12, 5}};
    for (const Case& c : cases) {
        SceneEntity entity(Node(), SharedRef<WorldScene>(), c.kind, 0);
        EXPECT_EQ(entity.GetSoundPriority(), c.priority) << c.kind;
        EXPECT_EQ(entity.GetSoundCategory(), c.category) << c.kind;
    }
}

TEST_F(SceneEntityTest, LoadWeightsCountOnlyTheKindsTheSceneOptionsName) {
    test::BareWorld world;
    WorldScene& scene = world.Create(0, 0, 0, 0);
    const SharedRef<WorldScene> ref = scene.selfRef.Lock();
    struct Case {
        int32_t kind;
        uint64_t options;
        float weight;
    };
    // Each weighted kind answers to one option bit: kind 2 to bit 1, kind 1 to bit 2 and kind 9 to
    // bit 4, with ten times the weight. Options 3 lack bit 4, so kind 9 gets 0, and kind 10 gets 0
    // even with all three set.
    const Case cases[] = {{2, 1, 1.0f},  {2, 2, 0.0f}, {1, 2, 1.0f},
                          {9, 4, 10.0f}, {9, 3, 0.0f}, {10, 7, 0.0f}};
    for (const Case& c : cases) {
        scene.frameValue = c.options;
        SceneEntity entity(Node(), ref, c.kind, 0);
        EXPECT_EQ(entity.GetLoadWeight(), c.weight) << c.kind << " " << c.options;
    }
    SceneEntity orphan(Node(), SharedRef<WorldScene>(), kEntityPlayer, 0);
    EXPECT_EQ(orphan.GetLoadWeight(), 0.0f) << "no world";
}

TEST_F(SceneEntityTest, AnEntityHoldsItsSceneAlive) {
    test::BareWorld world;
    WorldScene& scene = world.Create(0, 0, 0, 0);
    // Kept weak on purpose: a strong reference in the test would hold the scene itself and hide
    // what the entity does.
    WeakRef<WorldScene> weak = scene.selfRef;
    {
        SceneEntity entity(Node(), weak.Lock(), kEntityScript, 0);
        // Drops the world's own hold, leaving the entity's as the last one. The inner scope then
        // ends the entity, and the scene goes with it.
        world.state->Reset();
        EXPECT_FALSE(weak.Expired()) << "the entity's reference keeps the scene";
    }
    EXPECT_TRUE(weak.Expired());
}

}  // namespace
}  // namespace kel

// Scene nodes: their initial state, the child list's room and order, the
// lazy world matrix against the summed world position, box merging, load
// progress and the view walk's frustum, group and size rules.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "core/allocator_watch.h"
#include "core/memory/block_pool.h"
#include "scene_draw/scene_node.h"

namespace kel {
namespace {

// Nodes from Make belong to the fixture, which destroys them after the test, so a test must not
// destroy them itself. Tests that count blocks or expect a throw call SceneNode::Create directly
// and look after their own nodes.
class SceneNodeTest : public ::testing::Test {
protected:
    // Make dereferences the node pool, so the pools have to exist before a test body runs.
    void SetUp() override { SceneNode::CreatePools(); }
    void TearDown() override {
        for (SceneNode* n : made_) n->Destroy();
    }
    SceneNode* Make(int32_t capacity = 0) {
        SceneNode* n = SceneNode::Create(*SceneNode::nodePool, capacity);
        made_.push_back(n);
        return n;
    }
    std::vector<SceneNode*> made_;
};

struct Owner : SceneNodeOwner {
    bool visible = true;
    float weight = 0.0f;
    float progress = 1.0f;
    bool IsReadyToDraw() override { return visible; }
    float GetLoadWeight() override { return weight; }
    float GetLoadProgress() override { return progress; }
};

BoundingBox Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    // The -1 is the same radius that a fresh node's world box starts with.
    return BoundingBox{{x0, y0, z0, 0.0f}, {x1, y1, z1}, -1.0f};
}

TEST_F(SceneNodeTest, StartsStaleWithIdentityPlacement) {
    SceneNode* leaf = Make(0);
    SceneNode* group = Make(3);
    // The two start values differ in bit 0x20 alone, which is set when a node is created with room
    // for children.
    EXPECT_EQ(leaf->Flags(), 0xC7);
    EXPECT_EQ(group->Flags(), 0xE7);
    // Zeros, not the identity: the matrix holds nothing usable until GetWorldMatrix has computed
    // it.
    for (float v : leaf->worldMatrix.m) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(leaf->scale[0], 1.0f);
    EXPECT_EQ(leaf->rotation.w, 1.0f);
    EXPECT_EQ(leaf->worldBox.radius, -1.0f);
    // An inside-out box is the empty one: the first point merged into it replaces both its minimum
    // and its maximum.
    EXPECT_EQ(leaf->worldBox.min[0], FLT_MAX);
    EXPECT_EQ(leaf->worldBox.max[0], -FLT_MAX);
    for (int i = 0; i < kViewSlots; ++i) {
        // A stamp of -1 matches no frame counted from 0 up, so a fresh node reads as not visited
        // in any view.
        EXPECT_EQ(leaf->visitStamps[i], -1);
        EXPECT_EQ(leaf->cullResults[i], 0);
    }
}

TEST_F(SceneNodeTest, ChildListRoomFollowsCapacity) {
    EXPECT_EQ(Make(20)->children.Capacity(), 20u);
    SceneNode* small = Make(8);
    EXPECT_FALSE(small->children.OnHeap());
    EXPECT_EQ(small->children.Capacity(), 8u);
    SceneNode* parent = Make(0);
    // Eight children fit in the node itself; the ninth moves the list to the heap with twice the
    // room, 16.
    for (int i = 0; i < 9; ++i) parent->AddChild(Make(0));
    EXPECT_TRUE(parent->children.OnHeap());
    EXPECT_EQ(parent->children.Capacity(), 16u);
    while (parent->children.Size() > 0) parent->RemoveChild(parent->children.begin[0]);
}

// A child array beyond the inline room is the program's block: from the
// memory manager, given back once when the node goes. (Under passed-through
// pools the nodes and the pool's own records are heap blocks too, hence the
// differences and the frees looked up by address.)
TEST_F(SceneNodeTest, HeapChildArraysGoThroughTheMemoryManager) {
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    SceneNode* wide = SceneNode::Create(*SceneNode::nodePool, 20);
    ASSERT_NE(wide, nullptr);
    // The array's address is noted while the node is alive, because the free is looked up by
    // address after Destroy.
    const void* wideArray = wide->children.begin;
    SceneNode* parent = SceneNode::Create(*SceneNode::nodePool, 0);
    std::vector<SceneNode*> kids;
    for (int i = 0; i < 9; ++i) kids.push_back(SceneNode::Create(*SceneNode::nodePool, 0));
    // Counting starts after the nodes and the growing vector have taken their blocks, so the
    // difference covers the AddChild calls alone.
    const int before = watch.Allocations();
    for (SceneNode* kid : kids) parent->AddChild(kid);
    EXPECT_EQ(watch.Allocations() - before, 1) << "the ninth child moves the list to the heap";
    const void* grown = parent->children.begin;
    // The parent goes while it still lists nine children. Destroy gives back the list's array but
    // not the children, which are destroyed one by one below.
    parent->Destroy();
    EXPECT_EQ(watch.FreesOf(grown), 1);
    for (SceneNode* kid : kids) kid->Destroy();
    wide->Destroy();
    EXPECT_EQ(watch.FreesOf(wideArray), 1);
}

TEST_F(SceneNodeTest, ANodeWhoseChildArrayCannotBeHadIsThrownAndGivesItsBlockBack) {
    BlockPool& pool = *SceneNode::nodePool;
    const uint64_t usedBefore = pool.used;
    const uint64_t heapBefore = pool.heapBlocksHeld.load();
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    // The node fits; its array of 100,000 children does not.
    watch.refuseAbove = 100000;
    // The node's own block is already taken when the array is refused. Create has to hand it back
    // before the exception leaves, so both pool counters must read as they did at the start.
    EXPECT_THROW(SceneNode::Create(pool, 100000), std::bad_alloc);
    EXPECT_EQ(watch.refusedLarge.load(), 1);
    EXPECT_EQ(pool.used, usedBefore);
    EXPECT_EQ(pool.heapBlocksHeld.load(), heapBefore);
}

TEST_F(SceneNodeTest, AChildTheListHasNoRoomForStaysUnlinked) {
    SceneNode* parent = Make(0);
    // Eight children use up the inline room, so the next AddChild has to ask for memory.
    for (int i = 0; i < 8; ++i) parent->AddChild(Make(0));
    SceneNode* ninth = Make(0);
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    watch.refuse = true;
    // Room is needed before the link is made: when the allocation throws, the list still has eight
    // entries and the child has no parent, so neither side points at the other.
    EXPECT_THROW(parent->AddChild(ninth), std::bad_alloc);
    EXPECT_EQ(parent->children.Size(), 8u);
    EXPECT_EQ(ninth->parent, nullptr);
    watch.Stop();
    while (parent->children.Size() > 0) parent->RemoveChild(parent->children.begin[0]);
}

TEST_F(SceneNodeTest, RemovalMovesTheLastChildIntoTheGap) {
    SceneNode* parent = Make(0);
    SceneNode* a = Make(0);
    SceneNode* b = Make(0);
    SceneNode* c = Make(0);
    parent->AddChild(a);
    parent->AddChild(b);
    parent->AddChild(c);
    // Child order is not kept. From a, b, c the removal of b puts c in slot 1. Adding b again
    // gives a, c, b, and removing a then moves b to slot 0, leaving b, c.
    parent->RemoveChild(b);
    ASSERT_EQ(parent->children.Size(), 2u);
    EXPECT_EQ(parent->children.begin[0], a);
    EXPECT_EQ(parent->children.begin[1], c);
    parent->AddChild(b);
    parent->RemoveChild(a);
    EXPECT_EQ(parent->children.begin[0], b);
    EXPECT_EQ(parent->children.begin[1], c);
    parent->RemoveChild(b);
    parent->RemoveChild(c);
    // Taking out the last child one at a time clears the bit, unlike DetachAllRecursive.
    EXPECT_EQ(parent->Flags() & kNodeHasChildren, 0);
}

TEST_F(SceneNodeTest, RemovingAStrangerStillClearsItsParent) {
    SceneNode* parent = Make(0);
    SceneNode* other = Make(0);
    SceneNode* stranger = Make(0);
    other->AddChild(stranger);
    parent->AddChild(Make(0));
    // The three getters bring the node up to date and so clear its stale marks. Without them the
    // check of kMarkAll below would pass on the marks a new node starts with.
    stranger->GetWorldMatrix();
    stranger->GetWorldPosition();
    stranger->GetWorldBounds();
    // The stranger is in the other node's list, not in this one, yet its parent pointer is cleared
    // and its placement goes stale all the same.
    parent->RemoveChild(stranger);
    EXPECT_EQ(stranger->parent, nullptr);
    EXPECT_EQ(stranger->Flags() & kMarkAll, kMarkAll);
    other->RemoveChild(stranger);
    parent->RemoveChild(parent->children.begin[0]);
}

TEST_F(SceneNodeTest, DetachAllKeepsTheChildrenBit) {
    SceneNode* root = Make(0);
    SceneNode* mid = Make(0);
    root->AddChild(mid);
    mid->AddChild(Make(0));
    root->DetachAllRecursive();
    EXPECT_EQ(root->children.Size(), 0u);
    EXPECT_EQ(mid->children.Size(), 0u);
    // After a full detach the bit is still set on an empty list, so code that needs to know
    // whether there are children has to look at the list's size.
    EXPECT_NE(root->Flags() & kNodeHasChildren, 0);
    EXPECT_EQ(mid->parent, nullptr);
}

TEST_F(SceneNodeTest, WorldPositionSumsWhileTheMatrixRotates) {
    SceneNode* parent = Make(0);
    SceneNode* child = Make(0);
    parent->AddChild(child);
    parent->localPosition[0] = 10.0f;
    // 90 degrees about y: x goes to -z, z goes to x.
    const float h = std::sqrt(0.5f);
    parent->rotation = Quaternion{0.0f, h, 0.0f, h};
    // The placement fields are written directly, so the subtree is marked by hand to make the
    // getters compute again instead of answering from their stored results.
    SceneNode::MarkSubtreeFlags(parent, kMarkAll);
    child->localPosition[2] = 5.0f;
    SceneNode::MarkSubtreeDirty(child);
    // The position getter adds up local positions and ignores rotation: (10, 0, 0) + (0, 0, 5) =
    // (10, 0, 5).
    const float* p = child->GetWorldPosition();
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    EXPECT_FLOAT_EQ(p[1], 0.0f);
    EXPECT_FLOAT_EQ(p[2], 5.0f);
    // The matrix applies the parent's quarter turn first: the child's 5 along z becomes 5 along x,
    // so the translation in elements 12 to 14 is (15, 0, 0). Under a rotated parent the two
    // getters disagree and cannot stand in for each other.
    const Matrix4& m = child->GetWorldMatrix();
    EXPECT_NEAR(m.m[12], 15.0f, 1e-5f);
    EXPECT_NEAR(m.m[13], 0.0f, 1e-5f);
    EXPECT_NEAR(m.m[14], 0.0f, 1e-5f);
    EXPECT_EQ(child->Flags() & kNodeMatrixDirty, 0);
}

TEST_F(SceneNodeTest, WorldBoundsWithoutALocalBoxOnlyClearTheFlag) {
    SceneNode* n = Make(0);
    // With no local box there is nothing to transform. The flag is cleared so the work is not
    // tried again, and the world box stays inside out.
    n->GetWorldBounds();
    EXPECT_EQ(n->Flags() & kNodeBoundsDirty, 0);
    EXPECT_EQ(n->worldBox.min[0], FLT_MAX);
    n->localPosition[0] = 4.0f;
    SceneNode::MarkSubtreeDirty(n);
    // Moved by 4 along x, the range -1 to 1 becomes 3 to 5 with its centre at 4; the height from 0
    // to 2 gives a half extent of 1.
    n->SetLocalBounds(Box(-1, 0, -1, 1, 2, 1));
    const BoundingBox& w = n->GetWorldBoundsRef();
    EXPECT_FLOAT_EQ(w.min[0], 3.0f);
    EXPECT_FLOAT_EQ(w.max[0], 5.0f);
    EXPECT_FLOAT_EQ(n->worldBounds.centre.x, 4.0f);
    EXPECT_FLOAT_EQ(n->worldBounds.halfExtents.y, 1.0f);
}

TEST_F(SceneNodeTest, MergedChildBoxesAreMovedByTheirPositions) {
    SceneNode* parent = Make(2);
    SceneNode* a = Make(0);
    SceneNode* b = Make(0);
    parent->AddChild(a);
    parent->AddChild(b);
    a->SetLocalBounds(Box(0, 0, 0, 1, 1, 1));
    a->localPosition[0] = 10.0f;
    b->SetLocalBounds(Box(-2, -2, -2, 0, 0, 0));
    // The first child's 0 to 1 moves to 10 to 11 and the second stays at -2 to 0, so the union
    // runs from -2 to 11. Called with false, the merge writes the box without raising the parent's
    // own-box flag.
    parent->MergeChildBounds(false);
    EXPECT_FLOAT_EQ(parent->localBox.min[0], -2.0f);
    EXPECT_FLOAT_EQ(parent->localBox.max[0], 11.0f);
    EXPECT_EQ(parent->Flags() & kNodeHasLocalBox, 0);
    parent->RemoveChild(a);
    parent->RemoveChild(b);
}

TEST_F(SceneNodeTest, LoadProgressWeighsTheOwners) {
    Owner one, three, none;
    one.weight = 1.0f;
    three.weight = 3.0f;
    three.progress = 0.5f;
    SceneNode* root = Make(0);
    SceneNode* a = Make(0);
    SceneNode* b = Make(0);
    SceneNode* c = Make(0);
    a->owner = &one;
    b->owner = &three;
    c->owner = &none;
    root->AddChild(a);
    root->AddChild(b);
    root->AddChild(c);
    float sum = 0.0f, weighted = 0.0f;
    // Weights add up to 1 + 3 + 0 = 4 and weighted progress to 1 * 1 + 3 * 0.5 = 2.5. The third
    // owner is fully loaded but weighs nothing, and the root has no owner to count.
    root->AccumulateLoadProgress(sum, weighted);
    EXPECT_FLOAT_EQ(sum, 4.0f);
    EXPECT_FLOAT_EQ(weighted, 2.5f);
    root->DetachAllRecursive();
}

// The unit cube frustum: identity view and projection.
Frustum CubeFrustum() {
    // Under identity matrices world coordinates are clip coordinates, so a box within 0.5 of the
    // origin is in view and one from 3 to 4 is not.
    Frustum f;
    Frustum::SetFromMatrices(f, Matrix4::Identity, Matrix4::Identity);
    return f;
}

TEST_F(SceneNodeTest, ViewWalkSkipsLeavesOutsideWithTheirChildren) {
    Owner owner;
    SceneNode* root = Make(4);
    SceneNode* inside = Make(0);
    SceneNode* outside = Make(0);
    SceneNode* below = Make(0);
    for (SceneNode* n : {inside, outside, below}) n->owner = &owner;
    root->AddChild(inside);
    root->AddChild(outside);
    outside->AddChild(below);
    inside->SetLocalBounds(Box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f));
    outside->SetLocalBounds(Box(3, 3, 3, 4, 4, 4));
    // This box is inside the frustum by itself. It stays unlisted and unstamped because the walk
    // stops at its parent, which fails the test.
    below->SetLocalBounds(Box(-0.1f, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f));
    std::vector<VisibleObject> out;
    const Frustum f = CubeFrustum();
    SceneNode::CollectVisibleGated(root, out, 7, f, 0, 0, ClassifyFilter, nullptr, nullptr);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].node, inside);
    EXPECT_EQ(inside->visitStamps[0], 7);
    EXPECT_EQ(inside->cullResults[0], 1);
    EXPECT_EQ(below->visitStamps[0], -1);
    // A secondary view reaches only what the reference view stamped this frame.
    out.clear();
    SceneNode::CollectVisibleGated(root, out, 7, f, 2, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(root->visitStamps[2], 7);
    out.clear();
    // The reference view was walked in frame 7, so its stamps do not match frame 8 and the walk
    // ends at the root.
    SceneNode::CollectVisibleGated(root, out, 8, f, 2, 0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(out.empty());
    root->DetachAllRecursive();
    outside->DetachAllRecursive();
}

// A scenery chunk's node: a group with an owner of its own. The walk lists
// the owner ahead of its children whether or not the group has a box, tests
// a group's box against the frustum only, and hands only leaves to the filter.
TEST_F(SceneNodeTest, AGroupsOwnerIsListedAheadOfItsChildren) {
    Owner chunkOwner, objectOwner;
    SceneNode* chunk = Make(4);
    SceneNode* inside = Make(0);
    SceneNode* outside = Make(0);
    chunk->owner = &chunkOwner;
    for (SceneNode* n : {inside, outside}) n->owner = &objectOwner;
    chunk->AddChild(inside);
    chunk->AddChild(outside);
    inside->SetLocalBounds(Box(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f));
    outside->SetLocalBounds(Box(3, 3, 3, 4, 4, 4));
    const Frustum f = CubeFrustum();
    struct Case {
        const char* what;
        bool hasBox;
        BoundingBox box;
        std::vector<SceneNode*> listed;
    } cases[] = {
        {"no box of its own", false, {}, {chunk, inside}},
        {"a box around both", true, Box(-1, -1, -1, 4, 4, 4), {chunk, inside}},
        {"a box outside the view", true, Box(5, 5, 5, 6, 6, 6), {}},
    };
    // The cases share one chunk, so the one without a box has to run first. In the last case the
    // group's box rules out the whole subtree, although one child lies in view.
    for (const Case& c : cases) {
        if (c.hasBox) chunk->SetLocalBounds(c.box);
        // The cull-result rows the filter was handed, one per node it saw.
        std::vector<const uint8_t*> filtered;
        std::vector<VisibleObject> out;
        SceneNode::CollectVisibleGated(
            chunk, out, 3, f, 0, 0,
            [](uint8_t* results, const Frustum& frustum, int32_t view, const BoundingBox& box,
               const Bounds& b, void* user) {
                // The lambda captures nothing; the vector reaches it through the user pointer.
                // ClassifyFilter is then called with null in that place.
                static_cast<std::vector<const uint8_t*>*>(user)->push_back(results);
                return ClassifyFilter(results, frustum, view, box, b, nullptr);
            },
            &filtered, nullptr);
        std::vector<SceneNode*> listed;
        for (const VisibleObject& v : out) listed.push_back(v.node);
        EXPECT_EQ(listed, c.listed) << c.what;
        // The row's address tells which node was filtered, since each node hands over its own
        // cullResults array.
        for (const uint8_t* r : filtered)
            EXPECT_NE(r, chunk->cullResults) << c.what << ": the group was filtered";
    }
    chunk->DetachAllRecursive();
}

TEST_F(SceneNodeTest, SizeThresholdIsStrictAndSlotZeroKeepsAll) {
    Owner owner;
    SceneNode* tiny = Make(0);
    tiny->owner = &owner;
    // Half diagonal (h, h, h) under the identity: size^2 = 3 h^2.
    const float h = 0.01f;
    // The squared size is 3 * 0.01 * 0.01 = 0.0003. Views 0 and 1 keep it, views 2 and 8 drop it,
    // and view 8 keeps it once the node's size flag is off.
    tiny->SetLocalBounds(Box(-h, -h, -h, h, h, h));
    const Frustum f = CubeFrustum();
    struct Case {
        int32_t view;
        bool sizeCulled;
        bool kept;
    } cases[] = {{0, true, true}, {1, true, true}, {2, true, false}, {8, true, false}, {8, false, true}};
    for (const Case& c : cases) {
        if (c.sizeCulled)
            *tiny->flags |= kNodeSizeCulled;
        else
            *tiny->flags &= uint8_t(~kNodeSizeCulled);
        std::vector<VisibleObject> out;
        // Each view is passed as its own reference, so no stamp from an earlier walk is needed to
        // get in.
        SceneNode::CollectVisibleGated(tiny, out, 1, f, c.view, c.view, nullptr, nullptr, nullptr);
        EXPECT_EQ(!out.empty(), c.kept) << "view " << c.view << " size culled " << c.sizeCulled;
    }
}

}  // namespace
}  // namespace kel

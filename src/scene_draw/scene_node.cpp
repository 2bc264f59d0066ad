// Scene nodes: linking, subtree marks, the lazy world matrix, position and
// boxes, the merged child boxes, load progress and the view walk.
#include "scene_draw/scene_node.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "core/memory/block_pool.h"
#include "core/memory/memory_manager.h"

namespace kel {

namespace {

// A child array of `count` pointers from the program's allocator; no room is
// thrown, so a node never writes through null.
SceneNode** TakeChildArray(size_t count) {
    void* block = MemAlloc(sizeof(SceneNode*) * count);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<SceneNode**>(block);
}

}  // namespace

// Slot 0 holds 0, so size alone never drops a node there. VisitLeaf compares squares: slot 2's
// 0.03 is tested as 0.0009.
const float kSizeThresholds[kViewSlots] = {0.0f, 0.0015f, 0.03f, 0.04f, 0.045f, 0.07f, 0.03f, 0.03f, 0.2f};

BlockPool* SceneNode::nodePool = nullptr;
BlockPool* SceneNode::flagPool = nullptr;

void SceneNode::CreatePools() {
    if (nodePool != nullptr) return;
    static BlockPool nodes;
    static BlockPool flagBytes;
    nodes.Init(15000, sizeof(SceneNode), 0, alignof(SceneNode));
    flagBytes.Init(15000, 1, 0, 1);
    nodePool = &nodes;
    flagPool = &flagBytes;
}

// Returns null when the pool has no block, but throws when the constructor cannot get its child
// array; the block goes back to the pool first. homePool_ is set after construction because the
// constructor's own initializer clears it.
SceneNode* SceneNode::Create(BlockPool& pool, int32_t capacity) {
    const BlockAllocation block = pool.LockedAllocate();
    if (block.address == nullptr) return nullptr;
    SceneNode* node;
    try {
        node = new (block.address) SceneNode(capacity);
    } catch (...) {
        pool.ReleaseAddress(block.address);
        throw;
    }
    node->homePool_ = &pool;
    return node;
}

SceneNode::SceneNode(int32_t capacity)
    : worldMatrix(Matrix4::Zero), worldBox(BoundingBox::Empty()), localBox(BoundingBox::Empty()) {
    worldBounds = Bounds{};
    scaleMatrix = Matrix3{};
    rotationMatrix = Matrix3{};
    children.inlineBuffer = children.inlineRoom;
    for (SceneNode*& slot : children.inlineRoom) slot = nullptr;
    // Up to 8 children use the inline room: a capacity of 5 gives 8 places, one of 9 a heap block
    // of 9. This allocation can throw, so it comes before a flag byte is taken from the pool.
    if (capacity > 8) {
        children.begin = TakeChildArray(size_t(capacity));
        children.end = children.begin;
        children.capacityEnd = children.begin + capacity;
    } else {
        children.begin = children.end = children.inlineRoom;
        children.capacityEnd = children.inlineRoom + 8;
    }
    // A walk must not use -1 as its stamp, or a fresh node would count as already visited.
    for (int i = 0; i < kViewSlots; ++i) {
        visitStamps[i] = -1;
        cullResults[i] = 0;
    }
    BlockPool* bytes = flagPool;
    // Once the pool's count reaches blockCount, the node keeps its flags in ownFlagByte. All
    // access goes through the pointer, so the rest of the code sees no difference.
    if (bytes != nullptr && bytes->used + bytes->heapBlocksHeld.load() < bytes->blockCount) {
        const BlockAllocation block = bytes->LockedAllocate();
        flags = block.address != nullptr ? static_cast<uint8_t*>(block.address) : &ownFlagByte;
    } else {
        flags = &ownFlagByte;
    }
    *flags = 0xC7;
    // 0xC7 is kMarkAll plus kNodeSizeCulled, so everything starts stale. The group bit comes from
    // the capacity alone; adding children later does not set it, and the view walk depends on it.
    if (capacity > 0) *flags |= kNodeGroup;
}

// The children survive as roots of their own. The node does not leave its parent's list here, so
// it has to be detached first.
void SceneNode::Destroy() {
    while (children.Size() > 0) RemoveChild(children.begin[children.Size() - 1]);
    children.end = children.begin;
    if (flags != &ownFlagByte && flagPool != nullptr) flagPool->ReleaseAddress(flags);
    flags = nullptr;
    // Read out before the destructor ends the members' lifetime and the pool takes back the block
    // they lie in.
    SceneNode** heap = children.OnHeap() ? children.begin : nullptr;
    BlockPool* home = homePool_;
    this->~SceneNode();
    if (home != nullptr) home->ReleaseAddress(this);
    MemFree(heap);
}

// Sets bits and clears none. Marks must reach every descendant, because a getter on a node that is
// not stale returns its cache without asking the parent.
void SceneNode::MarkSubtreeFlags(SceneNode* node, uint8_t bits) {
    *node->flags |= bits;
    for (SceneNode** c = node->children.begin; c != node->children.end; ++c) MarkSubtreeFlags(*c, bits);
}

void SceneNode::PushChild(SceneNode* child) {
    // A full list doubles: 8 inline pointers move to a heap block of 16. The new block is taken
    // before anything changes, so a throw leaves the list as it was; the inline room is never
    // freed.
    if (children.end == children.capacityEnd) {
        const size_t count = children.Size();
        const size_t grown = count == 0 ? 1 : 2 * count;
        SceneNode** block = TakeChildArray(grown);
        for (size_t i = 0; i < count; ++i) block[i] = children.begin[i];
        if (children.OnHeap()) MemFree(children.begin);
        children.begin = block;
        children.end = block + count;
        children.capacityEnd = block + grown;
    }
    *children.end++ = child;
}

// The child must have no parent yet: its former parent is not told and would keep it in its list.
void SceneNode::AddChild(SceneNode* child) {
    // First the place in the list, which can throw: a child is linked whole or not at all.
    PushChild(child);
    child->parent = this;
    MarkSubtreeFlags(child, kMarkAll);
    *flags |= kNodeHasChildren;
    MarkSubtreeFlags(this, kMarkAll);
}

// The last child moves into the gap, so order is not kept: removing B from A, B, C, D leaves A, D,
// C. The child's parent link is cleared even if it was not found in the list.
void SceneNode::RemoveChild(SceneNode* child) {
    if (children.Size() == 0) {
        *flags &= uint8_t(~kNodeHasChildren);
    } else {
        for (SceneNode** c = children.begin; c != children.end; ++c) {
            if (*c != child) continue;
            *c = *(children.end - 1);
            --children.end;
            *child->flags |= kMarkAll;
            if (children.Size() == 0) *flags &= uint8_t(~kNodeHasChildren);
            break;
        }
    }
    child->parent = nullptr;
    MarkSubtreeFlags(child, kMarkAll);
}

void SceneNode::Detach() {
    if (parent != nullptr) parent->RemoveChild(this);
    MarkSubtreeFlags(this, kMarkAll);
}

void SceneNode::DetachAllRecursive() {
    // Children go first, since emptying the list loses the way to them. The array itself is kept
    // for reuse.
    for (SceneNode** c = children.begin; c != children.end; ++c) (*c)->DetachAllRecursive();
    children.end = children.begin;
    parent = nullptr;
    *flags |= kMarkAll;
}

// Recurses up the chain until it meets a node whose matrix is current. The rotation mark is looked
// at only when the matrix is stale too, so a turn has to set both bits, as kMarkTurned does.
const Matrix4& SceneNode::GetWorldMatrix() {
    if ((*flags & kNodeMatrixDirty) == 0) return worldMatrix;
    if ((*flags & kNodeRotationDirty) != 0) {
        scaleMatrix = Matrix3{{scale[0], 0, 0, 0, scale[1], 0, 0, 0, scale[2]}};
        Matrix3::FromQuaternion(rotationMatrix, rotation);
        *flags &= uint8_t(~kNodeRotationDirty);
    }
    // Column i of the local matrix is the rotation's column i scaled by s_i;
    // the core's row-major rotation rows are those columns in memory.
    Matrix4 local = Matrix4::Zero;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) local.m[4 * i + k] = rotationMatrix.m[3 * i + k] * scaleMatrix.m[4 * i];
    local.m[12] = localPosition[0];
    local.m[13] = localPosition[1];
    local.m[14] = localPosition[2];
    local.m[15] = 1.0f;
    if (parent != nullptr) {
        const Matrix4& parentWorld = parent->GetWorldMatrix();
        // parent x local in column form is local x parent in the core's row form.
        Matrix4Multiply(worldMatrix, local, parentWorld);
    } else {
        worldMatrix = local;
    }
    *flags &= uint8_t(~kNodeMatrixDirty);
    return worldMatrix;
}

// With a parent at x 100 and a local x of 5 the result is 105, however the parent is turned. A
// rebuild also marks the matrix stale, so the next GetWorldMatrix computes it again.
const float* SceneNode::GetWorldPosition() {
    if ((*flags & kNodePositionDirty) == 0) return worldPosition;
    if (parent != nullptr) {
        const float* p = parent->GetWorldPosition();
        for (int i = 0; i < 3; ++i) worldPosition[i] = p[i] + localPosition[i];
    } else {
        for (int i = 0; i < 3; ++i) worldPosition[i] = localPosition[i];
    }
    *flags = uint8_t((*flags & ~kNodePositionDirty) | kNodeMatrixDirty);
    return worldPosition;
}

void SceneNode::GetWorldBounds() {
    if ((*flags & kNodeHasLocalBox) == 0) {
        *flags &= uint8_t(~kNodeBoundsDirty);
        return;
    }
    // Two forms are built from the local box: worldBox, which the walk tests against the frustum,
    // and worldBounds, which keeps its own axes for the size measure and ClassifyFilter.
    worldBox = localBox;
    worldBox.min[3] = 0.0f;
    BoundingBox::Transform(worldBox, GetWorldMatrix());
    Bounds::FromBox(worldBounds, localBox.ToAxisBox());
    Transform::ToMatrixTimes(worldBounds, GetWorldMatrix());
    *flags &= uint8_t(~kNodeBoundsDirty);
}

const BoundingBox& SceneNode::GetWorldBoundsRef() {
    if ((*flags & kNodeBoundsDirty) != 0) GetWorldBounds();
    return worldBox;
}

void SceneNode::SetLocalBounds(const BoundingBox& box) {
    localBox = box;
    localBox.min[3] = 0.0f;
    *flags |= kNodeBoundsDirty | kNodeHasLocalBox;
    for (SceneNode** c = children.begin; c != children.end; ++c) MarkSubtreeFlags(*c, kNodeBoundsDirty);
}

// Child boxes are shifted by the local position only, without rotation or scale: a child at x 50
// spanning -10 to 10 adds 40 to 60. The box only grows, so removing a child does not shrink it.
void SceneNode::MergeChildBounds(bool recurse) {
    if ((*flags & kNodeHasChildren) == 0) return;
    for (SceneNode** c = children.begin; c != children.end; ++c) {
        SceneNode* child = *c;
        if (recurse) child->MergeChildBounds(true);
        if ((*child->flags & kNodeHasLocalBox) == 0) continue;
        float lo[3], hi[3];
        for (int i = 0; i < 3; ++i) {
            lo[i] = child->localBox.min[i] + child->localPosition[i];
            hi[i] = child->localBox.max[i] + child->localPosition[i];
        }
        BoundingBox::ExtendByPoint(localBox, lo);
        BoundingBox::ExtendByPoint(localBox, hi);
    }
    MarkSubtreeFlags(this, kMarkAll);
}

// Adds to the sums, so the caller starts them at 0. Weights 3 at progress 0.5 and 1 at 1.0 give 4
// and 2.5, an average of 0.625. With no positive weight weightSum stays 0 and must not be divided
// by.
void SceneNode::AccumulateLoadProgress(float& weightSum, float& weightedSum) {
    for (SceneNode** c = children.begin; c != children.end; ++c)
        (*c)->AccumulateLoadProgress(weightSum, weightedSum);
    if (owner == nullptr) return;
    const float w = owner->GetLoadWeight();
    if (w > 0.0f) {
        weightSum += w;
        weightedSum += w * owner->GetLoadProgress();
    }
}

namespace {

// One view walk's fixed inputs, passed along as one.
struct ViewWalk {
    std::vector<VisibleObject>& out;
    // Views that refer to one another must share this value, since the reference test compares
    // stamps for equality.
    int32_t stamp;
    const Frustum& frustum;
    int32_t view;
    int32_t referenceView;
    SceneViewFilter filter;
    void* user;
    const Frustum* sizeFrustum;
};

// A leaf inside the frustum: the owner, the filter and the size threshold
// decide whether it is listed.
inline void VisitLeaf(SceneNode* node, bool ownerVisible, const ViewWalk& w) {
    if (!ownerVisible) return;
    if ((*node->flags & kNodeBoundsDirty) != 0) node->GetWorldBounds();
    if (w.filter != nullptr &&
        !w.filter(node->cullResults, w.frustum, w.view, node->worldBox, node->worldBounds, w.user))
        return;
    // A node without kNodeSizeCulled keeps this value and so passes any threshold.
    float size2 = FLT_MAX;
    if ((*node->flags & kNodeSizeCulled) != 0) {
        const Matrix4& M =
            w.sizeFrustum != nullptr ? w.sizeFrustum->viewProjection : w.frustum.viewProjection;
        const Bounds& b = node->worldBounds;
        const float h[3] = {b.halfExtents.x, b.halfExtents.y, b.halfExtents.z};
        // The sum of the three scaled half axes leads from the centre to a corner. Its fourth
        // component is 0, so the matrix's translation does not affect it.
        float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) d[k] += b.axes.m[3 * i + k] * h[i];
        float md[4], mc[4];
        TransformPoint4(M, d, md);
        const float centre[4] = {b.centre.x, b.centre.y, b.centre.z, 1.0f};
        TransformPoint4(M, centre, mc);
        // The squared length of the projected half diagonal over the centre's squared w, which
        // spares the square root.
        size2 = (md[0] * md[0] + md[1] * md[1] + md[2] * md[2]) / (mc[3] * mc[3]);
    }
    const float threshold = kSizeThresholds[w.view];
    // Written as a negation so that a NaN size is dropped as well.
    if (!(size2 >= threshold * threshold)) return;
    node->visitStamps[w.view] = w.stamp;
    w.out.push_back({node->owner, node});
    node->GetWorldMatrix();
}

// The view walk with the owner's answer already asked: the gate and the walk
// both need it, and an owner answers the same within one walk. Leaf children
// are visited in the parent's loop; only groups recurse.
void WalkVisible(SceneNode* node, bool ownerVisible, const ViewWalk& w) {
    if ((*node->flags & kNodeBoundsDirty) != 0) node->GetWorldBounds();
    const uint8_t f = *node->flags;
    // A node with a box and children but no group bit counts as a leaf, and its children are not
    // walked. A node without a box is never a leaf and skips the frustum test.
    const bool leaf = (f & kNodeHasLocalBox) != 0 && !((f & kNodeHasChildren) != 0 && (f & kNodeGroup) != 0);
    // A miss drops the whole subtree, so a group's box has to enclose its children;
    // MergeChildBounds grows it for that.
    if ((f & kNodeHasLocalBox) != 0 && !Frustum::IntersectsBox(w.frustum, node->worldBox)) return;
    if (leaf) {
        VisitLeaf(node, ownerVisible, w);
        return;
    }
    // Stamped even when its owner is not drawn, or a later view using this one as reference would
    // never reach the children.
    node->visitStamps[w.view] = w.stamp;
    if (ownerVisible) {
        w.out.push_back({node->owner, node});
        node->GetWorldMatrix();
    }
    // Each child through the gate of CollectVisibleGated.
    for (SceneNode** c = node->children.begin; c != node->children.end; ++c) {
        SceneNode* child = *c;
        const bool visible = child->owner != nullptr && child->owner->IsReadyToDraw();
        uint8_t cf = *child->flags;
        if (!visible && (cf & kNodeHasChildren) == 0) continue;
        // The reference view must have been walked earlier with the same stamp; what it rejected
        // is skipped here.
        if (w.view != w.referenceView && child->visitStamps[w.referenceView] != w.stamp) continue;
        if ((cf & kNodeBoundsDirty) != 0) {
            child->GetWorldBounds();
            cf = *child->flags;
        }
        const bool childLeaf =
            (cf & kNodeHasLocalBox) != 0 && !((cf & kNodeHasChildren) != 0 && (cf & kNodeGroup) != 0);
        if (!childLeaf) {
            WalkVisible(child, visible, w);
        } else if (Frustum::IntersectsBox(w.frustum, child->worldBox)) {
            VisitLeaf(child, visible, w);
        }
    }
}

}  // namespace

void SceneNode::CollectVisibleGated(SceneNode* node, std::vector<VisibleObject>& out, int32_t stamp,
                                    const Frustum& frustum, int32_t view, int32_t referenceView,
                                    SceneViewFilter filter, void* user, const Frustum* sizeFrustum) {
    const bool visible = node->owner != nullptr && node->owner->IsReadyToDraw();
    if (!visible && (*node->flags & kNodeHasChildren) == 0) return;
    if (view == referenceView || node->visitStamps[referenceView] == stamp)
        WalkVisible(node, visible, {out, stamp, frustum, view, referenceView, filter, user, sizeFrustum});
}

// Skips the reference test for the starting node only; its descendants still go through it.
void SceneNode::CollectVisible(SceneNode* node, std::vector<VisibleObject>& out, int32_t stamp,
                               const Frustum& frustum, int32_t view, int32_t referenceView,
                               SceneViewFilter filter, void* user, const Frustum* sizeFrustum) {
    WalkVisible(node, node->owner != nullptr && node->owner->IsReadyToDraw(),
                {out, stamp, frustum, view, referenceView, filter, user, sizeFrustum});
}

bool ClassifyFilter(uint8_t* cullResults, const Frustum& frustum, int32_t view, const BoundingBox&,
                    const Bounds& bounds, void*) {
    const int32_t result = Frustum::ClassifyBounds(frustum, bounds);
    // Stored before the verdict, so a rejected node also carries this view's result, 0, and no
    // older one.
    cullResults[view] = uint8_t(result);
    return result != 0;
}

}  // namespace kel

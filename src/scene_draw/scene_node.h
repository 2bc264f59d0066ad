// A node of the transform hierarchy: an object's local placement, its cached
// world matrix, world position and world boxes, and its links. Nothing is
// computed eagerly: a flag byte says what is stale, each getter rebuilds only
// that, and changes travel down the subtree as flags, never up.
// Main thread only; the node and flag pools have no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/bounds.h"
#include "core/math/matrix3.h"
#include "core/math/matrix4.h"
#include "core/math/quaternion.h"
#include "core/math/scene_bounds.h"
#include "scene_draw/scene_node_owner.h"

namespace kel {

struct BlockPool;
class SceneNode;

enum SceneNodeFlags : uint8_t {
    kNodeBoundsDirty = 0x01,
    kNodePositionDirty = 0x02,
    kNodeMatrixDirty = 0x04,
    kNodeHasLocalBox = 0x08,
    kNodeHasChildren = 0x10,
    kNodeGroup = 0x20,
    kNodeRotationDirty = 0x40,
    kNodeSizeCulled = 0x80,
};
constexpr uint8_t kMarkAll = 0x47;
constexpr uint8_t kMarkMoved = 0x07;
constexpr uint8_t kMarkTurned = 0x45;

// The child list: eight pointers inline; growth takes a heap block of twice
// the count and never returns to the inline room.
struct NodeChildList {
    SceneNode** begin;
    SceneNode** end;
    SceneNode** capacityEnd;
    SceneNode** inlineBuffer;
    SceneNode* inlineRoom[8];

    size_t Size() const { return size_t(end - begin); }
    size_t Capacity() const { return size_t(capacityEnd - begin); }
    bool OnHeap() const { return begin != nullptr && begin != inlineBuffer; }
};

// One collected object of a view walk; the node doubles as its world matrix.
struct VisibleObject {
    SceneNodeOwner* owner;
    SceneNode* node;
};

constexpr int kViewSlots = 9;
// Projected size below which a size-culled node is dropped, by view slot.
extern const float kSizeThresholds[kViewSlots];

// The filter of a view walk: (cull results, frustum, view, world box, world bounds).
using SceneViewFilter = bool (*)(uint8_t* cullResults, const Frustum& frustum, int32_t view,
                                 const BoundingBox& box, const Bounds& bounds, void* user);

class SceneNode {
public:
    // The two pools every node and flag byte come from.
    static BlockPool* nodePool;
    static BlockPool* flagPool;
    // Sets up both pools of 15,000 blocks (without locking); once per process.
    static void CreatePools();

    static SceneNode* Create(BlockPool& pool, int32_t capacity);
    explicit SceneNode(int32_t capacity);
    ~SceneNode() = default;
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;
    // Detaches the children and gives the flag byte and the block back.
    void Destroy();

    void AddChild(SceneNode* child);
    void RemoveChild(SceneNode* child);
    void Detach();
    // Empties every list of the subtree (children first) without destroying any node.
    void DetachAllRecursive();
    static void MarkSubtreeFlags(SceneNode* node, uint8_t bits);
    static void MarkSubtreeDirty(SceneNode* node) { MarkSubtreeFlags(node, kMarkMoved); }

    const Matrix4& GetWorldMatrix();
    // The sum of the local positions up the chain (rotation and scale not applied).
    const float* GetWorldPosition();
    void GetWorldBounds();
    const BoundingBox& GetWorldBoundsRef();
    void SetLocalBounds(const BoundingBox& box);
    void MergeChildBounds(bool recurse);
    void AccumulateLoadProgress(float& weightSum, float& weightedSum);

    static void CollectVisibleGated(SceneNode* node, std::vector<VisibleObject>& out, int32_t stamp,
                                    const Frustum& frustum, int32_t view, int32_t referenceView,
                                    SceneViewFilter filter, void* filterUser, const Frustum* sizeFrustum);
    static void CollectVisible(SceneNode* node, std::vector<VisibleObject>& out, int32_t stamp,
                               const Frustum& frustum, int32_t view, int32_t referenceView,
                               SceneViewFilter filter, void* filterUser, const Frustum* sizeFrustum);

    uint8_t Flags() const { return *flags; }
    // Whether a view may leave the node out for its projected size.
    void SetSizeCulled(bool culled) {
        *flags = culled ? static_cast<uint8_t>(*flags | kNodeSizeCulled)
                        : static_cast<uint8_t>(*flags & ~kNodeSizeCulled);
    }

    Matrix4 worldMatrix;
    BoundingBox worldBox;
    BoundingBox localBox;
    Bounds worldBounds;
    float localPosition[3] = {0.0f, 0.0f, 0.0f};
    Quaternion rotation = Quaternion::Identity;
    float worldPosition[3] = {0.0f, 0.0f, 0.0f};
    uint8_t* flags = nullptr;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    SceneNode* parent = nullptr;
    Matrix3 scaleMatrix;
    Matrix3 rotationMatrix;
    NodeChildList children;
    SceneNodeOwner* owner = nullptr;
    int32_t visitStamps[kViewSlots];
    uint8_t cullResults[kViewSlots];
    uint8_t ownFlagByte = 0;

private:
    void PushChild(SceneNode* child);
    BlockPool* homePool_ = nullptr;
};

// The world view's default filter: classifies the bounds into the node's cull
// result of the view and keeps what is not outside.
bool ClassifyFilter(uint8_t* cullResults, const Frustum& frustum, int32_t view, const BoundingBox& box,
                    const Bounds& bounds, void* user);

}  // namespace kel

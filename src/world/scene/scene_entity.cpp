// The entity base: its construction and destruction, the band invalidation
// that travels up the node tree, the default weights and node accessors.
#include "world/scene/scene_entity.h"

#include "core/math/scene_bounds.h"
#include "scene_draw/scene_node.h"
#include "world/scene/world_scene.h"

namespace kel {

// Binds an entity to one scene node and keeps the two in step. The constructor claims the node and
// the destructor gives it up again; in between, positions live in the node itself, so the setters
// write there and mark the subtree dirty. Changes of detail climb from a node to its parent's
// owner through Invalidate. The projection helpers cache where the entity falls on screen, and
// sounds pass through the world scene with the entity as their source.
void SoundTrigger::operator()(int32_t& soundId, int32_t& second, int32_t& volume, int32_t& percentage,
                              int32_t& force, int32_t& sixth) const {
    WorldScene::PlayEntitySound(*entity_, soundId, second, volume, percentage, force, sixth);
}

SceneEntity::SceneEntity(SceneNode* node, const SharedRef<WorldScene>& world, int32_t kind, int32_t level)
    : node(node), kind(kind), level(level), soundTrigger(this), world(world) {
    if (node != nullptr) node->owner = this;
}

// The node is detached and its owner cleared first, so nothing walking the tree reaches a
// half-destroyed entity. The owner is cleared only if it is still this entity, as another may have
// claimed the node since.
SceneEntity::~SceneEntity() {
    if (node != nullptr) {
        node->Detach();
        if (node->owner == this) node->owner = nullptr;
    }
    ReleaseSounds();
    world.Reset();
    // Children are unhooked from the last backwards, not destroyed; the node itself is destroyed
    // only when ownsNode is set.
    if (node != nullptr) {
        while (node->children.Size() > 0) node->RemoveChild(node->children.begin[node->children.Size() - 1]);
        if (ownsNode) node->Destroy();
    }
}

int32_t SceneEntity::Invalidate(SceneNode* reached, int32_t value, SceneNode* child) {
    (void)reached;
    (void)value;
    (void)child;
    // A band that already differs from its target means a rebuild is pending, so the climb stops
    // here. With both at 2, the first call raises the current band to 3 and goes on to the parent;
    // a second call returns 3 at once.
    if (currentBand != targetBand) return currentBand;
    // 255 wraps to 0 explicitly; otherwise 256 would be clamped to kNoDetailBand. Band 5 becomes
    // 6, and 6 stays 6.
    int32_t band = currentBand == 255 ? 0 : currentBand + 1;
    if (band >= kNoDetailBand) band = kNoDetailBand;
    currentBand = static_cast<uint8_t>(band);
    if (node != nullptr && node->parent != nullptr && node->parent->owner != nullptr) {
        // Every node owner in the world is an entity.
        auto* parentEntity = static_cast<SceneEntity*>(node->parent->owner);
        return parentEntity->Invalidate(node->parent, 0, node);
    }
    return band;
}

float SceneEntity::GetLoadWeight() {
    if (!world) return 0.0f;
    const uint64_t options = world->frameValue;
    if (kind == kEntityPlayer) return (options & kWeighPlayers) ? 1.0f : 0.0f;
    if (kind == kEntityNpc) return (options & kWeighNpcs) ? 1.0f : 0.0f;
    if (kind == kEntitySceneryChunk) return (options & kWeighSceneryChunks) ? 10.0f : 0.0f;
    return 0.0f;
}

void SceneEntity::SetPosition(const Vec3f& position) {
    node->localPosition[0] = position.x;
    node->localPosition[1] = position.y;
    node->localPosition[2] = position.z;
    SceneNode::MarkSubtreeDirty(node);
}

// The reference aliases the node's local position. Writing through it does not mark the subtree
// dirty, which SetPosition and SetHeight do.
Vec3f& SceneEntity::GetPosition() {
    static_assert(sizeof(Vec3f) == sizeof(float) * 3);
    return *reinterpret_cast<Vec3f*>(node->localPosition);
}

void SceneEntity::SetHeight(float y) {
    node->localPosition[1] = y;
    SceneNode::MarkSubtreeDirty(node);
}

Vec3f SceneEntity::GetVisualPosition() {
    return Vec3f{node->localPosition[0], node->localPosition[1], node->localPosition[2]};
}

// The rectangle keeps the projection's two centres and radius as they come;
// the queries order the corners and widen them by the radius.
bool SceneEntity::KeepScreenRect(const OnScreenView& view) {
    // Cleared before any test, so a failed projection cannot leave last frame's rectangle marked
    // valid.
    labelRect.valid = 0;
    if (node == nullptr || view.projection == nullptr || view.viewProjection == nullptr) return false;
    ScreenRect r;
    if (!ScreenProjection::ProjectBox(r, *view.projection, *view.viewProjection, view.width, view.height,
                                      node->GetWorldBoundsRef()))
        return false;
    labelRect = {r.bottomX, r.bottomY, r.topX, r.topY, r.radius, 1};
    return true;
}

bool SceneEntity::KeepScreenCircle(const OnScreenView& view, BoundingBox& box) {
    if (view.view == nullptr || view.projection == nullptr || view.viewProjection == nullptr) return false;
    return ScreenProjection::ProjectBoundingSphere(screenCircle, *view.view, *view.projection,
                                                   *view.viewProjection, view.width, view.height, box);
}

void SceneEntity::JoinVisibleList(const OnScreenView& view) {
    if (view.visible == nullptr || level != view.level) return;
    // The list takes shared references, so the weak self reference must still lock; an entity
    // without one is left out.
    if (SharedRef<SceneEntity> self = selfRef.Lock()) view.visible->Add(std::move(self));
}

Vec3f SceneEntity::GetWorldPosition() {
    const float* p = node->GetWorldPosition();
    return Vec3f{p[0], p[1], p[2]};
}

// The top of the local box, cut to a whole number; 0 without a node or a local box.
int32_t SceneEntity::GetHeight() {
    if (node == nullptr || (node->Flags() & kNodeHasLocalBox) == 0) return 0;
    return static_cast<int32_t>(node->localBox.max[1]);
}

}  // namespace kel

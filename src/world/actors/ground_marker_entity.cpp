// The ground markers' entities in the world scene.
#include "world/actors/ground_marker_entity.h"

#include "gl/frame_step.h"
#include "render/passes/render_pass.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "world/actors/ground_markers.h"
#include "world/actors/square_lighting.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

// The pools are made on first use, so a marker can be placed before anything else has created
// them.
SceneNode* NewNode() {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, 1);
}

// A box whose maximum lies below its minimum on some axis holds nothing and must not become the
// node's bounds. A flat box, with equal values, passes.
bool BoxValid(const BoundingBox& b) {
    return b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2];
}

}  // namespace

GroundMarkerEntity::GroundMarkerEntity(const SharedRef<WorldScene>& world, int32_t level)
    : SceneEntity(NewNode(), world, kEntityActorOther13, level) {
    ownsNode = true;
    if (world && world->rootNode != nullptr) world->rootNode->AddChild(node);
}

GroundMarkerEntity::~GroundMarkerEntity() {
    model.Reset();
}

// The position is written straight into the node, so the subtree is marked dirty afterwards for
// its world matrix to follow.
void GroundMarkerEntity::Follow(const GroundMarker& marker, uint64_t nowMs) {
    level = marker.level;
    fade = marker.fade.ValueAt(nowMs);
    for (int i = 0; i < 3; ++i) node->localPosition[i] = marker.node[i];
    SceneNode::MarkSubtreeDirty(node);
}

Matrix4 GroundMarkerEntity::ModelMatrix() {
    Matrix4 m = node->GetWorldMatrix();
    // Only the three axis columns are scaled. The translation column stays, so at a fade of 0.5
    // the model is half as large but stands on the same spot. The node's own matrix is not
    // touched, as `m` is a copy.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) m.m[column * 4 + row] *= fade;
    return m;
}

void GroundMarkerEntity::Update(Renderer*, uint32_t, uint32_t, const Matrix4&) {
    UpdateSounds();
    if (!model) return;
    const FrameClock& clock = FrameClock::Instance();
    model->matrixA = ModelMatrix();
    // The animation's first argument counts steps of 20 ms: a clock of 1000 ms gives 50.
    model->UpdateAnimation(static_cast<uint32_t>(clock.currentMs / 20), clock.currentMs);
}

bool GroundMarkerEntity::IsReadyToDraw() {
    // A fade of zero would flatten the model to a point, so it is not drawn at all.
    return fade > 0.0f && model && model->State() == kModelReady && node->parent != nullptr;
}

void GroundMarkerEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                     void*) {
    // Only views that draw the main colour show where the player clicked.
    if ((list.passMask & (1u << kPassMainColour)) == 0) return;
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    Model& m = *model;
    SampleSquareLighting(world.Get(), *node, m.lighting.irradiance);
    m.matrixA = ModelMatrix();
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

void GroundMarkerDisplays::Place(const GroundMarkerList& list, WorldScene* scene, uint64_t nowMs) {
    const SharedRef<WorldScene> sceneRef = scene != nullptr ? scene->selfRef.Lock() : SharedRef<WorldScene>();
    if (!sceneRef) {
        shown_.clear();
        return;
    }
    // The map is built anew from the list's markers. Entities that are not moved over stay in
    // `shown_`, and after the swap they are released with `kept` when the method ends.
    std::unordered_map<const GroundMarker*, SharedRef<GroundMarkerEntity>> kept;
    kept.reserve(list.markers.size());
    for (const std::unique_ptr<GroundMarker>& item : list.markers) {
        const GroundMarker& marker = *item;
        SharedRef<GroundMarkerEntity> e;
        // The key is the marker's address, which a new marker may get after an old one is deleted.
        // Reusing the entity then is fine, because Follow overwrites its level, fade and position.
        if (const auto it = shown_.find(&marker); it != shown_.end()) e = std::move(it->second);
        // An entity belongs to the scene it was made in, so a change of scene makes a new one.
        if (!e || e->world.Get() != scene) e = MakeShared<GroundMarkerEntity>(sceneRef, marker.level);
        e->Follow(marker, nowMs);
        // While the template is not ready, or no copy can be had, the entity stays without a model
        // and the next frame tries again.
        if (!e->model && templateModel) {
            SharedRef<Model> built;
            if (templateModel(built) == LoadStatus::kReady && built)
                if (SharedRef<Model> copy = ModelPool::AcquireCopy(*built, 2)) {
                    e->model = std::move(copy);
                    if (BoxValid(e->model->bounds)) e->node->SetLocalBounds(e->model->bounds);
                }
        }
        kept.emplace(&marker, std::move(e));
    }
    shown_.swap(kept);
}

const GroundMarkerEntity* GroundMarkerDisplays::Find(const GroundMarker* marker) const {
    const auto it = shown_.find(marker);
    return it == shown_.end() ? nullptr : it->second.Get();
}

}  // namespace kel

// The target arrows' entities in the world scene.
#include "world/actors/target_arrow_entity.h"

#include "gl/frame_step.h"
#include "render/passes/render_pass.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "world/actors/actor.h"
#include "world/actors/square_lighting.h"
#include "world/actors/target_markers.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

// Shows the marker set's arrows at the place where their holder is drawn. Place goes through the
// set once per call, reusing the entity kept for an arrow's address or making a new one, and has
// Follow copy level, position, rotation and visibility. Update and SubmitDraws each lay the model
// on the ground through GroundFitted. Place must run before them, since it alone supplies the
// position and the model.
SceneNode* NewNode() {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, 1);
}

}  // namespace

TargetArrowEntity::TargetArrowEntity(const SharedRef<WorldScene>& world, int32_t level, int32_t modelId)
    : SceneEntity(NewNode(), world, kEntityActorOther18, level), modelId(modelId) {
    ownsNode = true;
    if (world && world->rootNode != nullptr) world->rootNode->AddChild(node);
}

TargetArrowEntity::~TargetArrowEntity() {
    model.Reset();
}

void TargetArrowEntity::Follow(const TargetArrow& arrow, const Actor& holder) {
    level = arrow.level;
    // Where the holder is drawn, on its ground.
    float drawn[3];
    holder.GetDrawPosition(drawn);
    // Visibility is decided from the drawn position, the same one the node takes below.
    shown = TargetMarkerSet::ArrowShown(arrow, drawn);
    for (int i = 0; i < 3; ++i) node->localPosition[i] = drawn[i];
    node->rotation = arrow.rotation;
    SceneNode::MarkSubtreeFlags(node, kMarkTurned);
}

// Returns the node's matrix tilted to the ground under the model's box. It comes back unfitted
// when there is no model, world or grid rows, or when the box is empty, meaning a maximum lies
// below its minimum on some axis.
Matrix4 TargetArrowEntity::GroundFitted() {
    Matrix4 m = node->GetWorldMatrix();
    if (!model || !world) return m;
    const BoundingBox& b = model->bounds;
    if (!(b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2])) return m;
    const MapSquareGrid& grid = world->grid;
    if (grid.rows == nullptr) return m;
    const GroundBox box{{b.min[0], b.min[1], b.min[2]}, {b.max[0], b.max[1], b.max[2]}};
    const float* at = node->GetWorldPosition();
    // Until the ground under every corner is in, the arrow stays level.
    grid.AlignToGround(grid.RenderLevelAt(level, static_cast<int32_t>(at[0]), static_cast<int32_t>(at[2])),
                       box, m, 0);
    return m;
}

void TargetArrowEntity::Update(Renderer*, uint32_t, uint32_t, const Matrix4&) {
    UpdateSounds();
    if (!model) return;
    const FrameClock& clock = FrameClock::Instance();
    model->matrixA = GroundFitted();
    // One animation tick is 20 ms, so 1000 ms on the clock is tick 50.
    model->UpdateAnimation(static_cast<uint32_t>(clock.currentMs / 20), clock.currentMs);
}

bool TargetArrowEntity::IsReadyToDraw() {
    // The constructor attaches the node only if the scene has a root; an arrow without a parent
    // node is not drawn.
    return shown && model && model->State() == kModelReady && node->parent != nullptr;
}

void TargetArrowEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                    void*) {
    // A pointer for the player's eyes only: it casts no shadow and shows in no water.
    if ((list.passMask & kShadowOrReflectionPasses) != 0) return;
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    Model& m = *model;
    SampleSquareLighting(world.Get(), *node, m.lighting.irradiance);
    // Fitted again at draw time, so the matrix matches the node and ground as they are now and not
    // as Update found them.
    m.matrixA = GroundFitted();
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

void TargetArrowDisplays::Place(const TargetMarkerSet& set, const Actor* holder, WorldScene* scene) {
    const SharedRef<WorldScene> sceneRef = scene != nullptr ? scene->selfRef.Lock() : SharedRef<WorldScene>();
    // Without a scene or a holder there is nowhere to put an arrow, so all entities are let go.
    if (!sceneRef || holder == nullptr) {
        shown_.clear();
        return;
    }
    // Entities still in use move into this map; those left behind in the old one are released when
    // it goes out of scope after the swap.
    std::unordered_map<const TargetArrow*, SharedRef<TargetArrowEntity>> kept;
    for (const std::unique_ptr<TargetArrow>& item : set.arrows) {
        if (!item) continue;
        const TargetArrow& arrow = *item;
        SharedRef<TargetArrowEntity> e;
        if (const auto it = shown_.find(&arrow); it != shown_.end()) e = std::move(it->second);
        // An entity keeps its model id and world for life, so a change of either calls for a new
        // one; a changed level is simply copied by Follow.
        if (!e || e->modelId != arrow.arrowModelId || e->world.Get() != scene)
            e = MakeShared<TargetArrowEntity>(sceneRef, arrow.level, arrow.arrowModelId);
        e->Follow(arrow, *holder);
        // Tried on each call until the model is ready and the pool yields a copy; the entity stays
        // undrawn meanwhile.
        if (!e->model && arrowModel) {
            SharedRef<Model> built;
            if (arrowModel(arrow.arrowModelId, built) == LoadStatus::kReady && built)
                if (SharedRef<Model> copy = ModelPool::AcquireCopy(*built, 2)) {
                    e->model = std::move(copy);
                    const BoundingBox& b = e->model->bounds;
                    if (b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2])
                        e->node->SetLocalBounds(b);
                }
        }
        kept.emplace(&arrow, std::move(e));
    }
    shown_.swap(kept);
}

const TargetArrowEntity* TargetArrowDisplays::Find(const TargetArrow* arrow) const {
    // The address is only compared, never followed, so an arrow that is gone just yields null if
    // nothing is kept under it.
    const auto it = shown_.find(arrow);
    return it == shown_.end() ? nullptr : it->second.Get();
}

}  // namespace kel

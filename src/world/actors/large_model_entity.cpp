// Large model entities and their parts, and the server's tile entities.
#include "world/actors/large_model_entity.h"

#include <numbers>

#include "core/math/quaternion.h"
#include "gl/frame_step.h"
#include "render/passes/render_pass.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

constexpr int32_t kBridgeBit = 2;
// The render flag that lets a mesh take the renderer's HDR scaling.
constexpr uint64_t kHdrScaleFlag = uint64_t{1} << 4;

SceneNode* NewNode(int32_t capacity) {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, capacity);
}

}  // namespace

// `point` and `heightOffset` are kept as pointers into the owning LargeModelEntity and read again
// on each update. The part must therefore be released before the owner's point list is replaced or
// resized.
AttachedModelEntity::AttachedModelEntity(SceneNode* node, const SharedRef<WorldScene>& world, int32_t level,
                                         const LargeModelPoint* point, const float* heightOffset,
                                         SharedRef<Model> model)
    : SceneEntity(node, world, LargeModelEntity::kPartKind, level),
      point(point),
      heightOffset(heightOffset),
      model(std::move(model)) {
    ownsNode = true;
    // The parameter was moved from in the initialiser list, so the member has to be named through
    // `this`.
    if (this->model) {
        const BoundingBox& b = this->model->bounds;
        if (b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2]) node->SetLocalBounds(b);
    }
}

AttachedModelEntity::~AttachedModelEntity() {
    model.Reset();
}

// The place is copied from the point each frame, so a part made before its ground height was known
// moves to it once UpdateHeights has filled it in.
void AttachedModelEntity::Update(Renderer*, uint32_t, uint32_t, const Matrix4&) {
    node->localPosition[0] = point->x;
    node->localPosition[1] = *heightOffset + point->y;
    node->localPosition[2] = point->z;
    SceneNode::MarkSubtreeDirty(node);
    if (model) {
        model->matrixA = node->GetWorldMatrix();
        const FrameClock& clock = FrameClock::Instance();
        model->UpdateAnimation(static_cast<uint32_t>(clock.currentMs / 20), clock.currentMs);
    }
    UpdateSounds();
}

bool AttachedModelEntity::IsReadyToDraw() {
    return model && model->State() == kModelReady && !model->meshes.Empty();
}

void AttachedModelEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                      void*) {
    // A route's marks are for the eye: no shadow, and no water shows them.
    if ((list.passMask & kShadowOrReflectionPasses) != 0) return;
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    Model& m = *model;
    // Lit by the square it stands in, as the actors are.
    LightingParams::InitDefaults(m.lighting.irradiance);
    // A tile is 512 units and a map square 64 tiles: x = 40000 is tile 78, in square 1. If that
    // square is not there, the defaults set above remain.
    const int32_t tileX = static_cast<int32_t>(point->x) >> 9;
    const int32_t tileZ = static_cast<int32_t>(point->z) >> 9;
    if (world)
        if (MapSquare* square = world->GetSquareCell(tileX >> 6, tileZ >> 6).square.Get())
            LightingTransition::Sample(m.lighting.irradiance, square->lighting,
                                       FrameClock::Instance().currentMs);
    m.matrixA = node->GetWorldMatrix();
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

// `services` is kept as a pointer, so whoever passes it must keep it alive as long as the entity.
LargeModelEntity::LargeModelEntity(const SharedRef<WorldScene>& world, int32_t level, int32_t modelId,
                                   std::vector<LargeModelPoint> points, float heightOffset,
                                   const LargeModelServices* services)
    : SceneEntity(NewNode(static_cast<int32_t>(points.size()) + 1), world, kKind, level),
      points(std::move(points)),
      modelId(modelId),
      heightOffset(heightOffset),
      services(services) {
    ownsNode = true;
    if (world && world->rootNode != nullptr) world->rootNode->AddChild(node);
    SceneNode::MarkSubtreeDirty(node);
}

LargeModelEntity::~LargeModelEntity() {
    ResetDisplay();
}

// The points and their heights stay, as does a failed model request; only the parts and the model
// go. A later Update can load the model and place the parts again.
void LargeModelEntity::ResetDisplay() {
    for (LargeModelPoint& p : points) {
        // The part owns the node, so the node is detached while it still exists, and the pointer
        // to it is cleared after the part is gone.
        if (p.node != nullptr && p.node->parent != nullptr) p.node->Detach();
        p.part.Reset();  // its node goes with it
        p.node = nullptr;
    }
    partsPlaced = false;
    model.Reset();
}

// The work can stop at any point and go on in the next frame. A height above zero marks a point as
// done; the others are looked up again until the whole list has been passed once.
void LargeModelEntity::UpdateHeights() {
    if (heightsReady) return;
    for (LargeModelPoint& p : points) {
        if (p.y > 0) continue;
        int32_t l = level;
        const int32_t flags =
            services && services->tileFlags
                ? services->tileFlags(1, static_cast<int32_t>(p.x) / 512, static_cast<int32_t>(p.z) / 512)
                : -1;
        // The value -1 stands for no flags and has all its bits set, so without the first test it
        // would pass for a bridge.
        if (flags != -1 && (flags & kBridgeBit) != 0) ++l;
        int32_t h = 0;
        // Only a height that is not there yet, or a missing service, puts the work off. A failed
        // lookup counts as an answer, and the point takes what `h` holds, which starts at 0.
        if (!services || !services->groundHeight ||
            services->groundHeight(l, static_cast<int32_t>(p.x), static_cast<int32_t>(p.z), h) ==
                LoadStatus::kNotYet)
            return;  // the points done so far keep their heights
        p.y = static_cast<float>(h);
    }
    heightsReady = true;
}

// True means that `model` is set. A failure is remembered and ends the asking, while a model that
// is still loading is asked for again on the next update.
bool LargeModelEntity::RequestModel() {
    if (model) return true;
    if (modelFailed || !services || !services->loadModel) return false;
    SharedRef<Model> built;
    const LoadStatus status = services->loadModel(modelId, built);
    if (status == LoadStatus::kFailed) {
        // A model that is not there is not asked for every frame.
        modelFailed = true;
        return false;
    }
    if (status != LoadStatus::kReady || !built) return false;
    model = std::move(built);
    return true;
}

void LargeModelEntity::PlaceParts() {
    if (partsPlaced || !model) return;
    Quaternion turn;
    // The rotation counts eighths of a turn and wraps through the mask: 2 is a quarter turn, and 9
    // is the same as 1.
    Quaternion::FromEuler(turn, static_cast<float>(rotation & 7) * (std::numbers::pi_v<float> / 4.0f), 0.0f,
                          0.0f);
    for (LargeModelPoint& p : points) {
        // The scene is asked before each part, so placing can break off halfway. The parts made so
        // far stay and are skipped next time; `partsPlaced` is set only after the last one.
        if ((services && services->sceneActive && !services->sceneActive()) || !world) return;
        if (p.part) continue;
        SharedRef<Model> copy = ModelPool::AcquireCopy(*model, 2);
        if (!copy) return;  // no storage this frame: tried again on the next
        // Marked on the copies: the built model is shared with whatever else
        // shows that model id.
        for (ModelMeshPtr& mesh : copy->meshes) mesh->drawState.renderFlags |= kHdrScaleFlag;
        SceneNode* partNode = NewNode(1);
        p.node = partNode;
        // The part gets the addresses of this list element and of the entity's own offset, so
        // `points` must keep its storage while parts exist.
        p.part = MakeShared<AttachedModelEntity>(partNode, world, level, &p, &heightOffset, std::move(copy));
        node->AddChild(partNode);
        partNode->rotation = turn;
        partNode->localPosition[0] = p.x;
        partNode->localPosition[1] = heightOffset + p.y;
        partNode->localPosition[2] = p.z;
        SceneNode::MarkSubtreeDirty(partNode);
    }
    partsPlaced = true;
}

void LargeModelEntity::Update(Renderer*, uint32_t, uint32_t, const Matrix4&) {
    // Heights come first, so that parts placed in the same update already start on the ground. The
    // model does not wait for them.
    UpdateHeights();
    if (RequestModel()) PlaceParts();
    UpdateSounds();
}

// The old parts point into the old list, so they are released before the new one is moved in. The
// loaded model is kept, and the next Update builds the new parts from it.
void LargeModelEntity::ReplacePoints(std::vector<LargeModelPoint> newPoints) {
    for (LargeModelPoint& p : points) {
        if (p.node != nullptr && p.node->parent != nullptr) p.node->Detach();
        p.part.Reset();
        p.node = nullptr;
    }
    points = std::move(newPoints);
    heightsReady = false;
    partsPlaced = false;
}

void TilePathDisplays::Place(const std::array<std::unique_ptr<TilePath>, kSlots>& paths, WorldScene* scene) {
    const SharedRef<WorldScene> sceneRef = scene != nullptr ? scene->selfRef.Lock() : SharedRef<WorldScene>();
    for (size_t slot = 0; slot < kSlots; ++slot) {
        Shown& s = shown_[slot];
        const TilePath* path = paths[slot].get();
        if (!sceneRef || path == nullptr) {
            s = Shown{};
            continue;
        }
        // Nothing is rebuilt while the slot shows the same path at the same revision in the same
        // scene. The revision is what reveals a path changed in place, since its address stays the
        // same.
        if (s.entity && s.path == path && s.revision == path->revision && s.entity->world.Get() == scene) continue;
        std::vector<LargeModelPoint> points(path->points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            // Only x and z come from the path; the height is left to UpdateHeights.
            points[i].x = path->points[i].x;
            points[i].z = path->points[i].z;
        }
        // With the same scene, model id and level the entity is kept and only its points change,
        // which saves asking for the model again. Any other difference needs a new entity, as
        // these are set when it is made.
        if (s.entity && s.entity->world.Get() == scene && s.entity->modelId == path->modelId &&
            s.entity->level == path->level) {
            s.entity->ReplacePoints(std::move(points));
        } else {
            // The entity keeps the address of this object's `services`, so the displays must not
            // be moved or destroyed while an entity is still in use.
            s.entity = MakeShared<LargeModelEntity>(sceneRef, path->level, path->modelId, std::move(points), 0.0f,
                                                    &services);
        }
        s.path = path;
        s.revision = path->revision;
    }
}

void TilePathDisplays::Clear() {
    for (Shown& s : shown_) s = Shown{};
}

}  // namespace kel

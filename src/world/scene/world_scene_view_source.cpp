// The world scene as the world view reads it: the entities in a frustum,
// the sky, the loaded grid and its lights.
#include <vector>

#include "model/model.h"
#include "scene_draw/scene_node.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/map_square.h"
#include "world/scene/scene_entity.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/water_body_entity.h"
#include "world/scene/water_body_set.h"
#include "world/scene/world_scene.h"

namespace kel {

void WorldScene::GatherEntities(GatheredEntities& out, int32_t viewKey, const Frustum& frustum,
                                int32_t firstSlot, int32_t lastSlot, const EntityFilter& filter,
                                const Frustum* second) {
    if (rootNode == nullptr) return;
    static thread_local std::vector<VisibleObject> visible;
    visible.clear();
    // The view's own filter stands in the walk where the classification would.
    const SceneViewFilter viewFilter = [](uint8_t* cullResults, const Frustum& f, int32_t view,
                                          const BoundingBox&, const Bounds& bounds, void* user) {
        return (*static_cast<const EntityFilter*>(user))(cullResults, f, view, bounds);
    };
    auto* user = const_cast<EntityFilter*>(&filter);
    if (filter)
        SceneNode::CollectVisible(rootNode, visible, viewKey, frustum, firstSlot, lastSlot, viewFilter, user,
                                  second);
    else
        SceneNode::CollectVisible(rootNode, visible, viewKey, frustum, firstSlot, lastSlot, &ClassifyFilter,
                                  nullptr, second);
    for (const VisibleObject& v : visible) {
        auto* entity = dynamic_cast<SceneEntity*>(v.owner);
        if (entity == nullptr) continue;
        out.push_back({entity, v.node});
    }
}

void WorldScene::CollectOnScreen(const GatheredEntities& entities, const ViewProjection& camera,
                                 int32_t width, int32_t height) {
    visibleEntities.items.clear();
    const OnScreenView view{&camera.projection, &camera.viewProjection, width, height, &camera.view,
                            viewerLevel,        &visibleEntities};
    for (const GatheredEntity& gathered : entities)
        if (auto* entity = dynamic_cast<SceneEntity*>(gathered.entity)) entity->CollectOnScreen(*this, view);
}

// The sky's model, then its two cube maps.
bool WorldScene::HasSkyboxReference(int32_t index) const {
    switch (index) {
        case 0:
            return static_cast<bool>(skybox.modelA);
        case 1:
            return static_cast<bool>(skybox.cubeA);
        case 2:
            return static_cast<bool>(skybox.cubeB);
        default:
            return false;
    }
}

std::shared_ptr<IrradianceProbe> WorldScene::Probe(int32_t x, int32_t z) {
    SquareCell& cell = GetSquareCell(x, z);
    if (!cell.square) return nullptr;
    MapSquare& square = *cell.square;
    if (!square.probe) square.probe = std::make_shared<IrradianceProbe>();
    IrradianceProbe& probe = *square.probe;
    // The box is the ground's own, in world units (so the node's position
    // adds nothing): the square's node and its parts span the whole square
    // 32768 high, and a capture above that sees nothing drawn. Without its
    // terrain yet the box is empty and the square waits for a later request.
    probe.boxMin = {1.0f, 1.0f, 1.0f};
    probe.boxMax = {0.0f, 0.0f, 0.0f};
    const TerrainData* terrain = square.SettledTerrain();
    if (terrain != nullptr && terrain->node != nullptr) {
        const BoundingBox& box = terrain->bounds;
        if (box.max[0] >= box.min[0] && box.max[1] >= box.min[1] && box.max[2] >= box.min[2]) {
            const float* at = terrain->node->GetWorldPosition();
            probe.boxMin = {box.min[0] + at[0], box.min[1] + at[1], box.min[2] + at[2]};
            probe.boxMax = {box.max[0] + at[0], box.max[1] + at[1], box.max[2] + at[2]};
        }
    }
    return square.probe;
}

// Every square of the window at its target band with its water bodies,
// and every scenery model drawable with its materials: a model drawn
// before its textures reach the atlas comes out black.
bool WorldScene::ContentSettled() {
    if (streaming.empty()) return false;
    for (const StreamingEntry& e : streaming) {
        const SquareCell& cell = GetSquareCell(e.x, e.z);
        if (!cell.square || !cell.square->Complete()) return false;
        const WaterBodySet* bodies = cell.square->waterBodies;
        if (bodies != nullptr && bodies->currentBand != bodies->targetBand) return false;
        for (const std::vector<SceneryChunk*>& row : cell.square->sceneryChunks)
            for (SceneryChunk* chunk : row) {
                if (chunk == nullptr) continue;
                for (const SharedRef<SceneryObjectEntity>& object : chunk->sceneryObjects) {
                    Model* model = object ? object->model.value.Get() : nullptr;
                    if (model != nullptr && model->State() == kModelReady && !model->AreMaterialsReady())
                        return false;
                }
                for (const SharedRef<SceneryBatchEntity>& batch : chunk->Batches()) {
                    Model* model = batch ? batch->GetModel().Get() : nullptr;
                    if (model != nullptr && !model->AreMaterialsReady()) return false;
                }
            }
    }
    return true;
}

std::array<int32_t, 4> WorldScene::SquareWindow() {
    return window;
}

// The scene's sky is its background colour until skybox models load, so a
// capture always has one.
bool WorldScene::HasSky() {
    return true;
}

bool WorldScene::RenderCaptureView(RenderTarget& target, const ViewProjection& camera,
                                   const Viewport& viewport, const Vec3f& position, uint32_t viewNumber) {
    if (!renderCaptureView) return false;
    return renderCaptureView(target, camera, viewport, position, viewNumber);
}

void WorldScene::StartIrradianceTransition(int32_t x, int32_t z, const LightingParams& to, uint64_t now,
                                           uint64_t end) {
    SquareCell& cell = GetSquareCell(x, z);
    if (!cell.square) return;
    LightingTransition& transition = cell.square->lighting;
    LightingParams current;
    LightingTransition::Sample(current, transition, now);
    transition.from = current;
    transition.startTime = now;
    transition.to = to;
    transition.endTime = end;
}

void WorldScene::SkyColour(float out[4]) const {
    for (int i = 0; i < 4; ++i) out[i] = skyColour[i];
}

void WorldScene::BaseSquare(int32_t& x, int32_t& z) const {
    x = minX;
    z = minZ;
}

int32_t WorldScene::GridColumns() const {
    return static_cast<int32_t>(cells.size());
}
int32_t WorldScene::GridRows() const {
    return cells.empty() ? 0 : static_cast<int32_t>(cells.front().size());
}

SquareLightView WorldScene::SquareAt(int32_t column, int32_t row) const {
    SquareLightView view;
    if (column < 0 || row < 0 || column >= GridColumns()) return view;
    const std::vector<SquareCell>& cells_row = cells[static_cast<size_t>(column)];
    if (row >= static_cast<int32_t>(cells_row.size())) return view;
    const SquareCell& cell = cells_row[static_cast<size_t>(row)];
    if (!cell.square) return view;
    view.loaded = true;
    if (cell.square->node != nullptr) view.worldBounds = cell.square->node->worldBox;
    return view;
}

bool WorldScene::WaterSurfacesAt(int32_t column, int32_t row, std::vector<WaterSurfaceView>& out) {
    if (column < 0 || row < 0 || column >= GridColumns()) return false;
    const std::vector<SquareCell>& cells_row = cells[static_cast<size_t>(column)];
    if (row >= static_cast<int32_t>(cells_row.size())) return false;
    const MapSquare* square = cells_row[static_cast<size_t>(row)].square.Get();
    if (square == nullptr) return false;
    const size_t before = out.size();
    // The terrain's water surface, once the terrain is ready to draw.
    const TerrainData* terrain = square->SettledTerrain();
    if (terrain != nullptr && terrain->waterDrawable && terrain->waterDrawable->TriangleCount() > 0) {
        WaterSurfaceView view;
        view.worldBox = terrain->waterDrawable->WorldBox();
        view.upY = 1.0f;
        view.height = view.worldBox.max[1];
        out.push_back(view);
    }
    // The water bodies, once the set has made them.
    if (square->waterBodies != nullptr && square->waterBodies->done != 0)
        for (const SharedRef<WaterBodyEntity>& body : square->waterBodies->entities) {
            if (!body || !body->drawable || body->drawable->TriangleCount() == 0) continue;
            WaterSurfaceView view;
            view.worldBox = body->drawable->WorldBox();
            view.upY = 1.0f;
            view.height = view.worldBox.max[1];
            out.push_back(view);
        }
    return out.size() > before;
}

std::vector<VisibleLight>* WorldScene::VisibleLights(uint32_t key) {
    auto it = visibleLights.find(key);
    return it == visibleLights.end() ? nullptr : &it->second;
}

}  // namespace kel

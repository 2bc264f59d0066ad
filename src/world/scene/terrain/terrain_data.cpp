// The square's terrain object: its construction, per-frame update and draw
// submission, bounds and release. The build that fills it lives in
// terrain_build.cpp.
#include "world/scene/terrain/terrain_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl/frame_step.h"
#include "gl/textures/texture.h"
#include "render/feature_handlers.h"
#include "render/renderer.h"
#include "render/terrain_drawable.h"
#include "scene_draw/scene_node.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/map_square.h"
#include "world/scene/point_light_index.h"
#include "world/scene/water_body_entity.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

// The render state's feature sets each hold only the view transforms.
constexpr uint32_t kRenderStateFlags = 8 | 4;

// Pass flag bits.
constexpr uint32_t kPassOwnLevelLimit = 0x10;
// A pass with this bit builds no patch lists; unless kPassOwnLevelLimit is set too, the chosen
// list of every level is emptied before its submit.
constexpr uint32_t kPassPlain = 0x01;
// This bit or kPassRoofRule asks for rebuilt patch lists, but only when neither kPassPlain nor
// kPassOwnLevelLimit is set.
constexpr uint32_t kPassWater = 0x02;
constexpr uint32_t kPassSecondList = 0x04;
constexpr uint32_t kPassRoofRule = 0x08;

// Tested on the flags of level 1, whichever level the patch itself is on.
constexpr uint8_t kTileBridge = 0x02;

}  // namespace

TerrainData::TerrainData(SceneNode* sceneNode, const SharedRef<WorldScene>& scene,
                         const TerrainDataConfig& config, Renderer* sceneRenderer)
    : SceneEntity(sceneNode, scene, kKind, -1),
      squareX(static_cast<uint32_t>(config.squareX)),
      squareZ(static_cast<uint32_t>(config.squareZ)),
      sceneSwitch(config.sceneSwitch),
      renderState(ShaderFeaturesFromIndices({kFeatureViewTransforms}),
                  ShaderFeaturesFromIndices({kFeatureViewTransforms}), kRenderStateFlags),
      renderer(sceneRenderer) {
    // Both config pointers are optional and read only here; a null one leaves the member an empty
    // reference.
    if (config.zoneMap != nullptr) zoneMap = *config.zoneMap;
    if (config.waterBodyRecords != nullptr) waterBodyRecords = *config.waterBodyRecords;
    drawables.reserve(kLevels);
    LightingParams::InitDefaults(lightingDefaults);
}

TerrainData::~TerrainData() {
    // The render state can only be released through the renderer, so this step is skipped for a
    // terrain made without one.
    if (renderer != nullptr) renderState.Release(renderer);
    // The vector holds plain pointers that this object owns. They go before the members are
    // destroyed, so no drawable outlives the pointLights binding it points into.
    for (TerrainDrawable* drawable : drawables) TerrainDrawable::Delete(drawable);
    drawables.clear();
}

bool TerrainData::NearViewer() const {
    if (!world) return false;
    // The casts make the differences signed: square 49 against viewer square 50 gives -1, which
    // counts as near, while square 52 gives 2 and does not.
    return std::abs(static_cast<int32_t>(squareX) - world->viewerSquareX) <= 1 &&
           std::abs(static_cast<int32_t>(squareZ) - world->viewerSquareZ) <= 1;
}

int32_t TerrainData::VisibleLevel() const {
    if (!world || currentBand >= 3 || !NearViewer()) return 0;
    // The highest level the scene step lets be drawn (4: all of them).
    return std::clamp(world->levelDisplay, 0, kLevels);
}

// Fades and water run on the frame clock; the frame value the walk hands in
// counts frames and ticks.
void TerrainData::Update(Renderer*, uint32_t, uint32_t, const Matrix4& matrix) {
    const FrameClock& clock = FrameClock::Instance();
    const uint64_t now = clock.currentMs;
    frameClock = now;
    // The value runs from -1 to 0 over kFadeMilliseconds: 150 ms after fadeStart t is 0.5 and fade
    // is -0.5. The min keeps the unsigned subtraction from wrapping when fadeStart lies ahead of
    // now; t is then 0.
    if (fadeActive && fade < 0.0f) {
        const float t = static_cast<float>(now - std::min(now, fadeStart)) * (1.0f / kFadeMilliseconds);
        fade = t - 1.0f;
        // A late frame overshoots, as at 400 ms where t - 1 is about 0.33, so the end value is set
        // to exactly 0.
        if (t >= 1.0f) {
            fadeActive = 0;
            fade = 0.0f;
        }
    }
    // The phase is worked out from the double seconds, not from the narrower float kept in time.
    // The water takes the same fade as the ground, so both appear together.
    if (waterDrawable) {
        const double seconds = clock.elapsed;
        waterDrawable->time = static_cast<float>(seconds);
        waterDrawable->phase = waterDrawable->HasAnimation()
                                   ? WaterBodyEntity::WavePhase(seconds, waterDrawable->params.frameCount)
                                   : 0.0f;
        waterDrawable->fade = fade;
    }
    // The copy below takes the matrix as raw bytes, so the build must stop if the two sizes ever
    // differ.
    static_assert(sizeof(Matrix4) == sizeof(worldMatrix));
    std::memcpy(worldMatrix, &matrix, sizeof(worldMatrix));
    // The number of levels that get fresh lighting. A far or coarse square lights level 0 only; a
    // near one with visible level 1 lights levels 0 and 1, and visible level 4 gives 5, capped to
    // kLevels. Levels beyond k keep the values last written to them.
    const int32_t k = currentBand < 3 && NearViewer() ? std::min(VisibleLevel() + 1, kLevels) : 1;
    if (drawables.empty()) return;
    // Sampling starts from the defaults, which are also what the levels get when no square owns
    // this terrain.
    LightingParams sampled = lightingDefaults;
    MapSquare* square = OwningSquare();
    if (square != nullptr) LightingTransition::Sample(sampled, square->lighting, now);
    UpdatePointLights(square);
    for (int32_t level = 0; level < k && level < static_cast<int32_t>(drawables.size()); ++level) {
        TerrainDrawable* drawable = drawables[static_cast<size_t>(level)];
        if (drawable == nullptr) continue;
        for (int32_t v = 0; v < TerrainDrawable::kLightingVectors; ++v)
            std::memcpy(drawable->lighting[v], sampled.coefficients[static_cast<size_t>(v)].v,
                        sizeof(float) * 4);
    }
}

MapSquare* TerrainData::OwningSquare() const {
    // The link is followed afresh on each call, so a terrain whose node is not attached gets null,
    // and with it default lighting and no point lights.
    if (node == nullptr || node->parent == nullptr || node->parent->owner == nullptr) return nullptr;
    // Every node owner of the world scene is one of its entities; the kind
    // tells a square's node without a cast through the class tree each frame.
    auto* entity = static_cast<SceneEntity*>(node->parent->owner);
    return entity->Kind() == kEntityMapSquare ? static_cast<MapSquare*>(entity) : nullptr;
}

void TerrainData::UpdatePointLights(MapSquare* square) {
    const PointLightRecord* record = square != nullptr ? square->pointLightRecord.Get() : nullptr;
    const Texture2D* map = record != nullptr ? record->indexTexture.Get() : nullptr;
    // A map that is present implies a record and a square, so both are dereferenced freely below
    // this test. If anything is missing, the drawables must drop their pointers, or they would go
    // on using the light data of an earlier frame.
    if (map == nullptr || map->Name() == 0 || renderer == nullptr) {
        for (TerrainDrawable* drawable : drawables)
            if (drawable != nullptr) drawable->pointLights = nullptr;
        return;
    }
    // The binding and the sphere record are made once and refilled on later frames, so the
    // addresses the drawables hold stay the same.
    if (!pointLights) pointLights = std::make_unique<PointLightBinding>(renderer, &renderer->unitPool);
    if (!lightSpheres) lightSpheres = MakeShared<MapSquareRecord>();
    square->RefreshPointLightData(&lightSpheres->spheres);
    pointLights->indicesMap = BoundTexture{map->Name(), map->target};
    std::memcpy(pointLights->clampLimits, record->clampLimits, sizeof(pointLights->clampLimits));
    // This points into the record's own storage without copying it, so it holds only while the
    // record lives and its array is not resized. It is set again on each update.
    pointLights->lightData = record->lightData.data();
    pointLights->lightDataCount = static_cast<int32_t>(record->lightData.size());
    for (TerrainDrawable* drawable : drawables) {
        if (drawable == nullptr) continue;
        drawable->pointLights = pointLights.get();
        // The comparison avoids assigning a counted reference each frame when the drawable already
        // has it.
        if (drawable->squareRecord.Get() != lightSpheres.Get()) drawable->squareRecord = lightSpheres;
    }
}

// The world is read without a test: the caller must have one, which ForEachDrawnLevel ensures by
// calling only when roofHiding is set.
bool TerrainData::PatchHidden(const TerrainPatch& patch, int32_t level, int32_t patchLevel) const {
    const RoofHideGrid& roofs = world->roofHide;
    const TileRect& rect = roofs.LevelRect(level);
    // Roof data uses world tiles, 64 to a square: local tile 10 of square 50 is tile 3210.
    const int32_t baseX = static_cast<int32_t>(squareX) * 64, baseZ = static_cast<int32_t>(squareZ) * 64;
    if (rect.width <= 0 || rect.depth <= 0) return false;
    // Cheap rejection before the tile loop. The patch's x1 and z1 are inclusive but the far edge
    // of the rectangle is not: one at 3200 with width 8 ends at tile 3207, so a patch starting at
    // 3208 is outside.
    if (baseX + patch.x1 < rect.x || baseX + patch.x0 >= rect.x + rect.width || baseZ + patch.z1 < rect.z ||
        baseZ + patch.z0 >= rect.z + rect.depth)
        return false;
    const PatchGrid* grid = patchGrids[static_cast<size_t>(level)].get();
    for (int32_t x = patch.x0; x <= patch.x1; ++x)
        for (int32_t z = patch.z0; z <= patch.z1; ++z) {
            if (!roofs.IsHidden(patchLevel, baseX + x, baseZ + z)) continue;
            // A patch's box can also cover tiles of its neighbours, so a hidden tile counts only
            // if the grid gives it to this patch. The grid has a border tile on the low side,
            // hence the + 1; the read is unchecked, so patch boxes must lie within the grid.
            if (grid != nullptr &&
                (*grid)[static_cast<size_t>(x + 1)][static_cast<size_t>(z + 1)] == patch.id)
                return true;
        }
    return false;
}

void TerrainData::SubmitDraws(Renderer*, WorldView*, SceneNode*, int32_t pass, DrawQueue*) {
    ForEachDrawnLevel(
        static_cast<uint32_t>(pass),
        [](void*, TerrainDrawable& drawable, uint32_t flags) { drawable.Submit(flags); }, nullptr);
}

void TerrainData::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list, void*) {
    // The callback is a plain function pointer and cannot capture, so its arguments travel in this
    // struct. It may live on the stack because the walk calls back before it returns.
    struct Target {
        RenderQueue& queue;
        Renderer& renderer;
        const RenderList& list;
    } target{queue, renderer, list};
    // The world view's lists follow the roof rule: hidden roofs' patches stay out.
    ForEachDrawnLevel(
        kPassRoofRule,
        [](void* context, TerrainDrawable& drawable, uint32_t flags) {
            Target& t = *static_cast<Target*>(context);
            drawable.Submit(flags);
            drawable.SubmitDraws(t.queue, t.renderer, t.list, *t.renderer.featureSet);
        },
        &target);
    // The walk only calls Submit on the water, so its queue draws are made here, after the ground
    // levels. Readiness is tested again because the walk returns silently when the terrain is not
    // ready.
    if (waterDrawable && IsReadyToDraw())
        waterDrawable->SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

void TerrainData::ForEachDrawnLevel(uint32_t flags, LevelSubmit submit, void* context) {
    if (!IsReadyToDraw()) return;
    const int32_t visible = VisibleLevel();
    bool patchLists = false;
    // Without a view of its own the pass's level limit is 0.
    const int32_t levelLimit = 0;
    // For example, 0x08 rebuilds list 0 and 0x06 rebuilds list 1, while 0x01 and 0x10 rebuild
    // neither. With no flags set the lists stay as they were.
    if ((flags & (kPassOwnLevelLimit | kPassPlain)) == 0)
        patchLists = (flags & (kPassWater | kPassRoofRule)) != 0;
    const int32_t listIndex = (flags & kPassSecondList) != 0 ? 1 : 0;
    const bool roofHiding = world && world->roofHide.enabled;
    const bool anyHidden = world && world->roofHide.Count() > 0;

    for (int32_t level = 0; level < kLevels && level < static_cast<int32_t>(drawables.size()); ++level) {
        TerrainDrawable* drawable = drawables[static_cast<size_t>(level)];
        if (drawable == nullptr) continue;
        std::vector<int32_t>& list = drawable->patchLists[static_cast<size_t>(listIndex)];
        if (patchLists) {
            drawable->patchListInUse = listIndex;
            list.clear();
            bool leftOut = false;
            // Level 0 is exempt from hiding and always gets the single entry 0. When roof hiding
            // is on but nothing is hidden, the upper levels skip the patch walk and keep an empty
            // list.
            if (level == 0) {
                list.push_back(0);
            } else if (anyHidden || !roofHiding) {
                for (const TerrainPatch& patch : drawable->patchTable) {
                    // Id 0 goes in without regard to tile count or hiding.
                    if (patch.id == 0) {
                        list.push_back(0);
                        continue;
                    }
                    // Skipping an empty patch does not set leftOut, so a level with nothing but
                    // empty patches is still submitted.
                    if (patch.tileCount <= 0) continue;
                    // A patch starting on a bridge tile belongs to the level below.
                    const int32_t firstFlags = GetTileFlags(1, patch.x0, patch.z0);
                    const int32_t patchLevel =
                        firstFlags > 0 && (firstFlags & kTileBridge) != 0 ? level - 1 : level;
                    // Without roof hiding the visible level decides: at visible level 1, a level-2
                    // patch starting on a bridge counts as level 1 and stays, while other level-2
                    // patches are left out.
                    const bool keep =
                        roofHiding ? !PatchHidden(patch, level, patchLevel) : patchLevel <= visible;
                    if (keep)
                        list.push_back(patch.id);
                    else
                        leftOut = true;
                }
            }
            // The list is closed with a 0: {3, 5} becomes {3, 5, 0}, while an empty list and one
            // that starts with 0 stay as they are.
            if (!list.empty() && list.front() != 0) list.push_back(0);
            // A level whose every patch was left out is not drawn at all.
            if (leftOut && list.empty()) continue;
        }
        // With levelLimit 0, a kPassOwnLevelLimit pass gives each level above 0 the single entry 0
        // and empties the list of level 0.
        if ((flags & kPassOwnLevelLimit) != 0 && level > 0 && levelLimit < level) {
            list.assign(1, 0);
        } else if (!patchLists && (flags & (kPassOwnLevelLimit | kPassPlain)) != 0) {
            list.clear();
        }
        submit(context, *drawable, flags);
    }
    // The water is outside the level loop, so it is submitted once a pass whatever became of the
    // patch lists.
    if (waterDrawable) waterDrawable->Submit(flags);
}

void TerrainData::UpdateBounds() {
    BoundingBox box = BoundingBox::Empty();
    for (const TerrainDrawable* drawable : drawables) {
        if (drawable == nullptr) continue;
        // Adding both corners merges the drawable's whole box into the total.
        BoundingBox::ExtendByPoint(box, drawable->boxMin);
        BoundingBox::ExtendByPoint(box, drawable->boxMax);
    }
    if (waterDrawable) {
        BoundingBox::ExtendByPoint(box, waterDrawable->bounds.min);
        BoundingBox::ExtendByPoint(box, waterDrawable->bounds.max);
    }
    bounds = box;
    if (node == nullptr) return;
    // If nothing extended the box, or an axis is inverted, the node's flag is cleared so that it
    // does not go on using a box from an earlier call. The bounds member takes the result either
    // way.
    const bool valid = box.max[0] >= box.min[0] && box.max[1] >= box.min[1] && box.max[2] >= box.min[2];
    if (valid)
        node->SetLocalBounds(box);
    else
        *node->flags &= static_cast<uint8_t>(~kNodeHasLocalBox);
}

void TerrainData::ReleaseResources() {
    // An empty drawables vector makes IsReadyToDraw false, which also stops the water from being
    // drawn although its drawable is kept.
    for (TerrainDrawable* drawable : drawables) TerrainDrawable::Delete(drawable);
    drawables.clear();
    for (int32_t level = 0; level < kLevels; ++level) {
        grids.heightGrids[static_cast<size_t>(level)].reset();
        grids.tileFlagGrids[static_cast<size_t>(level)].reset();
    }
    // With a count of 0, tile flag queries answer -1 for every level.
    grids.levelCount = 0;
    grids.waterSurface.reset();
}

int32_t TerrainData::GetPatch(int32_t level, int32_t localTileX, int32_t localTileZ) const {
    if (level < 0 || level >= kLevels) return -1;
    const PatchGrid* grid = patchGrids[static_cast<size_t>(level)].get();
    if (grid == nullptr) return -1;
    // Tile -1 is stored at index 0. The signs are tested before the casts to size_t, which would
    // turn a negative index into a huge one.
    const int32_t ix = localTileX + 1, iz = localTileZ + 1;
    if (ix < 0 || iz < 0 || static_cast<size_t>(ix) >= grid->size() ||
        static_cast<size_t>(iz) >= (*grid)[static_cast<size_t>(ix)].size())
        return -1;
    return (*grid)[static_cast<size_t>(ix)][static_cast<size_t>(iz)];
}

}  // namespace kel

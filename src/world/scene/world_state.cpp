// The world state: its construction with the renderer's features, the scene's
// creation and reset, ground heights for the renderer and the GL events.
#include "world/scene/world_state.h"

#include "core/memory/shared_block.h"
#include "gl/buffers/gpu_buffer.h"
#include "gl/device/gl_device.h"
#include "gl/textures/pixel_buffer_pool.h"
#include "render/environment_capture_target.h"
#include "render/environment_cube_maps.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "platform/graphics_settings.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"
#include "world/scene/zone_record.h"

#include <GL/glew.h>

namespace kel {

namespace {

// The renderer features the world needs, in the order they are switched on;
// 76 is left out on ARM's drivers.
constexpr int32_t kFeaturesBefore76[] = {7,  18, 19, 20, 21, 23, 49, 25, 54, 27, 35, 28, 32, 34,
                                         44, 45, 47, 50, 22, 42, 43, 24, 46, 51, 53, 57, 58, 60,
                                         61, 62, 64, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73};
constexpr int32_t kFeaturesAfter76[] = {79, 81, 80, 83, 85, 39, 41, 93, 86, 87, 84, 94};

struct WarmUpStep {
    uint32_t size;
    int32_t count;
};
// A full warm-up makes 70 + 40 + 3 + 2 + 2 + 1 = 118 buffers, whose sizes add up to 44,523,520.
constexpr WarmUpStep kPixelBufferWarmUp[] = {{262144, 70}, {331776, 40}, {1048576, 3},
                                             {1183744, 2}, {1327104, 2}, {4734976, 1}};

}  // namespace

WorldState::WorldState(Kx9Client* cache, Renderer* renderer, DefinitionRegistry* definitions,
                       void* applicationObject, AssetManager* assets)
    : cache(cache),
      definitions(definitions),
      applicationObject(applicationObject),
      assets(assets),
      renderer(renderer) {
    // The face holds a reference to this world state and relays the device's events to it, so the
    // destructor drops it before the object goes.
    if (GlDevice::Get() != nullptr) glFace = std::make_unique<GlFace>(*this);
    requiredArchives = kWorldRequiredArchives;
    // No scene exists yet, so this call only warms the pixel buffer pool.
    RestoreGlObjects();
    if (renderer != nullptr) {
        for (int32_t f : kFeaturesBefore76) renderer->features.Enable(f);
        const GlDevice* device = GlDevice::Get();
        // Without a device the vendor is unknown and 76 is enabled, as on any vendor but ARM.
        if (device == nullptr || device->vendorCode != kGpuVendorArm) renderer->features.Enable(76);
        for (int32_t f : kFeaturesAfter76) renderer->features.Enable(f);
        // The renderer keeps a plain pointer to this object, which the destructor has to take
        // back.
        renderer->groundHeights = this;
    }
    captureTarget = MakeShared<EnvironmentCaptureTarget>(renderer);
}

WorldState::~WorldState() {
    // This must come before the reset, which empties the list of worlds that the release walks.
    ReleaseGlObjects();
    Reset();
    captureTarget.Reset();
    environmentOverride.reset();
    worlds.clear();
    // Another world state may have put itself here since; its pointer is left alone.
    if (renderer != nullptr && renderer->groundHeights == this) renderer->groundHeights = nullptr;
    glFace.reset();
}

// The reference points into the list of worlds or at the shared empty entry, so don't hold it
// across a reset or a scene creation. An index of -1 or one past the end gives the empty entry.
const WorldEntry& WorldState::GetActiveWorld() const {
    static const WorldEntry kNone;
    if (activeIndex < 0 || activeIndex >= static_cast<int32_t>(worlds.size())) return kNone;
    return worlds[static_cast<size_t>(activeIndex)];
}

// The list of worlds owns the scene and the caller gets a plain pointer, to be dropped at the next
// reset. As the reset empties the list first, the new scene lands at index 0.
WorldScene* WorldState::CreateScene(const SharedRef<WorldAreaDefinition>& areaDefinition, int32_t minX,
                                    int32_t minZ, int32_t maxX, int32_t maxZ, int32_t zoneMode,
                                    const SharedRef<ZoneRecord>& zoneRecord) {
    Reset();
    const int32_t n = static_cast<int32_t>(worlds.size());
    SharedRef<WorldScene> scene =
        MakeShared<WorldScene>(this, renderer, cache, definitions, applicationObject, assets, areaDefinition,
                               zoneMode, minX, minZ, maxX, maxZ, zoneRecord);
    // The weak reference can only be set once the shared one exists, and the brightness listener
    // below copies it.
    scene->selfRef = WeakRef<WorldScene>(scene);
    worlds.push_back(WorldEntry{scene});
    activeIndex = n;
    ++scenesMade;
    if (graphicsSettings != nullptr && graphicsSettings->brightness != nullptr) {
        WorldScene* s = scene.Get();
        const WeakRef<WorldScene> weak = scene->selfRef;
        // The listener captures a weak reference, so the settings don't keep a dropped scene alive
        // and a late change finds nothing to call.
        graphicsSettings->SetBrightnessListener([weak](int32_t value) {
            if (SharedRef<WorldScene> live = weak.Lock()) live->OnBrightnessChanged(value);
        });
        // Applies the present brightness at once, so the scene doesn't wait for the next change.
        s->OnBrightnessChanged(graphicsSettings->brightness->value);
    }
    return scene.Get();
}

void WorldState::Reset() {
    for (WorldEntry& entry : worlds) {
        WorldScene* s = entry.scene.Get();
        if (s == nullptr) continue;
        // The last frame's lists hold entities that hold the scene: they
        // let go first, or neither would ever go.
        s->onScreen.clear();
        s->visibleEntities.items.clear();
        s->lightRetire.clear();
        s->worldView.ClearDrawLists();
        // Squares are released through the scene while their cells still exist; clearing the rows
        // first would leave nothing to release.
        for (std::vector<SquareCell>& row : s->cells)
            for (SquareCell& cell : row)
                if (cell.square) s->ReleaseSquare(cell);
        s->cells.clear();
        s->grid.rows = &s->cells;
        // The list's entries point into the rows just destroyed.
        s->streaming.clear();
        if (s->rootNode != nullptr) {
            SceneNode* old = s->rootNode;
            for (SceneNode** c = old->children.begin; c != old->children.end; ++c) {
                (*c)->DetachAllRecursive();
                SceneNode::MarkSubtreeFlags(*c, kMarkAll);
            }
            // The new root is made before the old one is destroyed. If none can be made, the old
            // root stays, so the scene keeps a root either way.
            SceneNode* fresh = SceneNode::Create(*SceneNode::nodePool, 8);
            s->rootNode = fresh != nullptr ? fresh : old;
            if (fresh != nullptr) old->Destroy();
        }
        s->worldView.RemoveDrawable(&s->drawable);
        s->drawable.ResetSceneState();
        s->zoneRecord.Reset();
        if (s->viewerSquareRef) {
            s->viewerSquareRef->ReleaseResources();
            s->viewerSquareRef.Reset();
        }
        s->gridRef.Reset();
        if (s->environmentMaps) s->environmentMaps->ClearRequests();
        s->lightMap.clear();
    }
    // Other holders may keep a scene alive past this point, which is why its contents were emptied
    // by hand above.
    worlds.clear();
    activeIndex = -1;
    preloadKey = WorldPreloadKey{};
}

// Returns false with the heights untouched when there is no scene or square. Otherwise the result
// depends on level 0 alone, so a higher level may still hold -1 when it is true.
bool WorldState::GetGroundHeights(int32_t heights[5], const float position[3]) {
    WorldScene* scene = ActiveScene();
    if (scene == nullptr) return false;
    const int32_t x = static_cast<int32_t>(position[0]);
    const int32_t z = static_cast<int32_t>(position[2]);
    SquareCell& cell = scene->GetSquareCell(x >> 15, z >> 15);
    if (!cell.square) return false;
    // Keeps the tile's offset within its square and adds half a tile. For x = 33500 the square is
    // 1, the offset 732 is cut to 512, and the centre is 768.
    const int32_t cx = (x & 0x7e00) | 0x100;
    const int32_t cz = (z & 0x7e00) | 0x100;
    for (int32_t level = 0; level < 4; ++level) {
        int32_t h = -1;
        cell.square->GetGroundHeight(h, level, cx, cz, false, 0);
        heights[level] = h;
    }
    heights[4] = heights[3] + 4096;
    return heights[0] != -1;
}

// Cells are 512 wide in x and z and 256 high: x going from 1023 to 1024 moves from cell 1 to 2 and
// counts, 1024 to 1500 doesn't.
bool WorldState::CellChanged(const float previous[3], const float current[3]) {
    return static_cast<int32_t>(previous[0] / 512.0f) != static_cast<int32_t>(current[0] / 512.0f) ||
           static_cast<int32_t>(previous[2] / 512.0f) != static_cast<int32_t>(current[2] / 512.0f) ||
           static_cast<int32_t>(previous[1] / 256.0f) != static_cast<int32_t>(current[1] / 256.0f);
}

void WorldState::ReleaseGlObjects() {
    for (WorldEntry& entry : worlds)
        if (entry.scene) entry.scene->ReleaseGpuObjects();
}

// Event 0 releases and event 1 restores; other codes are ignored.
void WorldState::OnGlEvent(int32_t event) {
    if (event == 0)
        ReleaseGlObjects();
    else if (event == 1)
        RestoreGlObjects();
}

void WorldState::RestoreGlObjects() {
    for (WorldEntry& entry : worlds)
        if (entry.scene) entry.scene->RestoreGpuObjects();
    // Counts afresh on each run, so it stays 0 when a check below ends the warm-up early.
    warmedBuffers = 0;
    const GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->hasPixelBufferObjects) return;
    if (!device->hasDxtCompression && !device->hasEtc2Compression) return;
    for (const WarmUpStep& step : kPixelBufferWarmUp)
        for (int32_t i = 0; i < step.count; ++i) {
            GpuBuffer buffer;
            // One failed creation ends the whole warm-up, not just its step; buffers already
            // pooled stay there and stay counted.
            if (!buffer.Create(GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW, GL_DYNAMIC_DRAW, step.size,
                               kGpuBufferDynamic, nullptr))
                return;
            ReleaseToPool(buffer);
            ++warmedBuffers;
        }
}

}  // namespace kel

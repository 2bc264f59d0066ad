// The minimap renderer: its targets, the area of map squares and their
// records, the top-down render of each square's terrain into "mb" with the
// minimap's fixed light, and the composition of "mc" with the icon camera.
#include "ui/special/minimap_renderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "asset/texture/texture_atlas_set.h"
#include "asset/texture/texture_page.h"
#include "core/math/camera_view.h"
#include "core/math/scene_bounds.h"
#include "core/math/view_projection.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/scenery_definition.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "model/draw/model_draw_item.h"
#include "model/model.h"
#include "model/records/model_mesh.h"
#include "render/canvas/canvas_2d.h"
#include "render/passes/pass_states.h"
#include "render/passes/renderer_passes.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/terrain_drawable.h"
#include "render/view_uniform_blocks.h"
#include "scene_draw/water_body_drawable.h"
#include "ui/sprite_texture_cache.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/scenery_object_file.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

constexpr int kSunlightBit = 27;
constexpr float kHalfTurnRoot = 0.70710677f;

// An orthographic view seeing `half` world units each way of its centre,
// from 512 units behind its position to `farPlane`.
CameraView TopDownCamera(float half, float farPlane) {
    CameraView camera;
    camera.projectionMode = 1;
    camera.left = -half;
    camera.right = half;
    camera.bottom = -half;
    camera.top = half;
    camera.nearPlane = -512.0f;
    camera.farPlane = farPlane;
    return camera;
}

// What the render queues for one square: its terrain's own submission.
class MinimapTerrainDrawable final : public RenderDrawable {
public:
    explicit MinimapTerrainDrawable(TerrainData& t) : terrain(t) {}
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet& features) override {
        terrain.SubmitDraws(queue, renderer, nullptr, list, nullptr);
        // A level or water whose program for this view is still being
        // linked would be skipped at its draw, and the square kept as drawn
        // without its ground: the square waits for a later update whole.
        for (int32_t row = 0; row < RenderQueue::kRows; ++row)
            for (int32_t s = 0; s < RenderQueue::kSubLists; ++s)
                for (const DrawEntry& entry : queue.Get(row, s).entries) {
                    if (auto* level = dynamic_cast<TerrainDrawItem*>(entry.item);
                        level != nullptr && level->drawable != nullptr &&
                        !level->drawable->programs.requests[row].Prepared())
                        ++unprepared;
                    if (auto* water = dynamic_cast<WaterDrawItem*>(entry.item);
                        water != nullptr && water->drawable != nullptr &&
                        !water->drawable->RequestForPass(row, features).Prepared())
                        ++unprepared;
                }
        if (unprepared != 0) queue.Clear();
    }
    TerrainData& terrain;
    int32_t unprepared = 0;
};

// The models of one zone: its objects' own and the merged ones standing
// for its still objects, without their particles, which would be kept
// mid-flight in the area texture.
class MinimapZoneDrawable final : public RenderDrawable {
public:
    explicit MinimapZoneDrawable(SceneryChunk& c) : chunk(c) {}
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet&) override {
        // A model whose textures are not in their atlas page yet would be
        // kept in the area texture black.
        auto texturesIn = [&](Model* model) {
            if (model != nullptr && model->State() == kModelReady && !model->AreMaterialsReady())
                ++unprepared;
        };
        for (const auto* objects : {&chunk.sceneryObjects, &chunk.addedSceneryObjects})
            for (const SharedRef<SceneryObjectEntity>& object : *objects)
                if (object) {
                    texturesIn(object->model.value.Get());
                    object->SubmitModelDraws(queue, renderer, list);
                }
        for (const SharedRef<SceneryBatchEntity>& merged : chunk.Batches())
            if (merged) {
                texturesIn(merged->GetModel().Get());
                merged->SubmitViewDraws(queue, renderer, list);
            }
        // A mesh whose program for this view is still being built would be
        // skipped at its draw, and the zone kept as drawn without it: the
        // zone waits for a later update whole.
        for (int32_t row = 0; row < RenderQueue::kRows; ++row)
            for (int32_t s = 0; s < RenderQueue::kSubLists; ++s)
                for (const DrawEntry& entry : queue.Get(row, s).entries) {
                    auto* item = dynamic_cast<ModelDrawItem*>(entry.item);
                    if (item == nullptr || item->mesh == nullptr) continue;
                    ++queued;
                    if (!item->mesh->drawState.requests[row].Prepared()) ++unprepared;
                }
        if (unprepared != 0) queue.Clear();
    }
    SceneryChunk& chunk;
    int32_t queued = 0, unprepared = 0;
};

Texture* ColourOf(const SharedRef<RenderTarget>& target) {
    if (!target || target->colourTextures.Size() == 0) return nullptr;
    return target->colourTextures[0];
}

int32_t SquareOf(float v) {
    return static_cast<int32_t>(std::floor(v)) >> 15;
}

}  // namespace

int32_t MinimapPowerOfTwo(int32_t v) {
    int32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

int32_t MinimapNormaliseSquares(int32_t n) {
    return MinimapPowerOfTwo(n * 512) / 512;
}

int32_t MinimapSquaresAcrossFor(int32_t width, int32_t height) {
    const int32_t n = (std::max(width, height) + 511) / 512;
    const int32_t across = static_cast<int32_t>(std::ceil(std::sqrt(2.0 * double(n) * double(n)))) + 1;
    return MinimapNormaliseSquares(std::min(across, 4));
}

float MinimapSpriteScale(float zoom) {
    return (zoom - 1.0f) / 3.0f + 1.0f;
}

bool MinimapRenderer::refreshRequested = false;

MinimapRenderer::MinimapRenderer(Renderer* r, int32_t w, int32_t h)
    : GlResource(0), renderer(r), width(w), height(h) {
    SetSquaresAcross(MinimapSquaresAcrossFor(w, h));
    CreateTargets();
    rebuild = true;
}

MinimapRenderer::~MinimapRenderer() {
    DropTargets();
}

bool MinimapRenderer::TargetsUsable() const {
    return mb && mc && mb->framebuffer != 0 && mc->framebuffer != 0;
}

void MinimapRenderer::OnContextEvent(int32_t code) {
    if (code == kGlContextLost) {
        DropTargets();
    } else if (code == kGlContextRestored) {
        CreateTargets();
        refreshRequested = true;
    }
}

// The area and the composition hold opaque colour in 16 bits; a device
// before OpenGL 4 takes 24.
static TextureFormat::Id MinimapColourFormat() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->glMajor > 0 && device->glMajor < 4 ? TextureFormat::RGB8
                                                                           : TextureFormat::RGB565;
}

void MinimapRenderer::CreateTargets() {
    if (renderer == nullptr || !renderer->targetPool) return;
    DropTargets();
    // Both keep what was drawn into them from frame to frame: "mb" is built
    // square by square, and the last composed "mc" stays up while nothing
    // new is composed.
    TextureDesc colour;
    colour.width = colour.height = static_cast<uint32_t>(areaPixels);
    colour.format = MinimapColourFormat();
    TextureDesc depth = colour;
    depth.format = TextureFormat::DEPTH16;
    // Shrunk into "mc" at every zoom below 2, "mb" is read through its
    // mipmaps, made again after each update that drew into it.
    colour.mipmaps = 1;
    renderer->targetPool->Acquire(mb, "mb", GL_TEXTURE_2D, colour, 1, depth, kRenderTargetPersistent);
    CreateComposition();
    dirty = true;
    clearDepth = clearColour = true;
}

void MinimapRenderer::CreateComposition() {
    compositeSize = MinimapPowerOfTwo(std::max(width, height));
    TextureDesc composite;
    composite.width = composite.height = static_cast<uint32_t>(compositeSize);
    composite.format = MinimapColourFormat();
    TextureDesc none;
    none.format = TextureFormat::RGBA8;  // not a depth format: no depth
    renderer->targetPool->Acquire(mc, "mc", GL_TEXTURE_2D, composite, 1, none, kRenderTargetPersistent);
}

void MinimapRenderer::ReleaseTargets() {
    DropTargets();
    refreshRequested = true;
}

void MinimapRenderer::DropTargets() {
    DropTarget(mc);
    DropTarget(mb);
}

void MinimapRenderer::DropTarget(SharedRef<RenderTarget>& target) {
    // Released targets leave the renderer alone: it may be gone by now.
    if (!target || renderer == nullptr || !renderer->targetPool) return;
    // A batch still reading the target is drawn before it goes.
    Canvas2D* canvas = renderer->canvas.get();
    if (canvas != nullptr && canvas->batchTexture == ColourOf(target)) canvas->Flush();
    renderer->targetPool->Release(target);
}

void MinimapRenderer::Resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    // Only the composition follows the component's size; the area keeps
    // what it has drawn unless its squares across change.
    if (renderer != nullptr && renderer->targetPool) {
        DropTarget(mc);
        CreateComposition();
    }
    const int32_t before = squaresAcross;
    SetSquaresAcross(squaresAcross);
    if (squaresAcross != before) {
        CreateTargets();
        RefreshArea();
    }
    dirty = true;
}

void MinimapRenderer::SetSquaresAcross(int32_t n) {
    squaresAcross = MinimapNormaliseSquares(std::max(n, 1));
    areaPixels = squaresAcross * 512;
    areaUnits = squaresAcross << 15;
    rebuild = true;
}

void MinimapRenderer::RefreshArea() {
    ++areaRefreshes;
    levelChanged = false;
    if (previousArea.level != -1) RebuildArea(previousArea);
    rebuild = true;
    clearDepth = clearColour = true;
}

bool MinimapRenderer::NeedsRecentre(float x, float z) const {
    if (area.level == -1) return true;
    const int32_t sx = SquareOf(x), sz = SquareOf(z);
    const int32_t tx = (static_cast<int32_t>(std::floor(x)) >> 9) & 63;
    const int32_t tz = (static_cast<int32_t>(std::floor(z)) >> 9) & 63;
    return sx < squareXMin || sx >= squareXEnd || sz < squareZMin || sz >= squareZEnd ||
           (sx == squareXMin && tx <= 31) || (sx == squareXEnd - 1 && tx > 32) ||
           (sz == squareZMin && tz <= 31) || (sz == squareZEnd - 1 && tz > 32);
}

void MinimapRenderer::RebuildArea(const MinimapCentre& centre) {
    const float half = static_cast<float>(areaUnits / 2);
    tileZMin = static_cast<int32_t>((centre.z - half) / 512.0f + 32.0f);
    tileZMax = static_cast<int32_t>((centre.z + half) / 512.0f + 32.0f);
    tileXMax = static_cast<int32_t>((centre.x + half) / 512.0f + 32.0f);
    tileXMin = static_cast<int32_t>((centre.x - half) / 512.0f + 32.0f);
    squareXMin = tileXMin / 64;
    squareZMin = tileZMin / 64;
    squareXEnd = tileXMax / 64;
    squareZEnd = tileZMax / 64;
    area.level = centre.level;
    area.x = static_cast<float>((squareXMin + squaresAcross / 2) * 32768);
    area.y = centre.y;
    area.z = static_cast<float>((squareZMin + squaresAcross / 2) * 32768);
    previousArea = area;
    ResetSquareRecords(SquareOf(area.x), SquareOf(area.z));
    clearDepth = clearColour = true;
    rebuild = false;
    dirty = true;
    mipmapsPending = true;
}

void MinimapRenderer::ResetSquareRecords(int32_t cx, int32_t cz) {
    active.clear();
    done.clear();
    for (int32_t x = squareXMin; x < squareXEnd; ++x)
        for (int32_t z = squareZMin; z < squareZEnd; ++z) active.push_back({x, z, area.level, 5, {}, false});
    // Nearest the centre first; equal distances keep their order.
    std::stable_sort(active.begin(), active.end(),
                     [&](const MinimapSquareRecord& a, const MinimapSquareRecord& b) {
                         return std::abs(a.x - cx) + std::abs(a.z - cz) - 7 * squaresAcross * a.stage <
                                std::abs(b.x - cx) + std::abs(b.z - cz) - 7 * squaresAcross * b.stage;
                     });
    dirty = true;
}

float MinimapRenderer::UpdateZoom(float setting, uint64_t nowMs) {
    zoomSetting = setting;
    if (lastZoomTarget == 0.0f || lastZoomTarget != setting) {
        lastZoomTarget = setting;
        zoomTween.SetTarget(setting * 0.5f, 200, nowMs);
    }
    halfZoom = zoomTween.ValueAt(nowMs);
    return halfZoom;
}

bool MinimapRenderer::UpdateArea(WorldScene& scene, uint64_t) {
    GlContext* context = renderer ? renderer->Context() : nullptr;
    if (context == nullptr || !mb || !renderer->passes) return false;
    Texture* colour = ColourOf(mb);
    if (colour == nullptr) return false;
    // Changes that waited for their definition are heard now; one still
    // waiting queues itself again.
    std::vector<MinimapLocChange> waiting;
    waiting.swap(pendingLocChanges);
    for (const MinimapLocChange& change : waiting) OnLocChanged(change);
    ViewportScope viewportScope(*context);
    ScissorScope scissorScope(*context);
    RenderStateScope stateScope(*context);
    // The ground under a changed object is drawn again below: its depth
    // must be gone by then, or the object's would hold the ground back.
    ClearChangeRects();
    context->SetScissor(false, 0, 0, 0, 0);
    BindRenderTarget(*context, mb.Get());
    context->SetViewport(Viewport{0, 0, areaPixels, areaPixels, 0.0f, 1.0f});
    if (clearDepth) {
        clearDepth = false;
        context->ApplyDepthStencilState(DepthStencilState{});
        context->ClearDepthStencil(0, kClearListDepth, 1.0f);
    }
    if (clearColour) {
        clearColour = false;
        const float black[4] = {0, 0, 0, 1};
        context->ClearColour(black);
    }
    if (centreFirst) BringCentreToFront();

    // The area camera: straight down over the area's centre, one area pixel
    // for 64 world units.
    CameraView camera =
        TopDownCamera(static_cast<float>(areaUnits / 2),
                      -static_cast<float>(std::max(static_cast<int32_t>(std::floor(area.y)) + 16384, 32768)));
    camera.orientation = Quaternion{-kHalfTurnRoot, 0.0f, 0.0f, kHalfTurnRoot};
    camera.position = Vec3f{area.x, area.y + 16384.0f, area.z};
    ViewProjection vp;
    MakeProjectionFromFov(vp, camera);

    const Renderer::ClipRect savedClip = renderer->clipRect;
    drawCounter = 0;
    // Every waiting square's terrain first, then at most nine squares'
    // marks over it: a square's marks near its edges wait for the terrain
    // of the squares around it.
    const int64_t before = squaresDrawn;
    for (MinimapSquareRecord& record : active) DrawSquare(scene, record, vp.view, vp.projection, true, false);
    ServeSquares([&](MinimapSquareRecord& record) {
        return DrawSquare(scene, record, vp.view, vp.projection, false, true);
    });
    renderer->clipRect = savedClip;
    BindRenderTarget(*context, nullptr);
    if (mipmapsPending) {
        mipmapsPending = false;
        colour->GenerateMipmaps();
    }
    dirty = !active.empty();
    return squaresDrawn != before;
}

bool MinimapRenderer::ServeSquares(const std::function<bool(MinimapSquareRecord&)>& draw) {
    // Nine squares a frame at most, taken from the front (nearest and least
    // drawn first); one not finished waits at the back, so a square that
    // cannot load yet does not hold up the others.
    const size_t turns = std::min(active.size(), kSquaresPerUpdate);
    bool drew = false;
    for (size_t i = 0; i < turns; ++i) {
        MinimapSquareRecord record = std::move(active.front());
        active.erase(active.begin());
        if (draw(record)) {
            drew = drew || record.stage != 5;
            done.push_back(std::move(record));
        } else {
            active.push_back(std::move(record));
        }
    }
    return drew;
}

bool AllModelTexturesReady(const std::vector<TerrainDrawable*>& levels) {
    for (TerrainDrawable* level : levels) {
        // A level without textures has nothing to wait for.
        TextureSet* set = level != nullptr ? level->textureSet.Get() : nullptr;
        if (set == nullptr || set->ready != 0) continue;
        if (set->atlas && !set->Usable()) return false;
        set->ready = 1;
    }
    return true;
}

void MinimapRenderer::BringCentreToFront() {
    if (active.empty()) return;
    const int32_t cx = SquareOf(currentX), cz = SquareOf(currentZ);
    if (active.front().x == cx || active.front().z == cz) return;
    for (MinimapSquareRecord& record : active)
        if (record.x == cx && record.z == cz) {
            std::swap(record, active.front());
            return;
        }
}

const MinimapSquareRecord* MinimapRenderer::FindRecord(int32_t x, int32_t z) const {
    for (const auto* list : {&active, &done})
        for (const MinimapSquareRecord& record : *list)
            if (record.x == x && record.z == z) return &record;
    return nullptr;
}

bool MinimapRenderer::DiagonalNeighboursDrawn(WorldScene& scene, const MinimapSquareRecord& record) const {
    for (const int32_t dx : {-1, 1})
        for (const int32_t dz : {-1, 1}) {
            const MinimapSquareRecord* n = FindRecord(record.x + dx, record.z + dz);
            // A square outside the scene or one that failed is never drawn:
            // waiting for it would hold this one for good.
            if (n != nullptr && n->stage == 5 &&
                scene.GetSquareCell(n->x, n->z).status != LoadStatus::kFailed)
                return false;
        }
    return true;
}

void MinimapRenderer::RenderIntoArea(RenderDrawable& drawable, const Matrix4& view,
                                     const Matrix4& projection) {
    GlContext& context = *renderer->Context();
    RenderList list;
    RenderList::Reset(list);
    list.target = mb.Get();
    const ViewportRect viewport{0, 0, areaPixels, areaPixels, 0.0f, 1.0f};
    RenderList::Assign(list, &viewport, &viewport + 1);
    // The passes draw through the projection turned upright, so that the
    // terrain and models land on the same rows as the symbols and walls the
    // canvas draws through the plain one. The plain orthographic projection
    // looks along -z, a mirror of the game camera's; turned, the faces wind
    // on screen as the game camera shows them.
    Matrix4 upright = projection;
    upright.At(1, 1) = -upright.At(1, 1);
    ViewProjection::Set(list.camera, view, upright);
    Frustum::SetFromMatrices(list.frustum, view, upright);
    RenderList::Add(list, &renderer->passes->mainColour);

    renderer->clipRect = Renderer::ClipRect{0, 0, areaPixels, areaPixels, areaPixels, areaPixels};
    MainColourPass& pass = renderer->passes->mainColour;
    const bool savedOverride = pass.useDepthOverride;
    const DepthStencilState savedDepth = pass.depthOverride;
    SharedRef<RenderTarget> savedInput = pass.normalDepthInput;
    // A square drawn again lies at the depth it was drawn at before: equal
    // depth passes, so the ground covers the symbols and walls drawn over it
    // last time, and they are not blended over their first copies.
    pass.useDepthOverride = true;
    pass.depthOverride = DepthStencilState{};
    pass.depthOverride.depthFunc = GL_LEQUAL;
    pass.normalDepthInput.Reset();
    {
        // The minimap's fixed light alone: no shadows, scattering, fog or
        // reflections, the sky's environment map among them: it fades in
        // over the first seconds in the world, and the area texture would
        // keep a zone drawn with it half in.
        RenderFeatureScope features(renderer->features, {{27, true},
                                                         {7, true},
                                                         {45, false},
                                                         {42, false},
                                                         {47, false},
                                                         {89, false},
                                                         {28, false},
                                                         {19, false},
                                                         {86, false},
                                                         {87, false},
                                                         {38, false}});
        Sunlight* sun = renderer->features.handlers[kSunlightBit]
                            ? &renderer->features.HandlerAs<Sunlight>(kSunlightBit)
                            : nullptr;
        const float l = std::sqrt(0.5391639f * 0.5391639f * 2.0f + 0.6469966f * 0.6469966f);
        const Vec3f ambient{0.6059896f, 0.5648591f, 0.5127604f};
        SunlightOverride still(sun, Vec3f{0.5391639f / l, -0.6469966f / l, 0.5391639f / l},
                               Vec3f{0.8666667f, 0.8078431f, 0.7333333f},
                               Vec3f{0.690625f, 0.64375f, 0.584375f}, &ambient);
        ViewRenderer views(*renderer, context, 16);
        views.AddDrawable(&drawable);
        const uint32_t mask = 0;
        context.ApplyDepthStencilState(DepthStencilState{});
        views.RunPasses(nullptr, nullptr, list, nullptr, renderer->features, true, &mask);
        views.queue.Clear();
    }
    pass.useDepthOverride = savedOverride;
    pass.depthOverride = savedDepth;
    pass.normalDepthInput = savedInput;
    // The passes may have left another target bound.
    BindRenderTarget(context, mb.Get());
    context.SetViewport(Viewport{0, 0, areaPixels, areaPixels, 0.0f, 1.0f});
}

bool MinimapRenderer::DrawSquare(WorldScene& scene, MinimapSquareRecord& record, const Matrix4& view,
                                 const Matrix4& projection, bool render, bool collect) {
    SquareCell& cell = scene.GetSquareCell(record.x, record.z);
    // Outside the scene's grid, or a square that failed: nothing to draw.
    if (cell.status == LoadStatus::kFailed) return true;
    MapSquare* square = cell.square.Get();
    if (square == nullptr) return false;
    TerrainData* terrain = square->terrain;
    // The ground is drawn once its textures are in, and again only at a
    // better stage; what stands on it is drawn again after it.
    const bool drawable =
        terrain != nullptr && terrain->IsSettled() && terrain->IsReadyToDraw() && terrain->fade >= 0.0f;
    if (render && drawable && terrain->currentBand < record.stage &&
        AllModelTexturesReady(terrain->drawables)) {
        MinimapTerrainDrawable ground(*terrain);
        RenderIntoArea(ground, view, projection);
        if (ground.unprepared == 0) {
            mipmapsPending = true;
            record.stage = terrain->currentBand;
            record.MarkMarksUndrawn();
            record.icons.clear();
            record.iconsCollected = false;
            ++squaresDrawn;
        }
    }
    const bool ready =
        drawable && AllModelTexturesReady(terrain->drawables) && DiagonalNeighboursDrawn(scene, record);
    if (!collect) return ready;
    if (!ready || record.stage >= 5) return false;

    // The icons of the objects server changes put in, then those of the
    // square's own objects but the ones taken away. The scenery's zones
    // must be there first.
    record.icons.clear();
    record.iconsCollected = false;
    if (square->sceneryChunksBuilt == 0) return false;
    CollectAddedIcons(*square, record);
    record.iconsCollected = true;
    if (square->sceneryObjectPlacements.empty()) {
        // Nothing for walls to stand on: the square stays to be served
        // again, as the walls step says.
        return false;
    }
    const std::vector<SharedRef<SceneryObjectPlacement>> shown = ShownPlacements(*square);
    CollectLocIcons(shown, scene.grid, record);
    const Renderer::ClipRect savedClip = renderer->clipRect;
    // The zones' models stand on the terrain, under the symbols and walls.
    bool result = !drawZoneModels || DrawZoneModels(*square, record, view, projection);
    result = DrawSquareMarks(shown, scene.grid, record, view, projection, false) && result;
    if (result && record.wallsMark > record.stage) {
        DrawSquareMarks(shown, scene.grid, record, view, projection, true);
        record.wallsMark = 0;
        mipmapsPending = true;
    }
    renderer->clipRect = savedClip;
    return result;
}

bool MinimapRenderer::WantedZones(const MapSquare& square, std::array<bool, 64>& wanted) const {
    wanted.fill(false);
    const size_t n = square.sceneryChunks.size();
    if (n == 0 || n > 8) return true;
    const int32_t size = 64 / static_cast<int32_t>(n);
    bool ready = true;
    for (const SharedRef<SceneryObjectPlacement>& placement : square.sceneryObjectPlacements) {
        if (!placement) continue;
        const SceneryDefinition* definition = placement->Definition();
        if (definition == nullptr) continue;
        if (definition->value102 != -1) {
            bool absent = false;
            const MapMarkerDefinition* scene = elements != nullptr && elements->mapScene
                                                   ? elements->mapScene(definition->value102, absent)
                                                   : nullptr;
            if (scene == nullptr && !absent) {
                ready = false;
                continue;
            }
            // A symbol of its own stands for the object instead.
            if (scene == nullptr || scene->flag5 == 0) continue;
        }
        const size_t row = static_cast<size_t>((placement->x & 63) / size);
        const size_t column = static_cast<size_t>((placement->z & 63) / size);
        wanted[row * 8 + column] = true;
    }
    return ready;
}

bool MinimapRenderer::ZonesDrawn(const MapSquare& square, const MinimapSquareRecord& record) const {
    std::array<bool, 64> wanted{};
    if (!WantedZones(square, wanted)) return false;
    const size_t n = square.sceneryChunks.size();
    for (size_t row = 0; row < n && n <= 8; ++row)
        for (size_t column = 0; column < square.sceneryChunks[row].size() && column < n; ++column) {
            const SceneryChunk* chunk = square.sceneryChunks[row][column];
            if (wanted[row * 8 + column] && chunk != nullptr && chunk->targetBand != kNoDetailBand &&
                record.zoneStages[row * 8 + column] == 5)
                return false;
        }
    return true;
}

bool MinimapRenderer::DrawZoneModels(MapSquare& square, MinimapSquareRecord& record, const Matrix4& view,
                                     const Matrix4& projection) {
    std::array<bool, 64> wanted{};
    bool ready = WantedZones(square, wanted);
    const size_t n = square.sceneryChunks.size();
    if (n == 0 || n > 8) return true;
    for (size_t row = 0; row < n; ++row)
        for (size_t column = 0; column < square.sceneryChunks[row].size() && column < n; ++column) {
            if (!wanted[row * 8 + column]) continue;
            SceneryChunk* chunk = square.sceneryChunks[row][column];
            // A zone the scene does not build at all (an edge of the scene,
            // out of reach) has nothing to draw.
            if (chunk == nullptr || chunk->targetBand == kNoDetailBand) continue;
            uint8_t& stage = record.zoneStages[row * 8 + column];
            // A zone not ready that was drawn before waits, its square with
            // it, to be drawn again; one never drawn lets its square finish,
            // and the squares' periodic return draws it once it is ready.
            const auto notReady = [&] {
                if (stage >= 5) return;
                stage = 5;
                ready = false;
            };
            if (chunk->currentBand != chunk->targetBand) {
                notReady();
                continue;
            }
            if (chunk->currentBand >= stage) continue;
            // The update's draw calls are spent: the rest waits.
            if (drawCounter > kDrawLimit) return false;
            // Depth-tested against the square's terrain, drawn into the
            // same depth just before.
            MinimapZoneDrawable models(*chunk);
            RenderIntoArea(models, view, projection);
            drawCounter += models.queued;
            if (models.unprepared != 0) {
                notReady();
                continue;
            }
            stage = chunk->currentBand;
            record.wallsMark = 5;
            ++zonesDrawn;
        }
    return ready;
}

bool MinimapRenderer::DrawSquareMarks(const std::vector<SharedRef<SceneryObjectPlacement>>& placements,
                                      const MapSquareGrid& grid, MinimapSquareRecord& record,
                                      const Matrix4& view, const Matrix4& projection, bool walls) {
    Canvas2D* canvas = renderer ? renderer->canvas.get() : nullptr;
    if (canvas == nullptr) return true;
    const int32_t P = areaPixels;
    canvas->SetFixedSize(P, P);
    // Flat over what the passes drew: their depth is not the canvas's.
    if (GlContext* context = renderer->Context()) context->ApplyDepthStencilState(PassStates::DepthOff());
    renderer->clipRect = Renderer::ClipRect{0, 0, P, P, P, P};
    // The world's passes draw this off-screen view upside down, and the
    // canvas counts its rows from the same edge: a point's canvas row is its
    // clip y taken straight, for the walls and the symbols alike.
    auto toPixels = [&](float x, float z, float& px, float& py) {
        float p[4], q[4];
        const float in[4] = {x, 0.0f, z, 1.0f};
        for (int i = 0; i < 4; ++i)
            p[i] = view.m[i] * in[0] + view.m[4 + i] * in[1] + view.m[8 + i] * in[2] + view.m[12 + i] * in[3];
        for (int i = 0; i < 4; ++i)
            q[i] = projection.m[i] * p[0] + projection.m[4 + i] * p[1] + projection.m[8 + i] * p[2] +
                   projection.m[12 + i] * p[3];
        px = (q[0] / q[3] + 1.0f) * static_cast<float>(P) / 2.0f;
        py = (q[1] / q[3] + 1.0f) * static_cast<float>(P) / 2.0f;
    };
    bool ready = true;
    for (const SharedRef<SceneryObjectPlacement>& placement : placements) {
        if (!placement || placement->level != record.level) continue;
        const SceneryDefinition* definition = placement->Definition();
        if (definition == nullptr) continue;
        const int32_t tileX = record.x * 64 + placement->x, tileZ = record.z * 64 + placement->z;
        if (!grid.IsShownOnLevel(record.level, record.level, tileX, tileZ)) continue;
        const MinimapWorldPoint corner =
            TileToWorld({record.level, static_cast<uint32_t>(tileX), static_cast<uint32_t>(tileZ)});
        const float x0 = corner.x, z0 = corner.z;
        if (definition->value102 != -1) {
            if (walls) continue;
            // Once a square draw: a second copy would blend over the first.
            uint8_t& tileStage = record.tileStages[static_cast<size_t>((tileX & 63) * 64 + (tileZ & 63))];
            if (tileStage != 5) continue;
            if (drawCounter > kDrawLimit) {
                ready = false;
                break;
            }
            // The map scene's symbol, half again its pixel size, at the tile's corner.
            bool absent = false;
            const MapMarkerDefinition* scene = elements != nullptr && elements->mapScene
                                                   ? elements->mapScene(definition->value102, absent)
                                                   : nullptr;
            if (scene == nullptr) {
                ready = ready && absent;
                continue;
            }
            // A symbol drawn with its zone's models waits for them: those are not drawn here.
            if (scene->flag5 || scene->sprite == -1 || elements->sprites == nullptr) continue;
            const SharedRef<TextureEntry>& entry = elements->sprites->Get(SpriteReference{scene->sprite, -1});
            if (!entry || !entry->IsValid() || !entry->page->texture ||
                static_cast<size_t>(entry->slot) >= entry->page->slots.size()) {
                ready = false;
                continue;
            }
            const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
            const uint32_t tint =
                scene->rgb != 0 ? (static_cast<uint32_t>(scene->rgb) << 8) | 0xFFu : kCanvasWhite;
            // This view's rows run north to south: the symbol stands on its
            // tile, north-east of the corner, by its bottom edge.
            const float corner[3] = {x0, 0.0f, z0};
            const int32_t symbolHeight = static_cast<int32_t>(static_cast<float>(slot.imageHeight) * 1.5f);
            canvas->DrawAtWorldPoint(corner, static_cast<int32_t>(static_cast<float>(slot.imageWidth) * 1.5f),
                                     symbolHeight, projection.m, view.m, slot.u, slot.v, slot.u + slot.du,
                                     slot.v + slot.dv, tint, entry->page->texture.Get(), 0, 1, 0,
                                     symbolHeight);
            ++symbolsDrawn;
            ++record.symbols;
            ++drawCounter;
            mipmapsPending = true;
            tileStage = 0;
            record.wallsMark = 5;
            continue;
        }
        if (!walls) continue;
        // Walls by their shape and turn; a diagonal wall crosses its tile.
        float ax = x0, az = z0, bx = x0, bz = z0;
        const uint8_t shape = placement->shape, turn = placement->rotation & 3;
        if (shape == 0 || shape == 2 || shape == 23) {
            switch (turn) {
                case 0:
                    bz = z0 + 512;
                    break;
                case 1:
                    az = bz = z0 + 512;
                    bx = x0 + 512;
                    break;
                case 2:
                    ax = bx = x0 + 512;
                    bz = z0 + 512;
                    break;
                default:
                    bx = x0 + 512;
                    break;
            }
        } else if (shape == 9) {
            if ((turn & 1) == 0) {
                bx = x0 + 512;
                bz = z0 + 512;
            } else {
                az = z0 + 512;
                bx = x0 + 512;
            }
        } else {
            continue;
        }
        float px0 = 0, py0 = 0, px1 = 0, py1 = 0;
        toPixels(ax, az, px0, py0);
        toPixels(bx, bz, px1, py1);
        const float dx = px1 - px0, dy = py1 - py0, length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0f) continue;
        // Half a pixel longer at each end, so that walls meet at their corners.
        const float ex = dx / length * 0.5f, ey = dy / length * 0.5f;
        canvas->DrawLine(definition->interactivity == 1 ? 0xFF0000FFu : 0xFFFFFFFFu, 0, 0, px0 - ex, py0 - ey,
                         px1 + ex, py1 + ey, 1.5f);
        ++wallsDrawn;
    }
    canvas->Flush();
    return ready;
}

void MinimapRenderer::Compose(float x, float z, float yaw) {
    GlContext* context = renderer ? renderer->Context() : nullptr;
    Canvas2D* canvas = renderer ? renderer->canvas.get() : nullptr;
    if (context == nullptr || canvas == nullptr || !mc) return;
    const int32_t S = compositeSize;
    canvas->Flush();
    BindRenderTarget(*context, mc.Get());
    context->SetViewport(Viewport{0, 0, S, S, 0.0f, 1.0f});
    renderer->clipRect = Renderer::ClipRect{0, 0, S, S, S, S};
    const float black[4] = {0, 0, 0, 1};
    context->ClearColour(black);
    canvas->SetFixedSize(S, S);
    const float zoom = halfZoom;
    if (Texture* map = ColourOf(mb); map != nullptr && area.level != -1) {
        const float h = static_cast<float>(areaPixels / 2), c = static_cast<float>(S / 2);
        const float d = (x - area.x) / 64.0f, e = (area.z - z) / 64.0f;
        canvas->DrawSpriteRotated(
            static_cast<int32_t>(c - (d + h) * zoom), static_cast<int32_t>(c - (e + h) * zoom),
            static_cast<int32_t>(c + (h - d) * zoom), static_cast<int32_t>(c + (h - e) * zoom), kCanvasWhite,
            0.0f, 1.0f, 1.0f, 0.0f, yaw, map, 0, S / 2, S / 2);
        canvas->Flush();
    }
    // The icon camera: the same top-down view, turned with the camera and
    // scaled by the zoom, over the centre. Its half extent spans half the
    // target at the map's own scale (64 world units an area pixel, times the
    // zoom), so that icons stand where the map shows their tiles.
    const float E = std::floor(static_cast<float>(S * 32) / zoom);
    CameraView camera = TopDownCamera(E, -32768.0f);
    Quaternion q{-kHalfTurnRoot, 0.0f, 0.0f, kHalfTurnRoot};
    const Quaternion turn{0.0f, 0.0f, std::sin(-yaw * 0.5f), std::cos(-yaw * 0.5f)};
    Quat::Multiply(q, turn);
    camera.orientation = q;
    camera.position = Vec3f{x, 16384.0f, z};
    ViewProjection vp;
    MakeProjectionFromFov(vp, camera);
    iconView = vp.view;
    iconProjection = Matrix4::Zero;
    const float l = -E, r = E, b = -E, t = E, n = -512.0f, f = -32768.0f;
    iconProjection.At(0, 0) = 2.0f / (r - l);
    iconProjection.At(1, 1) = 2.0f / (t - b);
    iconProjection.At(2, 2) = 1.0f / (f - n);
    iconProjection.At(3, 0) = (r + l) / (l - r);
    iconProjection.At(3, 1) = -(b + t) / (b - t);
    iconProjection.At(3, 2) = n / (n - f);
    iconProjection.At(3, 3) = 1.0f;
}

void MinimapRenderer::ProjectPoint(float x, float z, float& px, float& py) const {
    const float in[4] = {x, 0.0f, z, 1.0f};
    float p[4], q[4];
    for (int i = 0; i < 4; ++i)
        p[i] = iconView.m[i] * in[0] + iconView.m[4 + i] * in[1] + iconView.m[8 + i] * in[2] +
               iconView.m[12 + i] * in[3];
    for (int i = 0; i < 4; ++i)
        q[i] = iconProjection.m[i] * p[0] + iconProjection.m[4 + i] * p[1] + iconProjection.m[8 + i] * p[2] +
               iconProjection.m[12 + i] * p[3];
    const float s = static_cast<float>(compositeSize);
    px = (q[0] / q[3] + 1.0f) * s / 2.0f;
    py = (q[1] / q[3] + 1.0f) * s / 2.0f;
}

void MinimapRenderer::DrawSpriteAtPoint(const Texture* texture, float u0, float v0, float u1, float v1,
                                        int32_t w, int32_t h, float x, float z) {
    const float s = MinimapSpriteScale(zoomSetting);
    DrawSpriteScaled(texture, u0, v0, u1, v1, w, h, x, z, static_cast<int32_t>(static_cast<float>(w) * s) / 2,
                     static_cast<int32_t>(static_cast<float>(h) * s) / 2);
}

void MinimapRenderer::DrawSpriteAtPointAnchored(const Texture* texture, float u0, float v0, float u1,
                                                float v1, int32_t w, int32_t h, float x, float z,
                                                int32_t anchorX, int32_t anchorY) {
    const float s = MinimapSpriteScale(zoomSetting);
    DrawSpriteScaled(texture, u0, v0, u1, v1, w, h, x, z,
                     static_cast<int32_t>(static_cast<float>(anchorX) * s),
                     static_cast<int32_t>(static_cast<float>(anchorY) * s));
}

void MinimapRenderer::DrawSpriteScaled(const Texture* texture, float u0, float v0, float u1, float v1,
                                       int32_t w, int32_t h, float x, float z, int32_t ox, int32_t oy) {
    Canvas2D* canvas = renderer ? renderer->canvas.get() : nullptr;
    if (canvas == nullptr || texture == nullptr) return;
    const float s = MinimapSpriteScale(zoomSetting);
    const int32_t sw = static_cast<int32_t>(static_cast<float>(w) * s);
    const int32_t sh = static_cast<int32_t>(static_cast<float>(h) * s);
    const float point[3] = {x, 0.0f, z};
    canvas->DrawAtWorldPoint(point, sw, sh, iconProjection.m, iconView.m, u0, v0, u1, v1, kCanvasWhite,
                             texture, 0, 1, ox, oy);
}

void MinimapRenderer::CopyToCanvas(int32_t x, int32_t y, int32_t w, int32_t h) {
    Canvas2D* canvas = renderer ? renderer->canvas.get() : nullptr;
    Texture* picture = ColourOf(mc);
    if (canvas == nullptr || picture == nullptr) return;
    const float S = static_cast<float>(compositeSize);
    const float a = static_cast<float>((compositeSize - w) / 2) / S;
    const float b = static_cast<float>((compositeSize - h) / 2) / S;
    canvas->DrawQuadClipped(x, y, x + w, y + h, kCanvasWhite, a, 1.0f - b, 1.0f - a, b, picture, 0);
    canvas->Flush();
}

// ---------------------------------------------------------------- map elements

namespace {

int32_t RoundToPixel(float v) {
    return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f);
}

}  // namespace

float MapElementIconScale(float halfZoom, int32_t sizePercent, int32_t defaultPercent) {
    return (0.5f + halfZoom) * 0.01f * static_cast<float>(sizePercent < 1 ? defaultPercent : sizePercent);
}

void MapElementIconSpan(int32_t size, int32_t align, float scale, int32_t& offset, int32_t& extent) {
    switch (align) {
        case 0:
            offset = 0;
            extent = static_cast<int32_t>(static_cast<float>(size) * scale);
            return;
        case 1:
            offset = static_cast<int32_t>(static_cast<float>(size / 2) * scale);
            extent = offset + static_cast<int32_t>(static_cast<float>((size + 1) / 2) * scale);
            return;
        case 2:
            offset = extent = static_cast<int32_t>(static_cast<float>(size) * scale);
            return;
        default:
            offset = extent = 0;
    }
}

void MinimapRenderer::DrawMapElement(const MapElementDefinition& element, int32_t x, int32_t z,
                                     const MapElementDefinition** resolved) {
    Canvas2D* canvas = renderer ? renderer->canvas.get() : nullptr;
    if (canvas == nullptr || elements == nullptr) return;
    const VariantVariables* variables = elements->variables;
    bool visible = false;
    const bool met = element.IsVisible(visible, variables) == LoadStatus::kReady && visible;
    // Without a store the element still shows, but only as its sprite.
    if (!met && variables != nullptr) return;
    const MapElementDefinition* draw = &element;
    SharedRef<Definition> variant;
    if (!element.variants.empty()) {
        element.ResolveVariant(variant, variables);
        draw = DefinitionAs<MapElementDefinition>(variant);
        if (resolved != nullptr) *resolved = draw;
        if (draw == nullptr) return;
        if (variables != nullptr) {
            bool again = false;
            if (draw->IsVisible(again, variables) != LoadStatus::kReady || !again) return;
        }
    } else if (resolved != nullptr) {
        *resolved = draw;
    }
    // The drawable flag is the first of opcode 7's.
    if (draw->flag7a == 0) return;
    if (!draw->polygon) {
        if (elements->sprites == nullptr) return;
        const SharedRef<TextureEntry>& entry = elements->sprites->Get(SpriteReference{draw->spriteId, -1});
        if (!entry || !entry->IsValid() || !entry->page->texture ||
            static_cast<size_t>(entry->slot) >= entry->page->slots.size())
            return;
        const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
        // Size in percent, then the alignments: opcodes 28, 29 and 30.
        const float h = MapElementIconScale(halfZoom, draw->value28, elements->defaultIconScale);
        int32_t ox = 0, w = 0, oy = 0, hh = 0;
        MapElementIconSpan(slot.imageWidth, draw->value29, h, ox, w);
        MapElementIconSpan(slot.imageHeight, draw->value30, h, oy, hh);
        if (w <= 0 || hh <= 0) return;
        float px = 0, py = 0;
        ProjectPoint(static_cast<float>(x), static_cast<float>(z), px, py);
        const int32_t left = RoundToPixel(px) - ox, top = RoundToPixel(py) - oy;
        canvas->DrawQuadClipped(left, top, left + w, top + hh, kCanvasWhite, slot.u, slot.v, slot.u + slot.du,
                                slot.v + slot.dv, entry->page->texture.Get(), 0);
        ++iconsDrawn;
        return;
    }
    if (!met) return;
    const MapPolygon& polygon = *draw->polygon;
    const size_t n = polygon.points.size();
    if (n == 0) return;
    std::vector<std::pair<int32_t, int32_t>> points(n);
    for (size_t i = 0; i < n; ++i) {
        float px = 0, py = 0;
        ProjectPoint(static_cast<float>(x + polygon.points[i].x), static_cast<float>(z + polygon.points[i].y),
                     px, py);
        points[i] = {RoundToPixel(px), RoundToPixel(py)};
    }
    // Definitions and the canvas both take colours as 0xRRGGBBAA.
    canvas->AddGeometry(points, polygon.triangles, polygon.fillColour, false);
    // Each edge in the colour its first point names; an index past the
    // table draws no edge.
    auto edgeColour = [&](size_t i, uint32_t& out) {
        if (i >= polygon.pointValues.size()) return false;
        const int32_t k = polygon.pointValues[i];
        if (k < 0 || static_cast<size_t>(k) >= polygon.colours.size()) return false;
        out = polygon.colours[static_cast<size_t>(k)];
        return true;
    };
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 < n ? i + 1 : 0;
        uint32_t colour = 0;
        if (n > 1 && edgeColour(i, colour))
            canvas->DrawLine(colour, 0, 1, static_cast<float>(points[i].first),
                             static_cast<float>(points[i].second), static_cast<float>(points[j].first),
                             static_cast<float>(points[j].second), 1.0f);
    }
    ++iconsDrawn;
}

void MinimapRenderer::DrawMapElementById(int32_t id, int32_t x, int32_t z) {
    if (elements == nullptr || !elements->definition || id < 0) return;
    if (const MapElementDefinition* element = elements->definition(id)) DrawMapElement(*element, x, z);
}

bool MinimapRenderer::CollectLocIcons(const std::vector<SharedRef<SceneryObjectPlacement>>& placements,
                                      const MapSquareGrid& grid, MinimapSquareRecord& record) {
    for (const SharedRef<SceneryObjectPlacement>& placement : placements) {
        if (!placement) continue;
        const SceneryDefinition* definition = placement->Definition();
        // The map element id of opcode 107.
        if (definition == nullptr || definition->value107 == -1) continue;
        const int32_t tileX = record.x * 64 + placement->x, tileZ = record.z * 64 + placement->z;
        if (placement->level != record.level &&
            !grid.IsShownOnLevel(record.level, placement->level, tileX, tileZ))
            continue;
        if (tileX < tileXMin || tileX > tileXMax || tileZ < tileZMin || tileZ > tileZMax) continue;
        record.icons.push_back({tileX << 9, tileZ << 9, definition->value107});
    }
    return true;
}

std::vector<SharedRef<SceneryObjectPlacement>> MinimapRenderer::ShownPlacements(MapSquare& square) {
    std::unordered_set<const SceneryObjectPlacement*> removed;
    for (const std::vector<SceneryChunk*>& row : square.sceneryChunks)
        for (const SceneryChunk* chunk : row) {
            // Each chunk's objects are made from its placements, one each, in order.
            if (chunk == nullptr || chunk->sceneryObjects.size() != chunk->placements.size()) continue;
            for (size_t i = 0; i < chunk->placements.size(); ++i)
                if (chunk->sceneryObjects[i]->hidden) removed.insert(chunk->placements[i].Get());
        }
    if (removed.empty()) return square.sceneryObjectPlacements;
    std::vector<SharedRef<SceneryObjectPlacement>> shown;
    shown.reserve(square.sceneryObjectPlacements.size());
    for (const SharedRef<SceneryObjectPlacement>& p : square.sceneryObjectPlacements)
        if (!removed.contains(p.Get())) shown.push_back(p);
    return shown;
}

void MinimapRenderer::CollectAddedIcons(MapSquare& square, MinimapSquareRecord& record) {
    for (const std::vector<SceneryChunk*>& row : square.sceneryChunks)
        for (const SceneryChunk* chunk : row) {
            if (chunk == nullptr) continue;
            for (const SharedRef<SceneryObjectEntity>& e : chunk->addedSceneryObjects) {
                // One still waiting to take its place is not there yet.
                if (e->hidden || e->pendingChange) continue;
                const SceneryDefinition* definition = e->Shown();
                if (definition == nullptr || definition->value107 == -1) continue;
                if (e->tileX < tileXMin || e->tileX > tileXMax || e->tileZ < tileZMin || e->tileZ > tileZMax)
                    continue;
                record.icons.push_back({e->tileX << 9, e->tileZ << 9, definition->value107});
            }
        }
}

bool MinimapRenderer::AddAreaElement(int32_t tileX, int32_t tileZ, int32_t mapElementId, int32_t xMin,
                                     int32_t xEnd, int32_t zMin, int32_t zEnd) {
    const MapElementDefinition* element =
        elements != nullptr && elements->definition ? elements->definition(mapElementId) : nullptr;
    if (element == nullptr) return false;
    if (element->polygon) {
        const MapPolygon& p = *element->polygon;
        // Only a box wholly outside is left out: touching an edge counts.
        if (tileX + p.maxX < xMin * 64 || tileX + p.minX > xEnd * 64 || tileZ + p.maxY < zMin * 64 ||
            tileZ + p.minY > zEnd * 64)
            return true;
    }
    stagedAreaIcons.push_back({tileX << 9, tileZ << 9, mapElementId});
    return true;
}

void MinimapRenderer::OnLocChanged(const MinimapLocChange& change) {
    const int32_t x = change.tileX >> 6, z = change.tileZ >> 6;
    if (FindRecord(x, z) == nullptr) return;
    // A cleared zone covers its 8 x 8 tiles; an object its footprint,
    // turned a quarter at rotations 1 and 3.
    int32_t sizeX = 8, sizeZ = 8;
    if (change.locId != -1) {
        if (elements == nullptr || !elements->locFootprint ||
            !elements->locFootprint(change.locId, sizeX, sizeZ)) {
            pendingLocChanges.push_back(change);
            return;
        }
        if ((change.rotation & 1) != 0) std::swap(sizeX, sizeZ);
    }
    // Every square of the area is drawn again; its colour stays until then.
    ResetSquareRecords(SquareOf(area.x), SquareOf(area.z));
    changeRects.push_back({(change.tileX * 512 - (squareXMin << 15)) / 64,
                           (change.tileZ * 512 - (squareZMin << 15)) / 64, sizeX * 8, sizeZ * 8});
    locChanged = true;
}

void MinimapRenderer::ClearChangeRects() {
    GlContext* context = renderer ? renderer->Context() : nullptr;
    if (changeRects.empty() || context == nullptr || !mb) return;
    ScissorScope scissor(*context);
    BindRenderTarget(*context, mb.Get());
    context->ApplyDepthStencilState(DepthStencilState{});
    while (!changeRects.empty()) {
        const MinimapChangeRect r = changeRects.back();
        changeRects.pop_back();
        context->SetScissor(true, r.x, r.z, r.width, r.height);
        context->ClearDepthStencil(0, kClearListDepth, 1.0f);
    }
    BindRenderTarget(*context, nullptr);
}

void MinimapRenderer::DrawIcons() {
    iconsDrawn = 0;
    for (const MinimapIcon& icon : areaIcons) DrawMapElementById(icon.mapElementId, icon.x, icon.z);
    for (const auto* list : {&done, &active})
        for (const MinimapSquareRecord& record : *list)
            for (const MinimapIcon& icon : record.icons)
                DrawMapElementById(icon.mapElementId, icon.x, icon.z);
}

}  // namespace kel

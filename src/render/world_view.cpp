// The world view's runs, in the fixed order of one call; see world_view.h.
#include "render/world_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include <GL/glew.h>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "render/feature_handlers.h"
#include "render/passes/renderer_passes.h"
#include "render/passes/shadow_cascade_pass.h"
#include "render/refraction_map.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shadow_atlas.h"
#include "render/shadow_caster_visibility.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view_lighting.h"

namespace kel {

namespace {

// Draws one world view into a target: it gathers entities, prepares sun, water, caustics and
// refraction, runs the sub-views, and finishes with the main colour pass. Render drives the steps,
// and their order carries data: the water height feeds the caustics camera, the sun set-up decides
// which cascades are drawn, and the pre-pass leaves a queue that later steps reuse. View renderer
// A serves the cascades, reflection and caustics, while B keeps the main view's queue. The camera
// and frustum kept at the end let the next call judge whether shadow tiles can be reused.
constexpr int kViewPointLighting = 24;
constexpr int kViewDeferredShadows = 26;
constexpr int kViewSunlight = 27;
constexpr int kViewSunlightShadows = 28;
constexpr int kViewCascadeSelection = 29;
constexpr int kViewSkyboxVisible = 70;
constexpr int kViewMultisample = 74;
constexpr int kViewLookupScale = 85;
constexpr int kViewReflection = 86;
constexpr int kViewRefraction = 87;
constexpr int kViewTransblurency = 88;
constexpr int kViewSsao = 89;
constexpr int kViewHbao = 90;
// What the reflection sub-view switches for its run.
constexpr int kViewCaustics = 38;
constexpr int kViewCausticsCompute = 39;
constexpr int kViewCausticsStencil = 40;
constexpr int kViewLightScattering = 42;
constexpr int kViewVolumetricScattering = 44;
constexpr int kViewFogDistance = 47;
constexpr int kViewHdrScale = 54;
constexpr int kViewClipPlane = 72;

// The gathered entities queue their draws through the world view's own view
// renderers.
class WorldViewRenderer final : public ViewRenderer {
public:
    using ViewRenderer::ViewRenderer;
    // Entities only add to the queue here; drawing happens when the passes run. Entries with a
    // null entity are skipped.
    void SubmitEntities(const GatheredEntity* first, const GatheredEntity* last, const RenderList& list,
                        void* sceneRoot, RenderFeatureSet&) override {
        for (const GatheredEntity* e = first; e != last; ++e)
            if (e->entity != nullptr) e->entity->SubmitDraws(queue, *renderer, e->userData, list, sceneRoot);
    }
};

const Texture* FirstColour(const RenderTarget* target) {
    return target != nullptr && !target->colourTextures.Empty() ? target->colourTextures[0] : nullptr;
}

// The first colour texture decides, and the depth texture only stands in when there is no colour.
// A target with neither reports 0 x 0 and one sample, which UsesPrePass rejects and Render treats
// as not multisampled.
void Size(const RenderTarget* target, uint32_t& width, uint32_t& height, uint32_t& samples) {
    width = height = 0;
    samples = 1;
    if (const Texture* colour = FirstColour(target)) {
        width = colour->desc.width;
        height = colour->desc.height;
        samples = colour->desc.samples;
    } else if (target != nullptr && target->depthTexture != nullptr) {
        width = target->depthTexture->desc.width;
        height = target->depthTexture->desc.height;
        samples = target->depthTexture->desc.samples;
    }
}

// The depth flags the target's depth attachment needs for its clear.
uint32_t DepthClearFlags(const RenderTarget* target) {
    // A null target is cleared for both depth and stencil, as there is no attachment to ask.
    if (target == nullptr) return kClearDepth | kClearStencil;
    if (target->depthTexture != nullptr)
        return DepthClearFlagsFor(static_cast<int32_t>(target->depthTexture->desc.format)) |
               target->sharedDepthClear;
    // Without a depth texture the flags follow the renderbuffers that exist, so a target with
    // neither adds no depth or stencil clear of its own.
    uint32_t flags = target->sharedDepthClear;
    if (target->depthRenderbuffer != 0) flags |= kClearDepth;
    if (target->stencilRenderbuffer != 0) flags |= kClearStencil;
    return flags;
}

// Gives null both for an empty handler slot and for a handler of another type, so callers have one
// check to make before they use the result.
template <typename T>
T* HandlerOf(RenderFeatureSet& features, int bit) {
    return features.handlers[bit] ? dynamic_cast<T*>(features.handlers[bit].get()) : nullptr;
}

}  // namespace

WorldView::WorldView(Renderer* renderer) : renderer(renderer) {
    // A cascade's casters are those whose shadow can reach the main view,
    // not those the main view sees: the cascade run stores what it needs.
    shadowCasterFilter = [this](uint8_t* cullResults, const Frustum& frustum, int32_t view,
                                const Bounds& bounds) {
        // The members are read when the filter is called, not when it is made. RunCascades
        // therefore has to set the stored frustum, the slot and the sun direction before it
        // gathers a cascade's entities.
        const ShadowCasterView data{&storedMainFrustum, currentSlot, cascadeSunDirection};
        return ShadowCasterVisible(data, cullResults, frustum, view, bounds);
    };
}

WorldView::~WorldView() = default;

// The view renderers need the device's main context, so they are made on first use rather than in
// the constructor. On failure nothing is stored and the next call tries again.
bool WorldView::EnsureViewRenderers() {
    if (viewRendererA) return true;
    GlDevice* device = GlDevice::Get();
    if (renderer == nullptr || device == nullptr || !device->mainContext) return false;
    // Two renderers keep two queues apart: the sub-views fill A between the pre-pass and the
    // colour pass, and would disturb the main view's draws if they shared B.
    viewRendererA = std::make_unique<WorldViewRenderer>(*renderer, *device->mainContext);
    viewRendererB = std::make_unique<WorldViewRenderer>(*renderer, *device->mainContext);
    // Drawables added before the renderers existed are handed over now; later ones go straight to
    // both in AddDrawable.
    for (RenderDrawable* d : drawables) {
        viewRendererA->AddDrawable(d);
        viewRendererB->AddDrawable(d);
    }
    return true;
}

// A drawable already in the list is ignored, so it is not registered twice with the view
// renderers. The list holds plain pointers and deletes nothing, so a drawable has to be removed
// before it is destroyed.
void WorldView::AddDrawable(RenderDrawable* drawable) {
    for (RenderDrawable* d : drawables)
        if (d == drawable) return;
    drawables.push_back(drawable);
    if (viewRendererA) {
        viewRendererA->AddDrawable(drawable);
        viewRendererB->AddDrawable(drawable);
    }
}

void WorldView::RemoveDrawable(RenderDrawable* drawable) {
    auto drop = [drawable](std::vector<RenderDrawable*>& list) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] != drawable) continue;
            // The last element fills the gap, which avoids shifting the list but does not keep its
            // order.
            list[i] = list.back();
            list.pop_back();
            return;
        }
    };
    drop(drawables);
    if (viewRendererA) {
        drop(viewRendererA->drawablesB);
        drop(viewRendererB->drawablesB);
    }
}

void WorldView::ClearDrawLists() {
    mainEntities.clear();
    secondaryEntities.clear();
    drawListA.clear();
    drawListB.clear();
    valueA = 0;
    valueB = 0;
}

// The pre-pass needs depth textures, a normal-depth target of the same size as the view's target,
// and one of the two ambient-occlusion features. An off-screen view of another size therefore
// takes the single-run path even with ambient occlusion on.
bool WorldView::UsesPrePass(const RenderTarget* target, const RenderFeatureSet& features) const {
    const GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->hasDepthTextures || target == nullptr || renderer == nullptr)
        return false;
    const RenderTarget* gbuffer = renderer->gbufferNormalDepth.Get();
    if (gbuffer == nullptr) return false;
    uint32_t w0, h0, s0, w1, h1, s1;
    Size(gbuffer, w0, h0, s0);
    Size(target, w1, h1, s1);
    if (w0 == 0 || w0 != w1 || h0 != h1) return false;
    return features.Enabled(kViewSsao) || features.Enabled(kViewHbao);
}

// Notes what a run is about to do: the renderer's letter, the clear settings and the ids of the
// passes the filter lets through. The list itself changes afterwards, as passes are added and
// removed, so the values are copied.
void WorldView::Record(char name, const RenderList& list, uint32_t filter) {
    WorldViewRun run;
    // Render returns the pass lists of the previous call to the spares, so a steady number of runs
    // reuses their storage instead of allocating each time.
    if (!sparePassLists.empty()) {
        run.passes = std::move(sparePassLists.back());
        sparePassLists.pop_back();
        run.passes.clear();
    }
    run.viewRenderer = name;
    run.clearFlags = list.clearFlags;
    for (int i = 0; i < 4; ++i) run.clearColour[i] = list.clearColour[i];
    for (RenderPass* pass : list.passes)
        if (PassFilterAllows(&filter, pass->id)) run.passes.push_back(pass->id);
    lastRuns.push_back(std::move(run));
}

// Applies the same filter as the run, so a pass that was listed but held back gets no AfterExecute
// call.
void WorldView::AfterRun(const RenderList& list, uint32_t filter) {
    for (RenderPass* pass : list.passes)
        if (PassFilterAllows(&filter, pass->id)) pass->AfterExecute();
}

void WorldView::Run(ViewRenderer& viewRenderer, char name, const GatheredEntities* entities, RenderList& list,
                    WorldViewSource& scene, RenderFeatureSet& features, bool push, uint32_t filter) {
    Record(name, list, filter);
    // An empty or missing entity list becomes a null range, so the run then submits no entities.
    const GatheredEntity* first = entities != nullptr && !entities->empty() ? entities->data() : nullptr;
    const GatheredEntity* last = first != nullptr ? first + entities->size() : nullptr;
    viewRenderer.RunPasses(first, last, list, scene.Root(), features, push, &filter);
    AfterRun(list, filter);
}

// Works out this frame's sun direction, whether last frame's shadow tiles still serve, and which
// cascades are due. It only sets state; RunCascades does the drawing later in the same Render call
// and relies on the active flags and shadowReuse set here.
void WorldView::SetUpSun(WorldViewSource& scene, RenderFeatureSet& features, const RenderList& mainList) {
    (void)scene;
    const uint64_t now = FrameClock::Instance().currentMs;
    previousSunDirection = sunDirection;
    SunTransition transition;
    if (auto* sunlight = HandlerOf<Sunlight>(features, kViewSunlight)) {
        const Vec3Transition& d = sunlight->params.direction;
        transition = SunTransition{d.startTime, d.from, d.endTime, d.to};
    }
    sunDirection = WorldViewLighting::SunDirectionAt(transition, now);
    const GlDevice* device = GlDevice::Get();
    // The previous camera holds nothing useful until one view has been drawn, so hasPrevious is
    // tested before the comparison.
    shadowReuse =
        hasPrevious && WorldViewLighting::ShadowReuse(device != nullptr && device->hasDepthTextures,
                                                      transition, now, previousCamera, mainList.camera);
    auto* shadows = HandlerOf<SunlightShadows>(features, kViewSunlightShadows);
    if (shadows == nullptr) return;
    ShadowAtlas& atlas = *shadows->atlas;
    // Tiles that are not the last frame's are cleared whole and every
    // cascade drawn again.
    if (!atlas.tilesCurrent) shadowReuse = false;
    const ShadowSplits splits = ShadowSplits::Compute(atlas.active, scene.CameraDistanceFactor());
    atlas.active.effectiveSplitWeight = splits.effectiveWeight;
    // A freeze stops here: the direction and split weight above are still refreshed, but the sun
    // view, the cascade slices and their flags stay as they were.
    if (shadows->freeze) return;
    WorldViewLighting::SunView(sunView, mainList.camera.eye, sunDirection);
    atlas.lightView = sunView;
    shadows->SetCascadeBiases(atlas.active.depthBias);
    atlas.mainView = mainList.camera.view;
    // Five split distances bound four cascades: cascade k covers the depths from entry k to entry
    // k + 1.
    std::copy(splits.s, splits.s + 5, cascadeSplits);
    const uint32_t count = std::min<uint32_t>(atlas.active.cascadeCount, 4);
    for (uint32_t k = 0; k < count; ++k) {
        ShadowCascadePass& cascade = *atlas.passes[k];
        ++cascadeFrames[k];
        // With an interval of 3 and reuse allowed, the counter reads 1 and 2 on skipped frames and
        // 3 on the drawn one, then returns to 0, so the cascade is drawn every third frame. An
        // interval of 1 draws it each time, and without reuse the interval is ignored.
        if (static_cast<int32_t>(cascadeFrames[k]) < atlas.active.updateInterval[k] && shadowReuse) {
            cascade.active = false;
            continue;
        }
        // Only a cascade about to be drawn gets a new slice. A skipped one keeps the slice its
        // tile was drawn with; moving it without a redraw would make lookups miss the stored
        // depths.
        cascade.UpdateSlice(cascadeSplits[k], cascadeSplits[k + 1], mainList.camera, sunView);
        cascade.active = true;
        cascadeFrames[k] = 0;
    }
}

// Draws the due cascades into the atlas, one run each, then fills the two shadow blocks. The
// blocks are filled even when there is no atlas target or no cascade, so a change in the fade
// still reaches them.
void WorldView::RunCascades(WorldViewSource& scene, RenderFeatureSet& features, RenderList& mainList,
                            int32_t viewKey) {
    auto* shadows = HandlerOf<SunlightShadows>(features, kViewSunlightShadows);
    if (shadows == nullptr || shadows->freeze) return;
    ShadowAtlas& atlas = *shadows->atlas;
    RenderTarget* atlasTarget = atlas.Target();
    GlContext& context = *viewRendererA->context;
    const GlDevice* device = GlDevice::Get();
    const bool depthTextures = device != nullptr && device->hasDepthTextures;
    const uint32_t count = std::min<uint32_t>(atlas.active.cascadeCount, 4);
    if (atlasTarget != nullptr && count > 0) {
        GlStateCache* cache = context.stateCache.Get();
        Viewport savedViewport;
        if (cache != nullptr)
            savedViewport = Viewport{cache->viewport[0], cache->viewport[1],   cache->viewport[2],
                                     cache->viewport[3], cache->depthRange[0], cache->depthRange[1]};
        RenderTarget* savedTarget = cache != nullptr ? cache->currentRenderTarget : nullptr;
        ScissorScope scissor(context);
        const Viewport whole{0, 0, atlas.atlasSize, atlas.atlasSize, 0.0f, 1.0f};
        RenderList list;
        RenderList::Reset(list);
        RenderList::Assign(list, &whole, &whole + 1);
        list.target = atlasTarget;
        list.depthClearValue = 1.0f;
        BindRenderTarget(context, atlasTarget);
        // Without reuse the whole atlas is cleared once here. With reuse this is skipped, because
        // it would wipe the tiles of cascades not drawn this frame, and each drawn cascade clears
        // its own tile instead.
        if (!shadowReuse) {
            context.SetViewport(whole);
            // A GL clear obeys the scissor rectangle and the write masks, so default states are
            // applied first; a mask left by an earlier pass could otherwise leave old depths
            // behind.
            RenderStateScope states(context);
            context.ApplyDepthStencilState(DepthStencilState());
            context.ApplyBlendState(BlendState());
            context.SetScissor(false, 0, 0, 0, 0);
            // Without depth textures the colour holds the packed depth the
            // receivers read, so it starts at the far plane whether or not
            // translucent shadows are on; with them it is the translucency
            // map, which only those read.
            if (features.Enabled(34) || !depthTextures)
                context.ClearColour(ShadowAtlas::FarColour(depthTextures));
            context.ClearDepthStencil(0, kClearListDepth, 1.0f);
        }
        const uint32_t all = 0;
        for (uint32_t k = 0; k < count; ++k) {
            ShadowCascadePass& cascade = *atlas.passes[k];
            if (!cascade.active) continue;
            cascade.mainList = &mainList;
            cascade.clearTile = shadowReuse;
            list.camera = cascade.lightTransforms;
            list.frustum = cascade.cullingFrustum;
            list.frameResources = 1;
            // The list holds one cascade at a time: it is added, run with its own camera and
            // casters, and removed before the next. Otherwise an earlier cascade would run again
            // with the later one's camera.
            RenderList::Add(list, &cascade);
            storedMainFrustum = mainList.frustum;
            currentCascade = &cascade;
            // Cascades 0 to 3 use view slots 2 to 5, clear of the main view's default slot 1, the
            // reflection's 6 and the caustics' 0.
            currentSlot = static_cast<int32_t>(k) + 2;
            cascadeSunDirection = sunDirection;
            // The scratch list is shared by the cascades, the reflection and the caustics, so it
            // is emptied before each gather.
            secondaryEntities.clear();
            scene.GatherEntities(secondaryEntities, viewKey, cascade.cullingFrustum, currentSlot, currentSlot,
                                 shadowCasterFilter, &mainList.frustum);
            Run(*viewRendererA, 'A', &secondaryEntities, list, scene, features, false, all);
            RenderList::RemoveLast(list);
        }
        currentCascade = nullptr;
        // From here on the tiles count as usable for the next frame. Render clears this flag when
        // the shadows feature is off, so turning shadows on again forces a full clear and redraw.
        atlas.tilesCurrent = true;
        BindRenderTarget(context, savedTarget);
        context.SetViewport(savedViewport);
    }

    // The ramp may run outside 0 to 1; the clamped value goes both to the atlas settings and to
    // the block, so the two agree.
    const float fade = std::clamp(shadows->fade.ValueAt(FrameClock::Instance().currentMs), 0.0f, 1.0f);
    atlas.active.shadowStrength = fade;
    // The light view comes from the atlas, where SetUpSun stored it, and not from a fresh
    // calculation, so the matrix sent matches the cascades. The data is stored even when the
    // feature is not initialised; only the upload is left out.
    shadows->viewTransform.sunlightViewMatrix = atlas.lightView;
    if (features.Initialised(kViewSunlightShadows)) shadows->UploadViewTransform();
    FillShadowBlock(shadows->data, atlas, cascadeSplits, fade);
    if (features.Initialised(kViewSunlightShadows)) shadows->Upload();
}

void WorldView::AcquireRefraction(RenderFeatureSet& features) {
    auto* refraction = HandlerOf<RefractionBinding>(features, kViewRefraction);
    const RenderTarget* forward = renderer->forwardLighting.Get();
    SharedRef<RenderTarget> target;
    // Last frame's target goes back first, so that the pool hands the same
    // one out again rather than a second of its shape.
    if (refraction != nullptr) refraction->ReleaseTarget();
    if (refraction != nullptr && forward != nullptr && renderer->targetPool) {
        TextureDesc colour;
        if (const Texture* c = FirstColour(forward)) colour = c->desc;
        // The map is half the forward target's size on each axis, so 1920 x 1080 gives 960 x 540,
        // with a single sample whatever the source has.
        colour.width /= 2;
        colour.height /= 2;
        colour.depth = 1;
        colour.samples = 1;
        colour.mipmaps = 0;
        colour.levels = 1;
        if (features.Enabled(kViewTransblurency)) {
            // The translucent draws read the map blurred, level by level.
            colour.format = 4;
            colour.mipmaps = 1;
            colour.levels = kRefractionBlurLevels;
        }
        // The depth description starts as a copy of the colour's, so their sizes and sample counts
        // match, and then drops back to one level when the colour has a blur chain.
        TextureDesc depth = colour;
        depth.format = 22;
        depth.mipmaps = 0;
        depth.levels = 1;
        renderer->targetPool->Acquire(target, "RefractionRT", GL_TEXTURE_2D_ARRAY, colour, 1, depth, 0);
    }
    // Without a target both features go off, so that the passes that follow do not try to read a
    // refraction map that is not there.
    if (!target) {
        if (refraction != nullptr) refraction->ReleaseTarget();
        features.Disable(kViewRefraction);
        features.Disable(kViewTransblurency);
        return;
    }
    // The handler is not null here, because a target is only asked for when it exists. Keep also
    // gets the pool, to which ReleaseTarget gives the target back on the next call.
    refraction->Keep(std::move(target), renderer->targetPool.get());
}

// Finds the grid squares the view can see, picks the water height from them, and sets up the
// mirrored camera. It returns early when the feature is off, no grid is loaded or no water is
// found; waterInView is then false and Render skips the reflection run.
void WorldView::PrepareWaterReflection(RenderFeatureSet& features, const RenderList& mainList,
                                       WorldViewSource& scene) {
    waterInView = false;
    waterSquaresSeen = 0;
    if (!features.Enabled(kViewReflection)) return;
    auto* binding = HandlerOf<ReflectionBinding>(features, kViewReflection);
    // The bounds grow by minimum and maximum below, so they start afresh for each view from the
    // same point (0, 0, 0) that ScreenBox starts from.
    if (binding != nullptr) binding->bounds = ReflectionBounds{{0, 0, 0}, {0, 0, 0}};
    // The squares under the frustum's eight corners, within the loaded grid.
    const int32_t columns = scene.GridColumns();
    const int32_t rows = scene.GridRows();
    if (columns <= 0 || rows <= 0) return;
    int32_t baseX = 0, baseZ = 0;
    scene.BaseSquare(baseX, baseZ);
    // The inverse turns the corners of the clip cube back into world points. They still need the
    // divide by w, and a corner with w = 0 has no finite position and is left out.
    Matrix4 inverse = mainList.camera.viewProjection;
    Matrix4Invert(inverse);
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minZ = INT32_MAX, maxZ = INT32_MIN;
    for (uint32_t c = 0; c < 8; ++c) {
        const float ndc[4] = {(c & 1) ? 1.0f : -1.0f, (c & 2) ? 1.0f : -1.0f, (c & 4) ? 1.0f : -1.0f, 1.0f};
        float p[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) p[r] += inverse.m[k * 4 + r] * ndc[k];
        if (p[3] == 0.0f) continue;
        // A square is 32768 units wide, and the shift rounds down: x = 40000 is in square 1 and x
        // = -100 in square -1, where a division would give 0 and merge the squares on both sides
        // of the origin.
        const int32_t sx = static_cast<int32_t>(p[0] / p[3]) >> 15;
        const int32_t sz = static_cast<int32_t>(p[2] / p[3]) >> 15;
        minX = std::min(minX, sx);
        maxX = std::max(maxX, sx);
        minZ = std::min(minZ, sz);
        maxZ = std::max(maxZ, sz);
    }
    // The range is cut to the loaded grid. A view wholly outside it leaves a minimum above the
    // maximum, so the loops below do not run and no water is found.
    minX = std::max(minX, baseX);
    minZ = std::max(minZ, baseZ);
    maxX = std::min(maxX, baseX + columns - 1);
    maxZ = std::min(maxZ, baseZ + rows - 1);
    // The best distance is carried across the squares, so the nearest surface of the whole view
    // wins, not that of the last square.
    int32_t best = INT32_MAX;
    // Starting from the height in use means that water squares without a usable horizontal surface
    // leave the height unchanged instead of starting a fade.
    int32_t chosen = reflection.waterHeight;
    std::vector<WaterSurfaceView>& surfaces = waterSurfaces;
    for (int32_t x = minX; x <= maxX; ++x)
        for (int32_t z = minZ; z <= maxZ; ++z) {
            surfaces.clear();
            if (!scene.WaterSurfacesAt(x - baseX, z - baseZ, surfaces) || surfaces.empty()) continue;
            waterInView = true;
            ++waterSquaresSeen;
            WaterReflection::NearestHeight(surfaces, &mainList.frustum, mainList.camera.eye, best, chosen);
            // Every water of the square, chosen or not, marks where water
            // lies on the image of the last frame's mirrored camera.
            if (binding != nullptr)
                for (const WaterSurfaceView& s : surfaces) {
                    float lo[3], hi[3];
                    WaterReflection::ScreenBox(s.worldBox, binding->cameras[0].viewProjection, lo, hi);
                    if (!(hi[0] >= lo[0] && hi[1] >= lo[1] && hi[2] >= lo[2])) continue;
                    for (int a = 0; a < 3; ++a) {
                        binding->bounds.minimum[a] = std::min(binding->bounds.minimum[a], lo[a]);
                        binding->bounds.maximum[a] = std::max(binding->bounds.maximum[a], hi[a]);
                    }
                }
        }
    // Without water in view the fade and the height stay as they are, and the handler keeps its
    // old cameras and contribution.
    if (!waterInView) return;
    // The height has to be settled before the mirror is built, since BuildMirror reads it. During
    // a fade-out waterHeight is still the old surface, and the clip plane and the caustics follow
    // that too.
    reflection.TakeHeight(chosen, static_cast<float>(FrameClock::Instance().frameDelta));
    reflection.BuildMirror(mainList.camera);
    waterHeight = reflection.waterHeight;
    std::copy(reflection.clipPlane, reflection.clipPlane + 4, reflectionClipPlane);
    storedMainFrustum = mainList.frustum;
    Frustum::SetFromMatrices(reflectionFrustum, reflection.mirroredCamera.view,
                             reflection.mirroredCamera.projection);
    if (binding != nullptr) {
        binding->contribution = reflection.currentContribution;
        binding->cameras[0] = reflection.mirroredCamera;
        binding->cameras[1] = reflection.mirroredCamera;
        binding->cameras[1].projection = mainList.camera.projection;
        binding->frustum = reflectionFrustum;
    }
}

// Draws the world from the mirrored camera into the reflection target. It needs what
// PrepareWaterReflection stored this frame: the cameras, the frustum and the clip plane.
void WorldView::RenderReflection(WorldViewSource& scene, int32_t viewKey, RenderFeatureSet& features) {
    auto* binding = HandlerOf<ReflectionBinding>(features, kViewReflection);
    if (binding == nullptr || !binding->target || binding->width == 0) return;
    GlContext& context = *viewRendererA->context;
    // The run uses the reflection target's own size, so the caller's viewport is held for the
    // length of this method.
    ViewportScope savedViewport(context);
    RenderList list;
    RenderList::Reset(list);
    Viewport viewport;
    viewport.width = static_cast<int32_t>(binding->width);
    viewport.height = static_cast<int32_t>(binding->height);
    RenderList::Assign(list, &viewport, &viewport + 1);
    list.target = binding->target.Get();
    list.clearFlags = kClearListColour;
    float sky[4];
    scene.SkyColour(sky);
    list.clearColour[0] = sky[0];
    list.clearColour[1] = sky[1];
    list.clearColour[2] = sky[2];
    list.clearColour[3] = 0.0f;
    list.camera = binding->cameras[0];
    Frustum::SetFromMatrices(list.frustum, list.camera.view, list.camera.projection);
    list.frameResources = 1;
    // The reflection feature is off for this run because its own target is being drawn into;
    // reading it at the same time would give undefined texels.
    RenderFeatureScope scope(features, {{kViewPointLighting, false},
                                        {kViewDeferredShadows, false},
                                        {kViewSunlightShadows, false},
                                        {kViewCaustics, false},
                                        {kViewLightScattering, false},
                                        {kViewVolumetricScattering, false},
                                        {kViewFogDistance, true},
                                        {kViewHdrScale, false},
                                        {kViewReflection, false},
                                        {kViewRefraction, false},
                                        {kViewSsao, false}});
    // The plane keeps geometry under the water out of the image: at height 100, a point at y = 150
    // has distance 50 and one at y = 60 has -40, which is cut. The zero plane set afterwards gives
    // distance 0 everywhere and cuts nothing.
    auto* clip = HandlerOf<ClipPlane>(features, kViewClipPlane);
    if (clip != nullptr)
        clip->Set(reflectionClipPlane[0], reflectionClipPlane[1], reflectionClipPlane[2],
                  reflectionClipPlane[3]);
    RenderList::Add(list, &passes->reflection);
    secondaryEntities.clear();
    scene.GatherEntities(secondaryEntities, viewKey, binding->frustum, 6, 6, entityFilter, nullptr);
    Run(*viewRendererA, 'A', &secondaryEntities, list, scene, features, true, 0);
    // The other runs of the frame draw the whole world.
    if (clip != nullptr) clip->Set(0.0f, 0.0f, 0.0f, 0.0f);
}

// Places a camera 10000 units above the water, looking straight down at a point ahead of the
// viewer. It uses waterHeight, so it has to follow PrepareWaterReflection.
void WorldView::SetUpCausticsCamera(RenderFeatureSet& features, const RenderList& mainList) {
    auto* caustics = HandlerOf<CausticsEffect>(features, kViewCaustics);
    if (caustics == nullptr) return;
    // Views look along +z: the third column of the view's rotation is the
    // forward axis in the world.
    const float* v = mainList.camera.view.m;
    const Vec3f eye = mainList.camera.eye;
    const float ahead = 7500.0f;
    // The forward axis is used without its y part and is not scaled back to length 1. A level view
    // therefore centres the area 7500 units ahead, and a view straight down centres it beneath the
    // eye.
    const float x = eye.x + v[2] * ahead;
    const float z = eye.z + v[10] * ahead;
    const float height = static_cast<float>(waterHeight);
    // The up vector is the x axis because the camera looks along y; a y up vector would be
    // parallel to the view direction and leave the side axis undefined.
    BuildLookAtMatrix(causticsView, Vec3f{x, height + 10000.0f, z}, Vec3f{x, height, z},
                      Vec3f{1.0f, 0.0f, 0.0f}, 0.0f);
    // The world's views may mirror; the caustics view takes the main view's
    // hand, or the faces it draws turn their backs to it and are culled.
    auto handedness = [](const Matrix4& m) {
        return m.m[0] * (m.m[5] * m.m[10] - m.m[6] * m.m[9]) - m.m[1] * (m.m[4] * m.m[10] - m.m[6] * m.m[8]) +
               m.m[2] * (m.m[4] * m.m[9] - m.m[5] * m.m[8]);
    };
    // The handedness is the sign of the 3 x 3 determinant. Where the signs differ, the view's
    // first row is negated, translation included, which mirrors the image left to right and flips
    // the sign.
    if ((handedness(mainList.camera.view) < 0.0f) != (handedness(causticsView) < 0.0f))
        for (int r = 0; r < 4; ++r) causticsView.m[r * 4] = -causticsView.m[r * 4];

    ViewProjection::Set(causticsCamera, causticsView, mainList.camera.projection);
    caustics->SetView(causticsCamera, height);
}

// Builds the caustics light map in two runs of one pass: the first adds up counts in an integer
// map, the second turns them into the float map. The two features switched on in turn tell the
// pass which half it is doing.
void WorldView::RunCaustics(WorldViewSource& scene, int32_t viewKey, RenderFeatureSet& features) {
    auto* caustics = HandlerOf<CausticsEffect>(features, kViewCaustics);
    // The GLEW pointer is null where the driver lacks glClearTexImage. The counts could then not
    // be reset, so the effect is left out.
    if (caustics == nullptr || !caustics->HasTargets() || glClearTexImage == nullptr) return;
    GlContext& context = *viewRendererA->context;
    GlStateCache* cache = context.stateCache.Get();
    RenderTarget* savedTarget = cache != nullptr ? cache->currentRenderTarget : nullptr;
    ViewportScope savedViewport(context);
    const int32_t s = caustics->sizes[0], t = caustics->sizes[1];

    // The counts start from nothing. An integer map takes no float clear
    // colour, so it is cleared as a texture.
    context.SetViewport(Viewport{0, 0, s, s, 0.0f, 1.0f});
    BindRenderTarget(context, caustics->integerTarget.Get());
    const uint32_t zero[4] = {0, 0, 0, 0};
    glClearTexImage(caustics->integerTarget->colourTextures[0]->Name(), 0, GL_RED_INTEGER, GL_UNSIGNED_INT,
                    zero);
    caustics->UseCountMap();

    RenderList list;
    RenderList::Reset(list);
    const Viewport compute{0, 0, t, t, 0.0f, 1.0f};
    RenderList::Assign(list, &compute, &compute + 1);
    list.target = caustics->computeTarget.Get();
    list.clearFlags = 0;
    list.camera = causticsCamera;
    Frustum::SetFromMatrices(list.frustum, list.camera.view, list.camera.projection);
    RenderList::Add(list, &passes->caustics);
    {
        RenderFeatureScope scope(
            features,
            {{kViewCausticsCompute, true}, {kViewReflection, false}, {kViewSunlightShadows, false}});
        // The entities are gathered once and serve both runs, which share the caustics camera and
        // frustum.
        secondaryEntities.clear();
        scene.GatherEntities(secondaryEntities, viewKey, caustics->frustum, 0, 0, entityFilter, nullptr);
        Run(*viewRendererA, 'A', &secondaryEntities, list, scene, features, true, 0);
    }
    // The counts the first run added must be there before the second reads them.
    glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);

    const Viewport light{0, 0, s, s, 0.0f, 1.0f};
    // The second run moves from the compute target's size t to the light map's size s, and it
    // clears its colour to zero, where the first cleared nothing.
    RenderList::Assign(list, &light, &light + 1);
    list.target = caustics->floatTarget.Get();
    list.clearFlags = kClearListColour;
    for (float& c : list.clearColour) c = 0.0f;
    {
        RenderFeatureScope scope(
            features,
            {{kViewCausticsStencil, true}, {kViewReflection, false}, {kViewSunlightShadows, false}});
        RenderList::Add(list, &passes->caustics);
        Run(*viewRendererA, 'A', &secondaryEntities, list, scene, features, true, 0);
    }
    caustics->UseLightMap();
    BindRenderTarget(context, savedTarget);
}

// Runs the whole sequence for one view. The mode marks the main view, which advances the occlusion
// frame and collects what is on screen, and cube faces, which go without frame resources and leave
// the occlusion settings alone.
void WorldView::Render(RenderTarget* target, WorldViewSource& scene, int32_t viewKey, int32_t viewSlot,
                       RenderFeatureSet& features, const ViewProjection& camera, const Viewport& viewport,
                       uint32_t mode) {
    // The last call's record is recycled before the early return, so a call that cannot draw
    // leaves an empty record, not a stale one.
    for (WorldViewRun& run : lastRuns) sparePassLists.push_back(std::move(run.passes));
    lastRuns.clear();
    if (passes == nullptr || !EnsureViewRenderers()) return;
    if ((mode & kWorldViewMain) != 0) AdvanceOcclusionFrame();
    if (!passes->depthNormal.target && renderer->gbufferNormalDepth)
        passes->depthNormal.target = renderer->gbufferNormalDepth;
    const int32_t slot = viewSlot == -1 ? 1 : viewSlot;
    // Decided once, before any feature is switched: the steps that depend on the pre-pass have to
    // agree, or the colour run would look for a queue and a depth buffer that were never filled.
    const bool prePass = UsesPrePass(target, features);

    // 1. The main list.
    RenderList mainList;
    RenderList::Reset(mainList);
    RenderList::Assign(mainList, &viewport, &viewport + 1);
    mainList.camera = camera;
    Frustum::SetFromMatrices(mainList.frustum, camera.view, camera.projection);
    mainList.frameResources = (mode & kWorldViewCubeFace) == 0 ? 1 : 0;
    mainList.minimumBoxExtent = 100.0f;
    mainList.boxStretchLimit = 200.0f;
    mainList.stippleNear[0] = 500.0f;
    mainList.stippleNear[1] = 150.0f;
    mainList.stippleFar[0] = 1750.0f;
    mainList.stippleFar[1] = 1250.0f;

    // 2, 3. Features that follow the target and the scene.
    if (prePass) {
        const auto* shadows = HandlerOf<SunlightShadows>(features, kViewSunlightShadows);
        const bool selection = shadows != nullptr && shadows->cascadeSelection;
        // The debug boxes need shadows on, the handler's switch and the renderer's own switch
        // together.
        features.SetFeature(kViewCascadeSelection, features.Enabled(kViewSunlightShadows) && selection &&
                                                       renderer->cascadeSelection);
        features.SetFeature(kViewDeferredShadows, false);
    }
    uint32_t targetWidth, targetHeight, targetSamples;
    Size(target, targetWidth, targetHeight, targetSamples);
    features.SetFeature(kViewMultisample, targetSamples > 1);
    const bool skybox =
        scene.HasSkyboxReference(0) || scene.HasSkyboxReference(1) || scene.HasSkyboxReference(2);
    features.SetFeature(kViewSkyboxVisible, skybox);

    // 4. The entities in the main frustum.
    mainEntities.clear();
    // This one gather serves both the pre-pass and the main colour run, so it comes before either.
    scene.GatherEntities(mainEntities, viewKey, mainList.frustum, slot, slot, entityFilter, nullptr);
    if ((mode & kWorldViewMain) != 0)
        scene.CollectOnScreen(mainEntities, camera, viewport.width, viewport.height);

    // 5 to 7. Lights, the lookup scale and the sun.
    if (features.Enabled(kViewPointLighting))
        WorldViewLighting::CollectPointLights(scene, mainList.frustum, camera.eye);
    if (features.Enabled(kViewLookupScale) && features.Initialised(kViewLookupScale))
        if (auto* lookup = HandlerOf<ViewportLookupScale>(features, kViewLookupScale))
            lookup->SetSize(static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    // The sun is set up well before the cascades are drawn in step 14, which reads the flags and
    // slices prepared here.
    if (features.Enabled(kViewSunlightShadows)) SetUpSun(scene, features, mainList);

    // 8. The water reflection set-up. 9. The caustics camera.
    PrepareWaterReflection(features, mainList, scene);
    if (features.Enabled(kViewCaustics)) SetUpCausticsCamera(features, mainList);

    // 10. Refraction.
    if (features.Enabled(kViewRefraction)) AcquireRefraction(features);

    // 11. The pre-pass queues for both passes and runs only the depth pass.
    if (prePass) {
        RenderList::Add(mainList, &passes->depthNormal);
        RenderList::Add(mainList, &passes->mainColour);
        // The colour pass is listed so that its draws are queued now, but the filter has only the
        // depth pass's bit set, so just that pass runs. Both then leave the list, while renderer B
        // keeps the queue.
        Run(*viewRendererB, 'B', &mainEntities, mainList, scene, features, false, 1u << kPassDepthNormal);
        RenderList::RemoveLast(mainList);
        RenderList::RemoveLast(mainList);
    }

    // 12. Per-frame resources follow the pass that reads them back.
    if ((mode & kWorldViewCubeFace) == 0) {
        // Exactly one of the two passes has occlusion enabled: the depth pass when there is a
        // pre-pass, otherwise the colour pass.
        passes->depthNormal.SetOcclusionEnabled(prePass);
        passes->mainColour.SetOcclusionEnabled(!prePass);
    }

    // 13. The ambient-occlusion map.
    if (features.Enabled(kViewSsao))
        if (auto* ssao = HandlerOf<SsaoBinding>(features, kViewSsao))
            if (const Texture* c = FirstColour(renderer->ssao.Get()))
                ssao->ssaoMap = BoundTexture{c->Name(), c->target};

    // 14. The due shadow cascades and the shadow blocks.
    if (features.Enabled(kViewSunlightShadows))
        RunCascades(scene, features, mainList, viewKey);
    else if (auto* shadows = HandlerOf<SunlightShadows>(features, kViewSunlightShadows))
        shadows->atlas->tilesCurrent = false;

    // 15. The reflection sub-view. 16. The caustics runs.
    if (waterInView && features.Enabled(kViewReflection)) RenderReflection(scene, viewKey, features);
    if (features.Enabled(kViewCaustics)) RunCaustics(scene, viewKey, features);

    // 17. The 2D clip rectangle is the viewport's while the view draws.
    const Renderer::ClipRect savedClip = renderer->clipRect;
    GlContext& context = *viewRendererB->context;

    // 18. The rest of the pre-pass list, from the queue step 11 filled.
    if (prePass) {
        const bool debug = features.Enabled(kViewCascadeSelection);
        auto* buffer = HandlerOf<ShadowBufferBinding>(features, kViewDeferredShadows);
        if (buffer != nullptr) buffer->shadowBuffer = BoundTexture{0, buffer->shadowBuffer.target};
        if (debug) RenderList::Add(mainList, &passes->cascadeDebug);
        const uint32_t all = 0;
        // This does not go through Run, which would submit entities again; B's queue still holds
        // the draws from step 11. The record and the AfterExecute calls that Run would make are
        // therefore made here by hand.
        Record('B', mainList, all);
        viewRendererB->RenderToTarget(context, mainList, features, false, &all);
        viewRendererB->RunPassList(mainList, context, features, &all);
        AfterRun(mainList, all);
        if (debug) RenderList::RemoveLast(mainList);
    }

    // 19. Behind everything: the skybox's black or the sky colour.
    if (scene.HasSkyboxReference(0)) {
        for (float& c : mainList.clearColour) c = 0.0f;
    } else {
        float sky[4];
        scene.SkyColour(sky);
        const float offset = scene.SkyBrightnessOffset();
        // The offset brightens the three colours and leaves alpha alone.
        mainList.clearColour[0] = sky[0] + offset;
        mainList.clearColour[1] = sky[1] + offset;
        mainList.clearColour[2] = sky[2] + offset;
        mainList.clearColour[3] = sky[3];
    }

    // 20. The main colour run.
    mainList.target = target;
    mainList.depthClearValue = 1.0f;
    mainList.stencilClearValue = 0;
    // The rectangle holds both corners and the size: a viewport at (10, 20) of 100 x 50 gives 10,
    // 20, 110, 70, 100, 50. The saved one is put back at the end of the method.
    renderer->clipRect = Renderer::ClipRect{
        viewport.x,     viewport.y,     viewport.x + viewport.width, viewport.y + viewport.height,
        viewport.width, viewport.height};
    const uint32_t all = 0;
    if (prePass) {
        // Only colour is cleared, because the depth from the pre-pass is what the colour draws
        // test against; clearing it here would throw that work away.
        mainList.clearFlags = kClearListColour;
        // The occlusion pass is listed ahead of the colour pass, so the map is made before the
        // draws that use it.
        RenderList::Add(mainList, &passes->ssao);
        RenderList::Add(mainList, &passes->mainColour);
        passes->mainColour.normalDepthInput = renderer->gbufferNormalDepth;
        // The pre-pass wrote the opaque depth: the colour draws test equal
        // depth as passing and write none.
        passes->mainColour.useDepthOverride = true;
        passes->mainColour.depthOverride = passes->mainColour.depthState;
        Record('B', mainList, all);
        viewRendererB->RenderToTarget(context, mainList, features, true, &all);
        viewRendererB->RunPassList(mainList, context, features, &all);
        viewRendererB->PopTarget(context);
        AfterRun(mainList, all);
        RenderList::RemoveLast(mainList);
        RenderList::RemoveLast(mainList);
    } else {
        // Without a pre-pass no depth exists yet, so depth and stencil are cleared as well, as far
        // as the target has them.
        mainList.clearFlags = kClearListColour | DepthClearFlags(target);
        RenderList::Add(mainList, &passes->mainColour);
        passes->mainColour.normalDepthInput.Reset();
        passes->mainColour.useDepthOverride = false;
        // The entities are submitted here, as no earlier step has filled B's queue on this path.
        Run(*viewRendererB, 'B', &mainEntities, mainList, scene, features, true, all);
        RenderList::RemoveLast(mainList);
    }

    // 21, 22. What the next frame compares with.
    passes->mainColour.normalDepthInput.Reset();
    previousCamera = mainList.camera;
    previousFrustum = mainList.frustum;
    previousFrustum2 = mainList.frustum;
    // The matrix is copied first because Matrix4Invert works in place and the camera's own matrix
    // must stay as it is.
    previousInverseViewProjection = mainList.camera.viewProjection;
    Matrix4Invert(previousInverseViewProjection);
    // Set only after a complete view, so a call that returned early does not make SetUpSun compare
    // with a camera that was never drawn.
    hasPrevious = true;
    renderer->clipRect = savedClip;
}

}  // namespace kel

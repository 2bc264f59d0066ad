// The shared part of the scene passes: occlusion frame resources, the read
// step, the layer draw and the read-back start; see scene_pass.h.
#include "render/passes/scene_pass.h"

#include <GL/glew.h>

#include <cstdio>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/passes/full_screen_pass.h"
#include "render/render_list.h"
#include "render/render_queue.h"

namespace kel {

namespace {

// Supplies the occlusion culling shared by scene passes: a small depth image of a view is drawn,
// copied back without waiting and turned into a grid that queued boxes are tested against.
// PrepareOcclusion comes first in a frame, because it stores the queue, recounts the draws and
// converts a finished slot. The pass then draws through DrawQueueLayer or FilterInStep, and
// StartReadback feeds the ring for later frames. When the ring cannot be built `readback` stays
// null, and OcclusionReadbackUsable answers false.
bool TestThroughTester(void* context, const Bounds& box, const RenderList& list) {
    auto* pass = static_cast<std::pair<OcclusionTester*, float>*>(context);
    return pass->first->TestBox(box, list, pass->second);
}

// Without a device or sync support the handles are left untouched. The glIsSync check keeps
// glDeleteSync from being given a handle the context does not know, which would raise a GL error.
void DeleteFences(TextureReadback& readback) {
    const GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->hasSyncObjects) return;
    for (GLsync& fence : readback.fences) {
        if (fence != nullptr && glIsSync(fence)) glDeleteSync(fence);
        fence = nullptr;
    }
}

}  // namespace

bool OcclusionTester::TestBox(const Bounds& box, const RenderList& list, float scale) {
    return TestBox(box, list.camera.viewProjection, list.minimumBoxExtent, list.boxStretchLimit, scale);
}

// Occlusion cannot be switched on from here: CreateFrameResources needs the pure virtual
// NameOcclusionResources, which does not reach the derived class while the base is being built.
// Enable it after construction.
ScenePass::ScenePass(int32_t id, RenderTargetPool* pool) : RenderPass(id), device(*this), pool(pool) {}

ScenePass::~ScenePass() {
    if (enabled) ReleaseFrameResources();
    // Still set only when the pass is not enabled, as ReleaseFrameResources clears it.
    // CreateOcclusionReadback is public and does not touch the flag, so a ring can exist on a
    // disabled pass.
    if (readback) {
        readback->UnmapSlots();
        for (SharedRef<RenderTarget>& target : readback->targets)
            if (pool != nullptr && target) pool->Release(target);
        DeleteFences(*readback);
        readback.reset();
    }
    tester.FreeGrids();
    tester.debugTexture.reset();
}

bool& ScenePass::ReadbackEnabled() {
    static bool enabled = true;
    return enabled;
}

bool ScenePass::ReadbackSupported() {
    const GlDevice* device = GlDevice::Get();
    if (device == nullptr) return false;
    return device->shaderLevel > 2 && device->hasDepthTextures && device->hasPixelBufferObjects &&
           (device->hasMapBufferRange || device->hasIntelMapTexture);
}

// On a device that cannot read back nothing is made, yet the pass stays enabled; with `readback`
// null its boxes go untested.
void ScenePass::CreateFrameResources() {
    const char* name = NameOcclusionResources();
    if (ReadbackSupported()) CreateOcclusionReadback(pool, name, kGridWidth, kGridHeight);
}

// Builds the grids first and the ring second, and publishes the ring in `readback` only when every
// slot succeeded. Pass the same pool as the member `pool`, since the release functions hand the
// targets back to that one.
void ScenePass::CreateOcclusionReadback(RenderTargetPool* targetPool, const char* baseName, int32_t width,
                                        int32_t height) {
    tester.width = width;
    tester.height = height;
    tester.debugTexture = std::make_unique<OcclusionDebugTexture>(width, height);
    tester.grid0.Allocate(width, height);
    tester.grid1.Allocate(width, height);
    // The debug texture keeps raw pointers into the tester, so both must stay members of the same
    // pass.
    tester.debugTexture->grid0 = &tester.grid0;
    tester.debugTexture->grid1 = &tester.grid1;
    if (ReadbackEnabled()) ReadbackEnabled() = ReadbackSupported();

    const GlDevice* device = GlDevice::Get();
    if (device == nullptr || targetPool == nullptr) return;
    const uint32_t format =
        device->vendorCode == kGpuVendorIntel ? TextureFormat::RGBA8 : TextureFormat::BGRA8;
    auto ring = std::make_unique<TextureReadback>();
    // Slot targets are half as wide as the grid: 192 by 108 gives targets of 96 by 108.
    ring->Init(kReadbackSlots, width / 2, height, format);
    TextureDesc colour;
    colour.width = static_cast<uint32_t>(width / 2);
    colour.height = static_cast<uint32_t>(height);
    colour.format = format;
    // A texture the CPU reads in place is laid out linearly.
    colour.intelLinear = device->hasIntelMapTexture ? 1 : 0;
    TextureDesc noDepth;
    for (size_t i = 0; i < ring->targets.size(); ++i) {
        char name[64];
        // Each slot gets its own name, so "GeometryOcclusion" becomes "GeometryOcclusion0",
        // "GeometryOcclusion1" and so on.
        std::snprintf(name, sizeof name, "%s%zu", baseName, i);
        targetPool->Acquire(ring->targets[i], name, GL_TEXTURE_2D, colour, 1, noDepth, 0);
        // One failed slot gives up the whole ring: those already acquired return to the pool, and
        // the local `ring` dies with the return.
        if (!ring->targets[i]) {
            for (SharedRef<RenderTarget>& t : ring->targets)
                if (t) targetPool->Release(t);
            DeleteFences(*ring);
            return;
        }
    }
    // Mappable textures are mapped once, here; a slot that cannot be
    // leaves the pass without a read-back (its grids stay).
    if (!ring->MapSlots()) {
        for (SharedRef<RenderTarget>& t : ring->targets)
            if (t) targetPool->Release(t);
        DeleteFences(*ring);
        return;
    }
    readback = std::move(ring);
    // A new ring holds no images yet, so the count that ReadOcclusion waits on starts again.
    readbackStarts = 0;
}

// Unmapping comes before the release, because a target handed back belongs to the pool and must
// not stay mapped here. A second call finds `readback` null and only frees the grids again.
void ScenePass::ReleaseFrameResources() {
    if (readback) {
        readback->UnmapSlots();
        for (SharedRef<RenderTarget>& target : readback->targets)
            if (pool != nullptr && target) pool->Release(target);
        DeleteFences(*readback);
        readback.reset();
    }
    tester.FreeGrids();
}

void ScenePass::OnRelease() {
    if (enabled) ReleaseFrameResources();
}

// A disabled pass ignores both events, so a restore does not give it resources it never asked for.
void ScenePass::OnDeviceEvent(int32_t kind) {
    if (!enabled) return;
    if (kind == kGlContextLost) ReleaseFrameResources();
    if (kind == kGlContextRestored) CreateFrameResources();
}

// Acts only on a change, so repeated calls with the same value neither rebuild nor release
// anything.
void ScenePass::SetOcclusionEnabled(bool on) {
    if (on && !enabled) {
        enabled = true;
        CreateFrameResources();
    } else if (!on && enabled) {
        enabled = false;
        ReleaseFrameResources();
    }
}

// `enoughDraws` dates from the last ReadOcclusion, so the answer belongs to the queue prepared
// last.
bool ScenePass::OcclusionReadbackUsable(const Renderer&) const {
    const bool switchOn = occlusionSwitch == nullptr || *occlusionSwitch;
    return enabled && enoughDraws && switchOn && ReadbackEnabled() && readback != nullptr;
}

bool ScenePass::OcclusionReadbackUsable(const Renderer& renderer, const RenderList& list) const {
    return OcclusionReadbackUsable(renderer) && list.frameResources != 0;
}

void ScenePass::PrepareOcclusion(Renderer& renderer, const RenderList& list, RenderQueue& queue) {
    lastQueue = &queue;
    tester.AdvanceWindow();
    // Must precede the usability check below, which relies on the `enoughDraws` this call
    // refreshes.
    if (list.frameResources) ReadOcclusion(renderer, list, queue);
    if (id != kPassDepthNormal || !list.frameResources) return;
    const uint32_t frame = OcclusionFrameNumber();
    const bool usable = OcclusionReadbackUsable(renderer, list);
    for (int32_t s = 0; s < RenderQueue::kSubLists; ++s) {
        for (DrawEntry& entry : queue.Get(kPassDepthNormal, s).entries) {
            auto* drawable = dynamic_cast<RenderDrawable*>(entry.submitter);
            if (drawable == nullptr) continue;
            // Grace window for the depth pass, at frame 100: a value of 98 or less means the
            // drawable missed a frame, so it becomes 130 and DepthPassKeeps lets it through
            // untested until frame 130. A value of 99 becomes 100 and is tested now; 100 or more
            // is left alone. While read-back is unusable the value is pushed to 130 each time, so
            // culling that resumes later does not start at once.
            uint32_t& v = drawable->visibleUntil[kPassDepthNormal];
            if (!usable)
                v = frame + 30;
            else if (v < frame - 1)
                v = frame + 30;
            else if (v < frame)
                v = frame;
        }
    }
}

void ScenePass::ReadOcclusion(Renderer&, const RenderList& list, RenderQueue& queue) {
    size_t n = 0;
    if (id >= 0 && id < RenderQueue::kRows)
        for (int32_t s = 0; s < RenderQueue::kSubLists; ++s) n += queue.Get(id, s).entries.size();
    // Counted before the early return, so the flag stays current even when no read follows. With a
    // minimum of 100, 99 entries are too few and 100 suffice; a negative minimum counts as 0.
    enoughDraws = static_cast<size_t>(minimumDraws < 0 ? 0 : minimumDraws) <= n;
    if (!enabled || !enoughDraws || !list.frameResources || !ReadbackEnabled() || !readback) return;
    // The oldest slot, once its copy is known finished: its fence signalled.
    const int32_t slot = readback->readSlot;
    // With three slots, reading begins after two starts: 0 + 1 and 1 + 1 are below 3, 2 + 1 is
    // not.
    if (readbackStarts + 1 < static_cast<uint32_t>(readback->slotCount)) return;
    GLsync& fence = readback->fences[static_cast<size_t>(slot)];
    // Only asks for the status and never blocks. An unsignalled fence leaves the slot for a later
    // prepare, and the tester keeps the grid it has. A null fence skips the wait.
    if (fence != nullptr) {
        GLint status = GL_UNSIGNALED;
        glGetSynciv(fence, GL_SYNC_STATUS, 1, nullptr, &status);
        if (status != GL_SIGNALED) return;
        glDeleteSync(fence);
        fence = nullptr;
    }
    readback->delays[static_cast<size_t>(slot)] = 0;
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext) return;
    GlContext& context = *device->mainContext;
    ReadbackView view;
    readback->Read(view, context);
    // The channel order differs by vendor, as chosen in CreateOcclusionReadback, so the converter
    // is told which one it gets.
    if (view.data != nullptr && tester.grid0.values != nullptr)
        tester.ConvertImage(view.data, view.format == TextureFormat::BGRA8, OcclusionFrameNumber());
    context.ResetVertexArray();
    // Last, because ConvertImage reads through `view.data`.
    view.Release();
}

void ScenePass::DrawQueueLayer(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                               RenderQueue& queue, int32_t subList, float scale, bool cull) {
    // Lives on this stack frame and is read back by TestThroughTester through a void pointer, so
    // its type must match the cast there, and the callback must not be kept beyond DrawLayer.
    std::pair<OcclusionTester*, float> context{&tester, scale};
    queue.DrawLayer(renderer, features, list, id, subList, cull ? &TestThroughTester : nullptr, &context);
}

void ScenePass::FilterInStep(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                             RenderQueue& queue, int32_t subList, bool cull,
                             bool (*keep)(void*, DrawSubmitter*, DrawItem*), void* context) {
    queue.PrepareSortKeys(id, subList);
    // Filtering before the sort spares rejected entries both the sort and the draw. Without
    // `cull`, `keep` and `context` are unused.
    if (cull) queue.FilterInStep(id, subList, keep, context);
    queue.Sort(id, subList);
    queue.DrawSubList(renderer, list, subList, id, features);
}

// Walks what is left in the row, so entries the culling removed are not reported as drawn.
// Submitters that are not a RenderDrawable are skipped.
void ScenePass::VisitSubmitters(RenderQueue& queue) {
    if (id < 0 || id >= RenderQueue::kRows) return;
    for (int32_t s = 0; s < RenderQueue::kSubLists; ++s)
        for (DrawEntry& entry : queue.Get(id, s).entries)
            if (auto* drawable = dynamic_cast<RenderDrawable*>(entry.submitter))
                drawable->OnEntryDrawn(id, entry.item);
    if (tester.width > 0 && tester.height > 0 && tester.pending && tester.debugTexture)
        tester.debugTexture->Update();
}

void ScenePass::StartReadback(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                              RenderQueue& queue, Texture* depth) {
    if (!readback || fullScreen == nullptr || depth == nullptr) return;
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext) return;
    // `fullScreen` is shared with the other scene passes, so source, output and blend flag are set
    // afresh before it runs.
    fullScreen->source = depth;
    // In pixel-pack mode slot 0's target is drawn into every time; otherwise the image goes into
    // the slot being written.
    const int32_t slot = readback->mode == TextureReadback::Mode::PixelPack ? 0 : readback->writeSlot;
    fullScreen->output = readback->targets[static_cast<size_t>(slot)];
    fullScreen->blendOverride = false;
    fullScreen->Execute(renderer, features, list, queue);
    readback->Start(*device->mainContext);
    ++readbackStarts;
}

}  // namespace kel

// The passes that draw queued geometry (ids 0, 1, 2, 3, 6). Each may take part
// in occlusion culling: once enabled it renders a small depth image of its
// view after drawing, reads it back through a ring of three slots without
// waiting, and tests queued boxes against the newest finished image. A pass
// holds those frame resources only while enabled; a lost context drops them
// and keeps the flag, so the restore makes them again. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/math/bounds.h"
#include "gl/resources/gl_resource.h"
#include "gl/textures/texture_readback.h"
#include "render/occlusion_tester.h"
#include "render/passes/render_pass.h"

namespace kel {

class DrawItem;
class DrawSubmitter;
class FullScreenPass;
class RenderTargetPool;
class Texture;

class ScenePass : public RenderPass {
public:
    static constexpr int32_t kGridWidth = 192;
    static constexpr int32_t kGridHeight = 108;
    static constexpr int32_t kReadbackSlots = 3;

    ScenePass(int32_t id, RenderTargetPool* pool);
    ~ScenePass() override;

    void Prepare(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override {
        (void)features;
        PrepareOcclusion(renderer, list, queue);
    }

    // Creates the occlusion read-back when the device can read back.
    virtual void CreateFrameResources();
    // Base name of the pass's frame resources ("ForwardOcclusion" and so on).
    virtual const char* NameOcclusionResources() const = 0;
    // The device lets go of GL objects: frame resources go, the flag stays.
    virtual void OnRelease();
    // 0: release the frame resources of an enabled pass; 1: make them again.
    virtual void OnDeviceEvent(int32_t kind);

    void SetOcclusionEnabled(bool on);
    // Slot targets back to the pool, fences, the read-back and the grids;
    // the enabled flag is left as it is.
    void ReleaseFrameResources();
    void CreateOcclusionReadback(RenderTargetPool* pool, const char* baseName, int32_t width, int32_t height);
    // Shader tier above 2, depth textures, pixel-pack buffers, and mapped
    // buffer ranges or mappable textures.
    static bool ReadbackSupported();
    // Process-wide: cleared for good once a pass finds read-back unsupported.
    static bool& ReadbackEnabled();

    // The statistics window, the per-frame read step and (the depth pass)
    // the visible-until bookkeeping of row 2.
    void PrepareOcclusion(Renderer& renderer, const RenderList& list, RenderQueue& queue);
    // The per-frame read step: converts the newest finished slot into grid 0.
    void ReadOcclusion(Renderer& renderer, const RenderList& list, RenderQueue& queue);
    // Enabled, enough draws, the renderer's occlusion switch, read-back on
    // and a read-back object.
    bool OcclusionReadbackUsable(const Renderer& renderer) const;
    bool OcclusionReadbackUsable(const Renderer& renderer, const RenderList& list) const;

    // Prepare, sort and draw one sub-list of the pass's row, testing boxes
    // against the grid when `cull` is set.
    void DrawQueueLayer(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                        RenderQueue& queue, int32_t subList, float scale, bool cull);
    // Filters sub-list s of row 2 and its row-3 twins by `keep` when culling,
    // then sorts and draws row 2's.
    void FilterInStep(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                      RenderQueue& queue, int32_t subList, bool cull,
                      bool (*keep)(void*, DrawSubmitter*, DrawItem*), void* context);
    // Each submitter of the row is told its entry was drawn; refreshes the
    // debug texture when asked.
    void VisitSubmitters(RenderQueue& queue);
    // Renders `depth` into the current read-back slot and starts its copy.
    void StartReadback(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                       RenderQueue& queue, Texture* depth);

    // The GlResource part: the device's release and event calls reach the
    // pass through it.
    class DeviceLink : public GlResource {
    public:
        explicit DeviceLink(ScenePass& pass) : GlResource(1), pass_(pass) {}
        void ReleaseGlObjects() override { pass_.OnRelease(); }
        void OnContextEvent(int32_t code) override { pass_.OnDeviceEvent(code); }

    private:
        ScenePass& pass_;
    };

    DeviceLink device;
    OcclusionTester tester;
    std::unique_ptr<TextureReadback> readback;
    bool enabled = false;
    bool enoughDraws = true;
    int32_t minimumDraws = 0;
    RenderTargetPool* pool;
    // The renderer's depth-packing pass and its occlusion switch (null: on).
    FullScreenPass* fullScreen = nullptr;
    const bool* occlusionSwitch = nullptr;
    // Copies started since the ring was made; the oldest slot holds an image
    // once the ring has gone round.
    uint32_t readbackStarts = 0;
    // The queue of the last prepare; the after-execute hook walks its row.
    RenderQueue* lastQueue = nullptr;
};

}  // namespace kel

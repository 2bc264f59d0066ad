// The main colour pass (id 3): draws row 3 of the queue into the current scene
// target in a fixed order of sub-lists and states, starts the occlusion
// read-back between the opaque and the late sub-lists, and copies the frame
// when asked. Volumetric fog and refraction hook in between. Main thread.
#pragma once

#include "core/memory/shared_ref.h"
#include "gl/device/gl_state_cache.h"
#include "gl/targets/render_target.h"
#include "render/passes/scene_pass.h"

namespace kel {

class PostProcessChain;
class RefractionBinding;

class MainColourPass : public ScenePass {
public:
    MainColourPass(RenderTargetPool* pool, PostProcessChain* postProcess);
    ~MainColourPass() override;

    // Reads its grid, picks the frame's occlusion source and keeps the
    // visible-until values of rows 3 and 2.
    void Prepare(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;
    void AfterExecute() override;
    const char* NameOcclusionResources() const override { return "ForwardOcclusion"; }
    void OnRelease() override;
    void OnDeviceEvent(int32_t kind) override;

    PostProcessChain* postProcess;
    // The normal-depth input ("GBufferNormalDepth" when the pre-pass ran).
    SharedRef<RenderTarget> normalDepthInput;
    SharedRef<RenderTarget> secondTarget;
    // Depth test on, writes off, GL_LEQUAL.
    DepthStencilState depthState;
    // When set, sub-lists 0 and 1 use `depthOverride` in place of less-write.
    bool useDepthOverride = false;
    DepthStencilState depthOverride;
    // When present, the finished colour is copied into it.
    Texture* copyTexture = nullptr;
    // The volumetric fog between the far things and the read-back, when its
    // bit is on, its programs are there and it is not off at the frame's time.
    void DrawVolumetricFog(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                           GlContext& context);

    // The depth pass whose read-back may stand in for this pass's own.
    ScenePass* depthPass = nullptr;

private:
    // The refraction handler when its bit is on and it holds a target.
    static RefractionBinding* Refraction(RenderFeatureSet& features);
    // Sub-lists 4 and 2 once more, into the refraction map, for the
    // refracting draws of sub-list 5 to see them.
    void DrawIntoRefraction(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                            RenderQueue& queue, RefractionBinding& refraction, bool cull);
};

}  // namespace kel

// The ambient-occlusion pass (id 9): runs before the main colour pass, reads
// the depth-and-normal pre-pass ("GBufferNormalDepth") and writes the
// occlusion (1 open, 0 occluded) into "SSAO", which the lighting programs
// sample as uSSAOMap. The graphics setting's mode picks the algorithm: SSAO,
// or HBAO with an optional two-pass geometry-aware blur through a pooled
// "SSAOBlur" target. Its two small noise textures come from a fixed-seed
// sequence, so they are the same on every start. Main thread.
#pragma once

#include "core/memory/shared_ref.h"
#include "gl/resources/gl_resource.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "render/passes/screen_pass.h"
#include "shader/shader_feature_names.h"

namespace kel {

// The ambient-occlusion mode of the whole program, kept by the graphics
// setting: 0 off, 1 SSAO, 2 HBAO (any other value draws nothing); 1 until
// the setting is first applied.
int32_t AmbientOcclusionMode();
void SetAmbientOcclusionMode(int32_t mode);

class SsaoPass : public ScreenPass {
public:
    static constexpr int32_t kModeOff = 0;
    static constexpr int32_t kModeSsao = 1;
    static constexpr int32_t kModeHbao = 2;

    SsaoPass();
    ~SsaoPass() override;
    // Binds "SSAO" and pushes it on the view renderer's target stack.
    void Setup(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features, const RenderList& list,
               RenderQueue& queue) override;
    // Pops what Setup pushed and binds the target below.
    void Finish(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features,
                RenderQueue& queue) override;
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;

    bool CreateNoiseTextures();
    void ReleaseGpuObjects();
    void OnDeviceEvent(int32_t kind);

    // The 4 x 4 RGB32F rotation texels (cos a, sin a, jitter) of HBAO and the
    // RG32F offsets of SSAO that the textures hold.
    static void NoiseTexels(float rotation[48], float offsets[32]);

    // The pass's key for a program: its own bits, multisample (74) by the
    // depth texture and the blur direction (93), with the view's lookup
    // scale (85) where the view has it.
    ShaderFeatureBits ProgramKey(const RenderFeatureSet& features, bool vertical) const;

    // One direction of the geometry-aware blur: reads `source`'s occlusion
    // and the pre-pass depth, writes into the bound target with its viewport.
    // n and f are the view's clip depths.
    void DrawBlur(GlContext& context, Renderer& renderer, RenderFeatureSet& features, const Texture& source,
                  bool vertical, float n, float f, float sharpness);

    class DeviceLink : public GlResource {
    public:
        explicit DeviceLink(SsaoPass& pass) : GlResource(1), pass_(pass) {}
        void ReleaseGlObjects() override { pass_.ReleaseGpuObjects(); }
        void OnContextEvent(int32_t code) override { pass_.OnDeviceEvent(code); }

    private:
        SsaoPass& pass_;
    } device{*this};
    SharedRef<RenderTarget> depthInput;
    SharedRef<RenderTarget> output;
    // HBAO's rotations and SSAO's offsets.
    Texture rotationNoise;
    Texture offsets;
    // MSAA, VIEWPORTLOOKUPSCALE, BLUR_VERTICAL.
    ShaderFeatureBits featureMask;
    // Whether Setup pushed "SSAO", for Finish.
    bool pushed = false;
};

}  // namespace kel

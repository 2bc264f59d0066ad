// The ambient-occlusion pass (id 9) and its two small noise textures, whose
// contents are the same on every start (a fixed-seed sequence). Not built
// yet: its execute, set-up and finish, which belong to the post-processing
// chain; the pass takes its place in the main run and draws nothing.
#pragma once

#include "core/memory/shared_ref.h"
#include "gfx/gl/resources/gl_resource.h"
#include "gfx/gl/targets/render_target.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/pipeline/passes/screen_pass.h"
#include "gfx/shader/shader_feature_names.h"

namespace kel {

class SsaoPass : public ScreenPass {
public:
    SsaoPass();
    ~SsaoPass() override;
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;

    bool CreateNoiseTextures();
    void ReleaseGpuObjects();
    void OnDeviceEvent(int32_t kind);

    // The 4 x 4 RGB32F rotation texels and RG32F offsets the textures hold.
    static void NoiseTexels(float rotation[48], float offsets[32]);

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
    Texture rotationNoise;
    Texture offsets;
    // MSAA, VIEWPORTLOOKUPSCALE, BLUR_VERTICAL.
    ShaderFeatureBits featureMask;
};

}  // namespace kel

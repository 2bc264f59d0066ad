// The main colour pass's volumetric fog: the scene copied aside, the ray march
// at half resolution (depth downsampled, blurred twice along the depth, then
// composited over the scene) or at full resolution straight over it. The
// targets live in the fog's handler; a target that cannot be made ends the
// fog for the frame and nothing is reported.
#include "render/passes/main_colour_pass.h"

#include <GL/glew.h>

#include <algorithm>

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_context.h"
#include "gl/frame_step.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target_pool.h"
#include "render/environment_capture_target.h"
#include "render/feature_handlers.h"
#include "render/passes/pass_states.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"
#include "render/view_uniform_blocks.h"
#include "shader/post/post_pass.h"

namespace kel {

namespace {

const UniformName kSourceTex("sSourceTex", kDataInteger);

template <typename T>
T* Handler(RenderFeatureSet& features, int bit) {
    // Null for an empty slot or a handler of another type. Whether the feature is on is not asked,
    // so a caller that cares tests Enabled as well.
    return features.handlers[bit] ? dynamic_cast<T*>(features.handlers[bit].get()) : nullptr;
}

// The fog's four sampler units, 1 to 4 as far as the sun's shadow textures
// leave them free: those keep their own units through the shadow block's bind.
void FogUnits(const SunlightShadows* shadows, int32_t out[4]) {
    // The two shadow members are compared one higher than they are stored. With shadowMapUnit 1
    // and translucencyMapUnit 2, units 2 and 3 are skipped and the result is 1, 4, 5, 6; without
    // shadows it is 1, 2, 3, 4. The inner step is a loop because the two taken units may be
    // neighbours.
    int32_t next = 1;
    for (int i = 0; i < 4; ++i) {
        while (shadows != nullptr && (next == shadows->shadowMapUnit + 1 || next == shadows->translucencyMapUnit + 1))
            ++next;
        out[i] = next++;
    }
}

// A missing texture on either side counts as a mismatch, which leads the caller to build its
// targets. Format is not compared.
bool SameShape(const Texture* a, const Texture* b) {
    return a != nullptr && b != nullptr && a->desc.width == b->desc.width && a->desc.height == b->desc.height &&
           a->desc.samples == b->desc.samples;
}

// Takes the remaining fields, the format among them, from the given texture. A null texture gives
// format NONE, which the caller passes for the attachment a target is to go without.
TextureDesc Described(const Texture* texture, uint32_t width, uint32_t height, uint32_t samples) {
    TextureDesc desc = texture != nullptr ? texture->desc : TextureDesc();
    if (texture == nullptr) desc.format = TextureFormat::NONE;
    desc.width = width;
    desc.height = height;
    desc.samples = samples;
    return desc;
}

void BlitColourAndDepth(GlContext& context, RenderTarget& from, RenderTarget& to, int32_t w, int32_t h) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
    // Both rectangles are the same size because a blit between multisampled framebuffers cannot
    // scale, and the filter is GL_NEAREST because GL accepts no other for depth.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    // The raw binds above bypass the state cache, so the framebuffer the cache holds as current is
    // bound again; otherwise the cache and GL would disagree about where draws go.
    glBindFramebuffer(GL_FRAMEBUFFER, context.stateCache->currentFramebuffer);
    RenderTarget::NoteBound(&to);
}

// The blocks a post program reads come to their binding points on devices
// with uniform buffers; the index lookups are cached per program.
void RegisterFogBlocks(RenderFeatureSet& features, ShaderProgram& program) {
    if (!UniformBlock::UniformBuffers()) return;
    for (int bit : {kFeatureSunlightDirectLighting, kFeatureSunlightShadows, kFeatureViewportLookupScale})
        features.RegisterBlock(bit, program);
}

}  // namespace

void MainColourPass::DrawVolumetricFog(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                                       GlContext& context) {
    auto* fog = Handler<VolumetricFogEffect>(features, kFeatureVolumetricScattering);
    const uint64_t now = FrameClock::Instance().currentMs;
    if (fog == nullptr || !features.Enabled(kFeatureVolumetricScattering) || !fog->HasPrograms() ||
        fog->IsOff(features, now) || fog->targetPool == nullptr || !renderer.postQuad)
        return;
    RenderTarget* scene = context.stateCache->currentRenderTarget;
    const Texture* sceneColour = ColourOf(scene);
    if (scene == nullptr || sceneColour == nullptr || scene->depthTexture == nullptr) return;
    FullScreenQuad& quad = *renderer.postQuad;
    RenderTargetPool& pool = *fog->targetPool;
    auto* lookup = Handler<ViewportLookupScale>(features, kFeatureViewportLookupScale);
    auto* sun = Handler<Sunlight>(features, kFeatureSunlightDirectLighting);
    auto* shadows = Handler<SunlightShadows>(features, kFeatureSunlightShadows);
    // Saved now because the half-resolution path overwrites the size; the end of the function puts
    // it back. The 1.0 fallbacks reach no shader, as setLookup does nothing without a handler.
    const float lookupWidth = lookup != nullptr ? lookup->width : 1.0f;
    const float lookupHeight = lookup != nullptr ? lookup->height : 1.0f;
    auto setLookup = [&](float w, float h) {
        if (lookup != nullptr) lookup->SetSize(w, h);
    };
    auto bindLookup = [&](ShaderProgram& program) {
        if (lookup != nullptr) lookup->Bind(context, program);
    };

    // F1.
    const VolumetricFogEffect::Values values = fog->ValuesAt(now);
    const uint32_t w = sceneColour->desc.width, h = sceneColour->desc.height;
    const uint32_t samples = std::max<uint32_t>(sceneColour->desc.samples, 1);

    // F2.
    const bool sameScene = fog->resolved && SameShape(ColourOf(fog->resolved.Get()), sceneColour);
    if (!sameScene) {
        fog->ReleaseTargets();
        pool.Acquire(fog->resolved, "ResolvedRT", GL_TEXTURE_2D, Described(sceneColour, w, h, samples), 1,
                     Described(scene->depthTexture, w, h, samples), 0);
        // A target with colour but no depth would pass SameShape next frame and skip this test,
        // yet the steps below read its depth texture without checking. Releasing it makes the next
        // frame start over.
        if (!fog->resolved || ColourOf(fog->resolved.Get()) == nullptr || fog->resolved->depthTexture == nullptr) {
            fog->ReleaseTargets();
            return;
        }
        UseSamplerPreset(ColourOf(fog->resolved.Get()), kSamplerDefault);
        UseSamplerPreset(fog->resolved->depthTexture, kSamplerDefault);
    }
    RenderTarget& resolved = *fog->resolved;

    // F3. Integer halving: an odd side loses its last texel.
    const uint32_t hw = std::max<uint32_t>(w / 2, 1), hh = std::max<uint32_t>(h / 2, 1);
    // The half-resolution targets rest while the panorama capture draws.
    const bool half = fog->halfResolution && ResolveTargetPassesOn();
    // A new scene shape or a missing depth target rebuilds all three half-resolution targets, each
    // asked for with one sample even when the scene has more.
    if (half && (!sameScene || !fog->halfResDepth)) {
        fog->ReleaseHalfResolutionTargets();
        TextureDesc none = Described(nullptr, hw, hh, 1);
        pool.Acquire(fog->halfResDepth, "HalfResDepthRT", GL_TEXTURE_2D, none, 0,
                     Described(scene->depthTexture, hw, hh, 1), 0);
        for (int i = 0; i < 2; ++i)
            pool.Acquire(fog->halfResVolumetrics[i], i == 0 ? "HalfResVolumetricsRT1" : "HalfResVolumetricsRT2",
                         GL_TEXTURE_2D, Described(sceneColour, hw, hh, 1), 1, none, 0);
        if (fog->halfResDepth) UseSamplerPreset(fog->halfResDepth->depthTexture, kSamplerDefault);
        for (SharedRef<RenderTarget>& t : fog->halfResVolumetrics) UseSamplerPreset(ColourOf(t.Get()), kSamplerDefault);
    } else if (!half && fog->halfResDepth) {
        fog->ReleaseHalfResolutionTargets();
    }
    // Nothing has been drawn so far, so giving up here leaves the scene as it was.
    if (half && (!fog->halfResDepth || fog->halfResDepth->depthTexture == nullptr ||
                 ColourOf(fog->halfResVolumetrics[0].Get()) == nullptr ||
                 ColourOf(fog->halfResVolumetrics[1].Get()) == nullptr))
        return;

    // F4.
    const bool multisampled = resolved.depthTexture->desc.samples > 1;
    // The march filters the cascades as the lit draws do: its shadow
    // variant follows the sun's shadow quality.
    const int32_t shadowQuality = shadows != nullptr ? static_cast<int32_t>(shadows->qualityLevel) : -1;
    // Programs are rebuilt only when the sample mode or the shadow quality differs from the last
    // build. A quality of -1 marks the absence of a shadow handler.
    if (multisampled != fog->multisampled || shadowQuality != fog->programs.shadowQuality) {
        fog->multisampled = multisampled;
        fog->programs.msaa = multisampled;
        fog->programs.shadowQuality = shadowQuality;
        fog->programs.BuildPrograms();
        if (!fog->HasPrograms()) return;
    }
    fog->viewMatrix = list.camera.view;
    fog->inverseViewProjection = list.camera.viewProjection;
    // Inverts in place, which is why the camera's matrix was copied first.
    Matrix4Invert(fog->inverseViewProjection);
    float n = 0.0f, f = 0.0f;
    RenderList::GetClipDepths(list, n, f);
    // With n = 1 and f = 100 the values are 100, -99, 100 and 0.01. For a standard perspective
    // depth d from 0 to 1, 100 / (100 - 99 d) then gives the distance: 1 at d = 0 and 100 at d =
    // 1. A zero f yields 0 in place of a division by zero.
    const float zb[4] = {n * f, n - f, f, f != 0.0f ? 1.0f / f : 0.0f};
    std::copy(zb, zb + 4, fog->zBufferParams);
    fog->cameraPosition = list.camera.eye;

    // F5.
    BlitColourAndDepth(context, *scene, resolved, static_cast<int32_t>(w), static_cast<int32_t>(h));
    {
        ViewportScope viewportScope(context);
        RenderStateScope stateScope(context);
        // With blending off the shader's output replaces the scene's colour, so whichever program
        // writes to the scene is also given the copied colour.
        PassStates::Apply(context, PassStates::BlendOff(), PassStates::RasterCullBack(), PassStates::DepthOff());
        context.ResetVertexArray();
        int32_t units[4];
        FogUnits(shadows, units);
        const Viewport fullView{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), 0.0f, 1.0f};
        const Viewport halfView{0, 0, static_cast<int32_t>(hw), static_cast<int32_t>(hh), 0.0f, 1.0f};
        VolumetricScatteringEffect& p = fog->programs;

        // F6.
        RenderTarget* marchTarget = scene;
        Viewport marchView = fullView;
        if (half) {
            // The downsample's result is depth itself, and GL writes no depth while the depth test
            // is disabled, so the test is on and always passes for this one draw.
            context.ApplyDepthStencilState(PassStates::DepthAlwaysWrite());
            if (ShaderProgram* down = BeginPostPass(context, fog->halfResDepth.Get(), halfView,
                                                    p.depthDownsample.Get(), quad)) {
                RegisterFogBlocks(features, *down);
                BindPostTexture(context, *down, units[0], Uniforms::sDepthTex, resolved.depthTexture);
                bindLookup(*down);
                DrawFullscreenQuad(quad, context);
            }
            context.ApplyDepthStencilState(PassStates::DepthOff());
            marchTarget = fog->halfResVolumetrics[0].Get();
            marchView = halfView;
        }

        // F7.
        Texture* depthSource = resolved.depthTexture;
        // Set after the downsample has bound the earlier size and before the march binds its own.
        if (half) {
            depthSource = fog->halfResDepth->depthTexture;
            setLookup(static_cast<float>(hw), static_cast<float>(hh));
        }
        if (ShaderProgram* march = BeginPostPass(context, marchTarget, marchView, p.scattering.Get(), quad)) {
            RegisterFogBlocks(features, *march);
            // Only the full-resolution march reads the scene colour, since it writes straight to
            // the scene; at half resolution the composite does that and receives this colour and
            // the two fog colours instead.
            if (!half) BindPostTexture(context, *march, units[0], kSourceTex, ColourOf(&resolved));
            BindPostTexture(context, *march, units[1], Uniforms::sDepthTex, depthSource);
            BindPostTexture(context, *march, units[2], Uniforms::sDitherTex, p.ditherTexture.Get());
            march->SetUniformMatrix4(Uniforms::uViewMatrix, fog->viewMatrix.m, true);
            march->SetUniformMatrix4(Uniforms::uInvViewProjMatrix, fog->inverseViewProjection.m, true);
            const Vec3f& eye = fog->cameraPosition;
            const float eyeXyz[3] = {eye.x, eye.y, eye.z};
            march->SetUniform3fv(Uniforms::uCameraPosition, eyeXyz);
            bindLookup(*march);
            march->SetUniform4fv(Uniforms::uZBufferParams4, fog->zBufferParams);
            march->SetUniform1i(Uniforms::uSampleCount, fog->sampleCount);
            // For g = 0.5 the three derived terms are 0.75, 1.25 and 1.0, the parts of a
            // Henyey-Greenstein phase function that depend on g alone and so need working out only
            // once per draw.
            const float s = values.mieGSky, g = values.mieG;
            march->SetUniform4f(Uniforms::uMieGSky, 1.0f - s * s, 1.0f + s * s, 2.0f * s, 0.7853982f);
            if (!half) {
                march->SetUniform3fv(Uniforms::uVolumetricLitFogColour, values.lit);
                march->SetUniform3fv(Uniforms::uVolumetricUnlitFogColour, values.unlit);
            }
            march->SetUniform4f(Uniforms::uMieG, 1.0f - g * g, 1.0f + g * g, 2.0f * g, 0.7853982f);
            // The first value scales the next two, both in millionths: 50 with 20 and 10 gives
            // 0.001 and 0.0005. The last two pass through unscaled.
            const float* v = values.scattering;
            march->SetUniform4f(Uniforms::uVolumetricScatteringParameters, 0.000001f * v[0] * v[1],
                                0.000001f * v[0] * v[2], v[3], v[4]);
            if (shadows != nullptr) shadows->Bind(context, *march);
            if (sun != nullptr) sun->Bind(context, *march);
            DrawFullscreenQuad(quad, context);
        }

        // F8.
        if (half) {
            if (fog->bilateralBlur) {
                // Each pass steps along one axis by one half-resolution texel: at 960 by 540,
                // about 0.00104 across and then 0.00185 down.
                const float directions[2][2] = {{1.0f / static_cast<float>(hw), 0.0f},
                                                {0.0f, 1.0f / static_cast<float>(hh)}};
                for (int pass = 0; pass < 2; ++pass) {
                    // The first pass goes from target 0 to 1 and the second back from 1 to 0, so
                    // the result ends in target 0, which the composite reads. With the blur off,
                    // or stopped before its first draw, target 0 still holds the march's own
                    // output.
                    RenderTarget* to = fog->halfResVolumetrics[pass == 0 ? 1 : 0].Get();
                    const Texture* from = ColourOf(fog->halfResVolumetrics[pass == 0 ? 0 : 1].Get());
                    ShaderProgram* blur = BeginPostPass(context, to, halfView, p.bilateralBlur.Get(), quad);
                    if (blur == nullptr) break;
                    BindPostTexture(context, *blur, units[0], kSourceTex, from);
                    BindPostTexture(context, *blur, units[1], Uniforms::sDepthTex, fog->halfResDepth->depthTexture);
                    blur->SetUniform4f(Uniforms::uBilateralBlurDirectionAndDepthFalloff, directions[pass][0],
                                       directions[pass][1], values.depthFalloff, 0.0f);
                    DrawFullscreenQuad(quad, context);
                }
            }
            if (ShaderProgram* composite =
                    BeginPostPass(context, scene, fullView, p.bilateralUpsample.Get(), quad)) {
                RegisterFogBlocks(features, *composite);
                BindPostTexture(context, *composite, units[0], kSourceTex, ColourOf(&resolved));
                BindPostTexture(context, *composite, units[1], Uniforms::sDepthTex, resolved.depthTexture);
                BindPostTexture(context, *composite, units[2], Uniforms::sHalfResSourceTex,
                                ColourOf(fog->halfResVolumetrics[0].Get()));
                BindPostTexture(context, *composite, units[3], Uniforms::sHalfResDepthTex,
                                fog->halfResDepth->depthTexture);
                bindLookup(*composite);
                composite->SetUniform4fv(Uniforms::uZBufferParams4, fog->zBufferParams);
                composite->SetUniform3fv(Uniforms::uVolumetricLitFogColour, values.lit);
                composite->SetUniform3fv(Uniforms::uVolumetricUnlitFogColour, values.unlit);
                composite->SetUniformMatrix4(Uniforms::uVolumetricDitherMat, VolumetricFogEffect::kDitherMatrix,
                                             true);
                if (sun != nullptr) sun->Bind(context, *composite);
                DrawFullscreenQuad(quad, context);
            }
        }

        // F9.
        setLookup(lookupWidth, lookupHeight);
        // The steps above bind half-resolution targets. Execute takes the depth for the read-back
        // from the current target and draws its later sub-lists there, so the scene has to be
        // current on return.
        BindRenderTarget(context, scene);
    }
}

}  // namespace kel

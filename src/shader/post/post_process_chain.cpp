// The chain's run: requirements, frame targets, resolve and downsampling,
// the eye adaptation, the effects through two ping-pong targets, and the
// plain copy when no effect is on.
#include "shader/post/post_process_chain.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target_pool.h"
#include "shader/post/cube_to_equirect_effect.h"
#include "shader/post/depth_of_field_effect.h"
#include "shader/post/fxaa_effect.h"
#include "shader/post/hdr_effect.h"
#include "shader/post/outline_and_shadow_effect.h"
#include "shader/post/post_pass.h"

namespace kel {

namespace {

// Runs the enabled post effects over the scene image and leaves the result in the destination.
// CreateEffects has to come first to supply pool, quad and effects; Configure then spreads a
// settings record over them, and PostEffectList calls it whenever its top record changes. Render
// gathers what the enabled effects need, prepares it in pooled targets, and passes the image from
// effect to effect between two of them, the last effect drawing into the destination. Those
// targets live in members for the length of one Render, so effects can reach them through the
// chain they are given.
bool IsMultisampled(const Texture* texture) {
    return texture != nullptr && (texture->desc.samples > 1 || texture->target == GL_TEXTURE_2D_MULTISAMPLE);
}

}  // namespace

PostProcessChain::~PostProcessChain() {
    Release();
}

// A part that fails does not stop the others: each is still set up and added, and the result tells
// whether everything worked. Pool and quad are kept as plain pointers and have to outlive their
// use here.
bool PostProcessChain::CreateEffects(RenderTargetPool& targetPool, FullScreenQuad& fullScreenQuad) {
    pool = &targetPool;
    quad = &fullScreenQuad;
    bool ok = true;
    eyeAdaptation = std::make_unique<EyeAdaptation>(targetPool, fullScreenQuad);
    if (!eyeAdaptation->Init()) {
        // The empty pointer is what Configure and Render test later; Configure then switches bloom
        // and tone mapping off.
        eyeAdaptation.reset();
        ok = false;
    }
    gaussianBlur.quad = kawaseBlur.quad = dualFilteringBlur.quad = depthDownsample.quad = quad;
    gaussianBlur.pool = kawaseBlur.pool = dualFilteringBlur.pool = pool;
    // Init stands on the left of && so that it runs even after an earlier failure.
    ok = gaussianBlur.Init() && ok;
    ok = kawaseBlur.Init() && ok;
    ok = dualFilteringBlur.Init() && ok;
    ok = depthDownsample.Init() && ok;

    auto hdr = std::make_shared<HdrEffect>();
    hdr->pool = pool;
    hdr->quad = quad;
    hdr->packingKind = eyeAdaptation ? eyeAdaptation->packingKind : 0;
    ok = hdr->Init() && ok;
    // The HDR effect is switched on here; the others keep the default of off until Configure sets
    // their flags.
    hdr->enabled = true;
    auto fxaa = std::make_shared<FxaaEffect>();
    fxaa->quad = quad;
    ok = fxaa->Init() && ok;
    auto outline = std::make_shared<OutlineAndShadowEffect>();
    outline->quad = quad;
    outline->pool = pool;
    ok = outline->Init() && ok;
    auto cube = std::make_shared<CubeToEquirectEffect>();
    cube->quad = quad;
    ok = cube->Init() && ok;
    auto dof = std::make_shared<DepthOfFieldEffect>();
    dof->quad = quad;
    dof->pool = pool;
    ok = dof->Init() && ok;
    AddEffect(hdr);
    AddEffect(fxaa);
    AddEffect(outline);
    AddEffect(cube);
    AddEffect(dof);
    return ok;
}

// Keeps the list in descending `order`, which is the order the effects run in. Adding order 4 to
// 5, 3 gives 5, 4, 3; equal orders keep the sequence they were added in. The same object added
// twice is ignored.
void PostProcessChain::AddEffect(const std::shared_ptr<PostEffect>& effect) {
    for (const auto& e : effects)
        if (e.get() == effect.get()) return;
    effects.push_back(effect);
    // Insertion sort: an entry moves left only past strictly smaller orders.
    for (size_t i = effects.size() - 1; i > 0 && effects[i - 1]->order < effects[i]->order; --i)
        std::swap(effects[i - 1], effects[i]);
}

// Configure casts the result to a concrete class by kind alone, so an effect's kind has to match
// its class.
PostEffect* PostProcessChain::FindEffect(int32_t kind) const {
    for (const auto& e : effects)
        if (e->kind == kind) return e.get();
    return nullptr;
}

// Exposure ramps are read at the moment of use, unlike the HDR ramps, which
// PostEffectSettings::Evaluate resolves into the record. The index has to be below
// kExposureRampCount.
float PostProcessChain::RampValue(int index) const {
    return exposureRamps[index].At(FrameClock::Instance().currentMs);
}

// Copies the values out, so the record may go away afterwards. A kind that is not in the list is
// skipped, which makes the call harmless before CreateEffects and after Release.
void PostProcessChain::Configure(const PostEffectSettings& s) {
    std::copy(std::begin(s.exposureRamps), std::end(s.exposureRamps), exposureRamps);
    adaptationOn = s.adaptationOn;
    if (auto* hdr = static_cast<HdrEffect*>(FindEffect(kPostEffectHdr))) {
        // A copy, so that switching features off for a missing eye adaptation does not alter the
        // caller's record.
        HdrSettings group = s.hdr;
        if (!eyeAdaptation) {
            group.bloom = 0;
            group.toneMapping = 0;
        }
        hdr->Configure(group);
    }
    if (auto* fxaa = static_cast<FxaaEffect*>(FindEffect(kPostEffectFxaa))) {
        fxaa->enabled = s.fxaaEnabled != 0;
        fxaa->Configure(s.fxaaQuality);
    }
    if (auto* outline = static_cast<OutlineAndShadowEffect*>(FindEffect(kPostEffectOutlineAndShadow))) {
        outline->enabled = s.outlineEnabled != 0;
        outline->outlineSteps = s.outlineSteps;
        outline->passesPerStep = s.outlinePassesPerStep;
        outline->shadowColour = s.shadowColour;
    }
    if (PostEffect* cube = FindEffect(kPostEffectCubeToEquirect)) cube->enabled = s.cubeEnabled != 0;
    if (auto* dof = static_cast<DepthOfFieldEffect*>(FindEffect(kPostEffectDepthOfField))) {
        dof->enabled = s.depthOfField.enabled != 0;
        dof->settings = s.depthOfField;
    }
}

// Copies with a framebuffer blit rather than a draw, so it needs neither program nor quad. The
// image is stretched from its full size to `viewport`, and a null destination means the context's
// default framebuffer.
void PostProcessChain::CopyTexture(GlContext& context, RenderTarget* destination, Texture* source,
                                   const Viewport& viewport) {
    if (source == nullptr || source->Name() == 0 || viewport.width <= 0 || viewport.height <= 0) return;
    GlStateCache& cache = *context.stateCache;
    // Made at the first copy and kept until Release; Render's depth copy uses it as well.
    if (resolveFramebuffer_ == 0) glGenFramebuffers(1, &resolveFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source->target, source->Name(), 0);
    const GLuint to = destination != nullptr ? destination->framebuffer : context.defaultFramebuffer;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    const int32_t w = static_cast<int32_t>(source->desc.width), h = static_cast<int32_t>(source->desc.height);
    // A multisampled source resolves only at its own size; others may scale.
    const bool same = w == viewport.width && h == viewport.height;
    // Linear filtering is used just when a single-sampled image changes size; at equal size each
    // texel maps to exactly one pixel.
    glBlitFramebuffer(0, 0, w, h, viewport.x, viewport.y, viewport.x + viewport.width,
                      viewport.y + viewport.height, GL_COLOR_BUFFER_BIT,
                      same || IsMultisampled(source) ? GL_NEAREST : GL_LINEAR);
    // The resolve framebuffer keeps nothing attached between copies.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source->target, 0, 0);
    // The binds above went straight to GL, past the state cache. Binding what the cache holds as
    // current makes the two agree again, for reading and drawing alike.
    glBindFramebuffer(GL_FRAMEBUFFER, cache.currentFramebuffer);
    if (destination != nullptr) RenderTarget::NoteBound(destination);
}

void PostProcessChain::Render(GlContext& context, RenderTarget* destination, Texture* sceneColour,
                              Texture* sceneDepth, const Viewport& viewport, float timeDelta,
                              const PostViewParams& viewParams) {
    // Reset ahead of the first return, so a call without a scene does not leave the last frame's
    // results behind.
    effectsDrawn = 0;
    copiedPlain = false;
    if (sceneColour == nullptr) return;
    view = viewParams;
    ViewportScope viewportScope(context);
    RenderStateScope stateScope(context);
    // Kept to be bound again at both exits below, since the passes change the current target.
    RenderTarget* before = context.stateCache->currentRenderTarget;
    {
        DepthStencilState depthOff;
        depthOff.depthTest = false;
        depthOff.depthWrite = false;
        context.ApplyDepthStencilState(depthOff);
        context.ApplyRasterState(RasterState());
        context.ApplyBlendState(BlendState());
        context.ResetVertexArray();
    }

    // Counts the plain flags, while the next loop asks IsEnabled, which an effect may override.
    // Both have to find something for the effects to run.
    int32_t flagged = 0;
    for (const auto& e : effects) flagged += e->enabled ? 1 : 0;
    PostEffect* last = nullptr;
    uint32_t inputs = 0;
    for (const auto& e : effects)
        if (e->IsEnabled()) {
            inputs |= e->RequiredInputs();
            // Ends up as the last enabled effect in list order, the one that draws into the
            // destination.
            last = e.get();
        }
    // With nothing to run the scene still reaches the destination as it is.
    if (flagged == 0 || last == nullptr || pool == nullptr || quad == nullptr) {
        CopyTexture(context, destination, sceneColour, viewport);
        copiedPlain = true;
        BindRenderTarget(context, before);
        return;
    }
    // The adaptation reads the second downsampled level, and the minimum and maximum depth are
    // built from the copied depth, so each need brings in the one it rests on.
    if (inputs & kPostInputEyeAdaptation) inputs |= kPostInputDownsample;
    if (inputs & (kPostInputMinDepth | kPostInputMaxDepth)) inputs |= kPostInputDepth;
    // Without a scene depth the effects still run, but receive a null depth.
    const bool wantDepth = (inputs & kPostInputDepth) != 0 && sceneDepth != nullptr;

    const uint32_t w = sceneColour->desc.width, h = sceneColour->desc.height,
                   format = sceneColour->desc.format;
    const TextureDesc colourDesc = ColourDesc(w, h, format);
    // Same size and format as the scene's depth, because GL copies depth only between equal
    // formats. The NONE format gives a source target without depth.
    const TextureDesc depthDesc =
        wantDepth ? ColourDesc(sceneDepth->desc.width, sceneDepth->desc.height, sceneDepth->desc.format)
                  : ColourDesc(w, h, TextureFormat::NONE);
    pool->Acquire(sourceTarget, "PostProcessEffectSrcRT", GL_TEXTURE_2D, colourDesc, 1, depthDesc, 0);
    AcquireColourTarget(*pool, destTarget, "PostProcessEffectDstRT", w, h, format);

    if (inputs & kPostInputDownsample) {
        for (int i = 0; i < 2; ++i) {
            char name[40];
            std::snprintf(name, sizeof(name), "PostProcessDownsampleRT%d", i);
            // Half and quarter size: 1920 x 1080 gives 960 x 540 and 480 x 270. A side that shifts
            // down to 0 is raised to 1 inside AcquireColourTarget.
            AcquireColourTarget(*pool, downsample[i], name, w >> (i + 1), h >> (i + 1), format);
            UseSamplerPreset(ColourOf(downsample[i].Get()), kSamplerPointClamp);
        }
    }
    if (inputs & (kPostInputMinDepth | kPostInputMaxDepth)) {
        for (int i = 0; i < 2; ++i) {
            // These targets are acquired directly, not through AcquireColourTarget, so the lower
            // limit of 1 has to be applied here. They have no colour attachment, just a 16-bit
            // depth.
            const TextureDesc d =
                ColourDesc(std::max(1u, w >> (i + 1)), std::max(1u, h >> (i + 1)), TextureFormat::DEPTH16);
            const TextureDesc none = ColourDesc(d.width, d.height, TextureFormat::NONE);
            if (inputs & kPostInputMinDepth) {
                pool->Acquire(minDepth[i], "PostProcessDownsampleDepthMinRT", GL_TEXTURE_2D, none, 0, d, 0);
                if (minDepth[i]) UseSamplerPreset(minDepth[i]->depthTexture, kSamplerPointClamp);
            }
            if (inputs & kPostInputMaxDepth) {
                pool->Acquire(maxDepth[i], "PostProcessDownsampleDepthMaxRT", GL_TEXTURE_2D, none, 0, d, 0);
                if (maxDepth[i]) UseSamplerPreset(maxDepth[i]->depthTexture, kSamplerPointClamp);
            }
        }
    }

    // The scene colour is copied only when an effect needs the depth beside
    // it or it is multisampled; otherwise the first effect reads it directly.
    Texture* image = sceneColour;
    Texture* depthInput = nullptr;
    bool resolved = false;
    if ((wantDepth || IsMultisampled(sceneColour)) && sourceTarget) {
        CopyTexture(context, sourceTarget.Get(), sceneColour, TargetViewport(sourceTarget.Get()));
        if (wantDepth && sourceTarget->depthTexture != nullptr) {
            // Depth is copied apart from colour, through the same read framebuffer. GL accepts
            // only nearest filtering for a depth blit.
            glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer_);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, sceneDepth->target,
                                   sceneDepth->Name(), 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, sourceTarget->framebuffer);
            glBlitFramebuffer(
                0, 0, static_cast<GLint>(sceneDepth->desc.width), static_cast<GLint>(sceneDepth->desc.height),
                0, 0, static_cast<GLint>(sourceTarget->depthTexture->desc.width),
                static_cast<GLint>(sourceTarget->depthTexture->desc.height), GL_DEPTH_BUFFER_BIT, GL_NEAREST);
            // Detached again, so the framebuffer holds no scene texture when the next copy uses
            // it.
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, sceneDepth->target, 0, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, context.stateCache->currentFramebuffer);
            depthInput = sourceTarget->depthTexture;
        }
        image = ColourOf(sourceTarget.Get());
        resolved = true;
    }

    if ((inputs & kPostInputDownsample) && image != nullptr) {
        Texture* from = image;
        // The second level is made from the first, not from the full image, and a level that could
        // not be acquired ends the loop.
        for (int i = 0; i < 2 && downsample[i]; ++i) {
            // `from` may be the caller's own scene texture, so its sampler is saved here and put
            // back after the pass, even if the pass could not draw.
            const SamplerState own = from->sampler;
            UseSamplerPreset(from, kSamplerBilinearClamp);
            if (ShaderProgram* p =
                    BeginPostPass(context, downsample[i].Get(), TargetViewport(downsample[i].Get()),
                                  kawaseBlur.program.Get(), *quad)) {
                // A Kawase pass of iteration 0 is a box filter of the four
                // texels under each downsampled one.
                const float v[3] = {1.0f / static_cast<float>(from->desc.width),
                                    1.0f / static_cast<float>(from->desc.height), 0.0f};
                p->SetUniform3fv(UniformName("uSamplePixelSizeAndIteration", kDataFloat3), v);
                BindPostTexture(context, *p, 1, UniformName("sSourceTex", kDataInteger), from);
                DrawFullscreenQuad(*quad, context);
            }
            from->SetSampler(own);
            from = ColourOf(downsample[i].Get());
        }
    }
    if (depthInput != nullptr && (inputs & kPostInputMinDepth))
        depthDownsample.Apply(context, minDepth, 2, *depthInput, 2, false);
    if (depthInput != nullptr && (inputs & kPostInputMaxDepth))
        depthDownsample.Apply(context, maxDepth, 2, *depthInput, 2, true);
    // Runs on the quarter-size level and before the effects.
    if ((inputs & kPostInputEyeAdaptation) && eyeAdaptation && downsample[1])
        eyeAdaptation->Run(context, *ColourOf(downsample[1].Get()), timeDelta, RampValue(kRampExposureSpeed));

    // The two targets swap roles after each effect. With three enabled effects the first draws
    // into destTarget, the second reads that and draws into sourceTarget, and the third reads
    // sourceTarget and draws into the destination.
    RenderTarget* source = sourceTarget.Get();
    RenderTarget* target = destTarget.Get();
    bool drawn = false;
    for (const auto& e : effects) {
        if (e.get() == last) break;
        // A skipped effect does not swap, so the next one still finds the newest image in
        // `source`.
        if (!e->IsEnabled() || source == nullptr || target == nullptr) continue;
        // Until something has been drawn or copied, sourceTarget holds no image of this frame, so
        // the first effect reads the scene colour itself.
        Texture* in = !drawn && !resolved ? image : ColourOf(source);
        e->Render(context, target, in, depthInput, TargetViewport(target), *this);
        ++effectsDrawn;
        source->Invalidate();
        std::swap(source, target);
        drawn = true;
    }
    // With a single enabled effect the loop ends before drawing anything, and that effect reads
    // the scene or its copy here. It gets the caller's viewport, where the earlier ones covered
    // their whole target.
    Texture* in = !drawn && !resolved ? image : ColourOf(source);
    last->Render(context, destination, in, depthInput, viewport, *this);
    ++effectsDrawn;
    if (source != nullptr) source->Invalidate();
    // Comes after the last effect, which may still read the downsampled and depth targets. The
    // handles are then empty until the next frame.
    ReleaseFrameTargets();
    BindRenderTarget(context, before);
}

// Targets that this frame did not need are empty handles, which ReturnTarget skips, so no record
// of what was acquired is needed.
void PostProcessChain::ReleaseFrameTargets() {
    for (int i = 0; i < 2; ++i) {
        ReturnTarget(pool, downsample[i]);
        ReturnTarget(pool, minDepth[i]);
        ReturnTarget(pool, maxDepth[i]);
    }
    ReturnTarget(pool, sourceTarget);
    ReturnTarget(pool, destTarget);
}

// Can be called again, as the destructor does after an explicit call: the list is empty by then
// and the framebuffer name is 0. The pool must still exist, because borrowed targets are returned
// to it.
void PostProcessChain::Release() {
    for (const auto& e : effects) e->ReleaseResources();
    effects.clear();
    eyeAdaptation.reset();
    gaussianBlur.Release();
    kawaseBlur.Release();
    dualFilteringBlur.Release();
    depthDownsample.Release();
    ReleaseFrameTargets();
    // Deleting needs a live GL context. Without a device or its main context the call is left out,
    // and the name is forgotten either way.
    if (resolveFramebuffer_ != 0 && GlDevice::Get() != nullptr && GlDevice::Get()->mainContext)
        glDeleteFramebuffers(1, &resolveFramebuffer_);
    resolveFramebuffer_ = 0;
}

// The list stores its own copy and configures the chain from that. With no chain attached the
// record is just kept.
void PostEffectList::Push(const PostEffectSettings& settings) {
    records.push_back(settings);
    if (chain != nullptr) chain->Configure(records.back());
}

void PostEffectList::Pop() {
    // The bottom record stays, so once something has been pushed there is a record in force. After
    // pushing A and B, one Pop brings A back and a second does nothing.
    if (records.size() <= 1) return;
    records.pop_back();
    if (chain != nullptr) chain->Configure(records.back());
}

}  // namespace kel

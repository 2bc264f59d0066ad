// The post-processing chain: turns the renderer's HDR scene colour into the
// image of the game view through an ordered list of effects (cube map to
// equirectangular image, depth of field, HDR bloom and tone mapping, FXAA,
// outline and shadow), two ping-pong targets, the colour and depth
// downsample chains some effects read, and the eye adaptation. With no
// effect switched on the scene colour is still copied to the destination.
// Main thread only (the GL context's thread).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory/shared_ref.h"
#include "gl/device/gl_state_cache.h"
#include "shader/post/blur_filters.h"
#include "shader/post/depth_downsample.h"
#include "shader/post/eye_adaptation.h"
#include "shader/post/post_effect.h"
#include "shader/post/post_effect_settings.h"

namespace kel {

class FullScreenQuad;
class GlContext;
class RenderTarget;
class RenderTargetPool;
class Texture;

// What the chain keeps of the view being processed: its clip distances.
struct PostViewParams {
    float nearZ = 1.0f;
    float farZ = 1000.0f;
};

class PostProcessChain {
public:
    PostProcessChain() = default;
    ~PostProcessChain();
    PostProcessChain(const PostProcessChain&) = delete;
    PostProcessChain& operator=(const PostProcessChain&) = delete;

    // Creates the eye adaptation, the blur and downsample tools and the five
    // effects with `pool` and `quad` (both outlive the chain); true only when
    // every part built.
    bool CreateEffects(RenderTargetPool& pool, FullScreenQuad& quad);
    // Adds an effect unless it is there, keeping the list sorted by order,
    // larger first, equal orders as added.
    void AddEffect(const std::shared_ptr<PostEffect>& effect);
    // Copies the record's groups into the chain and its effects.
    void Configure(const PostEffectSettings& settings);
    // Runs the chain from `sceneColour` (and `sceneDepth`) into
    // `destination` (the window's framebuffer for null) within `viewport`.
    void Render(GlContext& context, RenderTarget* destination, Texture* sceneColour, Texture* sceneDepth,
                const Viewport& viewport, float timeDelta, const PostViewParams& view);
    // Drops every effect and the eye adaptation, and gives programs and
    // targets back.
    void Release();
    // Gives the per-frame targets back to the pool (the resolve target stays).
    void ReleaseFrameTargets();

    // The first effect of a kind, or null.
    PostEffect* FindEffect(int32_t kind) const;
    // A ramp of the chain at the frame clock's time.
    float RampValue(int index) const;

    RenderTargetPool* pool = nullptr;
    FullScreenQuad* quad = nullptr;
    std::vector<std::shared_ptr<PostEffect>> effects;
    SettingsRamp exposureRamps[kExposureRampCount];
    uint8_t adaptationOn = 1;
    SharedRef<RenderTarget> sourceTarget;   // "PostProcessEffectSrcRT"
    SharedRef<RenderTarget> destTarget;     // "PostProcessEffectDstRT"
    SharedRef<RenderTarget> downsample[2];  // "PostProcessDownsampleRT%d"
    SharedRef<RenderTarget> minDepth[2];    // "PostProcessDownsampleDepthMinRT"
    SharedRef<RenderTarget> maxDepth[2];    // "PostProcessDownsampleDepthMaxRT"
    std::unique_ptr<EyeAdaptation> eyeAdaptation;
    GaussianBlur gaussianBlur;
    KawaseBlur kawaseBlur;
    DualFilteringBlur dualFilteringBlur;
    DepthDownsample depthDownsample;
    PostViewParams view;
    // What the last Render drew, for tests and the frame report: the number
    // of effects that ran, and whether the plain copy stood in.
    int32_t effectsDrawn = 0;
    bool copiedPlain = false;

    // Copies `source` unchanged into `destination`'s rectangle `viewport`
    // (a multisampled source resolves on the way).
    void CopyTexture(GlContext& context, RenderTarget* destination, Texture* source,
                     const Viewport& viewport);

private:
    uint32_t resolveFramebuffer_ = 0;  // "PostProcessResolveRT": holds only what is attached for a copy
};

// The renderer's stack of settings records; the top one configures the chain.
class PostEffectList {
public:
    explicit PostEffectList(PostProcessChain* chain = nullptr) : chain(chain) { records.reserve(1); }
    // Appends a copy and configures the chain from it.
    void Push(const PostEffectSettings& settings);
    // Removes the top and configures from the new one, unless it is the last.
    void Pop();
    PostEffectSettings& Top() { return records.back(); }
    bool Empty() const { return records.empty(); }

    PostProcessChain* chain;
    std::vector<PostEffectSettings> records;
};

}  // namespace kel

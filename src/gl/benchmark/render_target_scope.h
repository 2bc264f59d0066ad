// Saves the context's current render target and viewport and puts them back
// at the end of the scope, through the cache.
#pragma once

#include "gl/device/gl_context.h"
#include "gl/targets/render_target.h"

namespace kel {

class RenderTargetScope {
public:
    explicit RenderTargetScope(GlContext& context)
        : context_(context), target_(context.stateCache->currentRenderTarget) {
        const GlStateCache& cache = *context.stateCache;
        viewport_ = Viewport{cache.viewport[0], cache.viewport[1], cache.viewport[2],
                             cache.viewport[3], cache.depthRange[0], cache.depthRange[1]};
    }
    ~RenderTargetScope() {
        BindRenderTarget(context_, target_);
        context_.SetViewport(viewport_);
    }
    RenderTargetScope(const RenderTargetScope&) = delete;
    RenderTargetScope& operator=(const RenderTargetScope&) = delete;

private:
    GlContext& context_;
    RenderTarget* target_;
    Viewport viewport_;
};

}  // namespace kel

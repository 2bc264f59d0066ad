// The fixed-function states the passes draw with, by the names their steps
// use: blend off or alpha, back or front faces culled, depth less-write, off
// or always-write. Applied through the context's comparing setters.
#pragma once

#include "gl/device/gl_context.h"
#include "gl/device/gl_state_cache.h"
#include "render/render_list.h"

namespace kel::PassStates {

inline const BlendState& BlendOff() {
    static const BlendState s;
    return s;
}
inline const BlendState& BlendOffRgb() {
    static const BlendState s = [] {
        BlendState b;
        b.target.colourWriteMask = 7;
        return b;
    }();
    return s;
}
inline const BlendState& BlendAlpha() {
    static const BlendState s = [] {
        BlendState b;
        b.target.enabled = true;
        b.target.srcRgb = GL_SRC_ALPHA;
        b.target.dstRgb = GL_ONE_MINUS_SRC_ALPHA;
        b.target.srcAlpha = GL_ONE;
        b.target.dstAlpha = GL_ONE_MINUS_SRC_ALPHA;
        return b;
    }();
    return s;
}
// The default raster state culls GL_FRONT: the full-screen quads wind
// clockwise.
inline const RasterState& RasterCullBack() {
    static const RasterState s;
    return s;
}
inline const RasterState& RasterCullFront() {
    static const RasterState s = [] {
        RasterState r;
        r.cullFace = GL_BACK;
        return r;
    }();
    return s;
}
// Culls the world's back faces in a list's view (see
// `RenderList::frontFacesCounterClockwise`).
inline const RasterState& RasterCullBack(const RenderList& list) {
    return list.frontFacesCounterClockwise ? RasterCullFront() : RasterCullBack();
}
inline const DepthStencilState& DepthLessWrite() {
    static const DepthStencilState s;
    return s;
}
inline const DepthStencilState& DepthOff() {
    static const DepthStencilState s = [] {
        DepthStencilState d;
        d.depthTest = false;
        d.depthWrite = false;
        return d;
    }();
    return s;
}
inline const DepthStencilState& DepthAlwaysWrite() {
    static const DepthStencilState s = [] {
        DepthStencilState d;
        d.depthFunc = GL_ALWAYS;
        return d;
    }();
    return s;
}

inline void Apply(GlContext& context, const BlendState& blend, const RasterState& raster,
                  const DepthStencilState& depth) {
    context.ApplyBlendState(blend);
    context.ApplyRasterState(raster);
    context.ApplyDepthStencilState(depth);
}

}  // namespace kel::PassStates

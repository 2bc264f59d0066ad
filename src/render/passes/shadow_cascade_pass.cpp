// A shadow cascade: its slice fitting, tile set-up and caster draw; see
// shadow_cascade_pass.h.
#include "render/passes/shadow_cascade_pass.h"

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/textures/texture_format.h"
#include "render/passes/pass_states.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/render_queue.h"
#include "render/shadow_atlas.h"
#include "render/view_uniform_blocks.h"

namespace kel {

namespace {

// Fits a light-space box to one slice of the camera frustum and draws the shadow casters through
// it into the cascade's viewport. UpdateSlice must come first: it writes the sphere, the bounds
// and the light transforms. Setup then clears the tile if asked, lets FitToQueue narrow those
// bounds and settle the projection, and uploads the result, which Execute's draws rely on.
// Matrices take row vectors, with the translation in row 3, so a point picks that row up and a
// direction does not.
Vec3f CascadePoint(const Vec3f& p, const Matrix4& m) {
    return Vec3f{p.x * m.At(0, 0) + p.y * m.At(1, 0) + p.z * m.At(2, 0) + m.At(3, 0),
                 p.x * m.At(0, 1) + p.y * m.At(1, 1) + p.z * m.At(2, 1) + m.At(3, 1),
                 p.x * m.At(0, 2) + p.y * m.At(1, 2) + p.z * m.At(2, 2) + m.At(3, 2)};
}

// Row 3 is left out, so moving the light's eye does not change a direction. The result is not
// normalised: a scale in `m` stays in it.
Vec3f CascadeDirection(const Vec3f& d, const Matrix4& m) {
    return Vec3f{d.x * m.At(0, 0) + d.y * m.At(1, 0) + d.z * m.At(2, 0),
                 d.x * m.At(0, 1) + d.y * m.At(1, 1) + d.z * m.At(2, 1),
                 d.x * m.At(0, 2) + d.y * m.At(1, 2) + d.z * m.At(2, 2)};
}

float CascadeAxis(const Vec3f& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

float CascadeDistance(const Vec3f& a, const Vec3f& b) {
    const Vec3f d = a - b;
    return std::sqrt(Dot(d, d));
}

// Gives the radius a sphere around `c` needs to hold the points; with no points it is 0.
float CascadeFarthest(const Vec3f& c, const Vec3f* points, int32_t count) {
    float r = 0.0f;
    for (int32_t i = 0; i < count; ++i) r = std::max(r, CascadeDistance(c, points[i]));
    return r;
}

// Row-vector orthographic projection of the box; `unitDepth` maps depth to
// [0, 1], else to [-1, 1].
Matrix4 CascadeOrtho(const float lo[3], const float hi[3], float nearZ, float farZ, bool unitDepth) {
    // The box must have some extent on each axis, since the differences are divisors. For x from
    // -10 to 30 the scale is 2 / 40 = 0.05 and the offset -20 / 40 = -0.5, so -10 lands on -1 and
    // 30 on 1.
    Matrix4 p = Matrix4::Zero;
    p.At(0, 0) = 2.0f / (hi[0] - lo[0]);
    p.At(1, 1) = 2.0f / (hi[1] - lo[1]);
    p.At(3, 0) = -(hi[0] + lo[0]) / (hi[0] - lo[0]);
    p.At(3, 1) = -(hi[1] + lo[1]) / (hi[1] - lo[1]);
    if (unitDepth) {
        // With near 2 and far 10 the scale is 0.125 and the offset -0.25: depth 2 gives 0 and
        // depth 10 gives 1. The other branch has 0.25 and -1.5 for the same planes, giving -1 and
        // 1.
        p.At(2, 2) = 1.0f / (farZ - nearZ);
        p.At(3, 2) = nearZ / (nearZ - farZ);
    } else {
        p.At(2, 2) = 2.0f / (farZ - nearZ);
        p.At(3, 2) = (nearZ + farZ) / (nearZ - farZ);
    }
    p.At(3, 3) = 1.0f;
    return p;
}

struct CascadeLightBox {
    // Starts inside out, so the first box grown into it replaces these values. A side counts as
    // empty only while its three values are still the starting ones.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    bool LowEmpty() const { return lo[0] == FLT_MAX && lo[1] == FLT_MAX && lo[2] == FLT_MAX; }
    bool HighEmpty() const { return hi[0] == -FLT_MAX && hi[1] == -FLT_MAX && hi[2] == -FLT_MAX; }
};

// Halves away from zero; magnitudes of 2^23 and more are whole already.
float CascadeRound(float v) {
    return std::fabs(v) >= 8388608.0f ? v : std::round(v);
}

}  // namespace

// Tries three spheres that each hold the points and returns the smallest; on a tie the box centre
// wins over the centroid, and either wins over the grown sphere. No points give a zero sphere at
// the origin.
SliceSphere SliceSphere::Around(const Vec3f* points, int32_t count) {
    SliceSphere out;
    if (count <= 0) return out;
    // (a) the box centre and (b) the centroid.
    Vec3f lo = points[0], hi = points[0], sum{0, 0, 0};
    for (int32_t i = 0; i < count; ++i) {
        lo = Vec3f{std::min(lo.x, points[i].x), std::min(lo.y, points[i].y), std::min(lo.z, points[i].z)};
        hi = Vec3f{std::max(hi.x, points[i].x), std::max(hi.y, points[i].y), std::max(hi.z, points[i].z)};
        sum = sum + points[i];
    }
    SliceSphere box{(lo + hi) * 0.5f, 0.0f};
    box.radius = CascadeFarthest(box.centre, points, count);
    SliceSphere centroid{sum * (1.0f / static_cast<float>(count)), 0.0f};
    centroid.radius = CascadeFarthest(centroid.centre, points, count);
    const SliceSphere& best = centroid.radius < box.radius ? centroid : box;
    // (c) grown from the farthest pair of axis extremes.
    int32_t pairLo = 0, pairHi = 0;
    // Below any real distance, so the first axis is taken even when the points coincide and the
    // radius cannot end up negative.
    float pairDistance = -1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        int32_t a = 0, b = 0;
        for (int32_t i = 1; i < count; ++i) {
            if (CascadeAxis(points[i], axis) < CascadeAxis(points[a], axis)) a = i;
            if (CascadeAxis(points[i], axis) > CascadeAxis(points[b], axis)) b = i;
        }
        // The pair is judged by its full distance in space, not by its spread along the axis that
        // found it.
        const float d = CascadeDistance(points[a], points[b]);
        if (d > pairDistance) pairDistance = d, pairLo = a, pairHi = b;
    }
    SliceSphere grown{(points[pairLo] + points[pairHi]) * 0.5f, pairDistance * 0.5f};
    for (int32_t i = 0; i < count; ++i) {
        const float d = CascadeDistance(grown.centre, points[i]);
        if (d <= grown.radius) continue;
        // The new sphere touches the point and the old sphere's far side, so points already inside
        // stay inside. With radius 2 and a point at distance 4, r is 3 and the centre moves a
        // quarter of the way, 1 unit. Here d exceeds a radius of at least 0, so the division
        // holds.
        const float r = grown.radius + (d - grown.radius) * 0.5f;
        grown.centre = grown.centre + (points[i] - grown.centre) * ((r - grown.radius) / d);
        grown.radius = r;
    }
    out = best.radius <= grown.radius ? best : grown;
    return out;
}

ShadowCascadePass::ShadowCascadePass(int32_t cascade, ShadowAtlas* atlas)
    : ScenePass(kPassShadowCascade, nullptr), index(cascade), atlas(atlas) {
    resourceName = "Cascade" + std::to_string(cascade) + "Occlusion";
    ViewProjection::Reset(lightTransforms);
}

void ShadowCascadePass::CreateFrameResources() {
    resourceName = "Cascade" + std::to_string(index) + "Occlusion";
    readbackPossible = ReadbackSupported();
}

void ShadowCascadePass::UpdateSlice(float nearDepth, float farDepth, const ViewProjection& camera,
                                    const Matrix4& lightView) {
    sliceNear = nearDepth;
    sliceFar = farDepth;
    // The camera's near and far plane corners in view space, then pushed
    // along their rays to the slice's two distances.
    Matrix4 inverseProjection = camera.projection;
    Matrix4Invert(inverseProjection);
    Matrix4 inverseView = camera.view;
    Matrix4Invert(inverseView);
    Vec3f corners[8], world[8];
    for (int32_t c = 0; c < 8; ++c) {
        // The bits of `c` pick the corner: 5 is binary 101, giving x = 1, y = -1 and the far
        // plane. Bit 4 chooses the slice's far distance again below.
        const float ndc[4] = {(c & 1) ? 1.0f : -1.0f, (c & 2) ? 1.0f : -1.0f, (c & 4) ? 1.0f : -1.0f, 1.0f};
        float p[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k)
            for (int r = 0; r < 4; ++r) p[k] += ndc[r] * inverseProjection.At(r, k);
        Vec3f v{p[0] / p[3], p[1] / p[3], p[2] / p[3]};
        const float depth = (c & 4) ? farDepth : nearDepth;
        // Scaling the whole vector keeps the corner on its ray through the eye: (1, 0.5, 2) pushed
        // to depth 10 is multiplied by 5 and becomes (5, 2.5, 10). A corner at depth 0 has no such
        // factor and is left alone.
        if (v.z != 0.0f) v = v * (depth / v.z);
        corners[c] = v;
        world[c] = CascadePoint(v, inverseView);
    }
    // The sphere is fitted where the slice is upright, so that it does not
    // change as the camera turns; only its centre goes to the world.
    sliceSphere = SliceSphere::Around(corners, 8);
    sliceSphere.centre = CascadePoint(sliceSphere.centre, inverseView);

    const ShadowSettings& settings = atlas->active;
    Matrix4 view = lightView;
    float lo[3], hi[3];
    // The sphere mode swaps the light's view for one aimed at the slice and uses a box of fixed
    // size; the other modes keep the given view and box the eight world corners in it.
    if (settings.fitMode[index] == static_cast<int32_t>(ShadowFitMode::Sphere)) {
        const Vec3f axis{lightView.At(0, 2), lightView.At(1, 2), lightView.At(2, 2)};
        // The up vector must not be parallel to the view axis. For a light straight overhead, with
        // axis (0, -1, 0), the x axis serves; for a y of 0.8 the usual y axis does.
        const Vec3f up = std::fabs(axis.y) + 1.1920929e-07f > 1.0f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
        // Looks along the light's axis at the sphere centre.
        BuildLookAtMatrix(view, sliceSphere.centre - axis, axis, up, 1.0f);
        const float r = sliceSphere.radius;
        for (int a = 0; a < 3; ++a) lo[a] = -r, hi[a] = r;
    } else {
        for (int a = 0; a < 3; ++a) lo[a] = FLT_MAX, hi[a] = -FLT_MAX;
        for (const Vec3f& corner : world) {
            const Vec3f l = CascadePoint(corner, lightView);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], CascadeAxis(l, a));
                hi[a] = std::max(hi[a], CascadeAxis(l, a));
            }
        }
    }
    for (int a = 0; a < 3; ++a) boundsMin[a] = lo[a], boundsMax[a] = hi[a];
    boundsMin[3] = boundsMax[3] = 1.0f;
    // The near extension moves just this projection's near plane; boundsMin keeps the unshifted
    // value for FitToQueue to start from.
    const Matrix4 projection =
        CascadeOrtho(lo, hi, lo[2] + settings.nearExtension, hi[2], settings.depthConvention == 0);
    // FitToQueue replaces the projection later but not this frustum, so culling works with the
    // whole slice and not with the narrowed box.
    Frustum::SetFromMatrices(cullingFrustum, view, projection);
    ViewProjection::Set(lightTransforms, view, projection);

    Matrix4 inverseLight = view;
    Matrix4Invert(inverseLight);
    const Vec3f centre{(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    sliceBox.centre = CascadePoint(centre, inverseLight);
    sliceBox.halfExtents = Vec3f{(hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f};
    // The rows of the inverse light view are the light's axes in world space, which orients the
    // box; its half extents remain measured along those axes.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) sliceBox.axes.At(r, c) = inverseLight.At(r, c);
}

void ShadowCascadePass::Prepare(Renderer& renderer, RenderFeatureSet&, const RenderList& list,
                                RenderQueue& queue) {
    gridReady = false;
    tester.AdvanceWindow();
    if (list.frameResources) ReadOcclusion(renderer, list, queue);
}

// Collects the light-space boxes of the queued casters (flag 1) and receivers (flag 2), then fits
// the projection to them as the mode asks. An item with both flags grows both boxes. It reads the
// view and bounds left by UpdateSlice and writes the narrowed bounds back, so a second run starts
// from the narrowed ones.
void ShadowCascadePass::FitToQueue(const RenderQueue& queue) {
    const Matrix4& view = lightTransforms.view;
    CascadeLightBox casters, receivers;
    for (int32_t s = 0; s < RenderQueue::kSubLists; ++s) {
        for (const DrawEntry& entry : queue.Get(kPassShadowCascade, s).entries) {
            if (entry.item == nullptr) continue;
            const Bounds& box = entry.item->box;
            const Vec3f c = CascadePoint(box.centre, view);
            const float h[3] = {box.halfExtents.x, box.halfExtents.y, box.halfExtents.z};
            Vec3f axes[3];
            for (int i = 0; i < 3; ++i)
                axes[i] =
                    CascadeDirection(Vec3f{box.axes.At(i, 0), box.axes.At(i, 1), box.axes.At(i, 2)}, view);
            for (CascadeLightBox* grow : {&casters, &receivers}) {
                const uint32_t bit = grow == &casters ? 1u : 2u;
                if ((entry.item->flags & bit) == 0) continue;
                for (int a = 0; a < 3; ++a) {
                    // Reach of a turned box along one light axis: the sum of its half extents,
                    // weighted by how far each box axis points that way. Half extents 2 and 1
                    // turned by 45 degrees reach 0.707 * 2 + 0.707 * 1, about 2.12. The absolute
                    // value is there because either end of an axis may be the outer one.
                    float e = 0.0f;
                    for (int i = 0; i < 3; ++i) e += std::fabs(CascadeAxis(axes[i], a)) * h[i];
                    grow->lo[a] = std::min(grow->lo[a], CascadeAxis(c, a) - e);
                    grow->hi[a] = std::max(grow->hi[a], CascadeAxis(c, a) + e);
                }
            }
        }
    }
    const ShadowSettings& settings = atlas->active;
    float lo[3] = {boundsMin[0], boundsMin[1], boundsMin[2]};
    float hi[3] = {boundsMax[0], boundsMax[1], boundsMax[2]};
    const int32_t mode = settings.fitMode[index];
    if (mode == static_cast<int32_t>(ShadowFitMode::CastersAndReceivers)) {
        for (CascadeLightBox* b : {&casters, &receivers}) {
            // An empty side takes the slice's own bounds, so that it has no say in the
            // intersection; its starting FLT_MAX would otherwise win the max below.
            if (b->LowEmpty()) std::copy(lo, lo + 3, b->lo);
            if (b->HighEmpty()) std::copy(hi, hi + 3, b->hi);
        }
        // Across the map, only the overlap of slice, casters and receivers matters. Slice -50 to
        // 50, casters -20 to 80 and receivers -60 to 30 leave -20 to 30, which spends the same
        // texels on less ground.
        for (int a = 0; a < 2; ++a) {
            lo[a] = std::max(lo[a], std::max(casters.lo[a], receivers.lo[a]));
            hi[a] = std::min(hi[a], std::min(casters.hi[a], receivers.hi[a]));
        }
        // Nothing behind the last receiver needs a shadow, so the receivers alone pull the far
        // side in; the near side stays where the slice put it.
        hi[2] = std::min(hi[2], receivers.hi[2]);
    } else if (mode == static_cast<int32_t>(ShadowFitMode::Sphere)) {
        const float r = sliceSphere.radius;
        for (int a = 0; a < 3; ++a) lo[a] = -r, hi[a] = r;
    }
    Matrix4 projection = CascadeOrtho(lo, hi, lo[2], hi[2], true);
    // Whole-texel steps: the world origin lands on a texel corner.
    const float e = static_cast<float>(atlas->mapSize) - 2.0f;
    // Without this step shadow edges shimmer as the camera moves. With a mapSize of 1026, e is
    // 1024 and t is 512: an origin at clip x 0.1 lies at texel 51.2, rounds to 51, and the
    // projection shifts by -0.2 * 2 / 1024. Only the offset changes, not the scale. A map of two
    // texels or fewer skips the step, which divides by e.
    if (e > 0.0f) {
        Matrix4 p;
        Matrix4Multiply(p, lightTransforms.view, projection);
        const float t = e * 0.5f;
        const float x = p.At(3, 0) * t;
        const float y = p.At(3, 1) * t;
        projection.At(3, 0) += (CascadeRound(x) - x) * 2.0f / e;
        projection.At(3, 1) += (CascadeRound(y) - y) * 2.0f / e;
    }
    for (int a = 0; a < 3; ++a) boundsMin[a] = lo[a], boundsMax[a] = hi[a];
    // Copied first, because Set writes into the struct this view lives in.
    const Matrix4 lightView = lightTransforms.view;
    ViewProjection::Set(lightTransforms, lightView, projection);
}

const SunlightShadowsData* ShadowCascadePass::SelectShadowBlock(const SharedShadowBlock& shared,
                                                                int32_t frameCounter) const {
    // Fresh means at most 9 frames old: at frame 100 a stamp of 91 passes (90 < 91) and a stamp of
    // 90 does not.
    const bool fresh = frameCounter - 10 < shared.stamp;
    if (shareEnabled[0] && shareEnabled[1] && shadowSharing && shareReady && fresh) return shared.block;
    return ownShadowBlock;
}

void ShadowCascadePass::Setup(GlContext& context, RenderTargetStack&, RenderFeatureSet& features,
                              const RenderList& list, RenderQueue& queue) {
    context.SetViewport(viewport);
    if (clearTile) {
        RenderStateScope states(context);
        context.ApplyDepthStencilState(DepthStencilState());
        context.ApplyBlendState(PassStates::BlendOff());
        // A GL clear ignores the viewport but obeys the scissor; without it the clear would wipe
        // the other tiles of the atlas too.
        ScissorScope scissor(context);
        context.SetScissor(true, viewport.x, viewport.y, viewport.width, viewport.height);
        uint32_t flags = kClearListDepth;
        const RenderTarget* target = list.target;
        // Stencil is cleared along with depth only where the target's depth format has stencil
        // bits.
        if (target != nullptr && target->depthTexture != nullptr &&
            target->depthTexture->desc.format == TextureFormat::DEPTH24_STENCIL8)
            flags |= kClearListStencil;
        context.ClearDepthStencil(0, flags, 1.0f);
        const GlDevice* device = GlDevice::Get();
        context.ClearColour(ShadowAtlas::FarColour(device != nullptr && device->hasDepthTextures));
    }
    // Has to come before the upload below, which copies the light transforms and the depth bounds
    // this call settles.
    FitToQueue(queue);
    if (features.handlers[kFeatureViewTransforms]) {
        ViewTransforms& block = features.HandlerAs<ViewTransforms>(kFeatureViewTransforms);
        block.data.transforms = lightTransforms;
        const float n = boundsMin[2], f = boundsMax[2];
        block.data.zBufferParams[0] = f * n;
        block.data.zBufferParams[1] = n - f;
        block.data.zBufferParams[2] = f;
        block.data.zBufferParams[3] = 0.0f;
        block.Upload();
    }
}

void ShadowCascadePass::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                                RenderQueue& queue) {
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext) return;
    GlContext& context = *device->mainContext;
    RenderStateScope states(context);
    BlendState blend;
    // With depth textures the depth alone is the shadow map, so colour writes are off; otherwise
    // they stay on.
    if (device->hasDepthTextures) blend.target.colourWriteMask = 0;
    DepthStencilState depth;
    depth.depthFunc = GL_LESS;
    // Where the device can clamp depth, clipping is switched off, so a caster in front of the near
    // plane is flattened onto it instead of being cut away and losing its shadow.
    depth.depthClip = !device->hasDepthClamp;
    context.ApplyBlendState(blend);
    context.ApplyDepthStencilState(depth);
    // The opaque casters' faces turned to the sun culled, the other winding
    // to the colour pass's: the far sides go into the map, so a lit surface
    // does not shadow itself.
    context.ApplyRasterState(atlas->rasterStates[list.frontFacesCounterClockwise ? 1 : 2]);
    DrawQueueLayer(renderer, features, list, queue, 0, 1.0f, gridReady);
    // Sub-lists 1, 5 and 2 share this one raster state, whichever winding the list uses.
    context.ApplyRasterState(atlas->rasterStates[0]);
    for (int32_t s : {1, 5, 2}) DrawQueueLayer(renderer, features, list, queue, s, 1.0f, gridReady);
    context.ResetVertexArray();
}

}  // namespace kel

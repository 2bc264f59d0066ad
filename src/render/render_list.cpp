// Render lists and the view renderer's run of them.
#include "render/render_list.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "core/math/matrix4.h"
#include "gl/device/gl_context.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "render/render_feature_set.h"
#include "render/view_uniform_blocks.h"

namespace kel {
namespace {

// z / w of the column-major matrix applied to the clip point (0, 0, z, 1).
float DepthOfClipPoint(const Matrix4& m, float z) {
    // With x and y zero the first two columns drop out, so elements 10 and 14 give z and 11 and 15
    // give w.
    const float zz = m.m[8 + 2] * z + m.m[12 + 2];
    const float ww = m.m[8 + 3] * z + m.m[12 + 3];
    return zz / ww;
}

// The size of the target's first attachment, or false when it has none.
bool TargetSize(const RenderTarget& target, int32_t& width, int32_t& height) {
    // The first colour texture decides the size; the depth texture is asked only when the target
    // has no colour attachment.
    const Texture* first = !target.colourTextures.Empty() ? target.colourTextures[0] : target.depthTexture;
    if (first == nullptr) return false;
    width = static_cast<int32_t>(first->desc.width);
    height = static_cast<int32_t>(first->desc.height);
    return true;
}

}  // namespace

// Writes every field of the list, so one used for an earlier view carries nothing over. The target
// and passes are not owned and are only forgotten here.
void RenderList::Reset(RenderList& list) {
    ViewProjection::Reset(list.camera);
    for (Plane& p : list.frustum.planes) p = Plane{{0.0f, 1.0f, 0.0f}, 0.0f};
    list.frustum.view = Matrix4::Zero;
    list.frustum.projection = Matrix4::Zero;
    list.frustum.viewProjection = Matrix4::Zero;
    // Has to follow the placeholder planes and zero matrices above, which would otherwise
    // overwrite what it sets.
    Frustum::SetFromMatrices(list.frustum, Matrix4::Identity, Matrix4::Identity);
    list.target = nullptr;
    std::fill(list.clearColour, list.clearColour + 4, 0.0f);
    list.clearFlags = 0;
    list.depthClearValue = 1.0f;
    list.stencilClearValue = 0;
    list.viewports.Clear();
    list.passes.Clear();
    list.frameResources = 0;
    list.minimumBoxExtent = 0.0f;
    list.boxStretchLimit = 0.0f;
    list.passMask = 0;
    list.stippleNear[0] = list.stippleFar[0] = 0.0f;
    list.stippleNear[1] = list.stippleFar[1] = 0.01f;
    list.frontFacesCounterClockwise = true;
}

void RenderList::Add(RenderList& list, RenderPass* pass) {
    list.passes.PushBack(pass);
    // Ids are folded to five bits, so passes 3 and 35 share bit 3: a set bit says that some listed
    // pass has those low bits, not which one.
    list.passMask |= 1u << (pass->id & 31);
}

void RenderList::RemoveLast(RenderList& list) {
    if (list.passes.Empty()) return;
    // The id is read while the pointer is still in the list, because the mask bit can't be found
    // once the pass is popped.
    const int32_t id = list.passes[list.passes.Size() - 1]->id;
    list.passes.PopBack();
    list.passMask &= ~(1u << (id & 31));
}

void RenderList::Assign(RenderList& list, const ViewportRect* first, const ViewportRect* last) {
    list.viewports.Assign(first, last);
}

void RenderList::GetClipDepths(const RenderList& list, float& nearDepth, float& farDepth) {
    ProjectionClipDepths(list.camera.projection, nearDepth, farDepth);
}

void RenderList::ProjectionClipDepths(const Matrix4& projection, float& nearDepth, float& farDepth) {
    // Matrix4Invert works in place, so it gets a copy and the caller's projection stays as it was.
    // An identity projection gives depths -1 and 1.
    Matrix4 inverse = projection;
    Matrix4Invert(inverse);
    nearDepth = DepthOfClipPoint(inverse, -1.0f);
    farDepth = DepthOfClipPoint(inverse, 1.0f);
}

void BuildViewTransforms(const RenderList& list, ViewTransformsRecord& out) {
    float n = 0.0f;
    float f = 0.0f;
    RenderList::GetClipDepths(list, n, f);
    ViewProjection::Set(out.camera, list.camera.view, list.camera.projection);
    // For a perspective projection these turn a window depth d in 0..1 back into a view depth as
    // n*f / (f + d * (n - f)). With n = 1 and f = 100 the values are (100, -99, 100, 0): d = 0
    // gives 1 and d = 1 gives 100.
    out.zBufferParams[0] = n * f;
    out.zBufferParams[1] = n - f;
    out.zBufferParams[2] = f;
    out.zBufferParams[3] = 0.0f;
}

ViewRenderer::ViewRenderer(Renderer& owner, GlContext& glContext, size_t entries)
    : renderer(&owner), context(&glContext) {
    // With zero entries nothing is reserved and the sub-lists grow as draws are pushed.
    if (entries != 0) queue.Reserve(entries);
}

ViewRenderer::~ViewRenderer() {
    // The stacks' heap room goes first, then the queue's items, then the lists.
    viewportStack.Clear();
}

void ViewRenderer::AddDrawable(RenderDrawable* drawable) {
    // A drawable listed twice would submit its draws twice in each run, so a repeated add does
    // nothing.
    if (std::find(drawablesB.begin(), drawablesB.end(), drawable) != drawablesB.end()) return;
    if (drawablesB.size() == drawablesB.capacity())
        drawablesB.reserve(drawablesB.empty() ? 1 : 2 * drawablesB.size());
    drawablesB.push_back(drawable);
}

void ViewRenderer::RunPasses(const GatheredEntity* first, const GatheredEntity* last, const RenderList& list,
                             void* sceneRoot, RenderFeatureSet& features, bool push,
                             const uint32_t* passFilter) {
    // The draws of the previous run stay queued until this point, since nothing empties the queue
    // when a run ends.
    queue.Clear();
    queue.SetSortMode(3, 0, SortMode::GroupedNearFirst);
    queue.SetSortMode(3, 1, SortMode::GroupedNearFirst);
    // The queue's sorts keep equal keys in push order, so list A comes before list B, and B before
    // the entities, wherever keys tie.
    for (RenderDrawable* d : drawablesA) d->SubmitDraws(queue, *renderer, list, features);
    for (RenderDrawable* d : drawablesB) d->SubmitDraws(queue, *renderer, list, features);
    SubmitEntities(first, last, list, sceneRoot, features);
    // All draws must be queued by now, because the passes' Prepare already receives the queue.
    RenderToTarget(*context, list, features, push, passFilter);
    RunPassList(list, *context, features, passFilter);
    // Popping without a push would remove the entry of an enclosing run.
    if (push) PopTarget(*context);
}

void ViewRenderer::RenderToTarget(GlContext& glContext, const RenderList& list, RenderFeatureSet& features,
                                  bool push, const uint32_t* passFilter) {
    // Prepare comes before the target and viewports are bound, so a pass may bind something else
    // here without the list's own bindings being lost.
    for (RenderPass* pass : list.passes)
        if (PassFilterAllows(passFilter, pass->id)) pass->Prepare(*renderer, features, list, queue);

    if (push) {
        if (!targets.Full()) {
            BindRenderTarget(glContext, list.target);
            targets.entries[targets.count++] = list.target;
        }
        if (viewportStack.Size() < kStackCapacity) {
            glContext.SetViewportArray(list.viewports.Data(), static_cast<int>(list.viewports.Size()));
            // The stack holds its own copy of the viewports, so PopTarget can set them again
            // without the list they came from.
            viewportStack.EmplaceBack(list.viewports);
        }
        {
            // The scissor limits the clears only, never the passes.
            ScissorScope scissor(glContext);
            int32_t width = 0;
            int32_t height = 0;
            if (list.target != nullptr && !list.viewports.Empty() &&
                TargetSize(*list.target, width, height)) {
                // A GL clear ignores the viewport, so a smaller one needs the scissor: a 512x512
                // viewport in a 1024x1024 target clears only its own quarter. Only the first
                // viewport is compared.
                const ViewportRect& v = list.viewports[0];
                if (v.x != 0 || v.y != 0 || v.width != width || v.height != height)
                    glContext.SetScissor(true, v.x, v.y, v.width, v.height);
            }
            if ((list.clearFlags & kClearListColour) != 0) glContext.ClearColour(list.clearColour);
            if ((list.clearFlags & (kClearListDepth | kClearListStencil)) != 0) {
                // The write masks limit a clear: a pass that left depth or
                // stencil writes off would leave last frame's depth, and
                // every draw of this list would then fail its depth test.
                RenderStateScope states(glContext);
                DepthStencilState writes;
                glContext.ApplyDepthStencilState(writes);
                glContext.ClearDepthStencil(list.stencilClearValue, list.clearFlags, list.depthClearValue);
            }
        }
    }

    // The block skips an upload that would not change its buffer.
    if (features.handlers[kFeatureViewTransforms]) {
        // This runs with or without push, so a list drawn into the target already bound still gets
        // its own camera.
        ViewTransforms& block = features.HandlerAs<ViewTransforms>(kFeatureViewTransforms);
        ViewTransformsRecord record;
        BuildViewTransforms(list, record);
        block.data.transforms = record.camera;
        std::copy(record.zBufferParams, record.zBufferParams + 4, block.data.zBufferParams);
        block.Upload();
    }
}

void ViewRenderer::RunPassList(const RenderList& list, GlContext& glContext, RenderFeatureSet& features,
                               const uint32_t* passFilter) {
    for (RenderPass* pass : list.passes) {
        // Must be the same filter that RenderToTarget had, or a pass would run without its
        // Prepare. A mask of 5 lets ids 0 and 2 through, and also 32, which folds to bit 0.
        if (!PassFilterAllows(passFilter, pass->id)) continue;
        // Each pass finishes before the next is set up, so a pass can read what an earlier one in
        // the list has drawn.
        pass->Setup(glContext, targets, features, list, queue);
        pass->Execute(*renderer, features, list, queue);
        pass->Finish(glContext, targets, features, queue);
    }
}

void ViewRenderer::PopTarget(GlContext& glContext) {
    if (!targets.Empty()) {
        // The count drops first, so Top then names the enclosing run's target. That may be null,
        // which stands for the window's framebuffer; emptiness therefore goes by the count, not
        // the pointer.
        --targets.count;
        if (!targets.Empty()) BindRenderTarget(glContext, targets.Top());
    }
    if (!viewportStack.Empty()) {
        viewportStack.PopBack();
        if (!viewportStack.Empty()) {
            const ViewportList& top = viewportStack[viewportStack.Size() - 1];
            glContext.SetViewportArray(top.Data(), static_cast<int>(top.Size()));
        } else {
            // With no enclosing run left, the viewport goes back to the whole context with the
            // full depth range.
            glContext.SetViewport(Viewport{0, 0, glContext.width, glContext.height, 0.0f, 1.0f});
        }
    }
}

}  // namespace kel

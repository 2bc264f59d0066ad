// The canvas's batching and its drawing operations. Clipping happens here, on
// the CPU, with integer tests before any vertex work; the GPU side is in
// canvas_gpu.cpp.
#include "render/canvas/canvas_2d.h"

#include <algorithm>
#include <cmath>

#include "gl/textures/texture.h"
#include "render/canvas/canvas_gpu.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "shader/shader_program_cache.h"

namespace kel {

namespace {

// Collects 2D shapes in CPU stores and passes them to CanvasGpu in batches. One batch is open at a
// time, and batchKind tells which store it fills: 0 indexed triangles, 1 quads, 2 lines. A drawing
// call first rejects what lies outside the renderer's clip rectangle, then opens a fitting batch,
// which flushes the pending one when kind, texture, line width or room differ, and then appends
// vertices. Flush picks the shader key, draws and empties the stores. Callers count y downwards;
// vertices are stored as height - y, so the canvas height must be set before shapes are added.
int16_t ScaledSource(float value) {
    return static_cast<int16_t>(value * 32767.0f);
}

// Zero for no texture, which the tiling functions take as a reason to draw nothing.
float TextureWidth(const Texture* texture) {
    return texture != nullptr ? float(texture->desc.width) : 0.0f;
}
float TextureHeight(const Texture* texture) {
    return texture != nullptr ? float(texture->desc.height) : 0.0f;
}

// Truncation plus one when the value exceeds its truncation.
int32_t CeilByTruncation(float value) {
    // 2.0 gives 2 and 2.1 gives 3. Negative values are already rounded up by the truncation, so
    // -1.5 gives -1.
    const int32_t t = static_cast<int32_t>(value);
    return value > float(t) ? t + 1 : t;
}

float ReciprocalLength(float lengthSquared) {
    // The estimate refined by one Newton step, as the frustum planes do.
    const float s0 = 1.0f / std::sqrt(lengthSquared);
    // Needs a length above zero, since the division has no result for zero; DrawLine returns early
    // for equal end points. For 25 the result is 0.2 * (3 - 1) * 0.5 = 0.2.
    return s0 * (3.0f - lengthSquared * s0 * s0) * 0.5f;
}

// 0x11223344 becomes 0x44332211, which a little-endian machine stores as the bytes 11 22 33 44,
// highest byte of the colour first.
uint32_t SwapBytes(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// 2.5 gives 3 and -2.5 gives -3; the cast alone would cut towards zero.
int32_t RoundHalfAway(float v) {
    return static_cast<int32_t>(v < 0.0f ? v - 0.5f : v + 0.5f);
}

}  // namespace

// A window of 1081 pixels at scale 2 gives 540.5, so 541 canvas units. A scale of zero or less
// leaves the extent as it is.
int32_t DivideByScaleRounded(int32_t extent, float scale) {
    return RoundHalfAway(scale > 0.0f ? float(extent) / scale : float(extent));
}

void CanvasViewport::CanvasInsets(const int32_t windowInsets[4], int32_t insets[4]) const {
    // The canvas is the window over the interface scale: a window pixel is
    // 1 / scale canvas units. The far insets are taken from the canvas size
    // as the layout rounds it, so they also hold what that rounding adds.
    const float scale = scaleFactor > 0.0f ? scaleFactor : 1.0f;
    const float toCanvas = 1.0f / scale;
    const float nearX = float(windowInsets[0]) * toCanvas;
    const float nearY = float(windowInsets[1]) * toCanvas;
    const float farX = float(windowWidth - windowInsets[2]) * toCanvas;
    const float farY = float(windowHeight - windowInsets[3]) * toCanvas;
    insets[0] = RoundHalfAway(nearX);
    insets[1] = RoundHalfAway(nearY);
    // For a window 1001 wide, scale 2 and a right inset of 100: 501 - 451 = 50. An inset of 0
    // gives 501 - 501 = 0, so an absent inset stays absent whatever the rounding does.
    insets[2] = DivideByScaleRounded(windowWidth, scale) - RoundHalfAway(farX);
    insets[3] = DivideByScaleRounded(windowHeight, scale) - RoundHalfAway(farY);
}

// Sets up the CPU side alone; the GPU side waits for CreateGpuResources, and until then Flush
// drops its batch undrawn.
Canvas2D::Canvas2D(Renderer& owner) : renderer(owner) {
    quadStore.Reserve(kQuadStoreVertices);
    lineStore.Reserve(kLineStoreVertices);
    triangleVertices.reserve(kTriangleReserve);
    triangleIndices.reserve(kTriangleReserve);
    // Counted in quads of four vertices. The field is shared by quad and line batches, so
    // whichever opens a batch sets it anew.
    batchCapacity = quadStore.Capacity() / 4;
}

Canvas2D::~Canvas2D() {
    ReleaseGpuResources();
}

bool Canvas2D::CreateGpuResources(GlContext& context) {
    // A second call keeps the CPU stores, emptied, and builds the GPU side anew.
    ReleaseLayouts();
    // Only after ReleaseLayouts, as the layout table would otherwise point into a destroyed
    // object.
    gpu_.reset();
    if (int32_t(triangleVertices.capacity()) < kTriangleReserve) triangleVertices.reserve(kTriangleReserve);
    if (int32_t(triangleIndices.capacity()) < kTriangleReserve) triangleIndices.reserve(kTriangleReserve);
    auto gpu = std::make_unique<CanvasGpu>(context);
    const bool ok =
        gpu->Build(quadStore.Capacity(), lineStore.Capacity(), kTriangleReserve, kTriangleReserve);
    // Registered, so that 2D programs on the preload list can be built ahead.
    RegisterVertexLayout(gpu->quadLayout);
    RegisterVertexLayout(gpu->lineLayout);
    primitiveCount = 0;
    quadStore.count = 0;
    lineStore.count = 0;
    triangleVertices.clear();
    triangleIndices.clear();
    // The move passes on the pointer and not the object, so the layout addresses registered above
    // stay valid.
    gpu_ = std::move(gpu);
    return ok;
}

// Starts the stores over along with the GPU rings. Shapes not flushed before this call are
// dropped.
void Canvas2D::AdvanceRings() {
    if (gpu_) gpu_->AdvanceRings();
    primitiveCount = 0;
    quadStore.count = 0;
    lineStore.count = 0;
    // Counts the flushes since the last call here, while batchesDrawn runs on.
    flushCount = 0;
    triangleVertices.clear();
    triangleIndices.clear();
    texturedBatch_ = 0;
}

void Canvas2D::OpenGeometryBatch(size_t vertices, size_t indices, uint32_t colour) {
    // The lists grow for a shape larger than a batch; the 16-bit indices
    // reach 65,536 vertices at most.
    const size_t vertexRoom = std::min(triangleVertices.capacity(), kGeometryIndexReach);
    // Room is measured by capacity, so shapes join the open batch as long as the lists need not
    // reallocate. A shape too big for that is put in a batch of its own, and the lists grow while
    // it is added.
    if (batchKind != 0 || triangleVertices.size() + vertices > vertexRoom ||
        triangleIndices.size() + indices > triangleIndices.capacity()) {
        Flush();
        batchKind = 0;
        // A new batch keeps the flag only if the last batch had it and this colour's low byte is
        // 0xFF; one condition failing clears it.
        opaqueBatch = ((colour & 0xFF) == 0xFF && opaqueBatch != 0) ? 1 : 0;
    }
}

void Canvas2D::PushGeometryVertex(int32_t x, int32_t y, uint32_t colour) {
    QuadVertex v{};
    v.x = static_cast<int16_t>(x);
    // Turns the y axis over: on a canvas 720 high, y = 10 is stored as 710.
    v.y = static_cast<int16_t>(height - y);
    v.colour = SwapBytes(colour);
    // A marker in place of real texture coordinates. AddQuad and AddQuadCorners write the same one
    // for quads without a texture.
    v.u = v.v = kUntexturedCoord;
    v.sourceX = v.sourceY = 0;
    // 32767 stands for 1.0 on ScaledSource's scale, so the source rectangle is the full 0 to 1
    // range.
    v.sourceW = v.sourceH = 32767;
    triangleVertices.push_back(v);
}

void Canvas2D::AddGeometry(const std::vector<std::pair<int32_t, int32_t>>& points,
                           const std::vector<int32_t>& indices, uint32_t colour, bool skipVisibilityTest) {
    const Renderer::ClipRect& clip = renderer.clipRect;
    // A left edge of -1 means that no clip is set. Otherwise the shape is dropped unless at least
    // one of its points lies in the rectangle, edges included; skipVisibilityTest passes over
    // this.
    if (!skipVisibilityTest && clip.left != -1) {
        bool seen = false;
        for (const auto& [x, y] : points)
            seen = seen || (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom);
        if (!seen) return;
    }
    if (points.size() > kGeometryIndexReach) return;
    // A triangle naming a point the shape lacks would read another shape's
    // vertices, or none: it is left out.
    const size_t triangles = indices.size() / 3;
    // Counted in a pass of its own, because the batch has to know the exact number of indices
    // before the first one is written. Indices left over after the last full triangle are ignored.
    size_t kept = 0;
    for (size_t t = 0; t < triangles; ++t) {
        const int32_t* tri = &indices[t * 3];
        if (size_t(tri[0] & 0xFFFF) < points.size() && size_t(tri[1] & 0xFFFF) < points.size() &&
            size_t(tri[2] & 0xFFFF) < points.size())
            ++kept;
    }
    OpenGeometryBatch(points.size(), kept * 3, colour);
    // Read after OpenGeometryBatch, which may flush and empty the list. With 8 vertices already
    // there, the shape's index 2 becomes 10.
    const uint16_t base = static_cast<uint16_t>(triangleVertices.size());
    for (size_t t = 0; t < triangles; ++t) {
        const int32_t* tri = &indices[t * 3];
        if (size_t(tri[0] & 0xFFFF) >= points.size() || size_t(tri[1] & 0xFFFF) >= points.size() ||
            size_t(tri[2] & 0xFFFF) >= points.size())
            continue;
        for (int k = 0; k < 3; ++k)
            triangleIndices.push_back(static_cast<uint16_t>(base + (tri[k] & 0xFFFF)));
    }
    // Counts indices here, three per triangle; quad batches count quads and line batches count
    // lines.
    primitiveCount += int32_t(kept * 3);
    for (const auto& [x, y] : points) PushGeometryVertex(x, y, colour);
}

// Leaves gpu_ itself alone. The callers reset it afterwards, and the order matters.
void Canvas2D::ReleaseLayouts() {
    // The layout table points into the GPU side.
    if (!gpu_) return;
    RemoveVertexLayout(gpu_->quadLayout);
    RemoveVertexLayout(gpu_->lineLayout);
}

void Canvas2D::ReleaseGpuResources() {
    ReleaseLayouts();
    gpu_.reset();
    batchTexture = nullptr;
    texturedBatch_ = 0;
    primitiveCount = 0;
    quadStore.count = 0;
    lineStore.count = 0;
    triangleVertices.clear();
    triangleIndices.clear();
    // No real size equals -1, so the next UpdateSize in window mode sees a change and builds the
    // projection again.
    width = -1;
    height = -1;
}

// Throws away pending shapes without drawing them. Batch kind, texture and capacity stay, so the
// next shape of that kind can go on without a flush.
void Canvas2D::Discard() {
    primitiveCount = 0;
    quadStore.count = 0;
    lineStore.count = 0;
    triangleVertices.clear();
    triangleIndices.clear();
    texturedBatch_ = 0;
}

void Canvas2D::Flush() {
    if (primitiveCount == 0) {
        // An untextured quad leaves batchTexture set, so this flag, not the pointer, tells whether
        // the batch samples a texture.
        texturedBatch_ = 0;
        return;
    }
    // Brings the projection up to date with the window before the batch is drawn.
    UpdateSize(false);
    // The 2D programs' key: the diffuse map for a batch that holds a
    // textured quad (lines never sample), the interface mipmaps when the
    // texture has levels, given or made from its first.
    constexpr uint64_t kDiffuseMap = uint64_t{1} << kCanvasDiffuseMapBit;
    constexpr uint64_t kGuiMipmap = uint64_t{1} << kCanvasGuiMipmapBit;
    // batchTexture outlives a flush, so it may come from an earlier batch; it counts only if a
    // quad of this batch used it.
    const Texture* texture = texturedBatch_ != 0 ? batchTexture : nullptr;
    if (texture != nullptr && batchKind != 2) {
        shaderFeatureBits[0] |= kDiffuseMap;
        if (texture->levelCount > 1)
            shaderFeatureBits[0] |= kGuiMipmap;
        else
            shaderFeatureBits[0] &= ~kGuiMipmap;
    } else {
        shaderFeatureBits[0] &= ~kDiffuseMap;
    }
    ShaderFeatureSet canvasKey;
    canvasKey.words[0] = shaderFeatureBits[0];
    canvasKey.words[1] = shaderFeatureBits[1];
    // A feature takes effect only when the renderer has it enabled and the canvas asks for it.
    const ShaderFeatureSet key = ShaderFeatureSet::Intersect(renderer.features.enabled, canvasKey);
    if (gpu_) gpu_->Draw(*this, key, batchKind != 2 ? texture : nullptr);
    // The stores are emptied whether or not there was a GPU side to draw them, so the next shape
    // starts at vertex 0.
    primitiveCount = 0;
    quadStore.count = 0;
    lineStore.count = 0;
    triangleVertices.clear();
    triangleIndices.clear();
    texturedBatch_ = 0;
    ++flushCount;
    ++batchesDrawn;
}

void Canvas2D::UpdateSize(bool force) {
    // In window mode the size follows the window, and an unchanged size ends the call unless it is
    // forced. In the other modes only a forced call does anything.
    if (sizeMode == 1) {
        const int32_t w = DivideByScaleRounded(viewport.windowWidth, viewport.scaleFactor);
        const int32_t h = DivideByScaleRounded(viewport.windowHeight, viewport.scaleFactor);
        if (w == width && h == height && !force) return;
        width = w;
        height = h;
    } else if (!force) {
        return;
    }
    // Without a usable view rectangle the projection covers the whole canvas, with y = 0 at the
    // bottom to match the flipped vertices.
    float left = 0.0f;
    float right = float(width);
    float bottom = 0.0f;
    float top = float(height);
    viewExceedsCanvas = 0;
    // A minimised window (or a view of no height) has no aspect to keep.
    if (sizeMode == 1 && viewRect[2] >= 0 && height > 0 && viewRect[3] > 0) {
        int32_t l = viewRect[0];
        int32_t t = viewRect[1];
        int32_t w = viewRect[2];
        int32_t h = viewRect[3];
        const float ca = float(width) / float(height);
        const float va = float(w) / float(h);
        // The view is grown about its centre until it has the canvas's aspect, so nothing is
        // stretched. Canvas 1280 x 720 and view 400 x 300: the width becomes 533 and left moves by
        // 66.
        if (ca > va) {
            const int32_t widened = static_cast<int32_t>(ca * float(h));
            l -= (widened - w) / 2;
            w = widened;
        } else {
            const int32_t heightened = static_cast<int32_t>(float(w) / ca);
            t -= (heightened - h) / 2;
            h = heightened;
        }
        // Tested on the grown rectangle, so a view that lies inside the canvas as given can still
        // exceed it.
        viewExceedsCanvas = (l < 0 || t < 0 || width < l + w || height < t + h) ? 1 : 0;
        left = float(l);
        right = float(l + w);
        // The view counts y from the top and the projection from the bottom, hence the subtraction
        // from the height.
        top = float(height - t);
        bottom = float(height - t - h);
    }
    // An empty extent would divide by zero below; the last projection stays in force.
    if (right == left || top == bottom) return;
    std::fill(std::begin(projection), std::end(projection), 0.0f);
    // Column-major, with the translation in elements 12 to 14. From 0 to 1280 the scale is 2 /
    // 1280 and the shift -1, so x = 0 lands at -1 and x = 1280 at 1.
    projection[0] = 2.0f / (right - left);
    projection[5] = 2.0f / (top - bottom);
    projection[10] = 0.000200004f;
    projection[12] = (right + left) / (left - right);
    projection[13] = (top + bottom) / (bottom - top);
    projection[14] = -0.0000200004f;
    projection[15] = 1.0f;
}

void Canvas2D::SetFixedSize(int32_t w, int32_t h) {
    if (w == width && h == height && sizeMode == 2) return;
    width = w;
    height = h;
    // In this mode UpdateSize follows neither the window nor the view rectangle; the projection
    // spans exactly the given size.
    sizeMode = 2;
    UpdateSize(true);
}

void Canvas2D::SetViewRect(int32_t left, int32_t top, int32_t w, int32_t h) {
    // A negative width switches the view off. The -1 values keep UpdateSize from using it, and the
    // zero sizes make CanvasToWindowRect scale without it.
    if (w < 0) {
        std::fill(std::begin(viewRect), std::end(viewRect), -1);
        viewport.viewLeft = viewport.viewTop = viewport.viewWidth = viewport.viewHeight = 0;
    } else {
        viewRect[0] = left;
        viewRect[1] = top;
        viewRect[2] = w;
        viewRect[3] = h;
        viewport.viewLeft = left;
        viewport.viewTop = top;
        viewport.viewWidth = w;
        viewport.viewHeight = h;
    }
    UpdateSize(true);
}

// Quads without a texture join whatever quad batch is open, since their coordinates mark them as
// untextured. Texture A, plain fill, texture A is one batch; a following texture B flushes. The
// opaque flag comes from the quad that opens the batch.
void Canvas2D::OpenQuadBatch(const Texture* texture, uint8_t opaque) {
    if (batchKind != 1 || primitiveCount >= batchCapacity ||
        (texture != nullptr && texture != batchTexture)) {
        Flush();
        batchKind = 1;
        batchCapacity = quadStore.Capacity() / 4;
        opaqueBatch = opaque;
        if (texture != nullptr) batchTexture = texture;
    }
    if (texture != nullptr) texturedBatch_ = 1;
}

// Tests no bounds: the capacity check in OpenQuadBatch has to come first, and it leaves room for
// the four vertices of one quad.
void Canvas2D::PushQuadVertex(int32_t x, int32_t y, uint32_t colour, float u, float v,
                              const int16_t source[4]) {
    QuadVertex& out = quadStore.vertices[static_cast<size_t>(quadStore.count++)];
    out.x = static_cast<int16_t>(x);
    out.y = static_cast<int16_t>(height - y);
    out.colour = SwapBytes(colour);
    out.u = u;
    out.v = v;
    out.sourceX = source[0];
    out.sourceY = source[1];
    out.sourceW = source[2];
    out.sourceH = source[3];
}

void Canvas2D::AddQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0,
                       float u1, float v1, const Texture* texture, uint8_t opaque, int32_t repeatX,
                       int32_t repeatY) {
    // Opened before any vertex is written, since the flush inside resets the store's count.
    OpenQuadBatch(texture, opaque);
    // The source rectangle always describes the whole sprite, as passed.
    float sw = std::fabs(u1 - u0);
    float sh = std::fabs(v1 - v0);
    // A negative extent marks an axis on which the sprite is not repeated; AddQuadCorners writes
    // its extents the same way.
    if (repeatX == 1) sw = -sw;
    if (repeatY == 1) sh = -sh;
    const int16_t source[4] = {ScaledSource(std::min(u0, u1)), ScaledSource(std::min(v0, v1)),
                               ScaledSource(sw), ScaledSource(sh)};
    if (repeatX != 1 || repeatY != 1) {
        // Runs the coordinates on past the sprite's end, one span per repeat: 0.25 to 0.5 repeated
        // 3 times ends at 0.5 + 2 * 0.25 = 1.0. The source rectangle above must be taken before
        // this.
        u1 = u1 + float(repeatX - 1) * (u1 - u0);
        v1 = v1 + float(repeatY - 1) * (v1 - v0);
    }
    const Renderer::ClipRect& clip = renderer.clipRect;
    if (clip.left != -1) {
        const int32_t dx = x1 - x0;
        // An empty or reversed extent is not cut, which also keeps the divisions below off zero.
        if (dx > 0) {
            // Span and extent are held from before the cuts, so both sides use the same scale. A
            // quad from 0 to 100 with u 0 to 1, clipped to 25 and 75, ends with u 0.25 to 0.75.
            const float span = u1 - u0;
            if (x0 < clip.left) {
                u0 += float(clip.left - x0) / float(dx) * span;
                x0 = clip.left;
            }
            if (x1 > clip.right) {
                u1 -= float(x1 - clip.right) / float(dx) * span;
                x1 = clip.right;
            }
        }
        const int32_t dy = y1 - y0;
        if (dy > 0) {
            const float span = v1 - v0;
            if (y0 < clip.top) {
                v0 += float(clip.top - y0) / float(dy) * span;
                y0 = clip.top;
            }
            if (y1 > clip.bottom) {
                v1 -= float(y1 - clip.bottom) / float(dy) * span;
                y1 = clip.bottom;
            }
        }
    }
    // Comes after the clipping, whose arithmetic would otherwise shift the marker away from its
    // value.
    if (texture == nullptr) u0 = v0 = u1 = v1 = kUntexturedCoord;
    // The corners run round the quad, and AddQuadCorners keeps the same order.
    PushQuadVertex(x0, y0, colour, u0, v0, source);
    PushQuadVertex(x1, y0, colour, u1, v0, source);
    PushQuadVertex(x1, y1, colour, u1, v1, source);
    PushQuadVertex(x0, y1, colour, u0, v1, source);
    ++primitiveCount;
}

void Canvas2D::DrawQuadClipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0,
                               float v0, float u1, float v1, const Texture* texture, uint8_t opaque) {
    const Renderer::ClipRect& clip = renderer.clipRect;
    // Rejects before a batch is opened, so a quad out of sight never causes a flush. Quads that
    // only touch an edge go on to be cut in AddQuad.
    if (clip.left != -1 && (x0 > clip.right || x1 < clip.left || y0 > clip.bottom || y1 < clip.top)) return;
    AddQuad(x0, y0, x1, y1, colour, u0, v0, u1, v1, texture, opaque, 1, 1);
}

void Canvas2D::FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    // The flag is set only if the open batch has it and the colour's low byte is 0xFF. The
    // coordinates 0 to 1 are placeholders, which AddQuad replaces when there is no texture.
    const uint8_t opaque = (opaqueBatch != 0 && (colour & 0xFF) == 0xFF) ? 1 : 0;
    DrawQuadClipped(x, y, x + w, y + h, colour, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, opaque);
}

void Canvas2D::FillRectBlend(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    const uint8_t opaque = (opaqueBatch != 0 || (colour & 0xFF) != 0xFF) ? 1 : 0;
    DrawQuadClipped(x, y, x + w, y + h, colour, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, opaque);
}

void Canvas2D::FillRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t opaque) {
    // With a low byte of 0xFF the open batch's flag is carried on; with another value the caller's
    // flag decides.
    const uint8_t flag = (colour & 0xFF) == 0xFF ? opaqueBatch : opaque;
    DrawQuadClipped(x, y, x + w, y + h, colour, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, flag);
}

void Canvas2D::DrawRectTextured(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, float u0,
                                float v0, float u1, float v1, const Texture* texture) {
    const uint8_t opaque = (opaqueBatch != 0 && (colour & 0xFF) == 0xFF) ? 1 : 0;
    DrawQuadClipped(x, y, x + w, y + h, colour, u0, v0, u1, v1, texture, opaque);
}

void Canvas2D::DrawRectOutline(int32_t x, int32_t y, int32_t w, int32_t h, int32_t t, uint32_t colour,
                               uint8_t opaque) {
    FillRectAlpha(x, y, w, t, colour, opaque);
    FillRectAlpha(x, y + h - t, w, t, colour, opaque);
    // The sides start below the top bar and end above the bottom one, so no corner is painted
    // twice, which would show with a translucent colour. Height 20 and thickness 2 leave sides of
    // 16.
    FillRectAlpha(x, y + t, t, h - 2 * t, colour, opaque);
    FillRectAlpha(x + w - t, y + t, t, h - 2 * t, colour, opaque);
}

void Canvas2D::DrawTexturedRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                                const AtlasSpriteHandle& sprite, uint8_t opaque) {
    // The handle holds a start and a size, so the far coordinates are sums.
    DrawQuadClipped(x, y, x + w, y + h, colour, sprite.u, sprite.v, sprite.u + sprite.du,
                    sprite.v + sprite.dv, sprite.texture, opaque);
}

void Canvas2D::DrawAtWorldPoint(const float point[3], int32_t w, int32_t h, const float proj[16],
                                const float view[16], float u0, float v0, float u1, float v1, uint32_t colour,
                                const Texture* texture, uint8_t opaque, uint8_t divideByW, int32_t offsetX,
                                int32_t offsetY) {
    float p[4];
    float q[4];
    const float in[4] = {point[0], point[1], point[2], 1.0f};
    for (int i = 0; i < 4; ++i)
        p[i] = view[i] * in[0] + view[4 + i] * in[1] + view[8 + i] * in[2] + view[12 + i] * in[3];
    for (int i = 0; i < 4; ++i)
        q[i] = proj[i] * p[0] + proj[4 + i] * p[1] + proj[8 + i] * p[2] + proj[12 + i] * p[3];
    // The caller chooses the divisor, the projected w or the projected z.
    const float d = divideByW != 0 ? q[3] : q[2];
    float nx = q[0] / d;
    float ny = q[1] / d;
    // Values this near the centre become exactly 0, so tiny changes there do not move the quad. On
    // a canvas 1280 wide the limit is 0.0005 * 640 = 0.32 units.
    if (std::fabs(nx) < 0.0005f) nx = 0.0f;
    if (std::fabs(ny) < 0.0005f) ny = 0.0f;
    // Maps -1 to 0 and 1 to the full width, then subtracts the offset; half the quad's width as
    // offset centres it on the point.
    const float left = float(width) * 0.5f * (nx + 1.0f) - float(offsetX);
    const float top = float(height) * 0.5f * (ny + 1.0f) - float(offsetY);
    DrawQuadClipped(int32_t(left), int32_t(top), int32_t(left + float(w)), int32_t(top + float(h)), colour,
                    u0, v0, u1, v1, texture, opaque);
}

void Canvas2D::AddQuadCorners(uint32_t colour, const Texture* texture, uint8_t opaque, const float c[8],
                              float u0, float v0, float u1, float v1) {
    const Renderer::ClipRect& clip = renderer.clipRect;
    // Tests right where other functions test left, with -1 again meaning no clip. The quad is
    // dropped only if its four corners lie beyond the same edge; one partly outside is kept whole,
    // not cut as in AddQuad.
    if (clip.right != -1) {
        bool right = true, left = true, below = true, above = true;
        for (int i = 0; i < 4; ++i) {
            right = right && c[2 * i] > float(clip.right);
            left = left && c[2 * i] < float(clip.left);
            below = below && c[2 * i + 1] > float(clip.bottom);
            above = above && c[2 * i + 1] < float(clip.top);
        }
        if (right || left || below || above) return;
    }
    OpenQuadBatch(texture, opaque);
    // The coordinates are sorted, so corner 0 gets the smallest u and v whatever order was passed.
    // A mirrored sprite has to be expressed through the order of its corners, as DrawSpriteRotated
    // does.
    float umin = std::min(u0, u1), umax = std::max(u0, u1);
    float vmin = std::min(v0, v1), vmax = std::max(v0, v1);
    int16_t source[4];
    if (texture != nullptr) {
        source[0] = ScaledSource(umin);
        source[1] = ScaledSource(vmin);
        source[2] = ScaledSource(-(umax - umin));
        source[3] = ScaledSource(-(vmax - vmin));
    } else {
        source[0] = source[1] = -32768;
        source[2] = source[3] = 0;
        umin = umax = vmin = vmax = kUntexturedCoord;
    }
    const float us[4] = {umin, umax, umax, umin};
    const float vs[4] = {vmin, vmin, vmax, vmax};
    for (int i = 0; i < 4; ++i) {
        // Keeps the corners of the latest quad before they are truncated to integers.
        cornerBuffer[i][0] = c[2 * i];
        cornerBuffer[i][1] = c[2 * i + 1];
        PushQuadVertex(int32_t(c[2 * i]), int32_t(c[2 * i + 1]), colour, us[i], vs[i], source);
    }
    ++primitiveCount;
}

void Canvas2D::DrawSpriteRotated(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0,
                                 float v0, float u1, float v1, float angle, const Texture* texture,
                                 uint8_t opaque, int32_t pivotX, int32_t pivotY) {
    // An unrotated sprite takes the path that cuts exactly at the clip edges.
    if (angle == 0.0f) {
        DrawQuadClipped(x0, y0, x1, y1, colour, u0, v0, u1, v1, texture, opaque);
        return;
    }
    float fx0 = float(x0), fy0 = float(y0), fx1 = float(x1), fy1 = float(y1);
    // Positions and coordinates swap together, so that fx1 goes with the smaller u. An ordinary
    // sprite ends up with corner 0 at x0; one with u from 0.5 down to 0.25 is not swapped, has
    // corner 0 at x1 and so stays mirrored.
    if (u0 <= u1) {
        std::swap(fx0, fx1);
        std::swap(u0, u1);
    }
    if (v0 <= v1) {
        std::swap(fy0, fy1);
        std::swap(v0, v1);
    }
    float px, py;
    // Only pivotX is tested for the centre marker; pivotY is then ignored. Otherwise the pivot is
    // a canvas position, not an offset into the sprite.
    if (pivotX == kPivotCentre) {
        px = (fx0 + fx1) * 0.5f;
        py = (fy0 + fy1) * 0.5f;
    } else {
        px = float(pivotX);
        py = float(pivotY);
    }
    const float c = std::cos(angle), s = std::sin(angle);
    auto rotate = [&](float x, float y, float* out) {
        // The angle is in radians. At a quarter turn a point one unit right of the pivot moves one
        // unit down, so positive angles turn clockwise on a canvas whose y grows downwards.
        out[0] = px + (x - px) * c - (y - py) * s;
        out[1] = py + (x - px) * s + (y - py) * c;
    };
    float corners[8];
    rotate(fx1, fy1, corners + 0);
    rotate(fx0, fy1, corners + 2);
    rotate(fx0, fy0, corners + 4);
    rotate(fx1, fy0, corners + 6);
    AddQuadCorners(colour, texture, opaque, corners, u1, v1, u0, v0);
}

void Canvas2D::FillRotatedSpriteTiles(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Texture* texture,
                                      float u0, float v0, float u1, float v1, float angle) {
    const float sw = TextureWidth(texture) * std::fabs(u1 - u0);
    const float sh = TextureHeight(texture) * std::fabs(v1 - v0);
    const float s = std::sin(angle), c = std::cos(angle);
    // Width and height of the upright box round the turned sprite. Tiles are spaced by this box,
    // so neighbours do not overlap at any angle.
    const float bw = std::fabs(sh * s) + std::fabs(sw * c);
    const float bh = std::fabs(sw * s) + std::fabs(sh * c);
    // Written as a negation so that a NaN size returns as well.
    if (!(bw > 0.0f) || !(bh > 0.0f)) return;
    // Rounded up so that the area is covered. An area 200 wide with a box of 64 gives 3.125, so 4
    // columns, the last one reaching past x1.
    const int32_t columns = static_cast<int32_t>(std::ceil(float(x1 - x0) / bw));
    const int32_t rows = static_cast<int32_t>(std::ceil(float(y1 - y0) / bh));
    if (columns <= 0 || rows <= 0) return;
    const float local[4][2] = {{0, 0}, {sw, 0}, {sw, sh}, {0, sh}};
    float turned[8];
    float minX = 0, minY = 0;
    for (int i = 0; i < 4; ++i) {
        // Turns the opposite way to DrawSpriteRotated for the same angle.
        turned[2 * i] = local[i][0] * c + local[i][1] * s;
        turned[2 * i + 1] = -local[i][0] * s + local[i][1] * c;
        minX = i == 0 ? turned[0] : std::min(minX, turned[2 * i]);
        minY = i == 0 ? turned[1] : std::min(minY, turned[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        // Moves the turned sprite so that the top left of its box, not its own corner, lies at
        // (x0, y0).
        turned[2 * i] += float(x0) - minX;
        turned[2 * i + 1] += float(y0) - minY;
    }
    for (int32_t i = 0; i < columns; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            float cell[8];
            for (int k = 0; k < 4; ++k) {
                cell[2 * k] = turned[2 * k] + float(i) * bw;
                cell[2 * k + 1] = turned[2 * k + 1] + float(j) * bh;
            }
            AddQuadCorners(kCanvasWhite, texture, 0, cell, u0, v0, u1, v1);
        }
    }
}

void Canvas2D::DrawTiledSprite(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0,
                               float v0, float u1, float v1, const Texture* texture, int32_t marginLeft,
                               int32_t marginRight, int32_t marginBottom, int32_t marginTop) {
    const float tw = TextureWidth(texture) * std::fabs(u1 - u0);
    const float th = TextureHeight(texture) * std::fabs(v1 - v0);
    if (!(tw > 0.0f) || !(th > 0.0f)) return;
    // Part of a tile counts as a whole one, and a reversed area gives no positive count.
    const int32_t columns = CeilByTruncation(float(x1 - x0) / tw);
    const int32_t rows = CeilByTruncation(float(y1 - y0) / th);
    const Renderer::ClipRect& clip = renderer.clipRect;
    auto rejected = [&](int32_t ax0, int32_t ay0, int32_t ax1, int32_t ay1) {
        return clip.left != -1 &&
               (ax0 > clip.right || ax1 < clip.left || ay0 > clip.bottom || ay1 < clip.top);
    };
    // Without margins the whole area is one quad that repeats its texture coordinates. It is made
    // of full tiles: an area 100 wide with tiles of 64 becomes 128, and only the clip rectangle
    // cuts it.
    if (marginLeft == 0 && marginRight == 0 && marginBottom == 0 && marginTop == 0) {
        const int32_t ex = x0 + static_cast<int32_t>(tw * float(columns));
        const int32_t ey = y0 + static_cast<int32_t>(th * float(rows));
        if (rejected(x0, y0, ex, ey)) return;
        AddQuad(x0, y0, ex, ey, colour, u0, v0, u1, v1, texture, 0, columns, rows);
        return;
    }
    const int32_t w = static_cast<int32_t>(tw);
    const int32_t h = static_cast<int32_t>(th);
    int32_t x = x0 + marginLeft;
    // With margins every tile is a quad of its own. Tile width 64 with margins 4 left and 2 right
    // starts at x0 + 4 and steps by 70.
    for (int32_t i = 0; i < columns; ++i, x += w + marginLeft + marginRight) {
        int32_t y = y0 + marginTop;
        for (int32_t j = 0; j < rows; ++j, y += h + marginBottom + marginTop) {
            if (rejected(x, y, x + w, y + h)) continue;
            AddQuad(x, y, x + w, y + h, colour, u0, v0, u1, v1, texture, 0, 1, 1);
        }
    }
}

void Canvas2D::DrawLine(uint32_t colour, uint8_t opaque, uint8_t thin, float x0, float y0, float x1, float y1,
                        float w) {
    if (x0 == x1 && y0 == y1) return;
    const Renderer::ClipRect& clip = renderer.clipRect;
    if (clip.right != -1) {
        const float l = float(clip.left), r = float(clip.right), t = float(clip.top), b = float(clip.bottom);
        if ((x0 > r && x1 > r) || (x0 < l && x1 < l) || (y0 > b && y1 > b) || (y0 < t && y1 < t)) return;
    }
    if (thin == 0) {
        // A straight line one unit wide joins an open quad batch as a rectangle, which saves a
        // flush. Both ends count: from 10 to 19 is 10 wide.
        if (batchKind == 1 && (x0 == x1 || y0 == y1) && w == 1.0f) {
            FillRectAlpha(int32_t(x0), int32_t(y0), int32_t(x1 + 1.0f - x0), int32_t(y1 + 1.0f - y0), colour,
                          opaque);
            return;
        }
        // Lines of other widths become two triangles. A line of width 1 stays a line if a line
        // batch is already open.
        if (!(batchKind == 2 && w == 1.0f)) {
            const float dx = x1 - x0, dy = y1 - y0;
            const float inv = ReciprocalLength(dx * dx + dy * dy);
            // (ox, -oy) is at right angles to the line and w long. It is applied to both sides, so
            // a level line with w = 3 covers 3 units above and 3 below.
            const float ox = w * dy * inv;
            const float oy = w * dx * inv;
            if (batchKind != 0 || triangleVertices.size() + 4 >= size_t(kTriangleReserve) ||
                triangleIndices.size() + 6 >= size_t(kTriangleReserve)) {
                Flush();
                batchKind = 0;
                opaqueBatch = (colour & 0xFF) == 0xFF ? opaqueBatch : opaque;
            }
            const uint16_t base = static_cast<uint16_t>(triangleVertices.size());
            for (uint16_t i : {0, 1, 2, 0, 2, 3}) triangleIndices.push_back(uint16_t(base + i));
            // Six indices, counted as in AddGeometry, because both fill the same kind of batch.
            primitiveCount += 6;
            const float corners[4][2] = {
                {x0 + ox, y0 - oy}, {x1 + ox, y1 - oy}, {x1 - ox, y1 + oy}, {x0 - ox, y0 + oy}};
            for (const auto& corner : corners) {
                QuadVertex v{};
                v.x = static_cast<int16_t>(int32_t(corner[0]));
                v.y = static_cast<int16_t>(height - int32_t(corner[1]));
                v.colour = SwapBytes(colour);
                v.u = v.v = kUntexturedCoord;
                v.sourceX = v.sourceY = 0;
                v.sourceW = v.sourceH = -1;
                triangleVertices.push_back(v);
            }
            return;
        }
    }
    // Width belongs to the batch and not to the vertex, so a new width needs a new batch.
    if (primitiveCount >= batchCapacity || w != lineWidth || batchKind != 2) {
        Flush();
        batchKind = 2;
        // Set after Flush, which hands the canvas over with the pending batch's own values.
        lineWidth = w;
        // Counted in lines of two vertices.
        batchCapacity = lineStore.Capacity() / 2;
        opaqueBatch = opaque;
    }
    const uint32_t swapped = SwapBytes(colour);
    lineStore.vertices[size_t(lineStore.count++)] = {int16_t(int32_t(x0)), int16_t(height - int32_t(y0)),
                                                     swapped};
    lineStore.vertices[size_t(lineStore.count++)] = {int16_t(int32_t(x1)), int16_t(height - int32_t(y1)),
                                                     swapped};
    ++primitiveCount;
}

void Canvas2D::ApplyViewSettings(const CanvasViewSettings& settings) {
    int32_t w, h;
    if (settings.sizeMode == 2) {
        w = settings.width;
        h = settings.height;
    } else {
        w = DivideByScaleRounded(viewport.windowWidth, viewport.scaleFactor);
        h = DivideByScaleRounded(viewport.windowHeight, viewport.scaleFactor);
    }
    if (w != width || h != height || sizeMode != settings.sizeMode) {
        width = w;
        height = h;
        sizeMode = settings.sizeMode;
        UpdateSize(true);
    }
    // The update above may still have used the old rectangle, so the projection is built again
    // below. That call has to be forced, since the size no longer differs.
    std::copy(std::begin(settings.aspectRect), std::end(settings.aspectRect), viewRect);
    UpdateSize(true);
}

void CanvasToWindowRect(const CanvasViewport& viewport, int32_t rect[4]) {
    float left = float(rect[0]), top = float(rect[1]);
    float right = float(rect[0] + rect[2]), bottom = float(rect[1] + rect[3]);
    const float s = viewport.scaleFactor;
    // Without a view the canvas fills the window, and the scale alone leads back to window pixels.
    if (viewport.viewWidth < 1 || viewport.viewHeight < 1) {
        left *= s;
        top *= s;
        right *= s;
        bottom *= s;
    } else {
        const float t = viewport.viewZoom * s;
        left = (left - float(viewport.viewLeft)) * t;
        right = (right - float(viewport.viewLeft)) * t;
        top = (top - float(viewport.viewTop)) * t;
        bottom = (bottom - float(viewport.viewTop)) * t;
        const float ratio = float(viewport.viewWidth) / float(viewport.viewHeight);
        const float ww = float(viewport.windowWidth), wh = float(viewport.windowHeight);
        // The view keeps its aspect, and the spare room is split evenly between two sides. Window
        // 1000 x 1000 and view 200 x 100: the picture is 500 high, so 250 is added at the top.
        if (wh * ratio > ww) {
            const float pad = (wh - ww / ratio) * 0.5f;
            top += pad;
            bottom += pad;
        } else {
            const float pad = (ww - wh * ratio) * 0.5f;
            left += pad;
            right += pad;
        }
    }
    auto round = [](float e) { return static_cast<int32_t>(e < 0.0f ? e - 0.5f : e + 0.5f); };
    const int32_t l = round(left), t = round(top), r = round(right), b = round(bottom);
    rect[0] = l;
    rect[1] = t;
    // The size is the difference of rounded edges, so rectangles that touch on the canvas touch in
    // the window. At scale 1.5, units 0 to 1 and 1 to 2 become pixels 0 to 2 and 2 to 3.
    rect[2] = r - l;
    rect[3] = b - t;
}

}  // namespace kel

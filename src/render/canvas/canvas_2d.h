// The immediate-mode 2D canvas: every call appends one primitive (a quad, a
// line or two triangles) to the open batch, and the batch goes to the GPU in
// one draw when the next primitive cannot join it or a caller flushes. Quads
// and lines are clipped against the renderer's clip rectangle on the way in.
// Main thread only; the canvas holds no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kel {

class GlContext;
class Renderer;
class Texture;
struct CanvasGpu;
class CanvasViewSettings;

// Colours are 0xRRGGBBAA, alpha in the low byte.
constexpr uint32_t kCanvasWhite = 0xFFFFFFFFu;
// Texture coordinate of untextured primitives; the 2D programs test for it.
constexpr float kUntexturedCoord = -65000.0f;
// Pivot x of `DrawSpriteRotated` that turns about the rectangle's centre.
constexpr int32_t kPivotCentre = -999999;

// The vertex the quad and triangle batches send, 24 bytes, little-endian:
// "aVertexPosition2D", "aVertexColour", "aTextureUV", then the sprite's
// rectangle as "aTextureUVAtlasMin" and "aTextureUVAtlasExtents".
struct QuadVertex {
    int16_t x;
    int16_t y;        // canvas height minus the canvas y
    uint32_t colour;  // bytes RR, GG, BB, AA, as the 2D programs read them
    float u;
    float v;
    int16_t sourceX;  // the whole sprite's rectangle x 32767; a negative
    int16_t sourceY;  // size is not wrapped
    int16_t sourceW;
    int16_t sourceH;
};
static_assert(sizeof(QuadVertex) == 24);

// The line batch's vertex, 8 bytes; the colour bytes read RR, GG, BB, AA.
struct LineVertex {
    int16_t x;
    int16_t y;
    uint32_t colour;
};
static_assert(sizeof(LineVertex) == 8);

// A batch's vertices: a fixed capacity kept across flushes.
template <typename V>
struct CanvasVertexStore {
    std::vector<V> vertices;
    int32_t count = 0;

    int32_t Capacity() const { return static_cast<int32_t>(vertices.size()); }
    void Reserve(int32_t n) { vertices.resize(static_cast<size_t>(n)); }
};

// A sprite's place in an atlas: the page's texture and the slot's
// rectangle in the page's 0..1 space.
struct AtlasSpriteHandle {
    const Texture* texture = nullptr;
    float u = 0.0f;
    float v = 0.0f;
    float du = 0.0f;
    float dv = 0.0f;
    // Pixel size and drawing offset of the slot.
    int32_t width = 0;
    int32_t height = 0;
    int32_t offsetX = 0;
};

// What the window tells the canvas: its drawable size, the interface scale,
// and the view rectangle with its zoom (width below 1 = none).
struct CanvasViewport {
    float scaleFactor = 1.0f;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    int32_t viewLeft = 0;
    int32_t viewTop = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    float viewZoom = 1.0f;
    // The window's safe area as window-pixel insets (left, top, right,
    // bottom). A desktop window has none, so they stay 0.
    int32_t safeArea[4] = {0, 0, 0, 0};

    // The canvas-unit insets (left, top, right, bottom) of the part of the
    // canvas that the window shows inside the given window-pixel insets.
    void CanvasInsets(const int32_t windowInsets[4], int32_t insets[4]) const;
};

// A window extent divided by the interface scale, rounded half away from zero.
int32_t DivideByScaleRounded(int32_t extent, float scale);

class Canvas2D {
public:
    static constexpr int32_t kQuadStoreVertices = 16384;
    static constexpr int32_t kLineStoreVertices = 32768;
    static constexpr int32_t kTriangleReserve = 2048;
    // Vertices a geometry batch can name with its 16-bit indices.
    static constexpr size_t kGeometryIndexReach = 65536;

    explicit Canvas2D(Renderer& renderer);
    ~Canvas2D();
    Canvas2D(const Canvas2D&) = delete;
    Canvas2D& operator=(const Canvas2D&) = delete;

    // Makes the programs and buffers on `context`, which must be current;
    // false when a program does not build. Without them flushes draw nothing.
    bool CreateGpuResources(GlContext& context);
    void ReleaseGpuResources();
    bool HasGpuResources() const { return gpu_ != nullptr; }
    CanvasGpu* Gpu() const { return gpu_.get(); }

    // Draws the open batch and empties it; nothing when it is empty.
    void Flush();
    // Empties the open batch without drawing it: what an offscreen render
    // queued on the way has no place on the window.
    void Discard();
    // The frame is done: each buffer ring moves on and the batch starts empty.
    void AdvanceRings();
    // One shape of untextured triangles: points in canvas pixels (y down),
    // three point numbers a triangle. Unless `skipVisibilityTest`, a shape
    // with no point inside the clip rectangle is dropped. A shape larger than
    // a batch grows the lists and still draws in one call; a triangle naming a
    // point the shape does not have is dropped.
    void AddGeometry(const std::vector<std::pair<int32_t, int32_t>>& points,
                     const std::vector<int32_t>& indices, uint32_t colour, bool skipVisibilityTest);
    // Re-derives the size and the 2D projection.
    void UpdateSize(bool force);
    // Draws into a target of that size until a guard restores the window size.
    void SetFixedSize(int32_t w, int32_t h);
    // Selects the part of the canvas that fills the window; width < 0 clears it.
    void SetViewRect(int32_t left, int32_t top, int32_t w, int32_t h);
    // Puts back size settings kept earlier: the kept size when it was fixed,
    // else the window's, and the kept view rectangle.
    void ApplyViewSettings(const CanvasViewSettings& settings);

    void AddQuad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0,
                 float u1, float v1, const Texture* texture, uint8_t opaque, int32_t repeatX,
                 int32_t repeatY);
    void DrawQuadClipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0,
                         float u1, float v1, const Texture* texture, uint8_t opaque);
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
    // A translucent colour asks for its alpha to be written, not blended.
    void FillRectBlend(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
    void FillRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t opaque);
    void DrawRectTextured(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, float u0, float v0,
                          float u1, float v1, const Texture* texture);
    void DrawRectOutline(int32_t x, int32_t y, int32_t w, int32_t h, int32_t thickness, uint32_t colour,
                         uint8_t opaque);
    void DrawTexturedRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                          const AtlasSpriteHandle& sprite, uint8_t opaque);
    // Column-major matrices; the quad's top-left is the projected point less the offset.
    void DrawAtWorldPoint(const float point[3], int32_t w, int32_t h, const float projection[16],
                          const float view[16], float u0, float v0, float u1, float v1, uint32_t colour,
                          const Texture* texture, uint8_t opaque, uint8_t divideByW, int32_t offsetX,
                          int32_t offsetY);
    // corners: four (x, y) pairs in order.
    void AddQuadCorners(uint32_t colour, const Texture* texture, uint8_t opaque, const float corners[8],
                        float u0, float v0, float u1, float v1);
    void DrawSpriteRotated(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0,
                           float v0, float u1, float v1, float angle, const Texture* texture, uint8_t opaque,
                           int32_t pivotX, int32_t pivotY);
    // texture size in pixels is read from the texture's descriptor.
    void FillRotatedSpriteTiles(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Texture* texture,
                                float u0, float v0, float u1, float v1, float angle);
    void DrawTiledSprite(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u0, float v0,
                         float u1, float v1, const Texture* texture, int32_t marginLeft, int32_t marginRight,
                         int32_t marginBottom, int32_t marginTop);
    void DrawLine(uint32_t colour, uint8_t opaque, uint8_t thin, float x0, float y0, float x1, float y1,
                  float width);

    Renderer& renderer;
    int32_t sizeMode = 1;  // 1 follows the window, 2 fixed
    uint64_t shaderFeatureBits[2] = {0, 0};
    int32_t width = -1;
    int32_t height = -1;
    int32_t batchKind = 1;  // 0 indexed triangles, 1 quads, 2 lines
    // Quads, segments, or indices of a triangle batch; 0 = nothing to flush.
    int32_t primitiveCount = 0;
    int32_t batchCapacity = 0;
    const Texture* batchTexture = nullptr;
    uint8_t opaqueBatch = 0;
    float lineWidth = 1.0f;
    CanvasVertexStore<QuadVertex> quadStore;
    CanvasVertexStore<LineVertex> lineStore;
    std::vector<QuadVertex> triangleVertices;
    std::vector<uint16_t> triangleIndices;
    float cornerBuffer[4][2] = {};
    int32_t viewRect[4] = {-1, -1, -1, -1};
    uint8_t viewExceedsCanvas = 0;
    // Flushes that drew, this frame (the end of the frame clears it) and in all.
    int32_t flushCount = 0;
    int64_t batchesDrawn = 0;
    // The window and scale the size follows; the application keeps it current.
    CanvasViewport viewport;
    // The 2D programs' projection, column-major.
    float projection[16] = {};

    // Whether a quad with a texture joined the open batch since the last
    // flush; a batch of colours alone is drawn without the texture path.
    bool BatchHasTexturedQuad() const { return texturedBatch_ != 0; }

private:
    // Takes the GPU side's layouts out of the layout table.
    void ReleaseLayouts();
    // Rule A: flushes unless the quad can join the open quad batch.
    void OpenQuadBatch(const Texture* texture, uint8_t opaque);
    void PushQuadVertex(int32_t x, int32_t y, uint32_t colour, float u, float v, const int16_t source[4]);
    // Starts a geometry batch unless `vertices` and `indices` more fit the open one.
    void OpenGeometryBatch(size_t vertices, size_t indices, uint32_t colour);
    void PushGeometryVertex(int32_t x, int32_t y, uint32_t colour);

    std::unique_ptr<CanvasGpu> gpu_;
    uint8_t texturedBatch_ = 0;
};

// Maps a canvas rectangle {x, y, w, h} into window pixels, in place.
void CanvasToWindowRect(const CanvasViewport& viewport, int32_t rect[4]);

}  // namespace kel

// The canvas's GPU side: the vertex and index buffers of the three batches,
// their layouts, the 2D program each batch last drew with (from the
// renderer's program cache) and the one draw a flush makes. Owned by the
// canvas; main thread, with the canvas's context current.
#pragma once

#include <cstdint>
#include <vector>

#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/shader_program.h"
#include "render/gpu_buffer_ring.h"
#include "render/shader_feature_set.h"
#include "shader/shader_program_cache.h"

namespace kel {

class Canvas2D;
class GlContext;
class Renderer;
class Texture;

// The feature bits the flush switches: the diffuse map of a textured batch,
// and the interface mipmaps when that texture has levels.
constexpr int kCanvasDiffuseMapBit = 50;
constexpr int kCanvasGuiMipmapBit = 60;
// The texture unit a textured batch binds its texture on.
constexpr int32_t kCanvasTextureUnit = 13;

// What a streamed append did: whether the buffer was started afresh, and
// the byte offset the data landed at.
struct StreamAppendResult {
    bool restarted = false;
    uint32_t offset = 0;
};

// One streamed buffer of a ring with its fill position.
struct StreamSlot {
    VertexBuffer buffer;
    uint32_t capacity = 0;
    uint32_t fill = 0;
};

// Writes behind what the buffer holds without waiting for the GPU, or starts
// it afresh (orphaned) when it is empty, the bytes do not fit, or the device
// cannot map ranges.
StreamAppendResult StreamAppend(StreamSlot& slot, uint32_t length, const void* data);
// The shared quad index list of `quads` quads.
std::vector<uint16_t> QuadIndices(int32_t quads);

struct CanvasGpu {
    static constexpr int32_t kRingSize = 3;
    static_assert(GpuBufferRing::kBuffers == kRingSize);

    explicit CanvasGpu(GlContext& owner) : context(owner) {}
    ~CanvasGpu();
    CanvasGpu(const CanvasGpu&) = delete;
    CanvasGpu& operator=(const CanvasGpu&) = delete;

    // The buffers and layouts; false when a buffer could not be made (the
    // rest are still made).
    bool Build(int32_t quadVertices, int32_t lineVertices, int32_t triangleVertices, int32_t triangleIndices);
    // Draws the canvas's open batch with `key`'s 2D program, its blend state
    // and `texture` (null: none). The context's depth, blend and raster
    // states are as they were before, and no vertex array is left bound.
    void Draw(Canvas2D& canvas, const ShaderFeatureSet& key, const Texture* texture);
    // The frame is done: each ring moves to its next buffer, empty.
    void AdvanceRings();
    // The program of a batch for `key`: asked of the cache only when the key
    // differs from the one the batch's program was asked for. Null while the
    // program is not ready or failed.
    ShaderProgram* ProgramFor(Renderer& renderer, int32_t batchKind, const ShaderFeatureSet& key);

    // A batch's program and the key it was asked for; by batch kind.
    struct BatchProgram {
        SharedRef<CachedProgram> record;
        ShaderFeatureSet key;
    };

    GlContext& context;
    // Geometry (0) and quads (1) draw with program type 11, lines (2) with 12.
    BatchProgram programs[3];
    // Three buffers a ring, so that a frame never writes the buffer the GPU
    // may still read for one of the two frames before.
    StreamSlot quadRing[kRingSize];
    StreamSlot lineRing[kRingSize];
    GpuBufferRing triangleRing;
    IndexBuffer triangleIndexRing[kRingSize];
    int32_t quadIndex = 0;
    int32_t lineIndex = 0;
    int32_t triangleIndexIndex = 0;
    // (v + 2, v + 1, v), (v + 3, v + 2, v) for every quad the quad store holds.
    IndexBuffer quadIndices;
    // Quads and geometry share one layout: position, colour, texture
    // coordinate, and the sprite's rectangle as its minimum and extent.
    VertexLayout quadLayout;
    VertexLayout lineLayout;
    // Each batch draws through its own vertex array, its stream moved to the
    // ring's current buffer.
    VertexArray quadArray;
    VertexArray lineArray;
    VertexArray geometryArray;
    // First quad index and first line vertex of the next draw in the current buffer.
    int32_t quadFirst = 0;
    int32_t lineFirst = 0;

private:
    void DrawBatch(Canvas2D& canvas, ShaderProgram& program, const ShaderFeatureSet& key,
                   const Texture* texture);
    void DrawGeometry(Canvas2D& canvas);
};

}  // namespace kel

// The particles' streamed vertices: a ring of three vertex buffers the CPU
// writes camera-facing quads into each frame, one static index buffer of
// 16,383 quads and the vertex array the draws go through. The ring moves on
// once a frame, so the CPU fills one buffer while the GPU reads the others.
// Main thread, context current.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/resources/gl_resource.h"
#include "render/draw_contexts.h"
#include "render/gpu_buffer_ring.h"

namespace kel {

class ParticleVertexStream final : public DrawContext, public GlResource, public PerFrameGlResource {
public:
    static constexpr uint32_t kVertexBytes = 32;
    static constexpr uint32_t kMaxVertices = 65532;
    static constexpr uint32_t kMaxQuads = kMaxVertices / 4;  // 16,383
    static constexpr uint32_t kIndexCount = kMaxQuads * 6;   // 98,298
    static constexpr uint32_t kRingSize = GpuBufferRing::kBuffers;

    ParticleVertexStream() : GlResource(1) {}
    ~ParticleVertexStream() override { ReleaseGpuResources(); }

    // The ring, the index buffer and the vertex arrays; true when all came.
    bool CreateGpuResources();
    // Harmless with nothing made: the index type becomes -1.
    void ReleaseGpuResources();
    void OnContextEvent(int32_t code) override {
        if (code == 0) ReleaseGpuResources();
        if (code == 1) CreateGpuResources();
    }
    void ReleaseGlObjects() override { ReleaseGpuResources(); }
    // The next buffer of the ring, written from its start.
    void OnFrame() override { Advance(); }
    void Advance() { ring.Advance(); }

    // Room for `quads` quads in the current buffer: its first quad, or -1
    // when it cannot take them (more than a buffer holds). A batch that does
    // not fit after the write position starts again at 0.
    int32_t Reserve(uint32_t quads);
    // Writes the vertices of quads [first, first + count) into the current buffer.
    bool Write(uint32_t firstQuad, const void* vertices, uint32_t quads);
    bool Live() const { return indexBuffer.Live() && ring.buffers.size() == kRingSize; }

    DrawContextUnits units;
    VertexLayout layout;
    // Its vertex array is A, the one the draws go through; the ring's
    // written count is the write position, in vertices.
    GpuBufferRing ring;
    IndexBuffer indexBuffer;
    VertexArray vertexArrayA;
    VertexArray vertexArrayB;
    uint32_t maxVertexCount = kMaxVertices;
    uint32_t indexCount = kIndexCount;
    // Draw calls and quads drawn since the counts were last cleared.
    uint32_t draws = 0;
    uint32_t quadsDrawn = 0;
};

}  // namespace kel

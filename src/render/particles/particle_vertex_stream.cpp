// The particle stream's GPU objects and its ring.
#include "render/particles/particle_vertex_stream.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include "shader/shader_program_cache.h"

namespace kel {

// Builds the ring, index buffer and vertex arrays, and hands out space in the current buffer.
// Creation carries on after a failed step and releases everything at the end if one failed.
// Callers use Reserve for a first quad and pass it to Write, which does no range check of its own
// here. Reserve moves the write position whether or not a Write follows.
bool ParticleVertexStream::CreateGpuResources() {
    if (Live()) return true;
    if (SDL_GL_GetCurrentContext() == nullptr || glGenBuffers == nullptr) return false;
    // Registered here too, so that a restored device finds it again.
    RegisterVertexLayout(layout);
    maxVertexCount = kMaxVertices;
    indexCount = kIndexCount;
    bool ok = GpuBufferRing::Allocate(ring, kMaxVertices * kVertexBytes);
    ring.index = 0;
    ring.array = &vertexArrayA;
    ring.layout = &layout;
    std::vector<uint16_t> indices(kIndexCount);
    for (uint32_t q = 0; q < kMaxQuads; ++q) {
        const auto v = static_cast<uint16_t>(q * 4);
        // Two triangles share the edge from corner 0 to corner 2: quad 1 gets 6, 5, 4 and 7, 6, 4.
        // The highest index is 65531, so 16 bits are enough.
        uint16_t* out = &indices[q * 6];
        out[0] = static_cast<uint16_t>(v + 2);
        out[1] = static_cast<uint16_t>(v + 1);
        out[2] = v;
        out[3] = static_cast<uint16_t>(v + 3);
        out[4] = static_cast<uint16_t>(v + 2);
        out[5] = v;
    }
    ok = indexBuffer.Create(kIndexCount * 2, indices.data(), GL_UNSIGNED_SHORT) && ok;
    for (VertexArray* a : {&vertexArrayB, &vertexArrayA}) {
        ok = a->Create() && ok;
        a->SetupSingleStream(&layout, &ring.Current());
        a->AttachIndexBuffer(&indexBuffer);
    }
    ring.fillOffset = 0;
    ring.written = 0;
    if (!ok) ReleaseGpuResources();
    return ok;
}

void ParticleVertexStream::ReleaseGpuResources() {
    vertexArrayA.Release();
    vertexArrayB.Release();
    indexBuffer.Release();
    indexBuffer.indexType = -1;
    indexBuffer.indexCount = 0;
    ring.buffers.clear();
    ring.index = 0;
    ring.fillOffset = 0;
    ring.written = 0;
    RemoveVertexLayout(layout);
}

int32_t ParticleVertexStream::Reserve(uint32_t quads) {
    if (quads == 0 || quads > kMaxQuads) return -1;
    // The position counts vertices, four a quad. At 65000, or 16250 quads, a batch of 200 would
    // pass 16383, so it starts at quad 0 and leaves the position at 800.
    if (ring.written / 4 + quads > kMaxQuads) ring.written = 0;
    const auto first = static_cast<int32_t>(ring.written / 4);
    ring.written += quads * 4;
    ring.fillOffset = ring.written * kVertexBytes;
    return first;
}

bool ParticleVertexStream::Write(uint32_t firstQuad, const void* vertices, uint32_t quads) {
    if (!Live()) return false;
    // A quad takes 4 * 32 = 128 bytes, so quad 10 starts at byte 1280.
    const uint32_t quadBytes = 4 * kVertexBytes;
    return ring.Current().UpdateRange(GL_ARRAY_BUFFER, firstQuad * quadBytes, quads * quadBytes, vertices, 0);
}

}  // namespace kel

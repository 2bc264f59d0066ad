// The particle stream's GPU objects and its ring.
#include "render/particles/particle_vertex_stream.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

namespace kel {

bool ParticleVertexStream::CreateGpuResources() {
    if (Live()) return true;
    if (SDL_GL_GetCurrentContext() == nullptr || glGenBuffers == nullptr) return false;
    maxVertexCount = kMaxVertices;
    indexCount = kIndexCount;
    bool ok = GpuBufferRing::Allocate(ring, kMaxVertices * kVertexBytes);
    std::vector<uint16_t> indices(kIndexCount);
    for (uint32_t q = 0; q < kMaxQuads; ++q) {
        const auto v = static_cast<uint16_t>(q * 4);
        uint16_t* out = &indices[q * 6];
        out[0] = static_cast<uint16_t>(v + 2);
        out[1] = static_cast<uint16_t>(v + 1);
        out[2] = v;
        out[3] = static_cast<uint16_t>(v + 3);
        out[4] = static_cast<uint16_t>(v + 2);
        out[5] = v;
    }
    ok = indexBuffer.Create(kIndexCount * 2, indices.data(), GL_UNSIGNED_SHORT) && ok;
    current = 0;
    for (VertexArray* a : {&vertexArrayB, &vertexArrayA}) {
        ok = a->Create() && ok;
        a->SetupSingleStream(&layout, ring.buffers[0].get());
        a->AttachIndexBuffer(&indexBuffer);
    }
    writeQuad = 0;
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
    current = 0;
    writeQuad = 0;
}

void ParticleVertexStream::Advance() {
    if (ring.buffers.empty()) return;
    current = (current + 1) % static_cast<int32_t>(ring.buffers.size());
    writeQuad = 0;
}

int32_t ParticleVertexStream::Reserve(uint32_t quads) {
    if (quads == 0 || quads > kMaxQuads) return -1;
    if (writeQuad + quads > kMaxQuads) writeQuad = 0;
    const auto first = static_cast<int32_t>(writeQuad);
    writeQuad += quads;
    return first;
}

bool ParticleVertexStream::Write(uint32_t firstQuad, const void* vertices, uint32_t quads) {
    if (!Live()) return false;
    VertexBuffer& buffer = *ring.buffers[static_cast<size_t>(current)];
    const uint32_t quadBytes = 4 * kVertexBytes;
    if (!buffer.UpdateRange(GL_ARRAY_BUFFER, firstQuad * quadBytes, quads * quadBytes, vertices, 0))
        return false;
    if (vertexArrayA.streams[0] != &buffer) {
        vertexArrayA.SetupSingleStream(&layout, &buffer);
        vertexArrayA.AttachIndexBuffer(&indexBuffer);
    }
    return true;
}

}  // namespace kel

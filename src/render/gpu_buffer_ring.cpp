// The ring's allocation and its turn.
#include "render/gpu_buffer_ring.h"

#include <GL/glew.h>

namespace kel {

bool GpuBufferRing::Allocate(GpuBufferRing& ring, uint32_t bytes) {
    // Surplus buffers go from the back first, so the resize below only ever adds null entries: a
    // ring of five loses two, an empty one gains three.
    while (ring.buffers.size() > static_cast<size_t>(kBuffers)) {
        if (ring.buffers.back()) ring.buffers.back()->Delete(GL_ARRAY_BUFFER);
        ring.buffers.pop_back();
    }
    ring.buffers.resize(kBuffers);
    bool all = true;
    for (std::unique_ptr<VertexBuffer>& entry : ring.buffers) {
        auto fresh = std::make_unique<VertexBuffer>();
        if (entry) entry->Delete(GL_ARRAY_BUFFER);
        entry = std::move(fresh);
        // Create stands left of the && so that it still runs after an earlier buffer has failed.
        all = entry->GpuBuffer::Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, bytes,
                                       kGpuBufferDynamic, nullptr) &&
              all;
    }
    return all;
}

void GpuBufferRing::Advance() {
    if (buffers.empty()) return;
    // Wraps 0, 1, 2, 0; the modulus relies on the empty check above.
    index = (index + 1) % static_cast<int32_t>(buffers.size());
    if (array != nullptr) array->SetupSingleStream(layout, buffers[static_cast<size_t>(index)].get());
    fillOffset = 0;
    written = 0;
}

}  // namespace kel

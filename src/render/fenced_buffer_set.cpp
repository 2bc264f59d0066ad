// Retiring an environment capture's read-back into the free list.
#include "render/fenced_buffer_set.h"

#include <GL/glew.h>

#include "gl/device/gl_device.h"

namespace kel {

void FencedBufferSet::Release(ReadbackFreeList& owner, SharedRef<TextureReadback>& holder) {
    Release(owner.free, holder);
}

void FencedBufferSet::Release(std::vector<SharedRef<TextureReadback>>& pool,
                              SharedRef<TextureReadback>& holder) {
    // An empty holder must stop here, or a null entry would land in the pool for a later taker.
    if (!holder) return;
    const GlDevice* device = GlDevice::Get();
    if (device != nullptr && device->hasSyncObjects)
        for (GLsync& fence : holder->fences) {
            if (fence != nullptr && glIsSync(fence)) glDeleteSync(fence);
            // Cleared so that the pooled read-back carries no handle to a deleted fence.
            fence = nullptr;
        }
    // Pushed before the reset, since afterwards the holder has nothing left to hand over.
    pool.push_back(holder);
    holder.Reset();
}

}  // namespace kel

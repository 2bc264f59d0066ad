// GL fences over the sync-object entry points.
#include "gl/draw/gl_fence.h"

#include "gl/device/gl_device.h"

namespace kel {

namespace {

bool HasSync() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->hasSyncObjects && glFenceSync != nullptr;
}

}  // namespace

bool GlFence::Insert(GLsync& fence) {
    if (!HasSync()) return true;
    fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return fence != nullptr;
}

void GlFence::Delete(GLsync& fence) {
    Destroy(fence);
    fence = nullptr;
}

void GlFence::Destroy(GLsync& fence) {
    if (fence == nullptr || !HasSync()) return;
    if (glIsSync(fence)) glDeleteSync(fence);
}

bool GlFence::Passed(GLsync fence, uint64_t timeoutNs) {
    if (fence == nullptr || !HasSync()) return true;
    // Flushing makes sure the fence reaches the GPU, or a wait could never end.
    const GLenum result = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, timeoutNs);
    return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED;
}

}  // namespace kel

// GL sync objects around the GPU's progress through submitted work, used by
// the read-backs and the per-frame rings to know when a buffer is free again.
// A device without sync objects makes none and every fence counts as passed.
// Main thread, context current.
#pragma once

#include <GL/glew.h>

#include <cstdint>

namespace kel {

struct GlFence {
    // Puts a fence behind the work submitted so far. True when one was made,
    // and also on a device without sync objects (where the handle stays empty).
    static bool Insert(GLsync& fence);
    // Deletes the fence when GL still knows it and empties the handle.
    static void Delete(GLsync& fence);
    // The deletion of destructors: the handle is left as it was.
    static void Destroy(GLsync& fence);
    // True once the GPU has passed the fence; an empty handle has passed.
    // Waits at most `timeoutNs` (0: only asks).
    static bool Passed(GLsync fence, uint64_t timeoutNs = 0);
};

}  // namespace kel

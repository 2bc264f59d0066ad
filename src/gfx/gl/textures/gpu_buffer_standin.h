// Until the buffer record lands: the least of it the pixel buffers use.
#pragma once

#include <GL/glew.h>

#include <cstdint>

namespace kel {

// Keeps one GL buffer name with its size, flags and mapped mark. Calls that bind the buffer leave
// the target bound to 0, so a caller's own binding there is lost. Create overwrites `name`, so an
// earlier buffer has to be deleted first.
enum GpuBufferFlags : uint32_t { kGpuBufferDynamic = 1, kGpuBufferPinned = 2 };

struct GpuBuffer {
    uint32_t size = 0;
    uint32_t capacity = 0;
    uint32_t flags = 0;
    uint8_t mapped = 0;
    uint32_t name = 0;

    bool Create(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, uint32_t bytes, uint32_t bufferFlags,
                const void* data) {
        GLuint n = 0;
        glGenBuffers(1, &n);
        if (n == 0) return false;
        name = n;
        glBindBuffer(target, name);
        glBufferData(target, bytes, data, (bufferFlags & kGpuBufferDynamic) ? dynamicUsage : staticUsage);
        glBindBuffer(target, 0);
        size = capacity = bytes;
        flags = bufferFlags;
        return true;
    }
    void Delete(uint32_t target) {
        if (name == 0) return;
        if (glIsBuffer(name)) {
            glBindBuffer(target, name);
            GLuint n = name;
            glDeleteBuffers(1, &n);
            glBindBuffer(target, 0);
        }
        // Cleared even when GL does not know the name, so a repeated Delete returns at the first
        // check.
        name = 0;
    }
    void* MapForWrite(uint32_t target) {
        glBindBuffer(target, name);
        // Unsynchronised, GL does not wait for draws still reading the buffer; invalidated, the
        // old bytes become undefined, so whatever is read later must be written anew.
        void* p = glMapBufferRange(target, 0, size,
                                   GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        glBindBuffer(target, 0);
        if (p != nullptr) mapped = 1;
        return p;
    }
    void Unmap(uint32_t target) {
        mapped = 0;
        glBindBuffer(target, name);
        glUnmapBuffer(target);
        glBindBuffer(target, 0);
    }
};

}  // namespace kel

// GL buffer creation, deletion, mapping and updates. None of this goes through
// the state cache: every operation leaves its binding point at 0, which is what
// the cache assumes of buffer bindings it does not record.
#include "gl/buffers/gpu_buffer.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <cstring>

#include "gl/device/gl_api.h"
#include "gl/device/gl_device.h"

namespace kel {

namespace {

constexpr GLbitfield kRangeAccess[6] = {
    GL_MAP_READ_BIT,
    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT,
    GL_MAP_READ_BIT | GL_MAP_WRITE_BIT,
    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT,
    GL_MAP_WRITE_BIT,
    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT,
};

constexpr GLenum kWholeAccess[6] = {GL_READ_ONLY,  GL_WRITE_ONLY, GL_READ_WRITE,
                                    GL_WRITE_ONLY, GL_WRITE_ONLY, GL_WRITE_ONLY};

bool MapRangeAvailable() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->hasMapBufferRange && Gl().MapBufferRange != nullptr;
}

bool IsReadUsage(uint32_t usage) {
    return usage == GL_STREAM_READ || usage == GL_STATIC_READ || usage == GL_DYNAMIC_READ;
}

int32_t ModeOfKind(int32_t kind) {
    if (kind == kUpdateReplace) return kMapReplace;
    if (kind == kUpdateUnsynchronised) return kMapUnsynchronised;
    return kMapWrite;
}

bool CanCopyBuffers() {
    return glCopyBufferSubData != nullptr && (GLEW_VERSION_3_1 || GLEW_ARB_copy_buffer);
}

// A GL call on a thread with no current context reaches nothing (or worse):
// teardown after the context went only forgets the name.
bool ContextCurrent() {
    return SDL_GL_GetCurrentContext() != nullptr;
}

}  // namespace

uint32_t GpuBufferWorkTarget(uint32_t target) {
    if (target != GL_ELEMENT_ARRAY_BUFFER) return target;
    // Binding an element buffer, even 0 afterwards, would rewrite the index
    // buffer of whichever vertex array is bound; the data store does not care
    // which point it is reached through.
    return GLEW_VERSION_3_1 || GLEW_ARB_copy_buffer ? GL_COPY_WRITE_BUFFER : GL_ARRAY_BUFFER;
}

bool GpuBuffer::Create(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, uint32_t bytes,
                       uint32_t newFlags, const void* data) {
    GLuint fresh = 0;
    glGenBuffers(1, &fresh);
    name = fresh;
    if (fresh == 0) return false;
    const GLenum work = GpuBufferWorkTarget(target);
    Gl().BindBuffer(work, fresh);
    const uint32_t usage = (newFlags & kGpuBufferDynamic) != 0 ? dynamicUsage : staticUsage;
    const GlDevice* device = GlDevice::Get();
    if (device != nullptr && device->hasBufferStorage && device->hasMapBufferRange && glBufferStorage != nullptr) {
        if (IsReadUsage(usage))
            storageFlags = GL_MAP_READ_BIT;
        else if ((newFlags & kGpuBufferDynamic) != 0)
            storageFlags = GL_DYNAMIC_STORAGE_BIT | GL_MAP_WRITE_BIT;
        else
            storageFlags = GL_MAP_WRITE_BIT;
        glBufferStorage(work, bytes, data, storageFlags);
    } else {
        storageFlags = 0;
        glBufferData(work, bytes, data, usage);
    }
    Gl().BindBuffer(work, 0);
    size = capacity = bytes;
    flags = newFlags;
    return true;
}

void GpuBuffer::Delete(uint32_t target) {
    if (name == 0) return;
    if (ContextCurrent() && glIsBuffer(name)) {
        const GLenum work = GpuBufferWorkTarget(target);
        Gl().BindBuffer(work, name);
        const GLuint doomed = name;
        glDeleteBuffers(1, &doomed);
        Gl().BindBuffer(work, 0);
    }
    name = 0;
    mapped = 0;
}

BufferMapping GpuBuffer::MapRange(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, int32_t mode,
                                  uint32_t offset, uint32_t length) {
    BufferMapping mapping;
    if (name == 0 || mapped != 0 || mode < 0 || mode > kMapUnsynchronised) return mapping;
    if (length == 0) length = offset < size ? size - offset : 0;
    if (length == 0 || offset > capacity || length > capacity - offset) return mapping;
    const GLenum work = GpuBufferWorkTarget(target);
    if (MapRangeAvailable()) {
        const GLbitfield access = kRangeAccess[mode];
        // An immutable store maps only with the access it was made with.
        if (storageFlags != 0) {
            if ((access & GL_MAP_READ_BIT) != 0 && (storageFlags & GL_MAP_READ_BIT) == 0) return mapping;
            if ((access & GL_MAP_WRITE_BIT) != 0 && (storageFlags & GL_MAP_WRITE_BIT) == 0) return mapping;
        }
        Gl().BindBuffer(work, name);
        mapping.pointer = static_cast<uint8_t*>(Gl().MapBufferRange(work, offset, length, access));
    } else {
        if (Gl().MapBuffer == nullptr || storageFlags != 0) return mapping;
        Gl().BindBuffer(work, name);
        if (mode == kMapReplace)
            glBufferData(work, capacity, nullptr, (flags & kGpuBufferDynamic) != 0 ? dynamicUsage : staticUsage);
        auto* whole = static_cast<uint8_t*>(Gl().MapBuffer(work, kWholeAccess[mode]));
        if (whole != nullptr) mapping.pointer = whole + offset;
    }
    Gl().BindBuffer(work, 0);
    if (mapping.pointer != nullptr) mapped = 1;
    return mapping;
}

bool GpuBuffer::Unmap(uint32_t target) {
    // Unmapping a buffer that is not mapped is a GL error; a refused map
    // leaves nothing to end.
    if (mapped == 0 || name == 0) return false;
    mapped = 0;
    const GLenum work = GpuBufferWorkTarget(target);
    Gl().BindBuffer(work, name);
    const GLboolean intact = Gl().UnmapBuffer(work);
    Gl().BindBuffer(work, 0);
    return intact == GL_TRUE;
}

namespace {

// The bytes reach the store without a mapping: sub-data where the store takes
// it, else a copy from a scratch buffer (an immutable store made without
// dynamic storage still accepts copies).
bool WriteUnmapped(GpuBuffer& buffer, uint32_t target, uint32_t offset, uint32_t length, const void* bytes,
                   bool respecify) {
    if (buffer.name == 0 || offset > buffer.capacity || length > buffer.capacity - offset) return false;
    if (length == 0) return true;
    const GLenum work = GpuBufferWorkTarget(target);
    const bool mutableStore = buffer.storageFlags == 0;
    const bool subData = mutableStore || (buffer.storageFlags & GL_DYNAMIC_STORAGE_BIT) != 0;
    if (!subData && !CanCopyBuffers()) return false;
    Gl().BindBuffer(work, buffer.name);
    if (respecify && mutableStore) glBufferData(work, buffer.capacity, nullptr, GL_DYNAMIC_DRAW);
    if (subData) {
        glBufferSubData(work, offset, length, bytes);
    } else {
        GLuint scratch = 0;
        glGenBuffers(1, &scratch);
        if (scratch == 0) {
            Gl().BindBuffer(work, 0);
            return false;
        }
        Gl().BindBuffer(GL_COPY_READ_BUFFER, scratch);
        glBufferData(GL_COPY_READ_BUFFER, length, bytes, GL_STREAM_COPY);
        glCopyBufferSubData(GL_COPY_READ_BUFFER, work, 0, offset, length);
        Gl().BindBuffer(GL_COPY_READ_BUFFER, 0);
        glDeleteBuffers(1, &scratch);
    }
    Gl().BindBuffer(work, 0);
    return true;
}

}  // namespace

bool GpuBuffer::UpdateRange(uint32_t target, uint32_t offset, uint32_t length, const void* bytes, int32_t kind) {
    if (MapRangeAvailable()) {
        BufferMapping mapping = MapRange(target, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW, ModeOfKind(kind), offset, length);
        if (mapping.pointer != nullptr) {
            std::memcpy(mapping.pointer, bytes, length);
            return Unmap(target);
        }
        // A refused map: the store is untouched, so the write can still go in.
        return WriteUnmapped(*this, target, offset, length, bytes, false);
    }
    return WriteUnmapped(*this, target, offset, length, bytes, kind == kUpdateReplace);
}

bool GpuBuffer::UpdateAll(uint32_t target, uint32_t length, const void* bytes) {
    if (MapRangeAvailable()) {
        BufferMapping mapping = MapRange(target, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW, kMapWrite, 0, length);
        if (mapping.pointer != nullptr) {
            std::memcpy(mapping.pointer, bytes, length);
            return Unmap(target);
        }
    }
    return WriteUnmapped(*this, target, 0, length, bytes, false);
}

bool GpuBuffer::Orphan(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage) {
    if (name == 0 || mapped != 0) return false;
    const GLenum work = GpuBufferWorkTarget(target);
    if (storageFlags == 0) {
        Gl().BindBuffer(work, name);
        glBufferData(work, capacity, nullptr, (flags & kGpuBufferDynamic) != 0 ? dynamicUsage : staticUsage);
        Gl().BindBuffer(work, 0);
        return true;
    }
    // An immutable store cannot be re-specified; invalidating it frees the
    // driver the same way.
    if (glInvalidateBufferData != nullptr && GlDevice::Get() != nullptr && GlDevice::Get()->hasInvalidateSubdata) {
        glInvalidateBufferData(name);
        return true;
    }
    BufferMapping mapping = MapRange(target, staticUsage, dynamicUsage, kMapReplace, 0, capacity);
    return mapping.pointer != nullptr && Unmap(target);
}

}  // namespace kel

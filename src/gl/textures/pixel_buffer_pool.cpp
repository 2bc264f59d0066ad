// The pixel-buffer pool, its per-frame ageing, and the staging batches that
// take their buffers from it.
#include "gl/textures/pixel_buffer_pool.h"

#include <GL/glew.h>

#include <cassert>
#include <cstdlib>
#include <mutex>

#include "gl/device/gl_device.h"

namespace kel {

namespace {

// Recycles pixel-unpack buffers so that uploads need not create a new one each time. Put files a
// buffer under its capacity with a fence, Tick polls the fences and deletes buffers left idle, and
// Take hands out one that has no fence pending. StagingBatch draws its buffer from here, keeps it
// mapped while it lives, and returns it through ReleaseToPool. The pool is a single object, made
// on first use and destroyed at process exit.
PixelBufferPool* gPool = nullptr;

bool HasSync() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->hasSyncObjects;
}

void DeleteFence(GLsync& fence) {
    if (fence != nullptr && HasSync()) glDeleteSync(fence);
    fence = nullptr;
}

void DeleteEntry(PooledPixelBuffer& entry) {
    entry.buffer.Delete(GL_PIXEL_UNPACK_BUFFER);
    DeleteFence(entry.fence);
}

}  // namespace

PixelBufferPool::PixelBufferPool() : GlResource(1) {}

PixelBufferPool::~PixelBufferPool() {
    Clear();
    if (gPool == this) gPool = nullptr;
}

PixelBufferPool& PixelBufferPool::Instance() {
    if (gPool == nullptr) {
        static std::once_flag exitAction;
        // The exit action is registered once, even if the pool is destroyed and made again.
        // Destroy copes with a pool that is already gone, since deleting null does nothing.
        std::call_once(exitAction, [] { std::atexit(&PixelBufferPool::Destroy); });
        gPool = new PixelBufferPool();
    }
    return *gPool;
}

PixelBufferPool* PixelBufferPool::Existing() {
    return gPool;
}

void PixelBufferPool::Destroy() {
    delete gPool;
    gPool = nullptr;
}

bool PixelBufferPool::Take(uint32_t minimumSize, GpuBuffer& out) {
    // Only the smallest class that fits is tried. For 1000 bytes a class of 1500 will do, but one
    // of 1600 is over the limit of about 1550 and the caller has to create a buffer.
    auto it = sizeClasses.lower_bound(minimumSize);
    if (it == sizeClasses.end()) return false;
    // A much larger buffer would waste more than it saves.
    if (static_cast<float>(it->first) > static_cast<float>(minimumSize) * 1.55f) return false;
    std::vector<PooledPixelBuffer>& entries = it->second;
    // The oldest entry still fenced: the GPU is likely busy with this class.
    if (entries.empty() || entries.back().fence != nullptr) return false;
    // The scan runs from the front, where Put places pinned buffers, so a ready pinned one is
    // taken before the others.
    for (auto e = entries.begin(); e != entries.end(); ++e) {
        if (e->fence != nullptr) continue;
        out = e->buffer;
        e->buffer.name = 0;
        entries.erase(e);
        if (entries.empty()) sizeClasses.erase(it);
        // Only size becomes the request; capacity keeps the real extent, and Put later files the
        // buffer under it again.
        out.size = minimumSize;
        return true;
    }
    return false;
}

void PixelBufferPool::Put(GpuBuffer& buffer) {
    std::vector<PooledPixelBuffer>& entries = sizeClasses[buffer.capacity];
    PooledPixelBuffer entry;
    entry.buffer = buffer;
    entry.fence = HasSync() ? glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    entry.age = 0;
    buffer.name = 0;
    auto at = entries.begin();
    // Newest goes first within each kind, with pinned buffers ahead of the rest. The back
    // therefore holds the oldest unpinned buffer if there is one, and that is the entry whose
    // fence Take tests.
    if ((entry.buffer.flags & kGpuBufferPinned) == 0)
        while (at != entries.end() && (at->buffer.flags & kGpuBufferPinned) != 0) ++at;
    entries.insert(at, entry);
}

void PixelBufferPool::Tick() {
    const bool sync = HasSync();
    for (auto it = sizeClasses.begin(); it != sizeClasses.end();) {
        std::vector<PooledPixelBuffer>& entries = it->second;
        for (auto e = entries.begin(); e != entries.end();) {
            ++e->age;
            // Pinned buffers never expire by age; they leave through Take or Clear. For the others
            // the age is tested before the fence, so an old entry goes even if its fence has not
            // signalled.
            if (e->age > kMaxIdleFrames && (e->buffer.flags & kGpuBufferPinned) == 0) {
                DeleteEntry(*e);
                e = entries.erase(e);
                continue;
            }
            if (e->fence != nullptr && sync) {
                GLint status = 0;
                // Reads the state without waiting. Dropping a signalled fence is what makes the
                // entry available to Take.
                glGetSynciv(e->fence, GL_SYNC_STATUS, 1, nullptr, &status);
                if (status == GL_SIGNALED) DeleteFence(e->fence);
            }
            ++e;
        }
        it = entries.empty() ? sizeClasses.erase(it) : std::next(it);
    }
}

void PixelBufferPool::Clear() {
    for (auto& [capacity, entries] : sizeClasses)
        for (PooledPixelBuffer& entry : entries) DeleteEntry(entry);
    sizeClasses.clear();
}

size_t PixelBufferPool::BufferCount() const {
    size_t n = 0;
    for (const auto& [capacity, entries] : sizeClasses) n += entries.size();
    return n;
}

void ReleaseToPool(GpuBuffer& buffer) {
    // Put clears the name, so the caller no longer refers to a buffer that was pooled. One that is
    // still mapped or lacks the dynamic flag is deleted instead.
    if (buffer.name != 0 && buffer.mapped == 0 && (buffer.flags & kGpuBufferDynamic) != 0 &&
        GlDevice::Get() != nullptr) {
        PixelBufferPool::Instance().Put(buffer);
        return;
    }
    buffer.Delete(GL_PIXEL_UNPACK_BUFFER);
    buffer.capacity = 0;
    buffer.mapped = 0;
}

bool CreatePinnedPixelBuffer(uint32_t size, GpuBuffer& out) {
    PixelBufferPool::Instance();
    return out.Create(GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW, GL_DYNAMIC_DRAW, size,
                      kGpuBufferDynamic | kGpuBufferPinned, nullptr);
}

StagingBatch::StagingBatch(int32_t initialFramesLeft, uint32_t minimumSize)
    : capacityRequested(minimumSize), framesLeft(initialFramesLeft) {
    PixelBufferPool& pool = PixelBufferPool::Instance();
    if (!pool.Take(minimumSize, buffer))
        buffer.Create(GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW, GL_DYNAMIC_DRAW, minimumSize, kGpuBufferDynamic,
                      nullptr);
    // Buffer 0 is never mapped: that would map whatever GL has bound.
    if (buffer.name == 0) return;
    // Unsynchronised: the pool hands out only buffers whose fence signalled.
    mappedBytes = buffer.MapRange(GL_PIXEL_UNPACK_BUFFER, GL_STREAM_DRAW, GL_DYNAMIC_DRAW, kMapUnsynchronised, 0, 0)
                      .pointer;
    if (mappedBytes == nullptr) {
        // Nothing can be written to it; the buffer itself is still good.
        buffer.mapped = 0;
        ReleaseToPool(buffer);
        buffer.Delete(GL_PIXEL_UNPACK_BUFFER);
    }
}

StagingBatch::~StagingBatch() {
    DeleteFence(fence);
    // Unmapping comes before the release, since ReleaseToPool keeps only a buffer whose mapped
    // field is 0.
    if (buffer.mapped != 0) buffer.Unmap(GL_PIXEL_UNPACK_BUFFER);
    mappedBytes = nullptr;
    if (buffer.name != 0) {
        ReleaseToPool(buffer);
        buffer.Delete(GL_PIXEL_UNPACK_BUFFER);
    }
}

}  // namespace kel

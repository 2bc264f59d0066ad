// Released dynamic pixel-unpack buffers, kept by capacity with the fence set
// when they came back, so that a later upload takes one whose fence has
// signalled instead of making a buffer. Unpinned buffers idle for more than
// 300 frames are deleted. One process-wide pool, main GL thread only, no lock.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "gl/resources/gl_resource.h"
#include "gl/buffers/gpu_buffer.h"

typedef struct __GLsync* GLsync;

namespace kel {

struct PooledPixelBuffer {
    GpuBuffer buffer;
    GLsync fence = nullptr;  // null: free
    uint32_t age = 0;
};

// One queued rectangle of a staged texture.
struct StagedRegion {
    uint32_t x = 0, y = 0, width = 0, height = 0, level = 0;
    bool pending = true;
};

// A mapped pixel-unpack buffer being filled with upload bytes.
struct StagingBatch {
    // Takes or makes a buffer of at least `minimumSize` bytes and maps it for
    // writing. A buffer that cannot be made or mapped leaves `mappedBytes`
    // null and no buffer: nothing may be written to the batch.
    StagingBatch(int32_t initialFramesLeft, uint32_t minimumSize);
    ~StagingBatch();
    StagingBatch(const StagingBatch&) = delete;
    StagingBatch& operator=(const StagingBatch&) = delete;

    bool Usable() const { return mappedBytes != nullptr; }

    GpuBuffer buffer;
    GLsync fence = nullptr;
    uint8_t* mappedBytes = nullptr;
    uint32_t capacityRequested = 0;
    uint32_t usedBytes = 0;
    int32_t framesLeft = 0;
    std::vector<StagedRegion> requests;
};

class PixelBufferPool : public GlResource, public PerFrameGlResource {
public:
    static constexpr uint32_t kMaxIdleFrames = 300;

    // The pool, made on first use.
    static PixelBufferPool& Instance();
    // The pool when it exists.
    static PixelBufferPool* Existing();
    // Deletes the pool and its buffers (render shutdown, tests).
    static void Destroy();

    ~PixelBufferPool() override;

    // A free buffer of at least `minimumSize` and at most 1.55 times it;
    // false when a new one must be made.
    bool Take(uint32_t minimumSize, GpuBuffer& out);
    // Pools a dynamic, unmapped buffer with a fence; deletes any other. The
    // record's name is 0 afterwards either way.
    void Put(GpuBuffer& buffer);
    void Tick();
    void Clear();
    size_t BufferCount() const;

    void ReleaseGlObjects() override { Clear(); }
    void OnContextEvent(int32_t code) override {
        if (code == kGlContextLost) Clear();
    }
    void OnFrame() override { Tick(); }

    // Ascending capacity; in a class pinned entries first, then newest first.
    std::map<uint32_t, std::vector<PooledPixelBuffer>> sizeClasses;

private:
    PixelBufferPool();
};

// Gives a pixel-unpack buffer back: pooled when dynamic, named and unmapped,
// deleted otherwise.
void ReleaseToPool(GpuBuffer& buffer);

// A pinned dynamic buffer for the pool's pre-fill; it never ages out.
bool CreatePinnedPixelBuffer(uint32_t size, GpuBuffer& out);

}  // namespace kel

// A 2D texture whose small sub-image updates are copied into mapped staging
// buffers from the pixel-buffer pool and sent to GL a few frames later, once
// the buffer's fence has signalled, a whole batch at a time. Large or
// immediate updates, and every update on a device without pixel buffer
// objects, go straight to GL. Main GL thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "gl/resources/gl_resource.h"
#include "gl/textures/pixel_buffer_pool.h"
#include "gl/textures/texture.h"

namespace kel {

class StagedTexture : public Texture2D, public PerFrameGlResource, public GlResource {
public:
    static constexpr uint32_t kMaxStagedSide = 1024;
    static constexpr uint32_t kTexelBlockBatchBytes = 1048576;

    StagedTexture();
    ~StagedTexture() override;

    void Destroy() override;
    void UpdateSubImage(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t format,
                        const void* bytes) override {
        UpdateSubImage(level, x, y, w, h, format, bytes, false);
    }
    // Queues the rectangle, or sends it at once when it is large, immediate,
    // or cannot be staged.
    void UpdateSubImage(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t format,
                        const void* bytes, bool immediate);
    // A 3 x 3 block of RGBA8 texels at level 0 (36 bytes); RGBA8 textures only.
    void WriteTexelBlock(uint32_t x, uint32_t y, const void* texels, bool immediate);
    // Ages, fences and sends the batches.
    void OnFrame() override;
    // Whether a queued rectangle not yet sent to GL meets the level-0
    // rectangle [x0, x1) x [y0, y1); a rectangle of level l is compared with
    // it shifted right by l + `shift` (the source levels left out).
    bool HasUnsentIn(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t shift = 0) const;

    int32_t frameDelay = 4;
    std::list<std::unique_ptr<StagingBatch>> batches;

private:
    // Where the one pending region of a rectangle lies; a newer update of
    // it cancels the older, so there is never more than one.
    struct PendingAt {
        StagingBatch* batch;
        size_t index;
    };
    // The rectangle as one key; false when it is too large ever to be staged.
    static bool RectangleKey(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint64_t& key);

    void Queue(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t format, const void* bytes,
               uint32_t size, uint32_t minimumBatch);
    void CancelSame(uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h);

    // Every pending region by its rectangle: an update looks up the one it
    // supersedes instead of walking every queued region of every batch.
    std::unordered_map<uint64_t, PendingAt> pendingByRectangle_;
};

}  // namespace kel

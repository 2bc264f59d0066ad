// A pool of textures the renderer keeps for whoever asks for one of a size:
// each slot holds one pooled texture and its rectangle. The renderer's tick
// lets a texture go once nobody but the pool holds it and it has no users,
// at once when it asks to be, else after the pool's delay; a texture taken
// up again before then keeps its slot.
// No drawing step asks for a pooled texture, so nothing fills a pool; the
// release step runs every tick.
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "core/memory/shared_ref.h"
#include "gl/textures/texture.h"

namespace kel {

struct PoolRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// What a pool slot holds: the texture and who uses it.
struct PooledTexture {
    SharedRef<Texture> texture;
    int32_t users = 0;
    // Let go on the first tick nothing holds it, without the pool's delay.
    bool releaseAtOnce = false;
};

class TexturePool {
public:
    using Clock = std::chrono::steady_clock;

    struct Slot {
        SharedRef<PooledTexture> entry;
        PoolRect rect;
        // When the slot goes, unless someone takes the texture up again.
        std::optional<Clock::time_point> releaseAt;
    };

    explicit TexturePool(int32_t releaseDelayMs) : releaseDelayMs(releaseDelayMs) {}

    // Puts `entry` in a free slot (or a new one) over `rect`; the slot index.
    int32_t Add(const SharedRef<PooledTexture>& entry, const PoolRect& rect);
    // The tick's step over every used slot (see the header comment).
    void ReleaseUnused(Clock::time_point now);
    bool Empty() const { return used.empty(); }

    static uint64_t SizeKey(int32_t width, int32_t height) {
        return (uint64_t(uint32_t(width)) << 32) | uint32_t(height);
    }

    int32_t releaseDelayMs;
    std::vector<Slot> slots;
    // Slots holding a texture, in the order they were filled.
    std::vector<int32_t> used;
    // A stack of the slots given back.
    std::vector<int32_t> freeSlots;
    // Rectangles given back, by their size, and the area they cover.
    std::map<uint64_t, std::vector<PoolRect>> freeRects;
    int64_t freedArea = 0;
    // The used slots by their rectangle's size.
    std::multimap<uint64_t, int32_t> sizeMap;

private:
    void ReleaseSlot(int32_t slot);
};

}  // namespace kel

// The pool's slots and the tick's release of the textures nobody holds.
#include "render/texture_pool.h"

#include <algorithm>

namespace kel {

int32_t TexturePool::Add(const SharedRef<PooledTexture>& entry, const PoolRect& rect) {
    int32_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        slot = static_cast<int32_t>(slots.size());
        slots.emplace_back();
    }
    // Taken only after the table has grown, since growing it may move the slots.
    Slot& s = slots[static_cast<size_t>(slot)];
    s.entry = entry;
    s.rect = rect;
    s.releaseAt.reset();
    used.push_back(slot);
    sizeMap.emplace(SizeKey(rect.width, rect.height), slot);
    return slot;
}

// Leaves `used` alone; ReleaseUnused removes the slot there. The rectangle is filed under its size
// as free.
void TexturePool::ReleaseSlot(int32_t slot) {
    Slot& s = slots[static_cast<size_t>(slot)];
    s.releaseAt.reset();
    const uint64_t key = SizeKey(s.rect.width, s.rect.height);
    freeRects[key].push_back(s.rect);
    freedArea += int64_t(s.rect.width) * s.rect.height;
    // Several slots can share a size, so only the entry naming this slot is erased. The loop must
    // stop there, as the erase invalidates the iterator.
    for (auto [at, end] = sizeMap.equal_range(key); at != end; ++at)
        if (at->second == slot) {
            sizeMap.erase(at);
            break;
        }
    if (s.entry) s.entry->texture.Reset();
    s.entry.Reset();
    freeSlots.push_back(slot);
}

// Release takes two calls: one sets the time, a later one frees. With a 200 ms delay, a texture
// found unheld at 1000 goes at the first call from 1200 on, unless a call in between finds it
// held.
void TexturePool::ReleaseUnused(Clock::time_point now) {
    std::vector<int32_t> released;
    for (int32_t slot : used) {
        Slot& s = slots[static_cast<size_t>(slot)];
        // Nobody else holds it: the pool's own reference is the only one.
        const bool unheld = s.entry && s.entry->texture && s.entry.UseCount() == 1 && s.entry->users <= 0;
        if (!s.releaseAt) {
            if (unheld)
                s.releaseAt = s.entry->releaseAtOnce ? now : now + std::chrono::milliseconds(releaseDelayMs);
        } else if (!unheld) {
            s.releaseAt.reset();
        } else if (now >= *s.releaseAt) {
            released.push_back(slot);
        }
    }
    // Done after the scan, because erasing from `used` would upset the loop over it.
    for (int32_t slot : released) {
        ReleaseSlot(slot);
        used.erase(std::find(used.begin(), used.end(), slot));
    }
}

}  // namespace kel

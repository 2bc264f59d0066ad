// Slot hand-out, give-back, sizing and exit-time teardown of object pools.
// Nothing here locks: the makers and give-back operations hold the pool's
// mutex around Acquire and Release, and the rest runs where no other thread can
// reach the pool.
#include "core/memory/object_pool.h"

#include <algorithm>
#include <cassert>

#include "core/memory/memory_manager.h"

namespace kel {

void* ObjectPool::Acquire() noexcept {
    int32_t n = indices_.count;
    if (n >= indices_.capacity) return nullptr;
    int32_t slot = indices_.index[n];
    indices_.backReference[slot] = n;
    indices_.count = n + 1;
    return SlotAddress(slot);
}

int32_t ObjectPool::AcquireMany(void** out, int32_t n) noexcept {
    const int32_t first = indices_.count;
    const int32_t taken = std::min(n, indices_.capacity - first);
    for (int32_t i = 0; i < taken; ++i) {
        const int32_t slot = indices_.index[first + i];
        indices_.backReference[slot] = first + i;
        out[i] = SlotAddress(slot);
    }
    indices_.count = first + std::max(taken, 0);
    return std::max(taken, 0);
}

void ObjectPool::Release(void* slot) noexcept {
    // A handle held by a static object destroyed after the teardown: its
    // object is already gone and the tables with it.
    if (TornDown()) return;
    auto* address = static_cast<unsigned char*>(slot);
    assert(Holds(address));
    assert(static_cast<size_t>(address - slab_) % slotSize_ == 0);
    const int32_t number = SlotNumber(address);
    assert(static_cast<size_t>(number) * slotSize_ == static_cast<size_t>(address - slab_));
    int32_t position = indices_.backReference[number];
    assert(position >= 0 && position < indices_.count && indices_.index[position] == number);
    indices_.Remove(position);
}

void ObjectPool::ReleaseMany(void* const* slots, int32_t n) noexcept {
    if (TornDown()) return;
    for (int32_t i = 0; i < n; ++i) {
        auto* address = static_cast<unsigned char*>(slots[i]);
        assert(Holds(address));
        const int32_t number = SlotNumber(address);
        assert(static_cast<size_t>(number) * slotSize_ == static_cast<size_t>(address - slab_));
        indices_.Remove(indices_.backReference[number]);
    }
}

void ObjectPool::Clear() noexcept {
    // The count is read afresh each time: a destructor may give back another
    // slot of this same pool.
    for (int32_t p = 0; p < indices_.count; ++p) clearSlot_(SlotAddress(indices_.index[p]));
    for (int32_t i = 0; i < indices_.capacity; ++i) indices_.index[i] = i;
    indices_.count = 0;
}

void ObjectPool::FreeStorage(bool keepSlab) noexcept {
    MemFree(indices_.backReference);
    indices_.backReference = nullptr;
    MemFree(indices_.index);
    indices_.index = nullptr;
    if (!keepSlab) {
        MemFree(slab_);
        slab_ = nullptr;
        slabEnd_ = nullptr;
    }
    indices_.capacity = 0;
    indices_.count = 0;
}

void ObjectPool::Reset(int32_t capacity) noexcept {
    assert(capacity >= 1);
    Clear();
    if (indices_.capacity == capacity) return;
    FreeStorage(false);
#if MYR_POOL_PASSTHROUGH
    // No slots: every maker takes its heap fall-back, where sanitizers see it.
    return;
#endif
    size_t count = static_cast<size_t>(capacity);
    auto* slab = static_cast<unsigned char*>(MemAllocAligned(count * slotSize_, slotAlignment_));
    auto* index = static_cast<int32_t*>(MemAlloc(count * sizeof(int32_t)));
    auto* backRef = static_cast<int32_t*>(MemAlloc(count * sizeof(int32_t)));
    if (slab == nullptr || index == nullptr || backRef == nullptr) {
        // A pool without storage hands out nothing; its makers use the heap.
        MemFree(backRef);
        MemFree(index);
        MemFree(slab);
        return;
    }
    slab_ = slab;
    slabEnd_ = slab + count * slotSize_;
    indices_.index = index;
    indices_.backReference = backRef;
    for (int32_t i = 0; i < capacity; ++i) indices_.index[i] = i;
    indices_.capacity = capacity;
    indices_.count = 0;
}

void ObjectPool::Teardown() noexcept {
    if (TornDown()) return;
    bool held = indices_.count > 0;
    Clear();
    tornDown_.store(true, std::memory_order_relaxed);
    // Slots still in use are held by handles that outlive the pool (statics
    // destroyed later). Their control blocks live in the slab, so it stays:
    // those handles then find their object disposed and their give-back
    // ignored, and the process is ending anyway.
    FreeStorage(held);
}

}  // namespace kel

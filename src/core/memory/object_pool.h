// Fixed-capacity object pools: equal slots in one block, handed out and taken
// back in constant time through an index list. A pool never grows; when it is
// full the maker takes that one object from the heap. Acquire and Release run
// under the pool's own mutex; objects are built and destroyed outside it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "core/memory/index_pool.h"
#include "core/statics/exit_drain.h"

namespace kel {

// The record of one pool. The count, index list and back-references are
// guarded by the pool's mutex (ObjectPoolSite::Mutex) and touched only by
// Acquire and Release under it; Reset runs inside the first-use guard and
// Clear/Teardown at exit, when no other thread may use the pool.
class ObjectPool {
public:
    // Destroys the object held in a slot that is in use.
    using ClearSlotFn = void (*)(void* slot) noexcept;

    constexpr ObjectPool(size_t slotSize, size_t slotAlignment, ClearSlotFn clearSlot) noexcept
        : slotSize_(slotSize), slotAlignment_(slotAlignment), clearSlot_(clearSlot) {
        uint64_t odd = slotSize;
        while (odd != 0 && (odd & 1) == 0) {
            odd >>= 1;
            ++slotShift_;
        }
        // Newton's steps double the correct low bits each time: 3, 6, ... 96.
        uint64_t inverse = odd;
        for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
        slotInverse_ = inverse;
    }
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // A free slot, or null when every slot is in use. Caller holds the mutex.
    void* Acquire() noexcept;
    // Gives back the slot starting at `slot`, which must be in use. Caller
    // holds the mutex. Ignored once the pool is torn down.
    void Release(void* slot) noexcept;
    // Up to `n` free slots into `out`, for a maker that keeps a stock of its
    // own; the number taken. Caller holds the mutex.
    int32_t AcquireMany(void** out, int32_t n) noexcept;
    // Gives back `n` slots in use, as Release does each. Caller holds the mutex.
    void ReleaseMany(void* const* slots, int32_t n) noexcept;

    // Destroys the objects in use and sizes the pool for `capacity` slots.
    // When the storage cannot be had, the pool is left with no slots at all.
    void Reset(int32_t capacity) noexcept;
    // Destroys the object of every slot in use and marks every slot free.
    void Clear() noexcept;
    // Exit-time end of the pool: destroys what is still in use and frees the
    // storage. Give-backs that arrive afterwards are ignored.
    void Teardown() noexcept;

    // True when `address` lies in one of the pool's slots. Still true after
    // the teardown for a slab kept for the handles that outlive it, so that a
    // maker can tell its late give-backs from heap objects.
    bool Holds(const void* address) const noexcept {
        const auto* a = static_cast<const unsigned char*>(address);
        return a >= slab_ && a < slabEnd_;
    }

    // The slab's bounds, for a walk over many blocks that tests each.
    const void* SlabBegin() const noexcept { return slab_; }
    const void* SlabEnd() const noexcept { return slabEnd_; }

    int32_t Count() const noexcept { return indices_.count; }
    int32_t Capacity() const noexcept { return indices_.capacity; }
    size_t SlotSize() const noexcept { return slotSize_; }
    // The slot number that stands at `position` of the index list.
    int32_t IndexAt(int32_t position) const noexcept { return indices_.index[position]; }
    void* SlotAddress(int32_t slot) const noexcept { return slab_ + static_cast<size_t>(slot) * slotSize_; }
    bool TornDown() const noexcept { return tornDown_.load(std::memory_order_relaxed); }

private:
    void FreeStorage(bool keepSlab) noexcept;
    // The number of the slot starting at `address`: an exact division by the
    // slot size, done as a shift and a multiplication (give-backs are frequent).
    int32_t SlotNumber(const unsigned char* address) const noexcept {
        const uint64_t offset = static_cast<uint64_t>(address - slab_);
        return static_cast<int32_t>((offset >> slotShift_) * slotInverse_);
    }

    unsigned char* slab_ = nullptr;
    unsigned char* slabEnd_ = nullptr;
    // The next free slot stands at position `count` of the index list.
    IndexPool indices_;
    size_t slotSize_;
    // slotSize_ = odd << slotShift_, and slotInverse_ * odd = 1 modulo 2^64.
    uint32_t slotShift_ = 0;
    uint64_t slotInverse_ = 1;
    size_t slotAlignment_;
    ClearSlotFn clearSlot_;
    std::atomic<bool> tornDown_{false};
};

// One pool of a maker, with the mutex beside it. `Site` names the pool (two
// makers of one kind may each have their own) and gives its `Slot` type, its
// `kCapacity` and `ClearSlot`. The pool is set up on first use from any thread
// and torn down by the C run time's exit list, in reverse order of first use,
// after the exit drain has run what the thread pool still holds.
template <typename Site>
class ObjectPoolSite {
public:
    // The pool, created on the first call; any concurrent first caller waits.
    static ObjectPool& Instance() noexcept {
        static const bool created = Create();
        (void)created;
        return pool_;
    }

    // Guards the pool's count and index list; held only around Acquire or
    // Release, never while another lock is taken.
    static std::mutex& Mutex() noexcept { return mutex_; }

private:
    static bool Create() noexcept {
        pool_.Reset(Site::kCapacity);
        std::atexit(&TeardownAtExit);
        return true;
    }
    static void TeardownAtExit() {
        // Pool tasks still queued may hold objects of this pool: they run
        // first, while the objects are whole.
        RunExitDrain();
        pool_.Teardown();
    }

    static inline constinit ObjectPool pool_{sizeof(typename Site::Slot), alignof(typename Site::Slot),
                                             &Site::ClearSlot};
    static inline constinit std::mutex mutex_;
};

}  // namespace kel

// The one allocator the tests push on the memory manager: it serves every
// request from the C heap, as the default allocator does, and counts what goes
// out and comes back, so a test can tell that a block was freed exactly once,
// or not at all, or that nothing is left live.
#pragma once

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "core/memory/memory_manager.h"

namespace kel::test {

// Pushed for its lifetime (or until Stop). Any thread may allocate and free
// through it; the counters and the freed log are atomic for that. With
// kCreatorThread it counts only what the thread that made it asks, whatever
// other threads of the process do meanwhile. A free of an address inside the
// guarded range (a pool's slab) is counted and not passed on: giving the
// inside of a slab to free() would corrupt the C heap.
class AllocatorWatch final : public Allocator {
public:
    enum Threads { kAllThreads, kCreatorThread };

    explicit AllocatorWatch(Threads threads = kAllThreads) : creatorOnly_(threads == kCreatorThread) {
        gMemoryManager->PushAllocator(this);
    }
    ~AllocatorWatch() override { Stop(); }
    AllocatorWatch(const AllocatorWatch&) = delete;
    AllocatorWatch& operator=(const AllocatorWatch&) = delete;

    // Takes the watch off the manager; later blocks go to the allocator below.
    void Stop() {
        if (active_) gMemoryManager->PopAllocator();
        active_ = false;
    }

    void Guard(const void* begin, const void* end) {
        guardBegin_.store(reinterpret_cast<uintptr_t>(begin));
        guardEnd_.store(reinterpret_cast<uintptr_t>(end));
    }

    void* Allocate(size_t size, uint32_t, uint32_t) override {
        return Note(plainAllocs, Refused(size) ? nullptr : malloc(size));
    }
    void* AllocateAligned(size_t size, uint32_t, size_t alignment, uint32_t) override {
        return Note(alignedAllocs, Refused(size) ? nullptr : memalign(alignment, size));
    }
    void Free(void* p, uint32_t) override { Release(p, plainFrees); }
    void FreeAligned(void* p, uint32_t) override { Release(p, alignedFrees); }

    int Allocations() const { return plainAllocs.load() + alignedAllocs.load(); }
    int Frees() const { return plainFrees.load() + alignedFrees.load(); }
    int Live() const { return Allocations() - Frees(); }

    // Times `p` came back while the watch was on.
    int FreesOf(const void* p) const {
        uint32_t n = freedCount_.load();
        if (n > kRoom) n = kRoom;
        int found = 0;
        for (uint32_t i = 0; i < n; ++i) found += freed_[i].load() == p;
        return found;
    }

    // When set, every request gets null, as from an exhausted heap.
    std::atomic<bool> refuse{false};
    // Requests of more bytes than this get null, as from a heap that has no
    // room for a large block; the refusals are counted.
    std::atomic<size_t> refuseAbove{SIZE_MAX};
    std::atomic<int> refusedLarge{0};
    // Refused requests and null frees are not counted.
    std::atomic<int> plainAllocs{0};
    std::atomic<int> alignedAllocs{0};
    std::atomic<int> plainFrees{0};
    std::atomic<int> alignedFrees{0};
    std::atomic<int> guardedFrees{0};

private:
    static constexpr uint32_t kRoom = 1 << 14;

    bool Counted() const { return !creatorOnly_ || pthread_equal(pthread_self(), creator_); }

    bool Refused(size_t size) {
        if (refuse.load()) return true;
        if (size <= refuseAbove.load() || !Counted()) return false;
        refusedLarge.fetch_add(1);
        return true;
    }

    void* Note(std::atomic<int>& counter, void* p) {
        if (p != nullptr && Counted()) counter.fetch_add(1);
        return p;
    }

    void Release(void* p, std::atomic<int>& counter) {
        if (p == nullptr) return;
        uintptr_t at = reinterpret_cast<uintptr_t>(p);
        bool guarded = at >= guardBegin_.load() && at < guardEnd_.load();
        if (Counted()) {
            counter.fetch_add(1);
            uint32_t slot = freedCount_.fetch_add(1);
            if (slot < kRoom) freed_[slot].store(p);
            if (guarded) guardedFrees.fetch_add(1);
        }
        // A block served before the watch went on may be a small block: the
        // default allocator takes either kind.
        if (!guarded) ReleaseToDefaultAllocator(p);
    }

    const bool creatorOnly_;
    const pthread_t creator_ = pthread_self();
    bool active_ = true;
    std::atomic<uintptr_t> guardBegin_{0};
    std::atomic<uintptr_t> guardEnd_{0};
    std::atomic<uint32_t> freedCount_{0};
    std::atomic<const void*> freed_[kRoom] = {};
};

}  // namespace kel::test

// Helpers of the memory tests: an allocator pushed for one test that watches
// what reaches the heap from every thread, and a way to run a step on a fresh
// thread, whose pool tables start empty.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/memory/memory_manager.h"

namespace kel::test {

// Serves every request from the C heap. A free of an address inside the
// guarded range (a pool's slab) is counted and not passed on: giving the inside
// of a slab to free() would corrupt the C heap.
class HeapWatch final : public Allocator {
public:
    HeapWatch() { gMemoryManager->PushAllocator(this); }
    ~HeapWatch() override { gMemoryManager->PopAllocator(); }
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    void Guard(const void* begin, const void* end) {
        guardBegin_.store(reinterpret_cast<uintptr_t>(begin));
        guardEnd_.store(reinterpret_cast<uintptr_t>(end));
    }

    void* Allocate(size_t size, uint32_t, uint32_t) override {
        plainAllocs.fetch_add(1);
        return malloc(size);
    }
    void* AllocateAligned(size_t size, uint32_t, size_t alignment, uint32_t) override {
        alignedAllocs.fetch_add(1);
        return memalign(alignment, size);
    }
    void Free(void* p, uint32_t) override { Release(p, plainFrees); }
    void FreeAligned(void* p, uint32_t) override { Release(p, alignedFrees); }

    // Times `p` reached the heap's free while the watch was on.
    int FreesOf(const void* p) const {
        int found = 0;
        uint32_t n = freedCount_.load();
        for (uint32_t i = 0; i < n && i < kRoom; ++i) found += freed_[i].load() == p;
        return found;
    }

    std::atomic<int> plainAllocs{0};
    std::atomic<int> alignedAllocs{0};
    std::atomic<int> plainFrees{0};
    std::atomic<int> alignedFrees{0};
    std::atomic<int> guardedFrees{0};

private:
    static constexpr uint32_t kRoom = 1 << 14;

    void Release(void* p, std::atomic<int>& counter) {
        counter.fetch_add(1);
        uint32_t slot = freedCount_.fetch_add(1);
        if (slot < kRoom) freed_[slot].store(p);
        uintptr_t at = reinterpret_cast<uintptr_t>(p);
        if (at >= guardBegin_.load() && at < guardEnd_.load()) {
            guardedFrees.fetch_add(1);
            return;
        }
        free(p);
    }

    std::atomic<uintptr_t> guardBegin_{0};
    std::atomic<uintptr_t> guardEnd_{0};
    std::atomic<uint32_t> freedCount_{0};
    std::atomic<const void*> freed_[kRoom] = {};
};

// Runs `step` on a new thread and waits for that thread to end (its pools and
// per-thread values are torn down by then).
inline void RunOnFreshThread(const std::function<void()>& step) {
    std::thread thread(step);
    thread.join();
}

}  // namespace kel::test

// An allocator pushed on the memory manager for the length of one test: it
// serves every request from the C heap, as the default allocator does, and
// records which blocks went out and which came back on the thread that made
// it, so a test can tell that a block was freed exactly once, or not at all,
// whatever other threads of the process do meanwhile.
#pragma once

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "core/memory/memory_manager.h"

namespace kel::test {

class AllocationWatch final : public Allocator {
public:
    AllocationWatch() { gMemoryManager->PushAllocator(this); }
    ~AllocationWatch() override { Stop(); }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    // Takes the watch off the manager; later blocks go to the allocator below.
    void Stop() {
        if (active_) gMemoryManager->PopAllocator();
        active_ = false;
    }

    void* Allocate(size_t size, uint32_t, uint32_t) override { return Note(allocated_, malloc(size)); }
    void* AllocateAligned(size_t size, uint32_t, size_t alignment, uint32_t) override {
        return Note(allocated_, memalign(alignment, size));
    }
    void Free(void* p, uint32_t) override {
        Note(freed_, p);
        free(p);
    }
    void FreeAligned(void* p, uint32_t) override {
        Note(freed_, p);
        free(p);
    }

    // Times `p` came back while the watch was on.
    int FreedCount(const void* p) const { return Count(freed_, p); }
    int AllocatedCount() const { return static_cast<int>(allocated_.used.load()); }
    int FreedTotal() const { return static_cast<int>(freed_.used.load()); }

private:
    static constexpr uint32_t kRoom = 4096;
    struct Log {
        std::atomic<uint32_t> used{0};
        const void* entries[kRoom] = {};
    };

    void* Note(Log& log, void* p) const {
        if (!pthread_equal(pthread_self(), owner_)) return p;
        uint32_t slot = log.used.fetch_add(1);
        if (slot < kRoom) log.entries[slot] = p;
        return p;
    }
    static int Count(const Log& log, const void* p) {
        uint32_t n = log.used.load();
        if (n > kRoom) n = kRoom;
        int found = 0;
        for (uint32_t i = 0; i < n; ++i) found += log.entries[i] == p;
        return found;
    }

    const pthread_t owner_ = pthread_self();
    bool active_ = true;
    Log allocated_;
    Log freed_;
};

}  // namespace kel::test

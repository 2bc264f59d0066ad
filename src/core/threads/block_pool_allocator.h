// Standard-library allocators over the block pools: one takes blocks from the
// calling thread's pools, the other from the shared pools. Either kind of
// block may be given back on any thread (PoolFree finds its owner).
#pragma once

#include <cstddef>
#include <new>

#include "core/memory/block_pool.h"

namespace kel {

template <typename T, bool Shared>
class BasicBlockPoolAllocator {
public:
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = BasicBlockPoolAllocator<U, Shared>;
    };

    BasicBlockPoolAllocator() noexcept = default;
    template <typename U>
    BasicBlockPoolAllocator(const BasicBlockPoolAllocator<U, Shared>&) noexcept {}

    T* allocate(size_t n) {
        // Pool blocks are 16-aligned; a stricter type would need its own path.
        static_assert(alignof(T) <= 16);
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        size_t bytes = n * sizeof(T);
        void* p = Shared ? SharedPoolAlloc(bytes).address : PoolAlloc(bytes).address;
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { PoolFree(p); }

    template <typename U>
    bool operator==(const BasicBlockPoolAllocator<U, Shared>&) const noexcept {
        return true;
    }
};

// Blocks from the calling thread's pools.
template <typename T>
using BlockPoolAllocator = BasicBlockPoolAllocator<T, false>;
// Blocks from the shared pools.
template <typename T>
using SharedBlockPoolAllocator = BasicBlockPoolAllocator<T, true>;

}  // namespace kel

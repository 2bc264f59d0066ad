// Fixed-size node pool: the out-of-line parts (set-up, heap spill, tree release).
// Under MYR_POOL_PASSTHROUGH the block is never used, so every node is a heap
// block the sanitizers can watch.
#include "core/memory/free_list_pool.h"

#include <cassert>

#include "core/memory/memory_manager.h"

namespace kel {

void FreeListPool::Init(void* block, size_t length, size_t nodeSize, size_t alignment) {
    if (block == nullptr) return;
    assert(nodeSize >= sizeof(void*) && "a free node keeps its link in its first word");
    assert(alignment != 0 && (alignment & (alignment - 1)) == 0);
    auto address = reinterpret_cast<uintptr_t>(block);
    uintptr_t first = (address + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    uintptr_t end = address + length;
    uintptr_t count = first <= end ? (end - first) / nodeSize : 0;
#if MYR_POOL_PASSTHROUGH
    count = 0;
#endif
    freeHead_ = nullptr;
    next_ = reinterpret_cast<char*>(first);
    limit_ = next_ + nodeSize * count;
    nodeSize_ = nodeSize;
    poolBegin_ = static_cast<char*>(block);
}

void* FreeListPool::AllocateFromHeap() {
    return MemAlloc(nodeSize_);
}

void FreeListPool::ReleaseToHeap(void* node) {
    MemFree(node);
}

void FreeListPool::ReleaseTree(void* root) {
    // Recursion only follows the first link; the chain of second links is a loop,
    // so the depth is bounded by the tree's height.
    void* node = root;
    while (node != nullptr) {
        void** links = static_cast<void**>(node);
        ReleaseTree(links[0]);
        void* next = links[1];
        Release(node);
        node = next;
    }
}

}  // namespace kel

// Fixed-size node pool over a block its container owns: nodes given back
// earlier first, then untouched nodes in address order, then the heap. A node
// is pushed back on the free list only when it lies inside the block, so a
// container may outgrow its block and still give everything back correctly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// Not thread-safe: a pool belongs to one container and shares its protection.
class FreeListPool {
public:
    FreeListPool() = default;
    FreeListPool(const FreeListPool&) = delete;
    FreeListPool& operator=(const FreeListPool&) = delete;

    // Sets the pool up over [block, block + length). The first node starts at the
    // first multiple of `alignment` (8, or 4 for 4-byte-aligned nodes) at or above
    // the block. A null block leaves the pool as it was.
    void Init(void* block, size_t length, size_t nodeSize, size_t alignment = 8);

    // Never fails while the heap does not; a null result means the heap is out.
    void* Allocate() {
        if (freeHead_ != nullptr) {
            void* node = freeHead_;
            freeHead_ = *static_cast<void**>(node);
            return node;
        }
        if (next_ != limit_) {
            void* node = next_;
            next_ += nodeSize_;
            return node;
        }
        return AllocateFromHeap();
    }

    // Gives a node back: onto the free list when it lies inside the block, to the
    // heap otherwise. A null node is ignored.
    void Release(void* node) {
        if (Owns(node)) {
            *static_cast<void**>(node) = freeHead_;
            freeHead_ = node;
        } else if (node != nullptr) {
            ReleaseToHeap(node);
        }
    }

    // Gives back a whole tree whose nodes start with two links: the first is the
    // node's subtree, the second the next node of the same chain (a tree node's
    // right and left children).
    void ReleaseTree(void* root);

    bool Owns(const void* node) const {
        auto* p = static_cast<const char*>(node);
        return poolBegin_ <= p && p < limit_;
    }

    const char* Next() const { return next_; }
    const char* Limit() const { return limit_; }
    uint64_t NodeSize() const { return nodeSize_; }

private:
    void* AllocateFromHeap();
    static void ReleaseToHeap(void* node);

    void* freeHead_ = nullptr;  // last node given back; its first word links on
    char* next_ = nullptr;      // first node never handed out
    char* limit_ = nullptr;     // end of the whole nodes that fit in the block
    uint64_t nodeSize_ = 0;
    char* poolBegin_ = nullptr;  // the caller's block, before alignment
};

}  // namespace kel

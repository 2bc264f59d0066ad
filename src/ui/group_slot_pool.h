// Storage of the decoded interface groups: one process-wide pool of 128
// slots, each holding a group with its shared counts. With every slot taken
// a group's block comes from the heap and goes back there; the two behave
// alike otherwise. Under MYR_POOL_PASSTHROUGH every block is a heap block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace kel {

// Any thread: the mutex guards taking and giving back slots (a group's last
// reference may go anywhere); it is never held while a group decodes.
class GroupSlotPool {
public:
    static constexpr size_t kSlots = 128;
    // Room for a group and the counts std::allocate_shared puts beside it.
    static constexpr size_t kSlotSize = 256;

    // Made on first use and never destroyed: a group may be released by
    // another static's destructor after every exit handler of ours ran.
    static GroupSlotPool& Instance();
    GroupSlotPool(const GroupSlotPool&) = delete;
    GroupSlotPool& operator=(const GroupSlotPool&) = delete;

    // The lowest free slot, or null when all are taken.
    void* Take();
    // Whether a block is one of the slots (else it came from the heap).
    bool Owns(const void* block) const;
    void GiveBack(void* block);
    // Makes every slot free again, in order. Groups still alive would be
    // left dangling, so while any slot is taken nothing changes: false.
    bool Reset();

    size_t TakenCount() const;
    // Heap blocks made because the pool was full and not yet freed.
    size_t HeapCount() const;
    void NoteHeapBlock(int32_t change);

private:
    GroupSlotPool();
    void FillFreeList();

    mutable std::mutex mutex_;
    unsigned char* storage_;
    // Free slot indices, the next one to take last.
    std::vector<uint32_t> free_;
    // Per slot: 1 while taken.
    std::vector<uint8_t> taken_;
    size_t heapBlocks_ = 0;
};

// The allocator std::allocate_shared gets for a group.
template <typename T>
struct GroupSlotAllocator {
    using value_type = T;
    GroupSlotAllocator() = default;
    template <typename U>
    GroupSlotAllocator(const GroupSlotAllocator<U>&) {}

    T* allocate(size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
#if !MYR_POOL_PASSTHROUGH
        if (n == 1 && sizeof(T) <= GroupSlotPool::kSlotSize)
            if (void* slot = GroupSlotPool::Instance().Take()) return static_cast<T*>(slot);
#endif
        T* block = static_cast<T*>(::operator new(n * sizeof(T)));
        GroupSlotPool::Instance().NoteHeapBlock(1);
        return block;
    }
    void deallocate(T* p, size_t) {
        GroupSlotPool& pool = GroupSlotPool::Instance();
        if (pool.Owns(p)) {
            pool.GiveBack(p);
            return;
        }
        ::operator delete(p);
        pool.NoteHeapBlock(-1);
    }
    template <typename U>
    bool operator==(const GroupSlotAllocator<U>&) const {
        return true;
    }
};

}  // namespace kel

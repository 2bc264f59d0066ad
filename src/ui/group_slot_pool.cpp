// The group slot pool's slab and free list.
#include "ui/group_slot_pool.h"

#include <cassert>

namespace kel {

namespace {

// Hands out 256-byte blocks cut from one slab, tracked by a stack of free slot indices and a taken
// mark per slot. Take pops the stack and GiveBack pushes onto it, so the slot returned last is the
// next one out. One mutex guards the stack, the marks and the heap block counter.
constexpr std::align_val_t kAlign{alignof(std::max_align_t)};

}  // namespace

GroupSlotPool& GroupSlotPool::Instance() {
    static GroupSlotPool* pool = new GroupSlotPool();
    return *pool;
}

GroupSlotPool::GroupSlotPool()
    : storage_(static_cast<unsigned char*>(::operator new(kSlots * kSlotSize, kAlign))), taken_(kSlots, 0) {
    FillFreeList();
}

void GroupSlotPool::FillFreeList() {
    free_.clear();
    // Pushes 127 down to 0, so the first Take, which reads the back, yields slot 0.
    for (size_t i = kSlots; i-- > 0;) free_.push_back(static_cast<uint32_t>(i));
}

void* GroupSlotPool::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return nullptr;
    const uint32_t slot = free_.back();
    free_.pop_back();
    taken_[slot] = 1;
    return storage_ + static_cast<size_t>(slot) * kSlotSize;
}

// Needs no lock: storage_ keeps its value from construction on.
bool GroupSlotPool::Owns(const void* block) const {
    const auto* at = static_cast<const unsigned char*>(block);
    return at >= storage_ && at < storage_ + kSlots * kSlotSize;
}

void GroupSlotPool::GiveBack(void* block) {
    // Valid only for a block that Owns accepts; byte offset 768 gives slot 3.
    const auto slot = static_cast<uint32_t>((static_cast<unsigned char*>(block) - storage_) / kSlotSize);
    std::lock_guard<std::mutex> lock(mutex_);
    assert(taken_[slot]);
    taken_[slot] = 0;
    free_.push_back(slot);
}

bool GroupSlotPool::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() != kSlots) return false;
    FillFreeList();
    return true;
}

size_t GroupSlotPool::TakenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kSlots - free_.size();
}

size_t GroupSlotPool::HeapCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heapBlocks_;
}

void GroupSlotPool::NoteHeapBlock(int32_t change) {
    std::lock_guard<std::mutex> lock(mutex_);
    heapBlocks_ = static_cast<size_t>(static_cast<int64_t>(heapBlocks_) + change);
}

}  // namespace kel

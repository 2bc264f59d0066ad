// The fixed pools the factory takes the everyday components from: one pool
// per component class, created on first use with a set number of slots, each
// slot large enough for the shared block (counts and component together).
// A full pool sends the block to the heap; a freed slot goes back to its
// pool. Under MYR_POOL_PASSTHROUGH every block comes from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace kel {

// Any thread: a pool's mutex guards making it and taking and giving back
// its slots. `Class` names the pool; the slot size is that of the first
// block asked for, which for a pool's one block type is every block.
template <typename Class, size_t Capacity>
class ComponentSlotPool {
public:
    // Never destroyed: a component may outlive every static destructor.
    static ComponentSlotPool& Instance() {
        static ComponentSlotPool* pool = new ComponentSlotPool();
        return *pool;
    }

    // A free slot of `size` bytes, or null when every slot is taken.
    void* Take(size_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!storage_) {
            slotSize_ = (size + kLead + kAlign - 1) / kAlign * kAlign;
            storage_ = static_cast<unsigned char*>(::operator new(Capacity * slotSize_, std::align_val_t(kAlign)));
            free_.reserve(Capacity);
            for (size_t i = Capacity; i-- > 0;) free_.push_back(static_cast<uint32_t>(i));
        }
        if (free_.empty() || size + kLead > slotSize_) return nullptr;
        const uint32_t slot = free_.back();
        free_.pop_back();
        return storage_ + static_cast<size_t>(slot) * slotSize_ + kLead;
    }
    bool Owns(const void* block) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto* at = static_cast<const unsigned char*>(block);
        return storage_ && at >= storage_ && at < storage_ + Capacity * slotSize_;
    }
    // Last freed, first taken again.
    void GiveBack(void* block) {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(static_cast<uint32_t>((static_cast<unsigned char*>(block) - storage_) / slotSize_));
    }
    // Capacity before the first block; then the slots not taken.
    size_t FreeSlots() {
        std::lock_guard<std::mutex> lock(mutex_);
        return storage_ ? free_.size() : Capacity;
    }

private:
    // Slots are whole cache lines, and a block starts `kLead` bytes into its
    // slot: the shared counts (16 bytes) and the component's class pointer
    // end the first line, so the fields every tick reads of a component
    // (from its type byte on) fill exactly the next one.
    static constexpr size_t kAlign = 64;
    static constexpr size_t kLead = 40;
    ComponentSlotPool() = default;

    std::mutex mutex_;
    unsigned char* storage_ = nullptr;
    size_t slotSize_ = 0;
    std::vector<uint32_t> free_;
};

// The allocator handed to std::allocate_shared: the block it is asked for
// (the component with its counts) comes from the pool of `Class`.
template <typename T, typename Class, size_t Capacity>
struct ComponentPoolAllocator {
    using value_type = T;
    using Pool = ComponentSlotPool<Class, Capacity>;
    template <typename U>
    struct rebind {
        using other = ComponentPoolAllocator<U, Class, Capacity>;
    };
    ComponentPoolAllocator() = default;
    template <typename U>
    ComponentPoolAllocator(const ComponentPoolAllocator<U, Class, Capacity>&) {}

    T* allocate(size_t n) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
#if !MYR_POOL_PASSTHROUGH
        if (n == 1)
            if (void* slot = Pool::Instance().Take(sizeof(T))) return static_cast<T*>(slot);
#endif
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) {
        if (n == 1 && Pool::Instance().Owns(p))
            Pool::Instance().GiveBack(p);
        else
            ::operator delete(p);
    }
    template <typename U>
    bool operator==(const ComponentPoolAllocator<U, Class, Capacity>&) const {
        return true;
    }
};

}  // namespace kel

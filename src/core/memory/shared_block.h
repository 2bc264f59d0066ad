// Shared objects made in one block with their control block: MakeShared puts
// the block on the heap, MakePooledShared in a slot of the maker's pool (and on
// the heap when the pool is full). A handle tells the two apart only through
// its control block's virtual operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "core/memory/memory_manager.h"
#include "core/memory/object_pool.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"

namespace kel {

// Control block of a shared object in a heap block; freeing the block frees
// the object's storage too.
template <typename T>
class HeapControlBlock final : public ControlBlock {
public:
    explicit HeapControlBlock(T* object) noexcept : object_(object) {}

    void Dispose() noexcept override {
        if (object_ == nullptr) return;
        for (uint64_t i = 0; i < elementCount_; ++i) (object_ + i)->~T();
        object_ = nullptr;
    }
    void Destroy() noexcept override {
        this->~HeapControlBlock();
        MemFree(this);
    }

private:
    uint64_t elementCount_ = 1;
    T* object_;
};

// Control block of a shared object in a slot of `Pool`; destroying the block
// gives the slot back under the pool's mutex.
template <typename T, typename Pool>
class PooledControlBlock final : public ControlBlock {
public:
    PooledControlBlock(void* slot, T* object) noexcept : slot_(slot), object_(object) {}

    void Dispose() noexcept override {
        if (object_ == nullptr) return;
        object_->~T();
        object_ = nullptr;
    }
    void Destroy() noexcept override {
        void* slot = slot_;
        this->~PooledControlBlock();
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        Pool::Instance().Release(slot);
    }

private:
    void* slot_;
    T* object_;
};

// Where the object stands in a shared block, and the block's size: the same
// for both control-block kinds, so a pool slot and its heap fall-back match.
template <typename T>
struct SharedBlockLayout {
    static constexpr size_t kAlignment = alignof(T) > alignof(ControlBlock) ? alignof(T)
                                                                            : alignof(ControlBlock);
    static constexpr size_t kObjectOffset =
        (sizeof(HeapControlBlock<T>) + alignof(T) - 1) / alignof(T) * alignof(T);
    static constexpr size_t kSize = (kObjectOffset + sizeof(T) + kAlignment - 1) / kAlignment * kAlignment;

    static T* ObjectIn(void* block) noexcept {
        return reinterpret_cast<T*>(static_cast<unsigned char*>(block) + kObjectOffset);
    }
};

// Storage for one slot of a pool of shared blocks.
template <typename T>
struct alignas(SharedBlockLayout<T>::kAlignment) SharedBlockStorage {
    unsigned char bytes[SharedBlockLayout<T>::kSize];
};

// A pool of shared blocks of T with `Capacity` slots. `Tag` tells apart pools
// of one kind that serve different makers.
template <typename T, int32_t Capacity, typename Tag = T>
class SharedObjectPool : public ObjectPoolSite<SharedObjectPool<T, Capacity, Tag>> {
public:
    using Object = T;
    using Block = PooledControlBlock<T, SharedObjectPool>;
    using Slot = SharedBlockStorage<T>;
    static constexpr int32_t kCapacity = Capacity;
    static_assert(sizeof(Block) == sizeof(HeapControlBlock<T>));

    // Destroys the object of a slot still in use, unless it was already
    // disposed while weak references remain.
    static void ClearSlot(void* slot) noexcept { static_cast<Block*>(slot)->Dispose(); }
};

namespace detail {

inline void* AllocateSharedBlock(size_t size, size_t alignment) noexcept {
    if (alignment <= 8) return MemAllocAlign8(size);
    if (alignment <= 16) return MemAlloc(size);
    return MemAllocAligned(size, alignment);
}

}  // namespace detail

// A new object in a heap block, or the empty handle when no block can be had.
template <typename T, typename... Args>
SharedRef<T> MakeShared(Args&&... args) {
    using Layout = SharedBlockLayout<T>;
    void* memory = detail::AllocateSharedBlock(Layout::kSize, Layout::kAlignment);
    if (memory == nullptr) return SharedRef<T>();
    T* object;
    try {
        object = ::new (static_cast<void*>(Layout::ObjectIn(memory))) T(std::forward<Args>(args)...);
    } catch (...) {
        MemFree(memory);
        throw;
    }
    auto* block = ::new (memory) HeapControlBlock<T>(object);
    SharedRef<T> made = SharedRef<T>::Adopt(block, object);
    AttachSelfRef(object, made);
    return made;
}

// A new object in a slot of `Pool`, or in a heap block of the same size when
// the pool is full. The object is built after the pool's mutex is released.
template <typename Pool, typename... Args>
SharedRef<typename Pool::Object> MakePooledShared(Args&&... args) {
    using T = typename Pool::Object;
    using Layout = SharedBlockLayout<T>;
    void* slot;
    {
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        slot = Pool::Instance().Acquire();
    }
    if (slot == nullptr) return MakeShared<T>(std::forward<Args>(args)...);
    T* object;
    try {
        object = ::new (static_cast<void*>(Layout::ObjectIn(slot))) T(std::forward<Args>(args)...);
    } catch (...) {
        // The slot was never filled: give it straight back.
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        Pool::Instance().Release(slot);
        throw;
    }
    auto* block = ::new (slot) typename Pool::Block(slot, object);
    SharedRef<T> made = SharedRef<T>::Adopt(block, object);
    AttachSelfRef(object, made);
    return made;
}

}  // namespace kel

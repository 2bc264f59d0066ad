// Where definition objects come from: each class names its route with a
// `kPoolCapacity` constant. A positive capacity is the class's own pool of
// slots (control block and object in one slot, the heap once it is full), 0 a
// heap block, kThreadBlockPools a block of the calling thread's block pools.
// Every route returns a handle with one use and the object's self reference
// set, or the empty handle when no memory could be had.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "core/memory/block_pool.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"

namespace kel {

// The route of classes whose objects are small or rare.
inline constexpr int32_t kThreadBlockPools = -1;

// Control block of a shared object in a block of the thread block pools:
// destroying it hands the block back through PoolFree, which finds the owning
// pool from any thread.
template <typename T>
class BlockPoolControlBlock final : public ControlBlock {
public:
    BlockPoolControlBlock() noexcept = default;

    void Dispose() noexcept override { SharedBlockLayout<T>::ObjectIn(this)->~T(); }
    void Destroy() noexcept override {
        void* block = this;
        this->~BlockPoolControlBlock();
        PoolFree(block);
    }
};

// The pool of definition class T. Slots are taken and given back under the
// class's own mutex (held for the bookkeeping only); objects are built and
// destroyed outside it, so handles may be released on any thread.
template <typename T>
class DefinitionPool {
public:
    static_assert(std::is_base_of_v<Definition, T>);
    static constexpr int32_t kCapacity = T::kPoolCapacity;
    using Site = SharedObjectPool<T, (kCapacity > 0 ? kCapacity : 1), DefinitionPool>;

    // A new object of T for (owner, id).
    static SharedRef<Definition> Allocate(DefinitionOwner* owner, int32_t id) {
        if constexpr (kCapacity > 0) {
            return SharedRef<Definition>(MakePooledShared<Site>(owner, id));
        } else if constexpr (kCapacity == 0) {
            return SharedRef<Definition>(MakeShared<T>(owner, id));
        } else {
            return AllocateFromBlockPools(owner, id);
        }
    }

    // The class's slot pool (classes with a positive capacity only).
    static ObjectPool& Slots() {
        static_assert(kCapacity > 0);
        return Site::Instance();
    }

private:
    static SharedRef<Definition> AllocateFromBlockPools(DefinitionOwner* owner, int32_t id) {
        using Layout = SharedBlockLayout<T>;
        static_assert(Layout::kAlignment <= 16, "thread block pools align to 16 bytes");
        void* block = PoolAlloc(Layout::kSize).address;
        if (block == nullptr) return SharedRef<Definition>();
        T* object;
        try {
            object = ::new (static_cast<void*>(Layout::ObjectIn(block))) T(owner, id);
        } catch (...) {
            PoolFree(block);
            throw;
        }
        static_assert(sizeof(BlockPoolControlBlock<T>) <= Layout::kObjectOffset);
        auto* control = ::new (block) BlockPoolControlBlock<T>();
        SharedRef<T> made = SharedRef<T>::Adopt(control, object);
        AttachSelfRef(object, made);
        return SharedRef<Definition>(std::move(made));
    }
};

}  // namespace kel

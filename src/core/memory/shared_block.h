// Shared objects made in one block with their control block: MakeShared puts
// the block on the heap, MakePooledShared in a slot of the maker's pool (and on
// the heap when the pool is full). A handle tells the two apart only through
// its control block's virtual operations.
#pragma once

#include <algorithm>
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

// Where the object stands in a shared block, and the block's size. Both
// kinds of control block below are the bare counting block: the object's
// place follows from the block's own, so neither keeps a pointer to it, and a
// pool slot and its heap fall-back have one layout.
template <typename T>
struct SharedBlockLayout {
    static constexpr size_t kAlignment = alignof(T) > alignof(ControlBlock) ? alignof(T)
                                                                            : alignof(ControlBlock);
    static constexpr size_t kObjectOffset = (sizeof(ControlBlock) + alignof(T) - 1) / alignof(T) * alignof(T);
    static constexpr size_t kSize = (kObjectOffset + sizeof(T) + kAlignment - 1) / kAlignment * kAlignment;

    static T* ObjectIn(void* block) noexcept {
        return reinterpret_cast<T*>(static_cast<unsigned char*>(block) + kObjectOffset);
    }
};

// Control block of a shared object in a heap block; freeing the block frees
// the object's storage too.
template <typename T>
class HeapControlBlock final : public ControlBlock {
public:
    HeapControlBlock() noexcept = default;

    void Dispose() noexcept override { SharedBlockLayout<T>::ObjectIn(this)->~T(); }
    void Destroy() noexcept override {
        this->~HeapControlBlock();
        MemFree(this);
    }
};

template <typename Pool>
class SlotStock;

namespace detail {
// Gives a slot whose block has been destroyed back to its pool, or to the
// thread's stock of a batched pool.
template <typename Pool>
void GivePoolSlotBack(void* slot) noexcept;
}  // namespace detail

// Control block of a shared object in a slot of `Pool`; destroying the block
// gives the slot back under the pool's mutex, or to the thread's stock of a
// pool that hands out slots in batches. The block stands at the start of its
// slot.
template <typename T, typename Pool>
class PooledControlBlock final : public ControlBlock {
public:
    PooledControlBlock() noexcept = default;

    void Dispose() noexcept override { SharedBlockLayout<T>::ObjectIn(this)->~T(); }
    void Destroy() noexcept override {
        void* slot = this;
        this->~PooledControlBlock();
        detail::GivePoolSlotBack<Pool>(slot);
    }

    // The block a stocked slot holds while it waits: a pool teardown that
    // meets it (it is in use as far as the pool knows) finds nothing to destroy.
    static void MarkIdle(void* slot) noexcept { ::new (slot) Spent(0); }
    // Destroys the object of a slot still in use, unless it was already
    // disposed while weak references remain or the slot waits in a stock.
    // The handles that outlive the teardown then find a block with their
    // counts and no object.
    static void ClearSlot(void* slot) noexcept {
        auto* block = static_cast<ControlBlock*>(slot);
        if (block->UseCount() == 0) return;
        block->Dispose();
        const uint64_t counts = block->Counts();
        static_cast<PooledControlBlock*>(block)->~PooledControlBlock();
        ::new (slot) Spent(counts);
    }

private:
    // A slot's block with no object: one waiting in a stock, or one whose
    // object a teardown destroyed.
    class Spent final : public ControlBlock {
    public:
        explicit Spent(uint64_t counts) noexcept : ControlBlock(kTakeCounts, counts) {}
        void Dispose() noexcept override {}
        void Destroy() noexcept override {
            void* slot = this;
            this->~Spent();
            detail::GivePoolSlotBack<Pool>(slot);
        }
    };
};

// Storage for one slot of a pool of shared blocks.
template <typename T>
struct alignas(SharedBlockLayout<T>::kAlignment) SharedBlockStorage {
    unsigned char bytes[SharedBlockLayout<T>::kSize];
};

// A pool of shared blocks of T with `Capacity` slots. `Tag` tells apart pools
// of one kind that serve different makers. With `Batch` above 0 every thread
// keeps a stock of free slots, taken from the pool and given back to it
// `Batch` at a time under one hold of the mutex: for makers of many small
// objects at once, where the mutex would cost more than the object.
template <typename T, int32_t Capacity, typename Tag = T, int32_t Batch = 0>
class SharedObjectPool : public ObjectPoolSite<SharedObjectPool<T, Capacity, Tag, Batch>> {
public:
    using Object = T;
    using Block = PooledControlBlock<T, SharedObjectPool>;
    using Slot = SharedBlockStorage<T>;
    static constexpr int32_t kCapacity = Capacity;
    static constexpr int32_t kBatch = Batch;
    static_assert(sizeof(Block) == sizeof(ControlBlock) &&
                  sizeof(HeapControlBlock<T>) == sizeof(ControlBlock));

    static void ClearSlot(void* slot) noexcept { Block::ClearSlot(slot); }
};

// One thread's free slots of a batched pool. The stock is plain thread-local
// data, so taking and giving back touch no lock and no atomic; a second
// thread-local object, made when the stock first holds a slot, gives the
// stock back to the pool when the thread ends. Slots given back after that
// go straight to the pool. A stocked slot holds an idle control block, so the
// exit-time teardown of the pool passes over stocks of threads still running.
template <typename Pool>
class SlotStock {
public:
    static constexpr int32_t kBatch = Pool::kBatch;

    // A free slot, or null when the pool has none left.
    static void* Take() noexcept {
        Stock& s = stock_;
        if (s.count == 0 && !Refill(s)) return nullptr;
        return s.slots[--s.count];
    }
    // Gives back a slot whose block has been destroyed.
    static void GiveBack(void* slot) noexcept {
        Stock& s = stock_;
        if (s.closed) [[unlikely]] {
            std::lock_guard<std::mutex> lock(Pool::Mutex());
            Pool::Instance().Release(slot);
            return;
        }
        if (s.count == 0) Arm();
        if (s.count == 2 * kBatch) {
            // The older half goes back: the newer one is still warm in the cache.
            {
                std::lock_guard<std::mutex> lock(Pool::Mutex());
                Pool::Instance().ReleaseMany(s.slots, kBatch);
            }
            for (int32_t i = 0; i < kBatch; ++i) s.slots[i] = s.slots[kBatch + i];
            s.count = kBatch;
        }
        Pool::Block::MarkIdle(slot);
        s.slots[s.count++] = slot;
    }
    // Gives back `n` slots whose blocks have been destroyed: the stock takes
    // what it has room for, the rest goes to the pool under one hold of the
    // mutex, without being marked idle (the pool holds it as free).
    static void GiveBackMany(void* const* slots, int32_t n) noexcept {
        Stock& s = stock_;
        int32_t kept = 0;
        if (!s.closed) [[likely]] {
            if (s.count == 0 && n > 0) Arm();
            kept = std::min(n, 2 * kBatch - s.count);
            for (int32_t i = 0; i < kept; ++i) {
                Pool::Block::MarkIdle(slots[i]);
                s.slots[s.count++] = slots[i];
            }
        }
        if (kept == n) return;
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        Pool::Instance().ReleaseMany(slots + kept, n - kept);
    }
    // Room for `n` more slots at the top of the calling thread's stock, made
    // by sending its older slots back to the pool; null once the stock is
    // closed. The caller puts slots whose blocks it has marked idle in the
    // first places of the room and then says with Filled how many.
    static void** Room(int32_t n) noexcept {
        Stock& s = stock_;
        if (s.closed) [[unlikely]]
            return nullptr;
        if (s.count == 0) Arm();
        if (s.count > 2 * kBatch - n) {
            const int32_t out = s.count - (2 * kBatch - n);
            {
                std::lock_guard<std::mutex> lock(Pool::Mutex());
                Pool::Instance().ReleaseMany(s.slots, out);
            }
            for (int32_t i = out; i < s.count; ++i) s.slots[i - out] = s.slots[i];
            s.count -= out;
        }
        return s.slots + s.count;
    }
    static void Filled(int32_t n) noexcept { stock_.count += n; }

    // Gives the calling thread's stock back to the pool.
    static void Flush() noexcept {
        Stock& s = stock_;
        if (s.count == 0) return;
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        Pool::Instance().ReleaseMany(s.slots, s.count);
        s.count = 0;
    }
    // The slots the calling thread holds in stock.
    static int32_t Stocked() noexcept { return stock_.count; }

private:
    struct Stock {
        void* slots[2 * kBatch];
        int32_t count;
        bool closed;
    };
    struct Closer {
        bool armed = false;
        ~Closer() {
            Flush();
            stock_.closed = true;
        }
    };

    static bool Refill(Stock& s) noexcept {
        if (s.closed) [[unlikely]] {
            std::lock_guard<std::mutex> lock(Pool::Mutex());
            void* slot = Pool::Instance().Acquire();
            if (slot == nullptr) return false;
            s.slots[s.count++] = slot;
            return true;
        }
        Arm();
        ObjectPool& pool = Pool::Instance();
        {
            std::lock_guard<std::mutex> lock(Pool::Mutex());
            s.count = pool.AcquireMany(s.slots, kBatch);
        }
        for (int32_t i = 0; i < s.count; ++i) Pool::Block::MarkIdle(s.slots[i]);
        return s.count > 0;
    }
    static void Arm() noexcept { closer_.armed = true; }

    static inline constinit thread_local Stock stock_{};
    static inline thread_local Closer closer_;
};

namespace detail {

// A free slot of `Pool`: from the thread's stock for a batched pool.
template <typename Pool>
void* TakePoolSlot() noexcept {
    if constexpr (Pool::kBatch > 0) {
        return SlotStock<Pool>::Take();
    } else {
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        return Pool::Instance().Acquire();
    }
}

template <typename Pool>
void GivePoolSlotBack(void* slot) noexcept {
    if constexpr (Pool::kBatch > 0) {
        SlotStock<Pool>::GiveBack(slot);
    } else {
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        Pool::Instance().Release(slot);
    }
}

template <typename Pool>
void GivePoolSlotsBack(void* const* slots, int32_t n) noexcept {
    if constexpr (Pool::kBatch > 0) {
        SlotStock<Pool>::GiveBackMany(slots, n);
    } else {
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        Pool::Instance().ReleaseMany(slots, n);
    }
}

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
    auto* block = ::new (memory) HeapControlBlock<T>();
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
    void* slot = detail::TakePoolSlot<Pool>();
    if (slot == nullptr) return MakeShared<T>(std::forward<Args>(args)...);
    T* object;
    try {
        object = ::new (static_cast<void*>(Layout::ObjectIn(slot))) T(std::forward<Args>(args)...);
    } catch (...) {
        // The slot was never filled: give it straight back.
        detail::GivePoolSlotBack<Pool>(slot);
        throw;
    }
    auto* block = ::new (slot) typename Pool::Block();
    SharedRef<T> made = SharedRef<T>::Adopt(block, object);
    AttachSelfRef(object, made);
    return made;
}

// Drops every handle of `refs`, for a whole list let go at once. An object of
// `Pool` held by nothing else ends here without virtual calls: `retire(T&)`
// runs first (it may take the object's own handles out to drop them in bulk),
// then its destructor, and its slot goes back with others in one batch.
// Every other handle is reset as usual. For objects whose destructor takes no
// reference to themselves.
template <typename Pool, typename Retire>
void ReleasePooledShared(SharedRef<typename Pool::Object>* refs, size_t n, Retire&& retire) noexcept {
    using T = typename Pool::Object;
    using Block = typename Pool::Block;
    constexpr int32_t kRun = 64;
    const ObjectPool& pool = Pool::Instance();
    // Read once: the walk's stores could otherwise be the pool's own fields.
    // A torn-down pool's kept slab holds objects already destroyed: its
    // handles take the ordinary release, which knows that.
    const auto* slabBegin = static_cast<const unsigned char*>(pool.SlabBegin());
    const auto* slabEnd = pool.TornDown() ? slabBegin : static_cast<const unsigned char*>(pool.SlabEnd());
    void* slots[kRun];
    int32_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        ControlBlock* block = refs[i].Block();
        const auto* at = reinterpret_cast<const unsigned char*>(block);
        if (block == nullptr || at < slabBegin || at >= slabEnd || !block->SoleReference()) {
            refs[i].Reset();
            continue;
        }
        T* object = refs[i].Get();
        refs[i].Detach();
        retire(*object);
        object->~T();
        static_cast<Block*>(block)->~Block();
        slots[count++] = block;
        if (count == kRun) {
            detail::GivePoolSlotsBack<Pool>(slots, count);
            count = 0;
        }
    }
    if (count > 0) detail::GivePoolSlotsBack<Pool>(slots, count);
}

// Drops every handle of `refs` as ReleasePooledShared does, for objects whose
// destructor would only drop handles that `retire(T&)` takes over (it counts
// them, to drop them in bulk afterwards; it must not drop objects of `Pool`).
// An object of `Pool` held by nothing else ends without its destructor, and
// its slot goes to the thread's stock with its idle mark as the only write:
// a list's records go back at the cost of reading them.
template <typename Pool, typename Retire>
void ReleasePooledSharedUndestructed(SharedRef<typename Pool::Object>* refs, size_t n,
                                     Retire&& retire) noexcept {
    using Block = typename Pool::Block;
    static_assert(Pool::kBatch > 0, "for pools that stock slots per thread");
    constexpr size_t kRun = static_cast<size_t>(Pool::kBatch);
    const ObjectPool& pool = Pool::Instance();
    // Read once: the walk's stores could otherwise be the pool's own fields.
    // One unsigned test tells a slot of the slab from a null block and from
    // any block outside it.
    const auto slabBegin = reinterpret_cast<uintptr_t>(pool.SlabBegin());
    const auto slabSpan = reinterpret_cast<uintptr_t>(pool.SlabEnd()) - slabBegin;
    size_t i = 0;
    while (i < n) {
        // The next stretch of the list, with room in the stock for all of it
        // taken at once.
        const size_t end = i + std::min(n - i, kRun);
        void** const room = SlotStock<Pool>::Room(static_cast<int32_t>(end - i));
        void** filled = room;
        for (; i < end; ++i) {
            ControlBlock* block = refs[i].Block();
            if (reinterpret_cast<uintptr_t>(block) - slabBegin >= slabSpan || !block->SoleReference())
                [[unlikely]]
                break;
            retire(*refs[i].Get());
            refs[i].Detach();
            if (room == nullptr) [[unlikely]] {
                // The thread's stock has closed as the thread ends.
                detail::GivePoolSlotBack<Pool>(block);
                continue;
            }
            Block::MarkIdle(block);
            *filled++ = block;
        }
        if (room != nullptr) SlotStock<Pool>::Filled(static_cast<int32_t>(filled - room));
        // A handle dropped the usual way may give a slot to the stock itself:
        // only now, with the room closed.
        if (i < end) refs[i++].Reset();
    }
}

}  // namespace kel

// PooledPtr, the single-owner handle of objects that come from an object pool,
// and MakePooled. The handle's deleter keeps one flag saying whether the object
// lies on the heap (pool was full) or in a slot, and so where it goes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "core/memory/memory_manager.h"
#include "core/memory/object_pool.h"

namespace kel {

// A pool of `Capacity` objects of T held by PooledPtr. `Tag` tells apart pools
// of one kind that serve different makers.
template <typename T, int32_t Capacity, typename Tag = T>
class OwningObjectPool : public ObjectPoolSite<OwningObjectPool<T, Capacity, Tag>> {
public:
    static_assert(std::has_virtual_destructor_v<T>,
                  "pooled owning handles delete through the virtual destructor");
    using Object = T;
    struct alignas(T) Slot {
        unsigned char bytes[sizeof(T)];
    };
    static constexpr int32_t kCapacity = Capacity;

    static void ClearSlot(void* slot) noexcept { static_cast<T*>(slot)->~T(); }
};

// Destroys the object of a PooledPtr and gives back its storage.
template <typename Pool>
class PooledObjectDeleter {
public:
    using Object = typename Pool::Object;

    constexpr explicit PooledObjectDeleter(bool fromHeap = true) noexcept : fromHeap_(fromHeap) {}

    // The two states a handle copies from: the object lies in a slot of the
    // pool, or on the heap because the pool was full.
    static const PooledObjectDeleter Pooled;
    static const PooledObjectDeleter Heap;

    bool FromHeap() const noexcept { return fromHeap_; }

    void Delete(Object* object) const noexcept {
        if (object == nullptr) return;
        if (fromHeap_) {
            // The virtual deleting destructor frees it through operator delete,
            // which is MemFree.
            delete object;
            return;
        }
        // Past the pool's exit-time teardown the object was destroyed with it.
        if (Pool::Instance().TornDown()) return;
        object->~Object();
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        Pool::Instance().Release(object);
    }

private:
    bool fromHeap_;
};

template <typename Pool>
inline constexpr PooledObjectDeleter<Pool> PooledObjectDeleter<Pool>::Pooled{false};
template <typename Pool>
inline constexpr PooledObjectDeleter<Pool> PooledObjectDeleter<Pool>::Heap{true};

// Single-owner handle; moved, never copied. Moving leaves the source empty.
// Like any handle object, one PooledPtr is written by one thread at a time; it
// may be dropped on another thread than the one that made it.
template <typename Pool>
class PooledPtr {
public:
    using element_type = typename Pool::Object;

    constexpr PooledPtr() noexcept = default;
    constexpr PooledPtr(std::nullptr_t) noexcept {}

    PooledPtr(PooledPtr&& other) noexcept : deleter_(other.deleter_), object_(other.object_) {
        other.object_ = nullptr;
        other.deleter_ = PooledObjectDeleter<Pool>(true);
    }

    PooledPtr& operator=(PooledPtr&& other) noexcept {
        // Moving a handle into itself must not delete the object it holds.
        if (this == &other) return *this;
        element_type* old = object_;
        PooledObjectDeleter<Pool> oldDeleter = deleter_;
        object_ = other.object_;
        other.object_ = nullptr;
        oldDeleter.Delete(old);
        deleter_ = other.deleter_;
        other.deleter_ = PooledObjectDeleter<Pool>(true);
        return *this;
    }

    PooledPtr(const PooledPtr&) = delete;
    PooledPtr& operator=(const PooledPtr&) = delete;

    ~PooledPtr() { deleter_.Delete(object_); }

    // Deletes the object, if any, and leaves the handle empty.
    void Reset() noexcept {
        element_type* old = object_;
        PooledObjectDeleter<Pool> oldDeleter = deleter_;
        object_ = nullptr;
        deleter_ = PooledObjectDeleter<Pool>(true);
        oldDeleter.Delete(old);
    }

    element_type* Get() const noexcept { return object_; }
    element_type* operator->() const noexcept { return object_; }
    element_type& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // True for an object made on the heap because the pool was full.
    bool FromHeap() const noexcept { return deleter_.FromHeap(); }

private:
    template <typename P, typename... Args>
    friend PooledPtr<P> MakePooled(Args&&... args);

    PooledPtr(element_type* object, bool fromHeap) noexcept : deleter_(fromHeap), object_(object) {}

    PooledObjectDeleter<Pool> deleter_;
    element_type* object_ = nullptr;
};

// A new object in a slot of `Pool`, or on the heap when the pool is full; the
// empty handle when heap storage cannot be had. The object is built after the
// pool's mutex is released.
template <typename Pool, typename... Args>
PooledPtr<Pool> MakePooled(Args&&... args) {
    using T = typename Pool::Object;
    void* slot;
    {
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        slot = Pool::Instance().Acquire();
    }
    bool fromHeap = slot == nullptr;
    void* memory = fromHeap ? MemAllocAligned(sizeof(T), alignof(T)) : slot;
    if (memory == nullptr) return PooledPtr<Pool>();
    T* object;
    try {
        object = ::new (memory) T(std::forward<Args>(args)...);
    } catch (...) {
        if (fromHeap) {
            MemFree(memory);
        } else {
            std::lock_guard<std::mutex> lock(Pool::Mutex());
            Pool::Instance().Release(slot);
        }
        throw;
    }
    return PooledPtr<Pool>(object, fromHeap);
}

}  // namespace kel

// SharedRef, the program's reference-counted handle, and the records built of
// handles. A handle is {control block, object}, in that order; a null control
// block owns nothing. Assignment adds the new reference before dropping the old
// one, so self-assignment never destroys the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/memory/control_block.h"
#include "core/memory/memory_manager.h"

namespace kel {

template <typename T>
class WeakRef;

// One handle object is not safe for concurrent writes (assignment stores its two
// pointers one after the other); distinct handles to one object may be copied,
// assigned and dropped on different threads at once.
template <typename T>
class SharedRef {
public:
    using element_type = T;

    // The program-wide empty handle of this type, handed out by getters that
    // have nothing to give. Nothing assigns to it; copies of it are empty.
    static const SharedRef Empty;

    constexpr SharedRef() noexcept = default;
    constexpr SharedRef(std::nullptr_t) noexcept {}

    // Takes over one strong reference already counted in `block`. A null block
    // gives a handle that owns nothing but still carries `object`.
    static SharedRef Adopt(ControlBlock* block, T* object) noexcept { return SharedRef(block, object); }

    SharedRef(const SharedRef& other) noexcept : block_(other.block_), object_(other.object_) {
        if (block_ != nullptr) block_->AddRef();
    }
    template <typename U>
    requires std::is_convertible_v<U*, T*> SharedRef(const SharedRef<U>& other)
    noexcept : block_(other.block_), object_(other.object_) {
        if (block_ != nullptr) block_->AddRef();
    }
    SharedRef(SharedRef&& other) noexcept : block_(other.block_), object_(other.object_) {
        other.block_ = nullptr;
        other.object_ = nullptr;
    }
    template <typename U>
    requires std::is_convertible_v<U*, T*> SharedRef(SharedRef<U>&& other)
    noexcept : block_(other.block_), object_(other.object_) {
        other.block_ = nullptr;
        other.object_ = nullptr;
    }

    ~SharedRef() {
        if (block_ != nullptr) block_->Release();
    }

    SharedRef& operator=(const SharedRef& other) noexcept { return Assign(other.block_, other.object_); }
    template <typename U>
    requires std::is_convertible_v<U*, T*> SharedRef& operator=(const SharedRef<U>& other) noexcept {
        return Assign(other.block_, other.object_);
    }
    SharedRef& operator=(SharedRef&& other) noexcept {
        // Through a temporary, so moving a handle into itself keeps it intact.
        SharedRef(std::move(other)).Swap(*this);
        return *this;
    }
    template <typename U>
    requires std::is_convertible_v<U*, T*> SharedRef& operator=(SharedRef<U>&& other) noexcept {
        SharedRef(std::move(other)).Swap(*this);
        return *this;
    }
    SharedRef& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    // Drops this handle's reference and leaves it empty.
    void Reset() noexcept {
        ControlBlock* old = block_;
        block_ = nullptr;
        object_ = nullptr;
        if (old != nullptr) old->Release();
    }

    // Leaves the handle empty without dropping its reference: the caller now
    // owns the one counted in the returned block (null for none).
    ControlBlock* Detach() noexcept {
        ControlBlock* block = block_;
        block_ = nullptr;
        object_ = nullptr;
        return block;
    }

    void Swap(SharedRef& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(object_, other.object_);
    }

    T* Get() const noexcept { return object_; }
    T* operator->() const noexcept { return object_; }
    std::add_lvalue_reference_t<T> operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    ControlBlock* Block() const noexcept { return block_; }
    // Number of SharedRefs that own the object; 0 for a handle without a block.
    int32_t UseCount() const noexcept { return block_ != nullptr ? block_->UseCount() : 0; }

    template <typename U>
    bool operator==(const SharedRef<U>& other) const noexcept {
        return object_ == other.Get();
    }
    bool operator==(std::nullptr_t) const noexcept { return object_ == nullptr; }

private:
    template <typename U>
    friend class SharedRef;
    template <typename U>
    friend class WeakRef;

    SharedRef(ControlBlock* block, T* object) noexcept : block_(block), object_(object) {}

    SharedRef& Assign(ControlBlock* block, T* object) noexcept {
        // Count the new reference first: the source may share our block, or be
        // reachable only through the object we are about to release.
        if (block != nullptr) block->AddRef();
        ControlBlock* old = block_;
        object_ = object;
        block_ = block;
        if (old != nullptr) old->Release();
        return *this;
    }

    ControlBlock* block_ = nullptr;
    T* object_ = nullptr;
};

template <typename T>
inline constinit const SharedRef<T> SharedRef<T>::Empty{};

// A record of two handles. Members go in reverse order of declaration, so the
// second is released before the first.
template <typename First, typename Second = First>
struct SharedRefPair {
    SharedRef<First> first;
    SharedRef<Second> second;
};

// A counted array of handles held by its owner as two adjacent fields, an
// element count followed by storage from MemAlloc.
struct SharedRefArray {
    // Releases every element and frees the storage; the owner resets the count.
    template <typename T>
    static void Release(uint64_t* count, SharedRef<T>** data) noexcept {
        if (*data == nullptr) return;
        // Count and storage are read again for every element: a released
        // object's destructor may reach back into its owner.
        for (uint64_t i = 0; i < *count; ++i) (*data)[i].Reset();
        if (*count != 0 && *data != nullptr) MemFree(*data);
        *data = nullptr;
    }
};

}  // namespace kel

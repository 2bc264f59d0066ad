// WeakRef, the handle that observes an object held by SharedRefs without keeping
// it alive, and SharedFromThis, the base of objects that hand out handles to
// themselves. A weak handle keeps the control block, never the object.
#pragma once

#include <cstddef>
#include <type_traits>

#include "core/memory/shared_ref.h"

namespace kel {

// Same threading rules as SharedRef: one handle object is written by one thread
// at a time; the weak count it shares changes atomically.
template <typename T>
class WeakRef {
public:
    constexpr WeakRef() noexcept = default;
    constexpr WeakRef(std::nullptr_t) noexcept {}

    template <typename U>
    requires std::is_convertible_v<U*, T*> WeakRef(const SharedRef<U>& strong)
    noexcept : block_(strong.block_), object_(strong.object_) {
        if (block_ != nullptr) block_->AddWeakRef();
    }
    WeakRef(const WeakRef& other) noexcept : block_(other.block_), object_(other.object_) {
        if (block_ != nullptr) block_->AddWeakRef();
    }
    WeakRef(WeakRef&& other) noexcept : block_(other.block_), object_(other.object_) {
        other.block_ = nullptr;
        other.object_ = nullptr;
    }

    ~WeakRef() {
        if (block_ != nullptr) block_->ReleaseWeak();
    }

    WeakRef& operator=(const WeakRef& other) noexcept { return Assign(other.block_, other.object_); }
    template <typename U>
    requires std::is_convertible_v<U*, T*> WeakRef& operator=(const SharedRef<U>& strong) noexcept {
        return Assign(strong.block_, strong.object_);
    }
    WeakRef& operator=(WeakRef&& other) noexcept {
        WeakRef(std::move(other)).Swap(*this);
        return *this;
    }

    void Reset() noexcept {
        ControlBlock* old = block_;
        block_ = nullptr;
        object_ = nullptr;
        if (old != nullptr) old->ReleaseWeak();
    }

    void Swap(WeakRef& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(object_, other.object_);
    }

    // A handle that keeps the object alive, or the empty handle once the last
    // strong reference has gone. Never yields a handle to a disposed object.
    SharedRef<T> Lock() const noexcept {
        if (block_ == nullptr || !block_->TryAddRef()) return SharedRef<T>();
        return SharedRef<T>(block_, object_);
    }

    // True once the object is gone (or was never there).
    bool Expired() const noexcept { return block_ == nullptr || block_->UseCount() == 0; }

    ControlBlock* Block() const noexcept { return block_; }

private:
    WeakRef& Assign(ControlBlock* block, T* object) noexcept {
        if (block != nullptr) block->AddWeakRef();
        ControlBlock* old = block_;
        object_ = object;
        block_ = block;
        if (old != nullptr) old->ReleaseWeak();
        return *this;
    }

    ControlBlock* block_ = nullptr;
    T* object_ = nullptr;
};

// Base of object kinds that hand out handles to themselves. The makers set the
// weak self-reference right after construction; a copy of the object belongs
// to another block, so copying never carries the reference over.
template <typename T>
class SharedFromThis {
public:
    // A handle to this object, or empty once its last strong reference is gone.
    SharedRef<T> SharedSelf() const noexcept { return weakSelf_.Lock(); }
    WeakRef<T> WeakSelf() const noexcept { return weakSelf_; }

protected:
    SharedFromThis() noexcept = default;
    SharedFromThis(const SharedFromThis&) noexcept {}
    SharedFromThis& operator=(const SharedFromThis&) noexcept { return *this; }
    ~SharedFromThis() = default;

private:
    template <typename B, typename U>
    friend void AttachSelfRef(SharedFromThis<B>* self, const SharedRef<U>& made) noexcept;

    WeakRef<T> weakSelf_;
};

// Sets the weak self-reference of a new object held by `made` (use count 1),
// leaving use count 1 and weak count 2. One weak count is added and nothing
// else: every maker of pooled objects pays this once per object.
template <typename B, typename U>
void AttachSelfRef(SharedFromThis<B>* self, const SharedRef<U>& made) noexcept {
    self->weakSelf_ = WeakRef<B>(made);
}

// Kinds without a self-reference: nothing to set.
template <typename U>
void AttachSelfRef(const volatile void*, const SharedRef<U>&) noexcept {}

}  // namespace kel

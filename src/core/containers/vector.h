// The program's vectors: begin, end and capacity-end pointers over MemAlloc
// storage. An inline-storage vector starts on room inside its owner and goes to
// the heap only when it outgrows it; that room is never freed. A full vector
// grows to twice its element count (one element when empty); assigning a range
// that does not fit takes exactly the range's size.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "core/memory/memory_manager.h"

namespace kel {

// Operations shared by the plain and the inline-storage vector. `Self` answers
// InlineRoomAddress(): the storage that must never be given back (null for none).
template <typename T, typename Self>
class VectorCore {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    T* begin() { return begin_; }
    T* end() { return end_; }
    const T* begin() const { return begin_; }
    const T* end() const { return end_; }
    T* Data() { return begin_; }
    const T* Data() const { return begin_; }
    size_t Size() const { return static_cast<size_t>(end_ - begin_); }
    size_t Capacity() const { return static_cast<size_t>(capEnd_ - begin_); }
    bool Empty() const { return end_ == begin_; }

    T& operator[](size_t i) {
        assert(i < Size());
        return begin_[i];
    }
    const T& operator[](size_t i) const {
        assert(i < Size());
        return begin_[i];
    }
    T& Front() {
        assert(!Empty());
        return *begin_;
    }
    T& Back() {
        assert(!Empty());
        return end_[-1];
    }
    const T& Back() const {
        assert(!Empty());
        return end_[-1];
    }

    void PushBack(const T& value) { EmplaceBack(value); }
    void PushBack(T&& value) { EmplaceBack(std::move(value)); }

    template <typename... Args>
    T& EmplaceBack(Args&&... args) {
        if (end_ != capEnd_) {
            T* slot = ::new (static_cast<void*>(end_)) T(std::forward<Args>(args)...);
            ++end_;
            return *slot;
        }
        return GrowEmplace(Size(), std::forward<Args>(args)...);
    }

    // Inserts before `position`; returns the new element.
    T* Insert(const T* position, const T& value) {
        T copy(value);  // the value may be one of our own elements
        return Insert(position, std::move(copy));
    }
    T* Insert(const T* position, T&& value) {
        assert(position >= begin_ && position <= end_);
        const size_t index = static_cast<size_t>(position - begin_);
        if (end_ == capEnd_) return &GrowEmplace(index, std::move(value));
        if (begin_ + index == end_) {
            ::new (static_cast<void*>(end_)) T(std::move(value));
            ++end_;
            return begin_ + index;
        }
        // The last element moves one place back, the others shift, the value
        // is moved into the hole.
        ::new (static_cast<void*>(end_)) T(std::move(end_[-1]));
        ++end_;
        std::move_backward(begin_ + index, end_ - 2, end_ - 1);
        begin_[index] = std::move(value);
        return begin_ + index;
    }

    // Removes one element or a range; returns the element after the removed ones.
    T* Erase(const T* position) { return Erase(position, position + 1); }
    T* Erase(const T* first, const T* last) {
        assert(begin_ <= first && first <= last && last <= end_);
        T* hole = begin_ + (first - begin_);
        T* rest = begin_ + (last - begin_);
        if (hole == rest) return hole;
        T* newEnd = std::move(rest, end_, hole);
        std::destroy(newEnd, end_);
        end_ = newEnd;
        return hole;
    }

    void PopBack() {
        assert(!Empty());
        --end_;
        std::destroy_at(end_);
    }

    // Destroys the elements; the storage stays.
    void Clear() {
        std::destroy(begin_, end_);
        end_ = begin_;
    }

    // Makes room for at least n elements, taking exactly n when it grows.
    void Reserve(size_t n) {
        if (n <= Capacity()) return;
        T* fresh = Allocate(n);
        T* freshEnd = std::uninitialized_move(begin_, end_, fresh);
        ReplaceStorage(fresh, freshEnd, fresh + n);
    }

    // Assigns [first, last): new storage of exactly the range's size when it does
    // not fit, otherwise the existing elements are assigned over.
    template <typename It>
    void Assign(It first, It last) {
        const size_t n = static_cast<size_t>(std::distance(first, last));
        if (n > Capacity()) {
            T* fresh = Allocate(n);
            try {
                std::uninitialized_copy(first, last, fresh);
            } catch (...) {
                MemFree(fresh);
                throw;
            }
            ReplaceStorage(fresh, fresh + n, fresh + n);
        } else if (n > Size()) {
            It mid = first;
            std::advance(mid, Size());
            std::copy(first, mid, begin_);
            end_ = std::uninitialized_copy(mid, last, end_);
        } else {
            T* newEnd = std::copy(first, last, begin_);
            std::destroy(newEnd, end_);
            end_ = newEnd;
        }
    }

protected:
    VectorCore() = default;
    VectorCore(T* room, size_t capacity) : begin_(room), end_(room), capEnd_(room + capacity) {}
    ~VectorCore() = default;

    T* InlineRoom() const { return static_cast<const Self*>(this)->InlineRoomAddress(); }

    static T* Allocate(size_t n) {
        static_assert(alignof(T) <= 16, "vector storage comes from MemAlloc, 16-byte aligned");
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        void* p = MemAlloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void FreeStorage(T* p) const {
        if (p != nullptr && p != InlineRoom()) MemFree(p);
    }

    // Destroys the current elements, gives their storage back unless it is the
    // inline room, and takes the new storage.
    void ReplaceStorage(T* first, T* last, T* capEnd) {
        std::destroy(begin_, end_);
        FreeStorage(begin_);
        begin_ = first;
        end_ = last;
        capEnd_ = capEnd;
    }

    // Destructor body of the complete vector types.
    void DestroyAndFree() {
        std::destroy(begin_, end_);
        FreeStorage(begin_);
        begin_ = end_ = capEnd_ = nullptr;
    }

    // The full-vector path: new storage of max(1, 2 x size), the new element
    // constructed at `index` first (its arguments may refer to old elements),
    // then the old elements moved around it.
    template <typename... Args>
    T& GrowEmplace(size_t index, Args&&... args) {
        const size_t size = Size();
        const size_t capacity = size == 0 ? 1 : 2 * size;
        T* fresh = Allocate(capacity);
        T* slot = fresh + index;
        try {
            ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
        } catch (...) {
            MemFree(fresh);
            throw;
        }
        std::uninitialized_move(begin_, begin_ + index, fresh);
        std::uninitialized_move(begin_ + index, end_, slot + 1);
        ReplaceStorage(fresh, fresh + size + 1, fresh + capacity);
        return *slot;
    }

    T* begin_ = nullptr;
    T* end_ = nullptr;
    T* capEnd_ = nullptr;
};

// A vector without inline room: all three pointers null while it has no storage.
template <typename T>
class Vector : public VectorCore<T, Vector<T>> {
    using Core = VectorCore<T, Vector<T>>;
    friend Core;

public:
    Vector() = default;
    template <typename It>
    Vector(It first, It last) {
        this->Assign(first, last);
    }
    Vector(const Vector& other) : Core() { this->Assign(other.begin(), other.end()); }
    Vector(Vector&& other) noexcept : Core() { TakePointers(other); }
    ~Vector() { this->DestroyAndFree(); }

    Vector& operator=(const Vector& other) {
        if (this != &other) this->Assign(other.begin(), other.end());
        return *this;
    }
    Vector& operator=(Vector&& other) noexcept {
        MoveAssign(other);
        return *this;
    }

    // Destroys every element in order, frees the storage, then takes other's
    // storage and leaves other empty.
    void MoveAssign(Vector& other) noexcept {
        if (this == &other) return;
        this->DestroyAndFree();
        TakePointers(other);
    }

private:
    T* InlineRoomAddress() const { return nullptr; }

    void TakePointers(Vector& other) {
        this->begin_ = other.begin_;
        this->end_ = other.end_;
        this->capEnd_ = other.capEnd_;
        other.begin_ = other.end_ = other.capEnd_ = nullptr;
    }
};

// The inline-storage vector as code that does not know N sees it: the address
// of the inline room is kept in the object. Only InlineVector<T, N> is complete.
template <typename T>
class InlineVectorBase : public VectorCore<T, InlineVectorBase<T>> {
    using Core = VectorCore<T, InlineVectorBase<T>>;
    friend Core;

public:
    InlineVectorBase(const InlineVectorBase&) = delete;

    InlineVectorBase& operator=(const InlineVectorBase& other) {
        if (this != &other) this->Assign(other.begin(), other.end());
        return *this;
    }

    // Storage is the inline room (which is never freed).
    bool IsInline() const { return this->begin_ == inlineRoom_; }

protected:
    InlineVectorBase(T* room, size_t capacity) : Core(room, capacity), inlineRoom_(room) {}
    ~InlineVectorBase() = default;

    T* InlineRoomAddress() const { return inlineRoom_; }

    T* inlineRoom_;
};

template <typename T, size_t N>
class InlineVector : public InlineVectorBase<T> {
    using Base = InlineVectorBase<T>;

public:
    InlineVector() : Base(Room(), N) {}
    template <typename It>
    InlineVector(It first, It last) : InlineVector() {
        this->Assign(first, last);
    }
    InlineVector(const InlineVector& other) : InlineVector() { this->Assign(other.begin(), other.end()); }
    InlineVector(InlineVector&& other) : InlineVector() { this->TakeFrom(other); }
    ~InlineVector() { this->DestroyAndFree(); }

    InlineVector& operator=(const InlineVector& other) {
        if (this != &other) this->Assign(other.begin(), other.end());
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) {
        this->TakeFrom(other);
        return *this;
    }

private:
    T* Room() { return N == 0 ? nullptr : reinterpret_cast<T*>(room_); }

    // Takes other's elements: heap storage changes hands, inline elements are
    // moved one by one. Other is left empty on its inline room.
    void TakeFrom(InlineVector& other) {
        if (this == &other) return;
        if (other.begin_ != nullptr && !other.IsInline()) {
            this->ReplaceStorage(other.begin_, other.end_, other.capEnd_);
            other.begin_ = other.end_ = other.Room();
            other.capEnd_ = other.Room() + N;
            return;
        }
        this->Clear();
        this->Reserve(other.Size());
        for (T& element : other) this->EmplaceBack(std::move(element));
        other.Clear();
    }

    alignas(T) unsigned char room_[N == 0 ? 1 : N * sizeof(T)];
};

// Unsigned 32-bit and 64-bit vectors with per-owner inline room.
using U32Vector = InlineVectorBase<uint32_t>;
using U64Vector = InlineVectorBase<uint64_t>;

}  // namespace kel

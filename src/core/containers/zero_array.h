// Zero-filled arrays: a count and a data pointer over plain values, with no
// capacity field. One resize with flags creates, reuses, zeroes, copies or frees
// the storage; the array owns its storage exactly when count and data are set.
// A resize to a different count over existing storage changes nothing unless
// it is asked to reallocate.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/memory/block_pool.h"
#include "core/memory/memory_manager.h"

namespace kel {

// Option flags of the array resize.
enum ZeroArrayResizeFlags : uint32_t {
    kResizeReallocate = 1,  // replace storage that already exists
    kResizeCopy = 2,        // carry the first min(old, new) elements over
    kResizeNoZero = 4,      // leave new storage uninitialised (callers that overwrite it all)
};

// The three allocators an array member can be bound to.
struct HeapArrayStorage {
    static void* Allocate(size_t bytes) { return MemAlloc(bytes); }
    static void Free(void* p) { MemFree(p); }
};

// Blocks of the calling thread's pools: freed on the thread that took them.
struct ThreadPoolArrayStorage {
    static void* Allocate(size_t bytes) { return AllocPooledBuffer(bytes); }
    static void Free(void* p) { PoolFree(p); }
};

// Blocks of the shared pools: may be freed on any thread.
struct SharedPoolArrayStorage {
    static void* Allocate(size_t bytes) { return SharedPoolAlloc(bytes).address; }
    static void Free(void* p) { PoolFree(p); }
};

// Takes storage for n elements; a count read from outside that cannot be
// allocated fails here rather than as a write through a null pointer.
template <typename T, typename Storage>
T* AllocateArrayElements(uint64_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    void* p = Storage::Allocate(static_cast<size_t>(n) * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
}

// The resize shared by every member, on the member's two fields.
template <typename T, typename Storage>
void ResizeZeroArray(uint64_t& count, T*& data, uint64_t n, uint32_t flags) {
    static_assert(std::is_trivially_copyable_v<T>, "zero-filled arrays hold plain values");
    const bool owned = count != 0 && data != nullptr;
    if (n == count) {
        const uint32_t keep = kResizeCopy | kResizeNoZero;
        if (owned && (flags & keep) != keep) std::memset(static_cast<void*>(data), 0, n * sizeof(T));
        return;
    }
    if (n == 0) {
        if (owned) Storage::Free(data);
        data = nullptr;
        count = 0;
        return;
    }
    if (owned && (flags & kResizeReallocate) == 0) return;
    T* fresh = AllocateArrayElements<T, Storage>(n);
    if ((flags & kResizeNoZero) == 0) std::memset(static_cast<void*>(fresh), 0, n * sizeof(T));
    if (owned) {
        if (flags & kResizeCopy)
            std::memcpy(static_cast<void*>(fresh), data, (n < count ? n : count) * sizeof(T));
        Storage::Free(data);
    }
    count = n;
    data = fresh;
}

// A zero-filled array of plain values bound to one allocator.
// Belongs to one owner at a time; shared-pool storage may be dropped on any thread.
template <typename T, typename Storage = HeapArrayStorage>
class ZeroArray {
public:
    static constexpr bool kHeap = std::is_same_v<Storage, HeapArrayStorage>;

    constexpr ZeroArray() = default;
    ~ZeroArray() { Resize(0); }

    // Copying is defined for heap arrays only: a copy of an empty array is empty.
    ZeroArray(const ZeroArray& other) requires kHeap { CopyFrom(other); }
    ZeroArray& operator=(const ZeroArray& other) requires kHeap {
        Assign(other);
        return *this;
    }
    ZeroArray(ZeroArray&& other) noexcept : count_(other.count_), data_(other.data_) {
        other.count_ = 0;
        other.data_ = nullptr;
    }
    ZeroArray& operator=(ZeroArray&& other) noexcept {
        if (this != &other) {
            Resize(0);
            count_ = other.count_;
            data_ = other.data_;
            other.count_ = 0;
            other.data_ = nullptr;
        }
        return *this;
    }

    void Resize(uint64_t n, uint32_t flags = 0) { ResizeZeroArray<T, Storage>(count_, data_, n, flags); }

    // Copy-assignment: storage is replaced only when the counts differ.
    void Assign(const ZeroArray& other) requires kHeap {
        if (this == &other) return;
        if (count_ != other.count_) {
            T* fresh = other.count_ == 0 ? nullptr : AllocateArrayElements<T, Storage>(other.count_);
            if (fresh != nullptr) std::memset(static_cast<void*>(fresh), 0, other.count_ * sizeof(T));
            if (count_ != 0 && data_ != nullptr) Storage::Free(data_);
            data_ = fresh;
            count_ = other.count_;
        }
        if (count_ != 0) std::memcpy(static_cast<void*>(data_), other.data_, count_ * sizeof(T));
    }

    // Fills an empty array with a copy of another's elements.
    void CopyFrom(const ZeroArray& other) requires kHeap {
        assert(count_ == 0 && data_ == nullptr);
        if (other.count_ == 0 || other.data_ == nullptr) return;
        Resize(other.count_);
        std::memcpy(static_cast<void*>(data_), other.data_, count_ * sizeof(T));
    }

    uint64_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    T& operator[](uint64_t i) {
        assert(i < count_);
        return data_[i];
    }
    const T& operator[](uint64_t i) const {
        assert(i < count_);
        return data_[i];
    }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

private:
    uint64_t count_ = 0;
    T* data_ = nullptr;
};

using ByteArray = ZeroArray<uint8_t>;
using ZeroFilledArray8 = ZeroArray<uint8_t>;
using PooledByteArray = ZeroArray<uint8_t, SharedPoolArrayStorage>;
using U16Array = ZeroArray<uint16_t>;
using ZeroFilledArray16 = ZeroArray<uint16_t>;
using U32Array = ZeroArray<uint32_t>;
using WordArray = ZeroArray<uint32_t>;
using ZeroFilledArray32 = ZeroArray<uint32_t>;

// One file of an archive group: the blob owns its bytes (heap) when size and data are set.
struct GroupFileBlob {
    uint8_t flag = 0;
    uint64_t size = 0;
    uint8_t* data = nullptr;
};

// The group-file-blob member: its elements own bytes of their own, so emptying
// or freeing the array releases every blob first.
class GroupFileBlobs {
public:
    constexpr GroupFileBlobs() = default;
    ~GroupFileBlobs();
    GroupFileBlobs(const GroupFileBlobs&) = delete;
    GroupFileBlobs& operator=(const GroupFileBlobs&) = delete;

    void Resize(uint64_t n);
    // Blob i takes a heap copy of the bytes; its old bytes are released.
    void Fill(uint64_t i, const uint8_t* bytes, uint64_t size);

    // Releases every blob's bytes and the array; data becomes null, count is the caller's.
    static void Clear(uint64_t count, GroupFileBlob*& data);

    uint64_t Count() const { return count_; }
    GroupFileBlob* Data() { return data_; }
    GroupFileBlob& operator[](uint64_t i) {
        assert(i < count_);
        return data_[i];
    }
    const GroupFileBlob& operator[](uint64_t i) const {
        assert(i < count_);
        return data_[i];
    }

private:
    uint64_t count_ = 0;
    GroupFileBlob* data_ = nullptr;
};

}  // namespace kel

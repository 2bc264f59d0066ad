// The shared containers as some subsystems use them for exactly one element
// kind: a 32-bit map of loaded ids, the growth rules of the 32-bit vectors, a
// sorted vector of move-only records and a zero-filled array of zero-filled
// arrays. Each keeps the layout and
// rules of the container it is made of; none locks (one owner at a time).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/containers/hash_table.h"
#include "core/containers/vector.h"
#include "core/containers/zero_array.h"

namespace kel {

// Variable id to value; a value of 0 means "not seen yet".
class U32HashMap : public HashTable<uint32_t, uint32_t> {
public:
    // Finds `key`, or inserts it with value 0.
    InsertResult TryEmplace(uint32_t key) { return FindOrInsert(key); }
};

// Appends n zeros. Growth follows the size: max(2 x size, size + n), or
// max(n, 1) for an empty vector; the inline room is never freed.
void AppendZeros(U32Vector& vector, size_t n);

// A 32-bit vector on inline room for 8 elements that starts out holding 8 zeros.
class ZeroedU32Vector : public InlineVector<uint32_t, 8> {
public:
    ZeroedU32Vector() { AppendZeros(*this, 8); }
};

// A plain vector of signed 32-bit values.
class I32Vector : public Vector<int32_t> {
public:
    // The value every caller fills with.
    static constexpr int32_t kFill = INT32_MIN;

    // Inserts n copies of kFill before `position`; without room the capacity
    // becomes max(2 x size (1 when empty), size + n).
    void InsertFill(const int32_t* position, size_t n);
    // Makes the capacity exactly n. n = SIZE_MAX, or n at or below the size,
    // first cuts the vector to n (SIZE_MAX keeps every element) and then fits
    // the storage to the size; an empty vector holds no storage.
    void SetCapacity(size_t n);

private:
    void Reallocate(size_t capacity);
};

// Records kept in ascending order of a unique signed 32-bit key, the
// record's first field `key`. Records move in by taking over what they own;
// the record passed in is always left empty.
template <typename Record>
class SortedRecordVector {
public:
    Record* begin() { return records_.begin(); }
    Record* end() { return records_.end(); }
    size_t Size() const { return records_.Size(); }
    Record& operator[](size_t i) { return records_[i]; }
    void Clear() { records_.Clear(); }

    // The first record whose key is not below `key`.
    Record* LowerBound(int32_t key) {
        return std::lower_bound(records_.begin(), records_.end(), key,
                                [](const Record& e, int32_t k) { return e.key < k; });
    }

    // Inserts `record` at `hint` when that keeps the order, otherwise where a
    // search puts it. When the key is already there nothing is inserted, that
    // record's position is returned and what `record` held is destroyed.
    Record* InsertHint(const Record* hint, Record& record) {
        assert(hint >= records_.begin() && hint <= records_.end());
        const int32_t key = record.key;
        const Record* first = records_.begin();
        const bool hintFits =
            (hint == records_.end() || key < hint->key) && (hint == first || hint[-1].key < key);
        if (!hintFits) {
            Record* found = LowerBound(key);
            if (found != records_.end() && found->key == key) {
                [[maybe_unused]] Record discarded(std::move(record));
                return found;
            }
            hint = found;
        }
        return records_.Insert(hint, std::move(record));
    }

private:
    Vector<Record> records_;
};

// A zero-filled array whose elements are zero-filled arrays of T.
template <typename T>
class NestedArray {
public:
    using Element = ZeroArray<T>;

    NestedArray() = default;
    NestedArray(const NestedArray&) = delete;
    NestedArray& operator=(const NestedArray&) = delete;
    ~NestedArray() {
        for (uint64_t i = 0; i < count_; ++i) data_[i].~Element();
        if (count_ != 0 && data_ != nullptr) MemFree(data_);
    }

    // Makes the array hold exactly 10 empty elements: a 10-element array has
    // each element emptied, an array without storage gets 10 empty ones, and
    // one that holds storage for another count is left as it is.
    void ResizeTo10() {
        constexpr uint64_t kTen = 10;
        if (count_ == kTen) {
            for (uint64_t i = 0; i < count_; ++i) data_[i].Resize(0);
            return;
        }
        if (count_ != 0 && data_ != nullptr) return;
        data_ = AllocateArrayElements<Element, HeapArrayStorage>(kTen);
        for (uint64_t i = 0; i < kTen; ++i) ::new (static_cast<void*>(data_ + i)) Element();
        count_ = kTen;
    }

    uint64_t Count() const { return count_; }
    Element& operator[](uint64_t i) {
        assert(i < count_);
        return data_[i];
    }

private:
    uint64_t count_ = 0;
    Element* data_ = nullptr;
};

}  // namespace kel

// An owned array sized once: the records and the scene code both size an
// array from a count read once and put it back into its initial form on a
// repeat of the same count, so they share this one class.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kel {

template <typename T>
void ValueInit(T& item) {
    item = T();
}

// Resize with the current count puts every element back into its initial
// form, 0 frees it, another count sizes it only while it holds nothing; a
// later larger count changes nothing, so writes go through Set or are
// bounded by Size(). The initial form is `Init` applied to each element, the
// element given to the constructor, or the element given to Resize.
template <typename T, void (*Init)(T&) = &ValueInit<T>>
class FixedArray {
public:
    FixedArray() = default;
    explicit FixedArray(T initial) : initial_(std::move(initial)), hasInitial_(true) {}

    void Resize(uint32_t n) { Reset(n); }
    void Resize(uint32_t n, const T& initial) {
        if (n == 0) {
            std::vector<T>().swap(items_);
        } else if (items_.empty() || items_.size() == n) {
            items_.assign(n, initial);
        }
    }
    // The same rule with a 64-bit count.
    void Reset(uint64_t n) {
        if (n == items_.size()) {
            for (T& item : items_) Restore(item);
        } else if (n == 0) {
            std::vector<T>().swap(items_);
        } else if (items_.empty()) {
            items_.resize(static_cast<size_t>(n));
            for (T& item : items_) Restore(item);
        }
    }
    void Set(uint32_t i, const T& value) {
        if (i < items_.size()) items_[i] = value;
    }
    uint32_t Size() const { return static_cast<uint32_t>(items_.size()); }
    uint64_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    // Null while nothing is held.
    T* Data() { return items_.empty() ? nullptr : items_.data(); }
    T& operator[](uint64_t i) { return items_[static_cast<size_t>(i)]; }
    const T& operator[](uint64_t i) const { return items_[static_cast<size_t>(i)]; }
    const std::vector<T>& Entries() const { return items_; }
    typename std::vector<T>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<T>::const_iterator end() const { return items_.end(); }

private:
    void Restore(T& item) const {
        if (hasInitial_)
            item = initial_;
        else
            Init(item);
    }

    std::vector<T> items_;
    T initial_{};
    bool hasInitial_ = false;
};

}  // namespace kel

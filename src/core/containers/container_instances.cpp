// Growth and fill rules of the 32-bit vector instances.
#include "core/containers/container_instances.h"

#include <algorithm>

namespace kel {

void AppendZeros(U32Vector& vector, size_t n) {
    const size_t size = vector.Size();
    if (vector.Capacity() - size < n) {
        // Reserve takes exactly what it is asked for when it grows.
        vector.Reserve(size > 0 ? std::max(2 * size, size + n) : std::max<size_t>(n, 1));
    }
    for (size_t i = 0; i < n; ++i) vector.EmplaceBack(0u);
}

void I32Vector::InsertFill(const int32_t* position, size_t n) {
    assert(position >= begin_ && position <= end_);
    if (n == 0) return;
    const size_t index = static_cast<size_t>(position - begin_);
    const size_t size = Size();
    if (Capacity() - size >= n) {
        int32_t* at = begin_ + index;
        std::copy_backward(at, end_, end_ + n);
        std::fill(at, at + n, kFill);
        end_ += n;
        return;
    }
    const size_t capacity = std::max(size == 0 ? size_t{1} : 2 * size, size + n);
    int32_t* fresh = Allocate(capacity);
    std::copy(begin_, begin_ + index, fresh);
    std::fill(fresh + index, fresh + index + n, kFill);
    std::copy(begin_ + index, end_, fresh + index + n);
    FreeStorage(begin_);
    begin_ = fresh;
    end_ = fresh + size + n;
    capEnd_ = fresh + capacity;
}

void I32Vector::SetCapacity(size_t n) {
    if (n == SIZE_MAX || n <= Size()) {
        if (n != SIZE_MAX) end_ = begin_ + n;
        Reallocate(Size());
        return;
    }
    Reallocate(n);
}

void I32Vector::Reallocate(size_t capacity) {
    if (capacity == Capacity()) return;
    const size_t size = Size();
    if (capacity == 0) {
        FreeStorage(begin_);
        begin_ = end_ = capEnd_ = nullptr;
        return;
    }
    int32_t* fresh = Allocate(capacity);
    std::copy(begin_, end_, fresh);
    FreeStorage(begin_);
    begin_ = fresh;
    end_ = fresh + size;
    capEnd_ = fresh + capacity;
}

}  // namespace kel

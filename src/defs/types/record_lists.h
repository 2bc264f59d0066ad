// The lists of one decoded record (models, recolours, slot maps, variants)
// kept in one block: a list is an offset and a count into it, so a record
// makes and frees nothing for the lists it does not have, and the block sits
// in the record until the lists outgrow it. Lists are written only while the
// record is decoded or linked; the spans readers get stay valid while the
// record does not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/diag/kel_exception.h"
#include "core/memory/memory_manager.h"

namespace kel {

// Where one list of T sits in its record's block; empty when made.
template <typename T>
struct RecordList {
    uint32_t offset = 0;
    uint32_t count = 0;
};

// One record's block, with Room bytes inside the record.
template <size_t Room>
class RecordLists {
public:
    RecordLists() = default;
    RecordLists(const RecordLists&) = delete;
    RecordLists& operator=(const RecordLists&) = delete;
    ~RecordLists() {
        if (base_ != room_) MemFree(base_);
    }

    template <typename T>
    std::span<const T> View(RecordList<T> list) const {
        return {reinterpret_cast<const T*>(base_ + list.offset), list.count};
    }
    template <typename T>
    std::span<T> Edit(RecordList<T> list) {
        return {reinterpret_cast<T*>(base_ + list.offset), list.count};
    }

    // Gives `list` n entries for the caller to write, in place of what it
    // held. A list that shrinks or keeps its length stays where it is; a
    // longer one moves to the end of the block, which may move every list:
    // a span taken before is stale after.
    template <typename T>
    std::span<T> Size(RecordList<T>& list, size_t n) {
        return Place(list, n);
    }

    // The same with every entry `v`.
    template <typename T>
    std::span<T> Fill(RecordList<T>& list, size_t n, const T& v) {
        std::span<T> out = Place(list, n);
        for (T& e : out) e = v;
        return out;
    }
    // Gives `list` n entries: the ones it held first, then copies of `v`.
    template <typename T>
    std::span<T> Resize(RecordList<T>& list, size_t n, const T& v) {
        const RecordList<T> old = list;
        std::span<T> out = Place(list, n);
        if (list.offset != old.offset && old.count != 0)
            std::memcpy(out.data(), base_ + old.offset, size_t{old.count} * sizeof(T));
        for (size_t i = old.count; i < n; ++i) out[i] = v;
        return out;
    }
    // A text kept as a list of its bytes.
    std::string_view Text(RecordList<char> list) const {
        return {reinterpret_cast<const char*>(base_ + list.offset), list.count};
    }
    void SetText(RecordList<char>& list, std::string_view text) {
        Copy(list, std::span<const char>(text.data(), text.size()));
    }
    // `list` becomes a copy of `from`, another record's list or one of this block.
    template <typename T>
    void Copy(RecordList<T>& list, std::span<const T> from) {
        const auto* source = reinterpret_cast<const std::byte*>(from.data());
        const std::less<const std::byte*> before;
        const bool inside = !before(source, base_) && before(source, base_ + used_);
        const size_t at = inside ? static_cast<size_t>(source - base_) : 0;
        std::span<T> out = Place(list, from.size());
        // Growing may have moved this block's own lists.
        if (inside) source = base_ + at;
        if (!from.empty()) std::memmove(out.data(), source, from.size_bytes());
    }

private:
    static_assert(Room % 8 == 0);

    template <typename T>
    std::span<T> Place(RecordList<T>& list, size_t n) {
        static_assert(alignof(T) <= 8 && std::is_trivially_copyable_v<T>);
        if (n > list.count) {
            const size_t at = (used_ + alignof(T) - 1) & ~(alignof(T) - 1);
            const size_t end = at + n * sizeof(T);
            // A record's own bytes bound its lists far below this.
            if (end > UINT32_MAX) KEL_THROW("record lists need %zu bytes", end);
            if (end > capacity_) Grow(end);
            list.offset = static_cast<uint32_t>(at);
            used_ = static_cast<uint32_t>(end);
        }
        list.count = static_cast<uint32_t>(n);
        return Edit(list);
    }

    void Grow(size_t needed) {
        size_t capacity = 2 * size_t{capacity_};
        if (capacity < needed) capacity = needed;
        auto* fresh = static_cast<std::byte*>(MemAlloc(capacity));
        if (fresh == nullptr) throw std::bad_alloc();
        std::memcpy(fresh, base_, used_);
        if (base_ != room_) MemFree(base_);
        base_ = fresh;
        capacity_ = static_cast<uint32_t>(capacity);
    }

    // The room until the lists outgrow it, then a block of the heap.
    std::byte* base_ = room_;
    uint32_t used_ = 0;
    uint32_t capacity_ = Room;
    alignas(8) std::byte room_[Room];
};

}  // namespace kel

namespace kel {

// A list of a record's block as the shared record readers size it.
template <typename T, size_t Room>
struct BlockList {
    RecordLists<Room>& lists;
    RecordList<T>& list;
};

template <typename T, size_t Room>
BlockList<T, Room> ListIn(RecordLists<Room>& lists, RecordList<T>& list) {
    return {lists, list};
}

// Gives the list n entries for the caller to write.
template <typename T, size_t Room>
void SizeList(BlockList<T, Room> out, size_t n) {
    out.lists.Size(out.list, n);
}
// The entries for writing; sizing another list of the block may move them.
template <typename T, size_t Room>
std::span<T> ListEntries(BlockList<T, Room> out) {
    return out.lists.Edit(out.list);
}

}  // namespace kel

// The set of heap blocks a block pool has handed out beyond its slab: a hash
// set keyed by address. Empty pools hold no set at all, so pool records can be
// constant-initialised. Touched only by the pool's owner, or under its mutex.
#pragma once

#include <cstdint>
#include <new>

#include "core/containers/hash_table.h"

namespace kel {

// Trivially destructible, so tables of pools need no exit-time destructor of
// their own (static ones are torn down in a set order instead): the owner
// calls Clear.
class OverflowSet {
public:
    constexpr OverflowSet() = default;
    OverflowSet(const OverflowSet&) = delete;
    OverflowSet& operator=(const OverflowSet&) = delete;

    uint64_t Size() const { return live_ ? Set().Size() : 0; }
    bool Contains(const void* address) const {
        return live_ && Set().Find(const_cast<void*>(address)) != nullptr;
    }
    // Adds the address unless it is there; false when the heap had no room.
    bool Insert(void* address) {
        if (!live_) {
            ::new (static_cast<void*>(storage_)) Table();
            live_ = true;
        }
        try {
            Set().FindOrInsert(address);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Removes every node of the address; the number removed.
    uint64_t Erase(const void* address) { return live_ ? Set().EraseKey(const_cast<void*>(address)) : 0; }
    // Frees the nodes and the bucket array (not the blocks).
    void Clear() {
        if (!live_) return;
        live_ = false;
        Set().~Table();
    }

private:
    using Table = HashSet<void*>;
    Table& Set() { return *std::launder(reinterpret_cast<Table*>(storage_)); }
    const Table& Set() const { return *std::launder(reinterpret_cast<const Table*>(storage_)); }

    alignas(Table) unsigned char storage_[sizeof(Table)] = {};
    bool live_ = false;
};

}  // namespace kel

// Multimaps from integer keys to shared references: a pooled map whose nodes
// of one key stand together in their chain. Erasing a key, clearing the chains
// and destroying the map release each node's reference, so the last one
// disposes of its object.
#pragma once

#include <cstddef>

#include "core/containers/pooled_hash_map.h"
#include "core/memory/shared_ref.h"

namespace kel {

// Add with Insert(key) and assign the node's value; walk a key's references
// from Find(key) along `next` while the key matches; EraseKey(key) answers how
// many references went. Not thread-safe, like every table; only the reference
// counts are shared with other threads.
template <typename K, typename T, size_t N, PooledMapKind Kind = PooledMapKind::kCapped>
using SharedRefMultiMap = PooledHashMap<K, SharedRef<T>, N, Kind>;

}  // namespace kel

// The definition cache of a back-end and of one typed accessor's side cache:
// shared handles by signed id, whose first 32 map nodes live inside the cache.
#pragma once

#include "defs/registry/containers/recency_cache.h"

namespace kel {

template <typename T>
using LruIdCache = RecencyCache<T, TreeNodesInside<32>>;

}  // namespace kel

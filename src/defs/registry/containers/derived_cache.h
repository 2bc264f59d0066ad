// The cache a type list keeps of objects built from its definitions (models,
// sprite textures, animation data), keyed by a 64-bit id: made with a budget
// of entries (0: none) and an arena of map nodes sized with the cache.
#pragma once

#include "defs/registry/containers/recency_cache.h"

namespace kel {

template <typename T>
using DerivedCache = RecencyCache<T, HashNodesInArena>;

}  // namespace kel

// What a definition's model getter asks of its type list: the list's model
// caches with their builds in flight, and the models archive the part files
// come from. The item and NPC lists implement it; a getter reaches it by a
// cast of its definition's owner.
#pragma once

#include <cstddef>

#include "defs/types/models/pending_build_list.h"

namespace kel {

class DefinitionArchive;
class Model;

// Main thread only, like the lists.
class ModelCacheOwner {
public:
    virtual ~ModelCacheOwner() = default;
    // Cache `which`: 0 the item or NPC body models, 1 the NPC head models.
    virtual BuildCache<Model>* ModelCache(size_t which) = 0;
    // The models archive; null where the update client does not register it.
    virtual DefinitionArchive* ModelArchive() = 0;
};

}  // namespace kel

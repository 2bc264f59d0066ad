// Not built yet: the definition registry. It stays in its first state; the
// fields are those the client tick reads for its loading progress, and the
// player variable definitions the client variables are checked against.
#pragma once

#include <cstdint>

#include "core/containers/hash_table.h"

namespace kel {

// What the client reads of a variable's definition.
struct VarDefinition {
    int32_t clientCode = 0;  // 0: the client does nothing with the variable
};

// The variable domains definitions are looked up in.
enum class VarDomainToken : int32_t { kPlayer = 0 };

// Main thread only.
class DefinitionRegistry {
public:
    static constexpr int32_t kTypeSlots = 84;

    virtual ~DefinitionRegistry() = default;
    void RunStateMachine() {}
    // There are no cached entries until definitions load.
    void ClearEntryCache() {}
    bool BackendsLoading() const { return backendsLoading; }
    // The definition of variable `id`; null before the registry is ready
    // (state 4) and for an id it does not know.
    const VarDefinition* GetVarDefinition(VarDomainToken domain, int32_t id) const {
        if (state != 4 || domain != VarDomainToken::kPlayer) return nullptr;
        const auto* node = playerVarDefinitions.Find(id);
        return node ? &node->value : nullptr;
    }

    int32_t state = 0;  // 4: ready
    bool backendsLoading = false;
    int32_t typeCount = 0;
    int32_t typeListsCreated = 0;  // among the type slots
    uint32_t unitsLoaded = 0;
    uint32_t unitsToLoad = 0;
    bool startupJobsReported = false;  // every start-up job gave its item count
    uint32_t startupItemsDone = 0;
    uint32_t startupItemsExpected = 0;
    uint8_t inGame = 0;
    // Filled by the variable type list once it exists; empty until then.
    HashTable<int32_t, VarDefinition> playerVarDefinitions;
};

}  // namespace kel

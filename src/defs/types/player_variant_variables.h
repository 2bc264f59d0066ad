// The player's variables as multi-variant records and requirement checks read
// them: a player variable (domain 0) or varpbit by id, looked up in the
// registry and read from the player variable store. Nothing is read while
// the registry is not ready or the definition is not there.
#pragma once

#include "defs/types/variant_variables.h"

namespace kel {

class DefinitionRegistry;
class VarStore;

// Main thread only, like the registry and the store.
class PlayerVariantVariables final : public VariantVariables {
public:
    PlayerVariantVariables(DefinitionRegistry* registry, VarStore* store) : registry_(registry), store_(store) {}

    void Bind(DefinitionRegistry* registry, VarStore* store) {
        registry_ = registry;
        store_ = store;
    }
    bool VarpValue(int32_t varp, int32_t& out) const override;
    bool VarpBitValue(int32_t varpbit, int32_t& out) const override;

private:
    DefinitionRegistry* registry_;
    VarStore* store_;
};

}  // namespace kel

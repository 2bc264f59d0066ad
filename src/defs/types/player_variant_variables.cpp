// Reading player variables and varpbits through their definitions.
#include "defs/types/player_variant_variables.h"

#include "defs/registry/definition_registry.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/var_store.h"

namespace kel {

// Both readers find the variable's definition in the registry and use it to read the store; on
// false they leave the output untouched, so callers must check the result.
bool PlayerVariantVariables::VarpValue(int32_t varp, int32_t& out) const {
    if (!registry_ || !store_ || !registry_->IsReady()) return false;
    const SharedRef<Definition>* handle = registry_->GetVarDefinition(VarDomain::ByIndex(0), varp);
    const VarDefinition* variable = handle ? DefinitionAs<VarDefinition>(*handle) : nullptr;
    if (!variable) return false;
    out = store_->FindInt(*variable);
    return true;
}

bool PlayerVariantVariables::VarpBitValue(int32_t varpbit, int32_t& out) const {
    if (!registry_ || !store_ || !registry_->IsReady()) return false;
    const SharedRef<Definition>* handle = registry_->GetVarBitDefinition(varpbit);
    const VarpBitDefinition* bits = handle ? DefinitionAs<VarpBitDefinition>(*handle) : nullptr;
    // A varpbit is a part of another variable, so one without that variable counts as unreadable,
    // and ResolveVariant then falls to its default.
    if (!bits || !bits->Variable()) return false;
    out = store_->GetBits(*bits);
    return true;
}

}  // namespace kel

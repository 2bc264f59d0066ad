// The script client's archive and reference answers from the definition
// registry, which holds every group of the scripts archive in memory.
#include "cache/client/archive_index.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/definition_source.h"
#include "defs/registry/values/var_domain.h"
#include "script/script_client.h"

namespace kel {

namespace {
// ScriptCache::kScriptsArchive names the same archive; the two values must stay equal.
constexpr uint32_t kScriptsArchive = 12;
}  // namespace

// Hands out the registry's own buffer, not a copy. The caller must not free it, and reading moves
// the position that the next reader of the group finds.
ByteBuffer* RegistryScriptClient::ScriptGroup(uint32_t id) {
    DefinitionRegistry* registry = Registry();
    if (registry == nullptr || id >= registry->scriptGroupTable.size()) return nullptr;
    return &registry->scriptGroupTable[id];
}

// Writes `index` only when the status is ready; otherwise the caller's pointer keeps its old value
// and must not be used.
LoadStatus RegistryScriptClient::ScriptsIndex(const ArchiveIndex** index) {
    DefinitionRegistry* registry = Registry();
    DefinitionSource* source = registry ? registry->Source() : nullptr;
    if (source == nullptr) return LoadStatus::kFailed;
    const LoadStatus status = source->IndexStatus(kScriptsArchive);
    if (status == LoadStatus::kReady) *index = &source->Index(kScriptsArchive);
    return status;
}

// The decoder stores the answer in the script's constants. A script decoded before the registry is
// ready therefore keeps an empty reference until it is decoded again.
SharedRef<Definition> RegistryScriptClient::ResolveVariable(uint8_t domainCode, uint16_t id) {
    DefinitionRegistry* registry = Registry();
    if (registry == nullptr || !registry->IsReady()) return nullptr;
    const VarDomain* domain = VarDomain::ByIndex(domainCode);
    if (domain == nullptr) return nullptr;
    return *registry->GetVarDefinition(domain, id);
}

// The same readiness rule as for variables holds here, but a varpbit has no domain to look up
// first.
SharedRef<Definition> RegistryScriptClient::ResolveVarpbit(uint16_t id) {
    DefinitionRegistry* registry = Registry();
    if (registry == nullptr || !registry->IsReady()) return nullptr;
    return *registry->GetVarBitDefinition(id);
}

}  // namespace kel

// The default answers of the client's script side.
#include "script/engine/script_client.h"

#include "cache/client/archive_index.h"
#include "core/diag/logger.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/definition_source.h"

namespace kel {

LoadStatus ScriptClient::ScriptsIndex(const ArchiveIndex** index) {
    // Archive 12 holds the scripts.
    constexpr uint32_t kScriptsArchive = 12;
    DefinitionRegistry* registry = Registry();
    DefinitionSource* source = registry ? registry->Source() : nullptr;
    if (source == nullptr) return LoadStatus::kFailed;
    const LoadStatus status = source->IndexStatus(kScriptsArchive);
    if (status == LoadStatus::kReady) *index = &source->Index(kScriptsArchive);
    return status;
}

VarStore* ScriptClient::VariableStorage(uint32_t) { return nullptr; }

void ScriptClient::ReportError(const char* text, const BacktraceRecord* trace) {
    (void)trace;
    Logger::Instance().Log("Script error: %s", text);
}

}  // namespace kel

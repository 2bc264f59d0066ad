// The default answers of the client's script side: nothing but a log line.
#include "script/script_client.h"

#include "core/diag/logger.h"

namespace kel {

ByteBuffer* ScriptClient::ScriptGroup(uint32_t) { return nullptr; }

LoadStatus ScriptClient::ScriptsIndex(const ArchiveIndex**) { return LoadStatus::kFailed; }

SharedRef<Definition> ScriptClient::ResolveVariable(uint8_t, uint16_t) { return nullptr; }

SharedRef<Definition> ScriptClient::ResolveVarpbit(uint16_t) { return nullptr; }

VarStore* ScriptClient::VariableStorage(uint32_t) { return nullptr; }

void ScriptClient::ReportError(const char* text, const BacktraceRecord*) {
    Logger::Instance().Log("Script error: %s", text);
}

}  // namespace kel

// The host the script commands reach, and the empty one used until one is set.
#include "script/instructions/script_command_host.h"

#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "script/script_client.h"
#include "script/script_state.h"

namespace kel {
namespace {

ScriptCommandHost& EmptyHost() {
    static ScriptCommandHost host;
    return host;
}

ScriptCommandHost* g_host = nullptr;

}  // namespace

const SharedRef<Definition>* ScriptCommandHost::Lookup(ScriptClient& client, int32_t type, int32_t id,
                                                       LoadStatus* status) {
    DefinitionRegistry* registry = client.Registry();
    if (registry == nullptr || !registry->IsReady()) {
        if (status) *status = LoadStatus::kFailed;
        return nullptr;
    }
    return registry->Get(type, id, status);
}

int32_t ScriptCommandHost::IdLimit(ScriptClient& client, int32_t type) {
    DefinitionRegistry* registry = client.Registry();
    DefinitionTypeList* list = registry && registry->IsReady() ? registry->TypeList(type) : nullptr;
    return list ? list->idLimit : 0;
}

DefinitionTypeList* ScriptCommandHost::TypeListOf(ScriptClient& client, int32_t type) {
    DefinitionRegistry* registry = client.Registry();
    return registry && registry->IsReady() ? registry->TypeList(type) : nullptr;
}

// The binding commands leave objects that also serve as the chat commands'
// views; anything else bound there is no channel.
ScriptChannel* ScriptCommandHost::CurrentChannel(ScriptState& state) {
    auto* client = dynamic_cast<ClientScriptState*>(&state);
    return client ? dynamic_cast<ScriptChannel*>(client->ChannelList().Get()) : nullptr;
}

ScriptChannelSettings* ScriptCommandHost::BoundSettings(ScriptState& state) {
    auto* client = dynamic_cast<ClientScriptState*>(&state);
    return client ? dynamic_cast<ScriptChannelSettings*>(client->Domain7Object().Get()) : nullptr;
}

ScriptCommandHost& CommandHost() {
    return g_host ? *g_host : EmptyHost();
}

void SetScriptCommandHost(ScriptCommandHost* host) {
    g_host = host;
}

}  // namespace kel

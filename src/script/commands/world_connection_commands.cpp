// World connection commands over the server connector's world endpoint.
#include "script/commands/world_connection_commands.h"

#include <string>

#include "script/commands/component_command_context.h"
#include "script/engine/instructions/instruction_support.h"
#include "script/engine/script_value.h"
#include "web/login_flow.h"
#include "web/server_connector.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;

// Lets scripts read the current world's number, go back to the default world and choose another
// one. The handlers reach the connector through the command context on each call and keep nothing
// themselves. Without a connector they answer -1, do nothing or answer 0, and the script runs on.
constexpr int32_t kLobbyState = 20;
// The live environment's ports; elsewhere each world has its own pair.
constexpr uint16_t kLivePort = 43594, kLiveSecurePort = 443;

ServerConnector* Connector() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Connector() : nullptr;
}

ScriptStatus* GetCurrentWorldNumber(ScriptClient&, ScriptState& state) {
    const ServerConnector* connector = Connector();
    return PushInt(state, connector && connector->worldEndpoint ? connector->worldEndpoint->nodeId : -1);
}

ScriptStatus* RestoreHomeEndpoint(ScriptClient&, ScriptState&) {
    ServerConnector* connector = Connector();
    // A default world numbered -1 counts as none, and the current endpoint then stays as it is.
    if (connector == nullptr || !connector->defaultWorld || connector->defaultWorld->nodeId == -1)
        return ScriptStatus::Next;
    const ServerEndpoint& home = *connector->defaultWorld;
    const std::string host(home.host.CStr(), home.host.Length());
    connector->SetEndpoint(home.nodeId, host.c_str(), home.port, home.alternatePort);
    return ScriptStatus::Next;
}

// Only at the lobby and while no login runs: a world chosen mid-login would
// change the endpoint under the connection.
ScriptStatus* SetWorldEndpoint(ScriptClient&, ScriptState& state) {
    int32_t number = 0;
    // The host lies on top of the stack with the number below it, so the host has to be popped
    // first.
    const ScriptValue* host = PopValues(state, 1);
    if (host == nullptr || !IsScriptString(*host) || !PopInts(state, number)) return ScriptErrorStatus();
    const std::string text(host->AsString().Begin(), host->AsString().Length());
    ComponentCommandContext* context = ComponentCommands();
    ServerConnector* connector = Connector();
    LoginFlow* login = context ? context->Login() : nullptr;
    // The connector test must come first: a connector is only found through a context, so passing
    // it is what allows context to be dereferenced here and below.
    if (connector == nullptr || context->ClientState() != kLobbyState || (login && login->Busy()))
        return PushInt(state, 0);
    const bool live = context->InLiveEnvironment();
    // Outside the live environment world 1 gets ports 40001 and 50001. The remainder keeps large
    // numbers within 16 bits: world 30000 gives 70000 and so port 4464.
    const auto port = static_cast<uint16_t>(live ? kLivePort : (number + 40000) % 65536);
    const auto securePort = static_cast<uint16_t>(live ? kLiveSecurePort : (number + 50000) % 65536);
    return PushInt(state, connector->SetEndpoint(number, text.c_str(), port, securePort));
}

}  // namespace

void InstallWorldConnectionCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(648, &GetCurrentWorldNumber);
    installer.Install(934, &RestoreHomeEndpoint);
    installer.Install(1379, &SetWorldEndpoint);
}

}  // namespace kel

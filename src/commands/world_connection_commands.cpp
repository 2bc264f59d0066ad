// World list and connection commands over the server connector: the list
// the server sent, walked, sorted and looked up by number, and the world
// endpoint the next login connects to. The list changes only by its order.
#include "commands/world_connection_commands.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "commands/component_command_context.h"
#include "core/text/social_record_order.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/instruction_support.h"
#include "script/instructions/packet_payload.h"
#include "script/script_value.h"
#include "web/login_flow.h"
#include "web/server_connector.h"

namespace kel {

namespace {

using instructions::PacketPayload;
using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;
using instructions::PushText;

constexpr int32_t kLobbyState = 20, kInGameState = 30;
constexpr uint16_t kWorldListRequestPacket = 77;
// The list is asked for again at most once a second.
constexpr int64_t kWorldListRequestGapMs = 1000;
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
    if (connector == nullptr || !connector->defaultWorld || connector->defaultWorld->nodeId == -1)
        return ScriptStatus::Next;
    const ServerEndpoint& home = *connector->defaultWorld;
    const std::string host(home.host.CStr(), home.host.Length());
    connector->SetEndpoint(home.nodeId, host.c_str(), home.port, home.alternatePort);
    return ScriptStatus::Next;
}

// The world pings run while this is 1: the world list's screen asks for
// them and lets them go.
ScriptStatus* SetConnectorThreadFlag(ScriptClient&, ScriptState& state) {
    int32_t wanted = 0;
    if (!PopInts(state, wanted)) return ScriptErrorStatus();
    if (ServerConnector* connector = Connector()) connector->pingsWanted = wanted == 1 ? 1 : 0;
    return ScriptStatus::Next;
}

// Only at the lobby and while no login runs: a world chosen mid-login would
// change the endpoint under the connection.
ScriptStatus* SetWorldEndpoint(ScriptClient&, ScriptState& state) {
    int32_t number = 0;
    const ScriptValue* host = PopValues(state, 1);
    if (host == nullptr || !IsScriptString(*host) || !PopInts(state, number)) return ScriptErrorStatus();
    const std::string text(host->AsString().Begin(), host->AsString().Length());
    ComponentCommandContext* context = ComponentCommands();
    ServerConnector* connector = Connector();
    LoginFlow* login = context ? context->Login() : nullptr;
    if (connector == nullptr || context->ClientState() != kLobbyState || (login && login->Busy()))
        return PushInt(state, 0);
    const bool live = context->InLiveEnvironment();
    const auto port = static_cast<uint16_t>(live ? kLivePort : (number + 40000) % 65536);
    const auto securePort = static_cast<uint16_t>(live ? kLiveSecurePort : (number + 50000) % 65536);
    return PushInt(state, connector->SetEndpoint(number, text.c_str(), port, securePort));
}

// --- the world list ---

ServerListState* WorldList() {
    ServerConnector* connector = Connector();
    return connector ? &connector->serverList : nullptr;
}

// The world of that number through the list's index; null when the index is
// not valid or no entry has the number.
const ServerListEntry* WorldOf(int32_t number) {
    const ServerListState* worlds = WorldList();
    if (worlds == nullptr || !worlds->list.valid || number < worlds->list.minKey ||
        number > worlds->list.maxKey)
        return nullptr;
    const auto found = worlds->list.entries.find(number - worlds->list.minKey);
    return found != worlds->list.entries.end() ? found->second.get() : nullptr;
}

// Number (when asked for), flags, location, population and ping; then the
// activity, location and host texts. A missing world reads -1, -1, 0, 0, 0.
ScriptStatus* PushWorld(ScriptState& state, const ServerListEntry* world, bool withNumber) {
    const bool alternative = world && world->alternativeCategoryId != 0;
    int32_t ints[5] = {-1, -1, 0, 0, 0};
    std::string_view texts[3];
    if (world != nullptr) {
        ints[0] = world->number;
        ints[1] = static_cast<int32_t>(world->flags);
        ints[2] = alternative ? world->alternativeCategoryId : world->categoryId;
        ints[3] = world->status;
        ints[4] = world->ping;
        texts[0] = world->text1;
        texts[1] = alternative ? world->alternativeName : world->categoryName;
        texts[2] = world->text2;
    }
    for (int i = withNumber ? 0 : 1; i < 5; ++i)
        if (PushInt(state, ints[i]) != ScriptStatus::Next) return ScriptErrorStatus();
    for (std::string_view text : texts)
        if (PushText(state, text) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

// Past the last world the position stays where it is.
ScriptStatus* GetNextWorld(ScriptClient&, ScriptState& state) {
    ServerListState* worlds = WorldList();
    if (worlds == nullptr || worlds->iteration < 0 ||
        static_cast<size_t>(worlds->iteration) >= worlds->sorted.size())
        return PushWorld(state, nullptr, true);
    return PushWorld(state, worlds->sorted[static_cast<size_t>(worlds->iteration++)], true);
}

ScriptStatus* GetFirstWorld(ScriptClient& client, ScriptState& state) {
    if (ServerListState* worlds = WorldList()) worlds->iteration = 0;
    return GetNextWorld(client, state);
}

ScriptStatus* GetWorldInfo(ScriptClient&, ScriptState& state) {
    int32_t number = 0;
    if (!PopInts(state, number)) return ScriptErrorStatus();
    return PushWorld(state, WorldOf(number), false);
}

// Direction 1 puts the larger first; the second key only parts entries
// equal on the first.
ScriptStatus* SortWorlds(ScriptClient&, ScriptState& state) {
    int32_t key1 = 0, dir1 = 0, key2 = 0, dir2 = 0;
    if (!PopInts(state, key1, dir1, key2, dir2)) return ScriptErrorStatus();
    ServerListState* worlds = WorldList();
    if (worlds == nullptr) return ScriptStatus::Next;
    const SocialSortKeys keys{key1, dir1 == 1, key2, dir2 == 1};
    const auto compare = [](const ServerListEntry* a, const ServerListEntry* b, int32_t key, bool descending) {
        return a->Compare(*b, key, descending ? 1 : 0);
    };
    std::sort(worlds->sorted.begin(), worlds->sorted.end(),
              [&](const ServerListEntry* a, const ServerListEntry* b) {
                  return SortRecordsByKeys(a, b, keys, compare);
              });
    return ScriptStatus::Next;
}

ScriptStatus* GetCurrentWorldFlags(ScriptClient&, ScriptState& state) {
    const ServerConnector* connector = Connector();
    const ServerListEntry* world =
        connector && connector->worldEndpoint ? WorldOf(connector->worldEndpoint->nodeId) : nullptr;
    return PushInt(state, world ? static_cast<int32_t>(world->flags) : 0);
}

// 1: nothing could be done now; 0: asked, or an answer is still awaited.
// The request counts as asked even when no link could take it.
ScriptStatus* RequestWorldListUpdate(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = ComponentCommands();
    ServerListState* worlds = WorldList();
    const int32_t clientState = context ? context->ClientState() : 0;
    const LoginFlow* login = context ? context->Login() : nullptr;
    if (worlds == nullptr || (clientState != kLobbyState && clientState != kInGameState) ||
        (login && login->Busy()))
        return PushInt(state, 1);
    if (worlds->flag != 0) return PushInt(state, 0);
    if (context->SteadyMilliseconds() - worlds->lastMessageMs < kWorldListRequestGapMs)
        return PushInt(state, 1);
    const uint32_t stamp = worlds->list.valid ? worlds->list.valueWord : 0;
    PacketPayload p;
    p.U16(static_cast<int32_t>(stamp >> 16));
    p.U16(static_cast<int32_t>(stamp));
    p.SendAs(kWorldListRequestPacket);
    worlds->flag = 1;
    return PushInt(state, 0);
}

}  // namespace

void InstallWorldConnectionCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(648, &GetCurrentWorldNumber);
    installer.Install(934, &RestoreHomeEndpoint);
    installer.Install(667, &SetConnectorThreadFlag);
    installer.Install(1379, &SetWorldEndpoint);
    installer.Install(405, &GetFirstWorld);
    installer.Install(1332, &GetNextWorld);
    installer.Install(1154, &GetWorldInfo);
    installer.Install(529, &SortWorlds);
    installer.Install(18, &GetCurrentWorldFlags);
    installer.Install(1055, &RequestWorldListUpdate);
}

}  // namespace kel

// Packet commands. Each pops its arguments whether or not anything goes out:
// the sink sends only over a connected link and only a payload that fits its
// kind, and a command never waits for an answer.
#include "commands/packet_commands.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/component_command_context.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/packet_payload.h"
#include "web/login_flow.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_table.h"

namespace kel {

namespace {

using instructions::PacketPayload;
using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;
using instructions::TextOf;

// The longest part of the second text the two-text packets carry.
constexpr size_t kSecondTextBytes = 30;

template <uint16_t Kind>
ScriptStatus* SendEmpty(ScriptClient&, ScriptState&) {
    PacketPayload().SendAs(Kind);
    return ScriptStatus::Next;
}

constexpr int32_t kLobbyState = 20;

// Only from the lobby while no login runs, where the lobby is the link that
// is connected.
ScriptStatus* SendLobbyEmptyPacket(ScriptClient&, ScriptState&) {
    ComponentCommandContext* context = ComponentCommands();
    if (context == nullptr || context->ClientState() != kLobbyState) return ScriptStatus::Next;
    const LoginFlow* login = context->Login();
    if (login && login->Busy()) return ScriptStatus::Next;
    PacketPayload().SendAs(82);
    return ScriptStatus::Next;
}

// The low 32 bits of what strtol reads: white space and a sign first, digits
// up to the first other character, 0 without one.
ScriptStatus* SendParsedNumber(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    const std::string text(TextOf(*v));
    const auto n = static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
    PacketPayload p;
    p.U16(static_cast<int32_t>(n >> 16));
    p.U16(static_cast<int32_t>(n));
    p.SendAs(10);
    return ScriptStatus::Next;
}

template <uint16_t Kind>
ScriptStatus* SendValue16(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    PacketPayload p;
    p.U16(v);
    p.SendAs(Kind);
    return ScriptStatus::Next;
}

template <uint16_t Kind>
ScriptStatus* SendText(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (v == nullptr) return ScriptErrorStatus();
    PacketPayload p;
    p.Text(TextOf(*v));
    p.SendAs(Kind);
    return ScriptStatus::Next;
}

ScriptStatus* SendTextWithByte(ScriptClient&, ScriptState& state) {
    int32_t b = 0;
    if (state.valueStack.Depth() < 1 || !PopInts(state, b)) return ScriptErrorStatus();
    const ScriptValue* v = PopValues(state, 1);
    PacketPayload p;
    p.Text(TextOf(*v));
    p.U8(b);
    p.SendAs(73);
    return ScriptStatus::Next;
}

// The second text is cut to its first 30 code-page bytes.
template <uint16_t Kind, bool FirstAhead>
ScriptStatus* SendTwoTexts(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 2);
    if (v == nullptr) return ScriptErrorStatus();
    PacketPayload first, second;
    first.Text(TextOf(v[0]));
    second.CodePage(TextOf(v[1]), kSecondTextBytes);
    second.U8(0);
    PacketPayload& a = FirstAhead ? first : second;
    const PacketPayload& b = FirstAhead ? second : first;
    a.bytes.insert(a.bytes.end(), b.bytes.begin(), b.bytes.end());
    a.SendAs(Kind);
    return ScriptStatus::Next;
}

// Mode 0, 1 or 2 on a packed tile; the level stays at home.
ScriptStatus* SendTileAction(ScriptClient&, ScriptState& state) {
    int32_t mode = 0, coord = 0;
    if (!PopInts(state, mode, coord)) return ScriptErrorStatus();
    if (coord == -1 || mode < 0 || mode > 2) return ScriptErrorStatus();
    const int32_t x = (coord >> 14) & 0x3FFF, z = coord & 0x3FFF;
    PacketPayload p;
    p.U8(z);
    p.U8(z >> 8);
    p.U16(x);
    p.U8(-mode);
    p.SendAs(89);
    return ScriptStatus::Next;
}

// The kinds of the ten player options, option 1 first.
constexpr uint16_t kPlayerOptionKinds[10] = {117, 62, 76, 102, 49, 4, 54, 48, 6, 91};

// The first player of the local list whose name is the text byte for byte.
const PlayerEntity* PlayerNamed(std::string_view name) {
    ComponentCommandContext* context = ComponentCommands();
    CameraSystem* cameras = context ? context->Cameras() : nullptr;
    if (cameras == nullptr || cameras->actors == nullptr) return nullptr;
    const PlayerTable& players = cameras->actors->players;
    for (int32_t index : players.localList) {
        const PlayerSlot* slot = players.Slot(index);
        if (slot && slot->player && slot->player->playerName == name) return slot->player.get();
    }
    return nullptr;
}

ScriptStatus* SendPlayerOption(ScriptClient&, ScriptState& state) {
    int32_t option = 0;
    if (!PopInts(state, option)) return ScriptErrorStatus();
    const ScriptValue* name = PopValues(state, 1);
    if (name == nullptr) return ScriptErrorStatus();
    const PlayerEntity* player = PlayerNamed(TextOf(*name));
    if (player == nullptr || option < 1 || option > 10) return ScriptStatus::Next;
    ComponentCommandContext* context = ComponentCommands();
    const bool flagged = context && (context->InputFlagWord() & 4) != 0;
    PacketPayload p;
    p.U8(flagged ? 129 : 128);
    p.U8(player->GetIndex() >> 8);
    p.U8(player->GetIndex() + 128);
    p.SendAs(kPlayerOptionKinds[option - 1]);
    return ScriptStatus::Next;
}

ScriptStatus* GetDisconnectReason(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = ComponentCommands();
    return PushInt(state, context ? context->DisconnectReason() : 0);
}

}  // namespace

void InstallPacketCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(172, &SendEmpty<106>);
    installer.Install(935, &SendParsedNumber);
    installer.Install(618, &SendValue16<99>);
    installer.Install(558, &SendValue16<1>);
    installer.Install(392, &SendText<3>);
    installer.Install(1165, &SendText<101>);
    installer.Install(1013, &SendText<110>);
    installer.Install(868, &SendTextWithByte);
    installer.Install(1361, &SendTwoTexts<42, true>);
    installer.Install(819, &SendTwoTexts<75, false>);
    installer.Install(1142, &SendTileAction);
    installer.Install(308, &SendPlayerOption);
    installer.Install(464, &GetDisconnectReason);
    installer.Install(778, &SendLobbyEmptyPacket);
}

}  // namespace kel

// Local player and login data commands. The player is the actor the local
// player reference points at; the login data is the account record the last
// final login reply left, absent before the first login.
#include "commands/local_player_commands.h"

#include <cmath>
#include <cstring>

#include "commands/component_command_context.h"
#include "core/containers/any_value.h"
#include "script/instructions/instruction_support.h"
#include "script/instructions/script_command_host.h"
#include "script/script_value.h"
#include "web/login_replies.h"
#include "world/actors/player_entity.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;

// Compared with the context's ClientState() in IsInGame; no other state counts as in game.
constexpr int32_t kInGameState = 30;
// This client's kind number, the one its login request sends.
constexpr int32_t kClientKind = 10;
// 16,384 units a turn over 2π, as a float.
constexpr float kFineUnitsPerRadian = 2607.5945f;
// Used to bring a heading into one positive turn before it is scaled by kFineUnitsPerRadian.
constexpr float kTwoPi = 6.2831855f;

ComponentCommandContext* Context() {
    return ComponentCommands();
}

// Null without a context or a local player entity. It can be null while Login() is not, and the
// other way round, so commands that need both test both.
PlayerEntity* Player() {
    ComponentCommandContext* context = Context();
    return context ? context->LocalPlayerEntity() : nullptr;
}

// The record belongs to the context; the commands read it anew on each call and keep no pointer to
// it.
const LoginInfo* Login() {
    ComponentCommandContext* context = Context();
    return context ? context->LoginData() : nullptr;
}

ScriptStatus* GetLocalPlayerIndex(ScriptClient&, ScriptState& state) {
    const LoginInfo* login = Login();
    return PushInt(state, login ? login->playerIndex : -1);
}

ScriptStatus* IsInGame(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = Context();
    return PushInt(state, context && context->ClientState() == kInGameState ? 1 : 0);
}

ScriptStatus* GetClientKind(ScriptClient&, ScriptState& state) {
    return PushInt(state, kClientKind);
}

// Packs the tile into one int: level from bit 28, x from bit 14, z in the low bits. Level 1, x
// 3200, z 3200 gives 268435456 + 52428800 + 3200 = 320867456. Without a player it pushes -1.
ScriptStatus* GetLocalPlayerCoord(ScriptClient&, ScriptState& state) {
    const PlayerEntity* player = Player();
    if (player == nullptr) return PushInt(state, -1);
    const TilePosition tile = player->GetTilePosition(true);
    // The parts are shifted as unsigned, so a level that reaches the top bit doesn't shift into
    // the sign of a signed int.
    return PushInt(state,
                   static_cast<int32_t>(static_cast<uint32_t>(tile.level) << 28 |
                                        static_cast<uint32_t>(tile.x) << 14 | static_cast<uint32_t>(tile.z)));
}

// Gives the float position of the entity, where GetLocalPlayerCoord gives its packed tile.
ScriptStatus* GetLocalPlayerPosition(ScriptClient&, ScriptState& state) {
    const PlayerEntity* player = Player();
    // Level -1 with zero coordinates stands for no player, so scripts should test the level and
    // not the coordinates.
    AnyValuePosition p{-1, 0.0f, 0.0f, 0.0f};
    if (player != nullptr) p = {player->level, player->position[0], player->position[1], player->position[2]};
    ScriptValue value;
    value.AssignPosition(p);
    // The descriptor goes on before the push, because the value is moved onto the stack and can't
    // be changed through this local afterwards.
    value.SetDescriptor(&ValueTypeDescriptor::Position());
    return state.valueStack.Push(std::move(value)) ? ScriptStatus::Next : ScriptErrorStatus();
}

// The facing in 16,384ths of a turn, 0 without a player.
int32_t FineFacing() {
    const PlayerEntity* player = Player();
    if (player == nullptr) return 0;
    // fmod keeps the sign of the heading, so a negative heading needs a turn added. A heading of
    // -1 becomes 5.2831855 and scales to 13776; without that step the result would be negative.
    float a = std::fmod(player->heading, kTwoPi);
    if (a < 0) a += kTwoPi;
    return static_cast<int32_t>(a * kFineUnitsPerRadian);
}

ScriptStatus* GetLocalPlayerFacing(ScriptClient&, ScriptState& state) {
    // Dropping three bits turns 16,384 units a turn into 2,048. A heading of 1 radian is 2607 in
    // fine units and 325 here.
    return PushInt(state, FineFacing() >> 3);
}
ScriptStatus* GetLocalPlayerFacingFine(ScriptClient&, ScriptState& state) {
    return PushInt(state, FineFacing());
}

// Needs both the login record and the player. It suspends before touching the stack, so the
// command can run again later with nothing to restore.
ScriptStatus* GetLocalPlayerLevel(ScriptClient&, ScriptState& state) {
    const PlayerEntity* player = Login() ? Player() : nullptr;
    if (player == nullptr) return ScriptStatus::Suspend;
    return PushInt(state, player->combatLevel);
}

// The actor's appearance kind (-1 without a look), else login byte 5.
int32_t AppearanceKind(const LoginInfo& login, int32_t withoutLook) {
    // The live entity wins over the login record whenever it exists, even without a look. The
    // caller says what no look counts as: -1 when the kind is reported, 0 when it selects a text.
    if (const PlayerEntity* player = Player()) return player->kit ? player->kit->bodyType : withoutLook;
    return login.value144;
}

ScriptStatus* GetLocalPlayerAppearanceKind(ScriptClient&, ScriptState& state) {
    const LoginInfo* login = Login();
    // Without a login record the run waits, even if a player entity exists. SelectByAppearanceKind
    // doesn't wait in that case.
    if (login == nullptr) return ScriptStatus::Suspend;
    return PushInt(state, AppearanceKind(*login, -1));
}

// Pops two texts and pushes one back: the second for appearance kind 1, the first for other kinds,
// for a player without a look and for a missing login record.
ScriptStatus* SelectByAppearanceKind(ScriptClient&, ScriptState& state) {
    const ScriptValue* popped = PopValues(state, 2);
    if (popped == nullptr) return ScriptErrorStatus();
    const LoginInfo* login = Login();
    const bool second = login != nullptr && AppearanceKind(*login, 0) == 1;
    // The chosen text goes back into the first's slot.
    ScriptValue chosen = second ? popped[1] : popped[0];
    return state.valueStack.Push(std::move(chosen)) ? ScriptStatus::Next : ScriptErrorStatus();
}

// A login data word: 0 without a login record.
template <auto Field>
ScriptStatus* GetLoginWord(ScriptClient&, ScriptState& state) {
    const LoginInfo* login = Login();
    // Field is a pointer to a LoginInfo member fixed at compile time, so one body serves each
    // plain field in the install list. A bool member comes out as 0 or 1.
    return PushInt(state, login ? static_cast<int32_t>(login->*Field) : 0);
}

ScriptStatus* IsLoginByte2From5To9(ScriptClient&, ScriptState& state) {
    const LoginInfo* login = Login();
    // Both ends of the range count: 5 and 9 give 1, 4 and 10 give 0.
    return PushInt(state, login && login->byte2 >= 5 && login->byte2 <= 9 ? 1 : 0);
}

// Byte 23 is 0 until a lobby reply carries it.
ScriptStatus* GetLoginByte23(ScriptClient&, ScriptState& state) {
    const LoginInfo* login = Login();
    return PushInt(state, login && login->value140 >= 0 ? login->value140 : 0);
}

ScriptStatus* IsLoginFlag6Clear(ScriptClient&, ScriptState& state) {
    const LoginInfo* login = Login();
    // Needs flag3 set as well as flag25 clear. A result of 0 therefore doesn't show that flag25 is
    // set; it also stands for a clear flag3 or no record.
    return PushInt(state, login && login->flag3 && !login->flag25 ? 1 : 0);
}

// Pushes three ints in a fixed order: value48 in whole minutes, the minutes left of it, and
// flag41.
ScriptStatus* GetSessionTimeInfo(ScriptClient&, ScriptState& state) {
    const LoginInfo* login = Login();
    if (login == nullptr) {
        // Three zeros keep the stack as deep as on the normal path, so the script can pop three
        // results either way.
        for (int i = 0; i < 3; ++i)
            if (PushInt(state, 0) != ScriptStatus::Next) return ScriptErrorStatus();
        return ScriptStatus::Next;
    }
    const uint64_t time = static_cast<uint64_t>(login->value48);
    // Context() can't be null here, because the login record was reached through it.
    const uint64_t now = static_cast<uint64_t>(Context()->SteadyMilliseconds());
    // All three terms are in milliseconds. With value48 at 7,200,000, a clock of 600,000 and no
    // offset, 6,600,000 remain, and the script gets 120 and 110.
    const uint64_t left = time - now - static_cast<uint64_t>(login->timeOffset);
    if (PushInt(state, static_cast<int32_t>(time / 60000)) != ScriptStatus::Next) return ScriptErrorStatus();
    if (PushInt(state, static_cast<int32_t>(left / 60000)) != ScriptStatus::Next) return ScriptErrorStatus();
    return PushInt(state, login->flag41 ? 1 : 0);
}

ScriptStatus* IsChannelMemberLocalPlayer(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const ScriptChannel* channel = CommandHost().Channel(0);
    // The index comes from the script, so it is checked against the member count before Member is
    // called. The negative test goes first, ahead of the cast to an unsigned size.
    if (channel == nullptr || index < 0 || static_cast<size_t>(index) >= channel->MemberCount())
        return PushInt(state, 0);
    const ScriptLocalPlayer local = CommandHost().LocalPlayer();
    // Members are matched by name. The present test keeps the name of an absent local player from
    // being compared at all.
    return PushInt(state,
                   local.present && channel->Member(static_cast<size_t>(index)).name == local.name ? 1 : 0);
}

}  // namespace

// The GetLoginWord entries differ only in the member they name. A field that needs a range test,
// another default or two flags combined has its own handler instead.
void InstallLocalPlayerCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(588, &GetLocalPlayerIndex);
    installer.Install(953, &IsInGame);
    installer.Install(84, &GetClientKind);
    installer.Install(1074, &GetLocalPlayerCoord);
    installer.Install(190, &GetLocalPlayerPosition);
    installer.Install(549, &GetLocalPlayerFacing);
    installer.Install(696, &GetLocalPlayerFacingFine);
    installer.Install(768, &GetLocalPlayerLevel);
    installer.Install(99, &GetLocalPlayerAppearanceKind);
    installer.Install(1317, &SelectByAppearanceKind);
    installer.Install(62, &GetLoginWord<&LoginInfo::rights>);
    installer.Install(1110, &GetLoginWord<&LoginInfo::byte2>);
    installer.Install(565, &IsLoginByte2From5To9);
    installer.Install(611, &GetLoginWord<&LoginInfo::value24>);
    installer.Install(1164, &GetLoginWord<&LoginInfo::value64>);
    installer.Install(1263, &GetLoginWord<&LoginInfo::value68>);
    installer.Install(504, &GetLoginWord<&LoginInfo::value28>);
    installer.Install(1429, &GetLoginWord<&LoginInfo::value32>);
    installer.Install(1280, &GetLoginWord<&LoginInfo::value96>);
    installer.Install(244, &GetLoginWord<&LoginInfo::value36>);
    installer.Install(377, &GetLoginWord<&LoginInfo::value56>);
    installer.Install(299, &GetLoginWord<&LoginInfo::value60>);
    installer.Install(586, &GetLoginWord<&LoginInfo::flag24>);
    installer.Install(148, &GetLoginByte23);
    installer.Install(1247, &GetLoginWord<&LoginInfo::value136>);
    installer.Install(96, &GetLoginWord<&LoginInfo::flag40>);
    installer.Install(123, &IsLoginFlag6Clear);
    installer.Install(1257, &GetSessionTimeInfo);
    installer.Install(1353, &IsChannelMemberLocalPlayer);
}

}  // namespace kel

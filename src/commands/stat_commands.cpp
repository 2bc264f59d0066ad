// Stat commands over the local player's stat table. Without a table every
// read is 0; an index outside the table ends the run.
#include "commands/stat_commands.h"

#include <algorithm>
#include <vector>

#include "net/local_player_state.h"
#include "net/protocol/var_entries.h"
#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// False for an index outside the table; `entry` stays null without one.
bool EntryOf(int32_t index, const StatEntry*& entry) {
    entry = nullptr;
    ComponentCommandContext* context = ComponentCommands();
    const std::vector<StatEntry>* stats = context ? context->PlayerStats() : nullptr;
    if (stats == nullptr) return true;
    if (index < 0 || static_cast<size_t>(index) >= stats->size()) return false;
    entry = &(*stats)[static_cast<size_t>(index)];
    return true;
}

// A restricted stat with a value cap is capped on a world without the flag.
bool Capped(const StatEntry& e) {
    ComponentCommandContext* context = ComponentCommands();
    return !context->LoginWorldFlag() && e.definition && e.definition->restricted &&
           e.definition->valueCap != -1;
}

uint32_t ValueOf(const StatEntry& e) {
    return e.experience;
}
uint32_t LevelOf(const StatEntry& e) {
    return e.level;
}
uint32_t CurrentLevelOf(const StatEntry& e) {
    return e.currentLevel;
}
uint32_t ValueForWorld(const StatEntry& e) {
    if (!Capped(e)) return e.experience;
    const auto cap = static_cast<uint32_t>(e.tenths ? e.definition->valueCap : e.definition->valueCap / 10);
    return std::min(e.experience, cap);
}
uint32_t LevelForWorld(const StatEntry& e) {
    return Capped(e) ? std::min(e.level, e.definition->levelCap) : e.level;
}

template <uint32_t (*Read)(const StatEntry&)>
ScriptStatus* GetStat(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    const StatEntry* entry = nullptr;
    if (!PopInts(state, index) || !EntryOf(index, entry)) return ScriptErrorStatus();
    return PushInt(state, entry ? static_cast<int32_t>(Read(*entry)) : 0);
}

const LocalPlayerState* PlayerState() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->PlayerState() : nullptr;
}

// The two values the server keeps beside the stats; 0 before it sent them.
ScriptStatus* GetStatTableWordA(ScriptClient&, ScriptState& state) {
    const LocalPlayerState* s = PlayerState();
    return PushInt(state, s ? s->statValueA : 0);
}
ScriptStatus* GetStatTableByteB(ScriptClient&, ScriptState& state) {
    const LocalPlayerState* s = PlayerState();
    return PushInt(state, s ? s->statValueB : 0);
}
// The extra store is the player-state variables one packet makes and another drops.
ScriptStatus* HasExtraVariableStore(ScriptClient&, ScriptState& state) {
    const LocalPlayerState* s = PlayerState();
    return PushInt(state, s && s->HasStateVariables() ? 1 : 0);
}

}  // namespace

void InstallStatCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1422, &GetStat<&ValueOf>);
    installer.Install(429, &GetStat<&LevelOf>);
    installer.Install(816, &GetStat<&CurrentLevelOf>);
    installer.Install(1036, &GetStat<&ValueForWorld>);
    installer.Install(1153, &GetStat<&LevelForWorld>);
    installer.Install(1311, &GetStatTableWordA);
    installer.Install(1424, &GetStatTableByteB);
    installer.Install(150, &HasExtraVariableStore);
}

}  // namespace kel

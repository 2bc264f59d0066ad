// The member commands: the client's two ranked groups (member settings) and
// two group channels (member lists), chosen into the run's context slots 4
// and 3 and read from there by name, rank, value and bit field.
#pragma once

#include "core/memory/shared_ref.h"
#include "net/group_records.h"
#include "script/engine/script_opcode_table.h"
#include "script/engine/script_state.h"

namespace kel {

// Slot 3 of a run: a group channel the run selected.
class ContextMemberList final : public ScriptBoundObject {
public:
    explicit ContextMemberList(SharedRef<GroupChannel> c) : list(std::move(c)) {}
    SharedRef<GroupChannel> list;
};

// Slot 4 of a run: a ranked group the run selected.
class ContextMemberSettings final : public ScriptBoundObject {
public:
    explicit ContextMemberSettings(SharedRef<RankedGroup> g) : settings(std::move(g)) {}
    SharedRef<RankedGroup> settings;
};

void InstallMemberCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel

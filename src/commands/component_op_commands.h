// The component op commands: menu name, op-base and target cursors, the op
// subject, op keys (repeats, holds, target key, character keys) and the
// component's parameters. Each has an active and a by-id form.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_opcode_table.h"

namespace kel {

// The name lists an op subject is taken from. Upper layers implement it and
// the application sets it; without one the commands that need it change
// nothing. Main thread only.
class OpSubjectLists {
public:
    virtual ~OpSubjectLists() = default;
    // The friend at `index` while the friend list is loaded; false otherwise.
    virtual bool FriendName(int32_t index, std::string& name) = 0;
    // Whether the client holds a player group.
    virtual bool HasPlayerGroup() = 0;
    // Member `index` of the player group, and entry `index` of its list of
    // names; false outside the lists.
    virtual bool GroupMemberName(int32_t index, std::string& name) = 0;
    virtual bool GroupListName(int32_t index, std::string& name) = 0;
    // Member `index` of the chat channel the client is in; false when it is
    // in none or the index lies outside it.
    virtual bool ChannelMemberName(int32_t index, std::string& name) = 0;
};

// Null when none is set.
OpSubjectLists* CurrentOpSubjectLists();
void SetOpSubjectLists(OpSubjectLists* lists);

void InstallComponentOpCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel

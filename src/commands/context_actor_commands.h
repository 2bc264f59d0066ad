// The context actor commands: the player or NPC of a right-click menu entry
// put into the run's actor slot, its display name and whether it is the one
// the local player has marked.
#pragma once

#include <memory>

#include "script/script_opcode_table.h"
#include "script/script_state.h"

namespace kel {

class Actor;
class MiniMenu;
struct MenuEntry;

// The actor slot's object: the actor it names, an NPC (kind 1) or a player (2).
class ContextActor final : public ScriptBoundObject {
public:
    explicit ContextActor(std::shared_ptr<Actor> actor);
    int32_t EntityKind() const override;

    std::shared_ptr<Actor> actor;
};

// The menu entry a list and index name: list -1 the rows counted from the
// last, list g the g-th group from the last and index from its first entry;
// null when there is none.
const MenuEntry* MenuEntryAt(const MiniMenu& menu, int32_t list, int32_t index);

void InstallContextActorCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel

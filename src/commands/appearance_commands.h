// The commands that edit the local player's worn look in place: a slot's
// worn item or kit, the body type and the two colour lists. Each change drops
// the built look, so the player is built again in its new clothes.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

class PlayerEntity;

void InstallAppearanceCommands(ScriptOpcodeInstaller& installer);

// The appearance slot a kit part selects; -1 for a part that selects none.
int32_t KitPartSlot(int32_t part);

// The edits, as the commands make them; false for an index outside the look.
// changed tells whether the built look was dropped.
bool SetAppearanceWorn(PlayerEntity& player, int32_t slot, int32_t value, bool& changed);
bool SetAppearanceKit(PlayerEntity& player, int32_t slot, int32_t kit, bool& changed);
bool SetAppearanceColour(PlayerEntity& player, bool second, int32_t index, int32_t value, bool& changed);
void SetAppearanceBodyType(PlayerEntity& player, bool flag);

}  // namespace kel

// The local player's appearance commands.
#include "commands/appearance_commands.h"

#include <memory>

#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"
#include "world/actors/player_entity.h"

namespace kel {

namespace {

using instructions::PopInts;

// The look is shared with the record that made it: it is copied before an edit.
AppearanceKit& OwnKit(PlayerEntity& p) {
    // Each call makes a fresh copy, even when nothing else holds the look, and a player without
    // one gets a default look. A reference into the old look no longer leads to the player's look
    // afterwards, so callers edit through the returned one.
    p.kit = p.kit ? std::make_shared<AppearanceKit>(*p.kit) : std::make_shared<AppearanceKit>();
    return *p.kit;
}

// Called after an edit is written, so the new stamp and the release both go with the finished
// look.
void DropLook(PlayerEntity& p) {
    ++p.appearanceStamp;
    p.ReleaseDisplayState();
}

// Null covers three cases: no command context, no local player, or a player without a look. The
// commands answer each with an error, so a script edit always starts from an existing look.
PlayerEntity* LocalPlayer() {
    ComponentCommandContext* context = ComponentCommands();
    PlayerEntity* p = context ? context->LocalPlayerEntity() : nullptr;
    return p && p->kit ? p : nullptr;
}

ScriptStatus* AppearanceSetWorn(ScriptClient&, ScriptState& state) {
    int32_t slot = 0, value = 0;
    // The operands are popped before the player is looked up, so they are consumed even when the
    // command then fails.
    if (!PopInts(state, slot, value)) return ScriptErrorStatus();
    PlayerEntity* p = LocalPlayer();
    bool changed = false;
    if (!p || !SetAppearanceWorn(*p, slot, value, changed)) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

ScriptStatus* AppearanceSetBodyType(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    if (!PopInts(state, flag)) return ScriptErrorStatus();
    PlayerEntity* p = LocalPlayer();
    if (!p) return ScriptErrorStatus();
    // Only 1 sets the flag; 0, 2 or a negative number all give body type 0.
    SetAppearanceBodyType(*p, flag == 1);
    return ScriptStatus::Next;
}

// Shared body of both colour commands; second picks coloursB over coloursA.
ScriptStatus* SetColour(ScriptState& state, bool second) {
    int32_t index = 0, value = 0;
    if (!PopInts(state, index, value)) return ScriptErrorStatus();
    PlayerEntity* p = LocalPlayer();
    bool changed = false;
    if (!p || !SetAppearanceColour(*p, second, index, value, changed)) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

ScriptStatus* AppearanceSetColour(ScriptClient&, ScriptState& state) {
    return SetColour(state, false);
}

ScriptStatus* AppearanceSetSecondColour(ScriptClient&, ScriptState& state) {
    return SetColour(state, true);
}

ScriptStatus* AppearanceSetKit(ScriptClient&, ScriptState& state) {
    int32_t part = 0, kit = 0;
    if (!PopInts(state, part, kit)) return ScriptErrorStatus();
    PlayerEntity* p = LocalPlayer();
    if (!p) return ScriptErrorStatus();
    const int32_t slot = KitPartSlot(part);
    // A part that selects no slot is a successful no-op, unlike a slot outside the look, which is
    // an error. The player is checked first, so without one even such a part fails.
    if (slot == -1) return ScriptStatus::Next;
    bool changed = false;
    if (!SetAppearanceKit(*p, slot, kit, changed)) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

}  // namespace

int32_t KitPartSlot(int32_t part) {
    // Parts 0 to 6 and 7 to 13 share the first seven entries, and 14 and 15 share the last. Part 9
    // becomes index 2 and so slot 4, just as part 2 does; part 16 gives -1.
    static constexpr int32_t kSlotOfKit[8] = {8, 11, 4, 6, 9, 7, 10, 0};
    int32_t kitIndex = -1;
    if (part >= 0 && part <= 6)
        kitIndex = part;
    else if (part >= 7 && part <= 13)
        kitIndex = part - 7;
    else if (part == 14 || part == 15)
        kitIndex = 7;
    return kitIndex == -1 ? -1 : kSlotOfKit[kitIndex];
}

bool SetAppearanceWorn(PlayerEntity& p, int32_t slot, int32_t value, bool& changed) {
    changed = false;
    if (!p.kit || slot < 0 || static_cast<size_t>(slot) >= p.kit->slotIds.size()) return false;
    const AppearanceKit::SlotId s = p.kit->slotIds[static_cast<size_t>(slot)];
    // Nothing changes when an empty item is cleared again, or when the same item is set on a slot
    // without a kit. With item 5 and kit 3 in the slot, setting item 5 still counts as a change
    // and drops the built look.
    if ((value == -1 && s.itemId == -1) || (value == s.itemId && s.itemId != -1 && s.kitId == -1)) return true;
    OwnKit(p).slotIds[static_cast<size_t>(slot)].itemId = value;
    DropLook(p);
    changed = true;
    return true;
}

bool SetAppearanceKit(PlayerEntity& p, int32_t slot, int32_t kit, bool& changed) {
    changed = false;
    if (!p.kit || slot < 0 || static_cast<size_t>(slot) >= p.kit->slotIds.size()) return false;
    const AppearanceKit::SlotId s = p.kit->slotIds[static_cast<size_t>(slot)];
    // A repeat counts as no change only for a real kit on a slot without an item; -1 is written
    // every time.
    if (s.kitId == kit && kit != -1 && s.itemId == -1) return true;
    OwnKit(p).slotIds[static_cast<size_t>(slot)].kitId = kit;
    DropLook(p);
    changed = true;
    return true;
}

bool SetAppearanceColour(PlayerEntity& p, bool second, int32_t index, int32_t value, bool& changed) {
    changed = false;
    if (!p.kit || index < 0 || index >= 10) return false;
    // Narrowed before the comparison, so only the low eight bits count: 300 becomes 44 and matches
    // a stored 44.
    const uint8_t v = static_cast<uint8_t>(value);
    if ((second ? p.kit->coloursB : p.kit->coloursA)[static_cast<size_t>(index)] == v) return true;
    AppearanceKit& k = OwnKit(p);
    (second ? k.coloursB : k.coloursA)[static_cast<size_t>(index)] = v;
    DropLook(p);
    changed = true;
    return true;
}

// There is no test for an equal value, so every call copies the look and drops the built one.
void SetAppearanceBodyType(PlayerEntity& p, bool flag) {
    OwnKit(p).bodyType = flag ? 1 : 0;
    DropLook(p);
}

void InstallAppearanceCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(412, &AppearanceSetWorn);
    installer.Install(212, &AppearanceSetBodyType);
    installer.Install(338, &AppearanceSetColour);
    installer.Install(1284, &AppearanceSetSecondColour);
    installer.Install(1118, &AppearanceSetKit);
}

}  // namespace kel

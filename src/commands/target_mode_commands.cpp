// Target mode and pointer commands over the interface manager. Without a
// manager nothing is on: no target mode, no drag, the system cursor.
#include "commands/target_mode_commands.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/text/canonical_name.h"
#include "commands/component_command_context.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/packet_payload.h"
#include "ui/component_input.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_table.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;
using instructions::PushText;
using instructions::TextOf;

// Target flags: what the source may be used on.
constexpr uint8_t kOnOtherPlayers = 0x08, kOnLocalPlayer = 0x10;

// Looked up afresh on every call and never kept. Null stands both for no command context and for a
// context without a manager, so the commands below need to test only one pointer.
InterfaceManager* Manager() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Manager() : nullptr;
}

// Takes nothing from the stack and leaves nothing on it. Without a manager the script still goes
// on to its next instruction.
ScriptStatus* CancelTargetMode(ScriptClient&, ScriptState&) {
    if (InterfaceManager* manager = Manager()) manager->CancelTargetMode();
    return ScriptStatus::Next;
}

// Pushes 1 or 0. A missing manager reads the same as target mode being off.
ScriptStatus* IsTargetModeActive(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    return PushInt(state, manager && manager->targetMode.active ? 1 : 0);
}

// The texts stay those of the last target mode after it ended.
ScriptStatus* GetTargetModeInfo(ScriptClient&, ScriptState& state) {
    // Leaves three values in a fixed order: the active flag, the name, the verb. The flag tells a
    // script whether the two texts belong to a running target mode or to one already ended.
    const InterfaceManager* manager = Manager();
    if (PushInt(state, manager && manager->targetMode.active ? 1 : 0) != ScriptStatus::Next)
        return ScriptErrorStatus();
    // Without a manager an empty text is still pushed, so the script finds the same number of
    // values in every case.
    if (PushText(state, manager ? std::string_view(manager->targetMode.name) : std::string_view()) !=
        ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushText(state, manager ? std::string_view(manager->targetMode.verb) : std::string_view());
}

// The drag holds its component weakly: once the component is gone the lock fails and the answer is
// 0, even if the drag was never reset.
ScriptStatus* IsDraggingComponent(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    return PushInt(state, manager && manager->componentDrag.dragged.lock() ? 1 : 0);
}

// Same test as for a component drag, on the separate drag-scroll record. The two can differ.
ScriptStatus* IsDragScrolling(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    return PushInt(state, manager && manager->dragScroll.component.lock() ? 1 : 0);
}

// Moved past its dead zone: the dragged component leaves its place at once.
template <uint8_t Moved>
ScriptStatus* SetDragMoved(ScriptClient&, ScriptState&) {
    // Only the started mark changes. The dragged component is left as it is, so writing 0 puts a
    // drag back to not yet moved without ending it.
    if (InterfaceManager* manager = Manager()) manager->componentDrag.started = Moved;
    return ScriptStatus::Next;
}

// The scroll and its momentum both stop.
ScriptStatus* StopDragScroll(ScriptClient&, ScriptState&) {
    if (InterfaceManager* manager = Manager()) manager->dragScroll.Reset();
    return ScriptStatus::Next;
}

// -1 is the system cursor.
ScriptStatus* GetCursor(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    return PushInt(state, manager ? manager->appliedCursor : -1);
}

// Only a source that is there and ready: the old target mode ends first, so
// its leave hook runs before the new source's enter hook.
ScriptStatus* EnterTargetMode(ScriptClient&, ScriptState& state) {
    int32_t id = 0, child = 0;
    // Popped before anything is tested, so the stack is the same whether or not the source can be
    // entered.
    if (!PopInts(state, id, child)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    InterfaceManager* manager = Manager();
    ComponentInput* input = context ? context->Input() : nullptr;
    InterfaceCache* cache = context ? context->Interfaces() : nullptr;
    if (manager == nullptr || input == nullptr || cache == nullptr) return ScriptStatus::Next;
    LoadStatus status = LoadStatus::kFailed;
    // A source that is still loading is not waited for: the command does nothing and the script
    // goes on. A target mode already running survives, because it is cancelled only after this
    // test.
    const ComponentRef source = cache->GetComponentOrChild(status, id, child);
    if (status != LoadStatus::kReady || !source) return ScriptStatus::Next;
    manager->CancelTargetMode();
    const std::string noName;
    input->EnterTargetMode(source, &noName);
    return ScriptStatus::Next;
}

// The first player in slot order with that name, when the source may be
// used on it: the local player only with its own flag.
ScriptStatus* UseTargetOnPlayer(ScriptClient&, ScriptState& state) {
    const ScriptValue* popped = PopValues(state, 1);
    if (popped == nullptr) return ScriptErrorStatus();
    // Copied into a string of its own, so the name does not depend on the popped stack slot during
    // the search.
    const std::string name(TextOf(*popped));
    ComponentCommandContext* context = ComponentCommands();
    const InterfaceManager* manager = Manager();
    PlayerTable* players = context ? context->Players() : nullptr;
    // Target mode being off is no error. The name is already popped and nothing is sent.
    if (manager == nullptr || players == nullptr || !manager->targetMode.active) return ScriptStatus::Next;
    const TargetModeState& target = manager->targetMode;
    // With neither player flag set no slot could pass the later test, so the walk is skipped.
    if ((target.flags & (kOnOtherPlayers | kOnLocalPlayer)) == 0) return ScriptStatus::Next;
    for (int32_t i = 0; i < PlayerTable::kSlotCount; ++i) {
        const std::shared_ptr<PlayerEntity> player = players->Player(i);
        if (!player ||
            !NamesEqual(player->displayName.data(), player->displayName.size(), name.data(), name.size(), 0))
            continue;
        const bool local = i == players->localIndex;
        // The first name match decides, and later slots are not tried. With flags 0x08 and a match
        // on the local player, 0x08 & 0x10 is 0, so the command ends without sending.
        if (!(target.flags & (local ? kOnLocalPlayer : kOnOtherPlayers))) return ScriptStatus::Next;
        MenuEntry entry;
        // The entry names the target by its slot index, while the context below names the source
        // that target mode was entered with.
        entry.param1 = i;
        MenuActionContext use;
        use.sourceId = target.sourceId;
        use.sourceChild = target.sourceChild;
        use.sourceObject = target.objectId;
        int32_t opcode = -1;
        instructions::PacketPayload payload;
        // The opcode starts at -1 and is used only when the build succeeds, so the cast to 16 bits
        // never sees that start value.
        if (BuildMenuActionPacket(FindMenuAction(menu_action::kUseOnPlayer), entry, use, opcode,
                                  payload.bytes))
            payload.SendAs(static_cast<uint16_t>(opcode));
        // Target mode is not cancelled here; it stays on after the use unless something else ends
        // it.
        return ScriptStatus::Next;
    }
    // No player by that name: nothing is sent and the script sees no error.
    return ScriptStatus::Next;
}

// Both values are stored as given, and both are popped even when there is no manager to take them.
ScriptStatus* SetDefaultCursors(ScriptClient&, ScriptState& state) {
    int32_t cursor = 0, icon = 0;
    if (!PopInts(state, cursor, icon)) return ScriptErrorStatus();
    if (InterfaceManager* manager = Manager()) {
        manager->baseCursor = cursor;
        manager->fallbackEntryIcon = icon;
    }
    return ScriptStatus::Next;
}

// Only 1 turns hover on; the enter and move-over hooks stop while it is off.
ScriptStatus* SetHoverEnabled(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    if (!PopInts(state, flag)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    if (ComponentInput* input = context ? context->Input() : nullptr) input->hoverHooks = flag == 1;
    return ScriptStatus::Next;
}

// Only 1 turns the view on; 0, 2 and -1 all turn it off.
ScriptStatus* SetGameViewEnabled(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    if (!PopInts(state, flag)) return ScriptErrorStatus();
    if (InterfaceManager* manager = Manager()) manager->gameViewEnabled = flag == 1;
    return ScriptStatus::Next;
}

// Answers -1 both without a manager and while no game view is current.
ScriptStatus* GetCurrentGameView(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    const InterfaceComponent* view = manager ? manager->currentGameView : nullptr;
    return PushInt(state, view ? view->ComponentId() : -1);
}

// Width first, then height. Without a view both read -1, which a script can tell apart from a view
// of size 0.
ScriptStatus* GetCurrentGameViewSize(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    const InterfaceComponent* view = manager ? manager->currentGameView : nullptr;
    if (PushInt(state, view ? view->computedWidth : -1) != ScriptStatus::Next) return ScriptErrorStatus();
    return PushInt(state, view ? view->computedHeight : -1);
}

}  // namespace

// Scripts reach a command by its number here, so a changed number redirects the scripts that use
// it. 436 and 1149 share one template: the first marks a drag as moved, the second takes the mark
// back.
void InstallTargetModeCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(713, &CancelTargetMode);
    installer.Install(1109, &IsTargetModeActive);
    installer.Install(1283, &GetTargetModeInfo);
    installer.Install(725, &IsDraggingComponent);
    installer.Install(25, &IsDragScrolling);
    installer.Install(1342, &GetCursor);
    installer.Install(436, &SetDragMoved<1>);
    installer.Install(1149, &SetDragMoved<0>);
    installer.Install(640, &StopDragScroll);
    installer.Install(642, &EnterTargetMode);
    installer.Install(856, &UseTargetOnPlayer);
    installer.Install(724, &SetDefaultCursors);
    installer.Install(1146, &SetHoverEnabled);
    installer.Install(175, &SetGameViewEnabled);
    installer.Install(383, &GetCurrentGameView);
    installer.Install(1114, &GetCurrentGameViewSize);
}

}  // namespace kel

// Target mode and pointer commands over the interface manager. Without a
// manager nothing is on: no target mode, no drag, the system cursor.
#include "script/commands/target_mode_commands.h"

#include <string_view>

#include "script/commands/component_command_context.h"
#include "script/engine/instructions/definition_command_support.h"
#include "ui/interface_manager.h"

namespace kel {

namespace {

using instructions::PushInt;
using instructions::PushText;

InterfaceManager* Manager() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Manager() : nullptr;
}

ScriptStatus* CancelTargetMode(ScriptClient&, ScriptState&) {
    if (InterfaceManager* manager = Manager()) manager->CancelTargetMode();
    return ScriptStatus::Next;
}

ScriptStatus* IsTargetModeActive(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    return PushInt(state, manager && manager->targetMode.active ? 1 : 0);
}

// The texts stay those of the last target mode after it ended.
ScriptStatus* GetTargetModeInfo(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    if (PushInt(state, manager && manager->targetMode.active ? 1 : 0) != ScriptStatus::Next)
        return ScriptErrorStatus();
    if (PushText(state, manager ? std::string_view(manager->targetMode.name) : std::string_view()) !=
        ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushText(state, manager ? std::string_view(manager->targetMode.verb) : std::string_view());
}

ScriptStatus* IsDraggingComponent(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    return PushInt(state, manager && manager->componentDrag.dragged.lock() ? 1 : 0);
}

ScriptStatus* IsDragScrolling(ScriptClient&, ScriptState& state) {
    const InterfaceManager* manager = Manager();
    return PushInt(state, manager && manager->dragScroll.component.lock() ? 1 : 0);
}

// Moved past its dead zone: the dragged component leaves its place at once.
template <uint8_t Moved>
ScriptStatus* SetDragMoved(ScriptClient&, ScriptState&) {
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

}  // namespace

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
}

}  // namespace kel

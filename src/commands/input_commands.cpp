// Input commands. Without a session the pointer stands at (0, 0) with no
// button held and every flag reads 0.
#include "commands/input_commands.h"

#include <cstdint>

#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PushInt;

// The handlers here push the pointer position, button states and single flag bits as ints, popping
// nothing. Position and buttons come through ReadPointer, which starts from this struct's zeros
// and lets the command context overwrite them, so the zeros are the answer when there is no
// context.
struct Pointer {
    float x = 0, y = 0;
    uint8_t buttons[3] = {0, 0, 0};
};

Pointer ReadPointer() {
    Pointer p;
    if (ComponentCommandContext* context = ComponentCommands()) context->SessionPointer(p.x, p.y, p.buttons);
    return p;
}

ScriptStatus* GetPointerX(ScriptClient&, ScriptState& state) {
    // The cast drops the fraction toward zero: 12.9 gives 12 and -0.5 gives 0.
    return PushInt(state, static_cast<int32_t>(ReadPointer().x));
}

ScriptStatus* GetPointerY(ScriptClient&, ScriptState& state) {
    return PushInt(state, static_cast<int32_t>(ReadPointer().y));
}

// One read serves all three pushes. They go in array order, so buttons[2] ends on top.
ScriptStatus* GetPointerButtons(ScriptClient&, ScriptState& state) {
    const Pointer p = ReadPointer();
    for (uint8_t b : p.buttons)
        if (PushInt(state, b) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

template <int32_t Bit>
ScriptStatus* GetInputFlag(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = ComponentCommands();
    const int32_t word = context ? context->InputFlagWord() : 0;
    // For a word of 6 the bits 0, 1 and 2 read 0, 1 and 1.
    return PushInt(state, (word >> Bit) & 1);
}

}  // namespace

void InstallInputCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(638, &GetPointerX);
    installer.Install(435, &GetPointerY);
    installer.Install(271, &GetPointerButtons);
    installer.Install(45, &GetInputFlag<0>);
    installer.Install(786, &GetInputFlag<1>);
    installer.Install(903, &GetInputFlag<2>);
}

}  // namespace kel

// Inert commands. Each opcode gets a handler of its own (a template on the
// opcode) so that a report names the opcode that ran; none reads or changes
// anything but the stacks.
#include "commands/inert_commands.h"

#include <cstdint>
#include <initializer_list>

#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PopValues;
using instructions::PushInt;
using instructions::PushString;

// What a member pops and pushes: ints and strings popped, then the ints
// pushed (each `pushValue`), then empty strings pushed.
struct InertShape {
    // The counts are unsigned bytes, so one shape can move at most 255 entries of a kind.
    uint8_t popInts;
    uint8_t popStrings;
    uint8_t pushInts;
    // One value serves all the pushed ints, which is why 688, with its two different values, has
    // its own handler.
    int32_t pushValue;
    uint8_t pushStrings;
};

// Shape is a template argument, so InertShape must stay a structural type with public, non-mutable
// members. For {2, 2, 1, 0, 0} the handler wants two ints and two strings, removes them and pushes
// a single 0.
template <uint16_t Opcode, InertShape Shape>
ScriptStatus* Inert(ScriptClient&, ScriptState& state) {
    // Checked before anything is popped, so a short stack changes nothing.
    if (state.intStack.Depth() < Shape.popInts || state.valueStack.Depth() < Shape.popStrings)
        return ScriptErrorStatus();
    // Drop needs no test of its own, because the depth check above has already proved that enough
    // ints are there.
    state.intStack.Drop(Shape.popInts);
    // With no strings to pop, PopValues is not called at all, so its null result can only mean a
    // failed pop.
    if (Shape.popStrings && !PopValues(state, Shape.popStrings)) return ScriptErrorStatus();
    // A push can fail as well, and any status other than Next ends the run as an error.
    for (uint8_t i = 0; i < Shape.pushInts; ++i)
        if (PushInt(state, Shape.pushValue) != ScriptStatus::Next) return ScriptErrorStatus();
    for (uint8_t i = 0; i < Shape.pushStrings; ++i)
        if (PushString(state, PooledString()) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

// 688 pushes two different values.
ScriptStatus* PushOneAndMinusOne(ScriptClient&, ScriptState& state) {
    // The 1 goes in first, so -1 ends up on top; swapping the pushes would swap what the script
    // reads.
    if (!state.intStack.Push(1) || !state.intStack.Push(-1)) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

// The stacks are left as they were. Opcode is unused in the body and serves to make each
// instantiation a separate function.
template <uint16_t Opcode>
ScriptStatus* AlwaysError(ScriptClient&, ScriptState&) {
    return ScriptErrorStatus();
}

// The failure record carries no back-trace of its own.
template <uint16_t Opcode>
ScriptStatus* AlwaysFailed(ScriptClient&, ScriptState&) {
    // The status is returned directly, not through ScriptErrorStatus as in AlwaysError.
    return ScriptStatus::NoHandler;
}

// The fold installs one handler per listed opcode, left to right. InstallShape<kPushOne, 7, 256>
// would install Inert<7, kPushOne> and then Inert<256, kPushOne>.
template <InertShape Shape, uint16_t... Opcodes>
void InstallShape(ScriptOpcodeInstaller& installer) {
    (installer.Install(Opcodes, &Inert<Opcodes, Shape>), ...);
}

constexpr InertShape kNoEffect{0, 0, 0, 0, 0};
// The third field is how many ints to push and the fourth is their value, so changing the 1
// changes the stack depth, not the answer.
constexpr InertShape kPushZero{0, 0, 1, 0, 0};
constexpr InertShape kPushOne{0, 0, 1, 1, 0};
constexpr InertShape kPushMinusOne{0, 0, 1, -1, 0};
constexpr InertShape Constant(int32_t v) { return {0, 0, 1, v, 0}; }
// The stack depth is the same afterwards, but an int must be there to replace; on an empty int
// stack the command fails.
constexpr InertShape ReplaceTop(int32_t v) { return {1, 0, 1, v, 0}; }
// This only builds a shape and pops nothing itself, unlike the instructions::PopInts used by other
// command files.
constexpr InertShape PopInts(uint8_t n) { return {n, 0, 0, 0, 0}; }

}  // namespace

void InstallInertCommands(ScriptOpcodeInstaller& installer) {
    InstallShape<kNoEffect, 27, 340, 440, 597, 620, 739, 1037, 1150, 1231, 1273, 1374, 1387>(installer);
    InstallShape<kPushZero, 80, 143, 144, 184, 214, 283, 289, 324, 339, 369, 389, 441, 443, 459, 521, 534, 592,
                 614, 643, 680, 727, 731, 741, 769, 872, 932, 945, 1028, 1033, 1047, 1070, 1112, 1115, 1116, 1125,
                 1238, 1359, 1401>(installer);
    InstallShape<kPushOne, 7, 256, 280, 365, 615, 619, 900, 928, 1051, 1182, 1249, 1250>(installer);
    InstallShape<kPushMinusOne, 22, 155, 307, 343, 400, 454, 509, 661, 672, 747, 817, 1006, 1029>(installer);
    InstallShape<Constant(100), 1233>(installer);
    InstallShape<Constant(512), 50>(installer);
    InstallShape<Constant(2048), 366>(installer);
    InstallShape<Constant(4096), 270>(installer);
    installer.Install(688, &PushOneAndMinusOne);
    InstallShape<ReplaceTop(0), 792, 826>(installer);
    InstallShape<ReplaceTop(-1), 237, 426, 702, 764, 1314>(installer);
    InstallShape<ReplaceTop(3), 90, 448, 809, 815, 1045, 1059, 1156, 1255>(installer);
    InstallShape<PopInts(1), 82, 182, 234, 241, 277, 326, 413, 470, 512, 705, 762, 788, 859, 870, 893, 1001, 1038,
                 1180, 1221, 1399>(installer);
    InstallShape<PopInts(2), 163, 204, 766, 1347>(installer);
    InstallShape<PopInts(3), 914>(installer);
    InstallShape<PopInts(5), 981>(installer);
    InstallShape<InertShape{2, 0, 1, -1, 0}, 1308>(installer);
    InstallShape<InertShape{2, 0, 1, 0, 0}, 523, 961>(installer);
    // Two ints go and two come back, both -1, so the depth stays the same.
    InstallShape<InertShape{2, 0, 2, -1, 0}, 292>(installer);
    // Two ints are replaced by five of -1, a net growth of three.
    InstallShape<InertShape{2, 0, 5, -1, 0}, 1089, 1259>(installer);
    InstallShape<InertShape{4, 0, 1, -1, 0}, 1381>(installer);
    InstallShape<InertShape{0, 1, 0, 0, 0}, 395, 1392>(installer);
    InstallShape<InertShape{0, 1, 1, -1, 0}, 21, 609, 861>(installer);
    InstallShape<InertShape{0, 2, 1, -1, 0}, 494>(installer);
    InstallShape<InertShape{2, 1, 0, 0, 0}, 1011>(installer);
    InstallShape<InertShape{2, 2, 1, 0, 0}, 1349>(installer);
    InstallShape<InertShape{3, 3, 1, 0, 0}, 533>(installer);
    // One -1 goes to the script along with four empty strings, and nothing is popped.
    InstallShape<InertShape{0, 0, 1, -1, 4}, 1027, 1320>(installer);
    InstallShape<InertShape{0, 1, 1, -1, 2}, 1254>(installer);
    InstallShape<InertShape{1, 0, 1, -1, 2}, 393>(installer);
    // These fit no InertShape, since they never reach Next, so they are installed one by one.
    installer.Install(83, &AlwaysError<83>);
    installer.Install(199, &AlwaysError<199>);
    installer.Install(745, &AlwaysError<745>);
    installer.Install(808, &AlwaysError<808>);
    installer.Install(1057, &AlwaysError<1057>);
    installer.Install(1174, &AlwaysError<1174>);
    installer.Install(135, &AlwaysFailed<135>);
    installer.Install(434, &AlwaysFailed<434>);
}

}  // namespace kel

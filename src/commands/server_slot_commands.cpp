// Server slot commands. A slot of a row the server has not reached yet reads
// as an empty slot; a negative row or a slot outside the eight ends the run.
#include "commands/server_slot_commands.h"

#include "net/minor_state_packets.h"
#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// The row is pushed last: popped first.
bool PopSlot(ScriptState& state, GridRecord& out) {
    int32_t row = 0, slot = 0;
    if (!PopInts(state, slot, row)) return false;
    // Only a negative row is an error. There is no upper limit here, because a row past the grid's
    // end is one the server has not reached.
    if (row < 0 || slot < 0 || static_cast<size_t>(slot) >= RecordGrid::kColumns) return false;
    // Cleared before the lookup, so a missing context, grid or row leaves an empty record and the
    // pop still succeeds.
    out = GridRecord{};
    ComponentCommandContext* context = ComponentCommands();
    const RecordGrid* grid = context ? context->ServerSlots() : nullptr;
    if (grid != nullptr && static_cast<size_t>(row) < grid->rows.size())
        out = grid->rows[static_cast<size_t>(row)][static_cast<size_t>(slot)];
    return true;
}

// These small readers exist to be template arguments of `GetSlotField`.
int32_t Extra(const GridRecord& r) {
    return r.second;
}
int32_t Id(const GridRecord& r) {
    return r.id;
}
// The names count from 1 and the array from 0, so `Value1` is `values[0]` and `Value4` is
// `values[3]`.
int32_t Value1(const GridRecord& r) {
    return r.values[0];
}
int32_t Value2(const GridRecord& r) {
    return r.values[1];
}
int32_t Value3(const GridRecord& r) {
    return r.values[2];
}
int32_t Value4(const GridRecord& r) {
    return r.values[3];
}

// Reads from a copy of the slot; a failed `PopSlot` ends the run before anything is pushed.
template <int32_t (*Read)(const GridRecord&)>
ScriptStatus* GetSlotField(ScriptClient&, ScriptState& state) {
    GridRecord r;
    if (!PopSlot(state, r)) return ScriptErrorStatus();
    return PushInt(state, Read(r));
}

// Pushes 1 when the slot's `kind` equals the template argument. An unreached row is compared by
// the kind of an empty record.
template <int32_t Kind>
ScriptStatus* IsSlotState(ScriptClient&, ScriptState& state) {
    GridRecord r;
    if (!PopSlot(state, r)) return ScriptErrorStatus();
    return PushInt(state, r.kind == Kind ? 1 : 0);
}

}  // namespace

// Scripts can ask for the kinds 0, 1, 2 and 5; a slot of another kind answers 0 to all four.
void InstallServerSlotCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(566, &GetSlotField<&Extra>);
    installer.Install(1195, &GetSlotField<&Id>);
    installer.Install(1161, &GetSlotField<&Value1>);
    installer.Install(1012, &GetSlotField<&Value2>);
    installer.Install(944, &GetSlotField<&Value3>);
    installer.Install(321, &GetSlotField<&Value4>);
    installer.Install(309, &IsSlotState<1>);
    installer.Install(994, &IsSlotState<2>);
    installer.Install(918, &IsSlotState<0>);
    // Here 0 is the opcode and 5 the kind.
    installer.Install(0, &IsSlotState<5>);
}

}  // namespace kel

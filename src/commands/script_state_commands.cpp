// Script state, sorting and search results. The result lists belong to the
// command host; these commands only read them and move their positions.
#include "commands/script_state_commands.h"

#include "core/containers/parallel_sort.h"
#include "defs/registry/object/definition.h"
#include "script/instructions/instruction_support.h"
#include "script/instructions/script_command_host.h"
#include "script/script_client.h"
#include "script/script_manager.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// The instructions the current run has taken, this one included.
ScriptStatus* GetInstructionCount(ScriptClient& client, ScriptState& state) {
    // Without a manager there is no count to read, and the command pushes 0.
    const ScriptManager* manager = client.Manager();
    return PushInt(state, manager ? static_cast<int32_t>(manager->instructionCount) : 0);
}

// Sorts the first `count` entries of the key array and moves the value array's entries along with
// them, so each value stays beside its key. Entries past `count` keep their places. The two arrays
// must be different ones.
ScriptStatus* SortIntArrays(ScriptClient&, ScriptState& state) {
    int32_t count = 0, keysNumber = 0, valuesNumber = 0;
    if (!PopInts(state, count, keysNumber, valuesNumber)) return ScriptErrorStatus();
    ScriptIntArray* keys = state.IntArray(keysNumber);
    ScriptIntArray* values = state.IntArray(valuesNumber);
    // Array numbers outside 0..4 name no array.
    if (keys == nullptr || values == nullptr || keys == values) return ScriptErrorStatus();
    // Both arrays must hold `count` entries, since the sort works on the raw storage and gets no
    // size to check against.
    if (keys->size < count || values->size < count) return ScriptErrorStatus();
    // The last bound is inclusive: a `count` of 3 sorts indices 0 to 2. A count of 0, 1 or below
    // leaves the arrays alone and still succeeds.
    if (count > 1) SortParallelIntArrays(keys->storage.data(), values->storage.data(), 0, count - 1);
    return ScriptStatus::Next;
}

// Only the position goes back; the list stays, so the same results can be walked again.
ScriptStatus* ResetItemSearchCursor(ScriptClient&, ScriptState&) {
    CommandHost().entityResultPosition = 0;
    return ScriptStatus::Next;
}

// Pushes the id of the entry at the position and steps on. Past the end it pushes -1 and leaves
// the position, so further calls give -1 too.
ScriptStatus* NextItemSearchResult(ScriptClient&, ScriptState& state) {
    ScriptCommandHost& host = CommandHost();
    const int32_t position = host.entityResultPosition;
    if (position < 0 || static_cast<size_t>(position) >= host.entityResults.size()) return PushInt(state, -1);
    const SharedRef<Definition>& entry = host.entityResults[static_cast<size_t>(position)];
    if (!entry) {
        // An empty entry ends the walk and lets every handle go.
        host.entityResults.clear();
        // The position goes back with the cleared list. `entry` refers into that list and must not
        // be used from here on.
        host.entityResultPosition = 0;
        return PushInt(state, -1);
    }
    host.entityResultPosition = position + 1;
    return PushInt(state, entry->Id());
}

// Reads a row by index and leaves the walk's position alone. The unsigned comparison turns a
// negative index into a large one, so it gives -1 like an index past the end.
ScriptStatus* GetValueSearchResult(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const DbQueryResults& results = CommandHost().dbResults;
    if (static_cast<uint32_t>(index) >= results.rows.size()) return PushInt(state, -1);
    return PushInt(state, static_cast<int32_t>(results.rows[static_cast<size_t>(index)]));
}

ScriptStatus* NextValueSearchResult(ScriptClient&, ScriptState& state) {
    DbQueryResults& results = CommandHost().dbResults;
    if (results.position < 0 || static_cast<size_t>(results.position) >= results.rows.size())
        return PushInt(state, -1);
    // The position moves on only after a row was read, so it never passes the number of rows.
    return PushInt(state, static_cast<int32_t>(results.rows[static_cast<size_t>(results.position++)]));
}

}  // namespace

// The item search pair shares `entityResultPosition`; the two value search commands share
// `dbResults`, but only `NextValueSearchResult` moves its position.
void InstallScriptStateCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(432, &SortIntArrays);
    installer.Install(743, &ResetItemSearchCursor);
    installer.Install(26, &NextItemSearchResult);
    installer.Install(510, &GetValueSearchResult);
    installer.Install(427, &NextValueSearchResult);
    installer.Install(1198, &GetInstructionCount);
}

}  // namespace kel

// Database rows and column index queries. The queries leave their rows in
// the host's result list for later commands to walk; a query whose index is
// still loading pushes its arguments back and suspends, so the same
// instruction runs again on a later tick.
#include "script/instructions/db_instructions.h"

#include <algorithm>

#include "defs/types/db_index_cache.h"
#include "defs/types/records/db_definitions.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/script_command_host.h"

namespace kel {
namespace {

using namespace instructions;

// Reads database fields for scripts and runs the index queries that fill the host's result list. A
// find replaces that list, records its table and rewinds the position; DbFindRefine then narrows
// the same list, so it needs an earlier query on the same table with rows left. Each query gets
// its index before it touches the list, so a suspended one leaves the old results whole.
// DbGetField does not use the list: it takes a row's values, then the table's defaults, then the
// type's, and each field's type decides which stack receives it.
ScriptStatus* PushField(ScriptState& state, const ScriptVarType* type, const AnyValue& value) {
    const ValueTypeDescriptor* base = type ? type->baseType : nullptr;
    if (base == &ValueTypeDescriptor::Integer()) return PushInt(state, IntOf(value));
    if (base == &ValueTypeDescriptor::Long())
        return state.longStack.Push(value.TypeNumber() == AnyValueTypeId() ? value.AsLong() : IntOf(value))
                   ? ScriptStatus::Next
                   : Fail();
    return PushValueCopy(state, value);
}

ScriptStatus* DbGetField(ScriptClient& client, ScriptState& state) {
    int32_t rowId, columnKey, tupleIndex;
    if (!PopInts(state, rowId, columnKey, tupleIndex)) return Fail();
    // The key packs the table above the low 8 bits and the column in them: 1283 is 5 * 256 + 3, so
    // table 5, column 3. It is made unsigned so that the shift brings in zeros even when the top
    // bit is set.
    const auto key = static_cast<uint32_t>(columnKey);
    const int32_t tableId = static_cast<int32_t>(key >> 8);
    const uint32_t column = key & 255;
    const DbTableDefinition* table = RecordOf<DbTableDefinition>(client, tableId);
    const DbRowDefinition* row = RecordOf<DbRowDefinition>(client, rowId);
    // A missing table fails, but a missing row does not: its fields come from the defaults below.
    if (!table || column >= table->columns.Size()) return Fail();
    const std::vector<const ScriptVarType*>& types = table->columns[column];
    const size_t n = types.size();
    // Also keeps the division by n below from dividing by zero.
    if (n == 0) return Fail();
    const std::vector<AnyValue>* values = nullptr;
    // An empty column in the row counts as not set, so the table's default is used for it.
    if (row && column < row->values.Size() && !row->values[column].empty()) values = &row->values[column];
    else if (column < table->defaults.Size() && !table->defaults[column].empty()) values = &table->defaults[column];
    if (!values) {
        // Neither sets the column: one default of each field's type, whatever the tuple.
        for (const ScriptVarType* type : types) {
            static const AnyValue kNone;
            if (PushField(state, type, type ? type->defaultValue : kNone) != ScriptStatus::Next) return Fail();
        }
        return ScriptStatus::Next;
    }
    // Values lie flat, n to a tuple: six values with n = 3 are two tuples, and tuple 1 is entries
    // 3 to 5. A negative index turns into a huge unsigned number and fails here too.
    if (static_cast<uint32_t>(tupleIndex) >= values->size() / n) return Fail();
    for (size_t i = 0; i < n; ++i)
        if (PushField(state, types[i], (*values)[static_cast<size_t>(tupleIndex) * n + i]) != ScriptStatus::Next)
            return Fail();
    return ScriptStatus::Next;
}

// The column index of a query, or a status to return: suspend (arguments
// back on the stack) or fail.
ScriptStatus* ColumnIndex(ScriptState& state, int32_t columnKey, int32_t value, SharedRef<DbIndex>& out) {
    DbIndexCache* cache = CommandHost().DbIndexes();
    const LoadStatus status = cache ? cache->GetColumnIndex(columnKey, out) : LoadStatus::kFailed;
    // Null is the good result here: the index is in out and the caller goes on. Anything else must
    // be returned by the caller at once.
    if (status == LoadStatus::kReady) return nullptr;
    if (status == LoadStatus::kNotYet) {
        // Pushed in the order the callers expect, key first and value on top; the other way round,
        // the repeated instruction would read them swapped.
        state.intStack.Push(columnKey);
        state.intStack.Push(value);
        return ScriptStatus::Suspend;
    }
    return Fail();
}

ScriptStatus* Find(ScriptState& state, bool pushCount) {
    int32_t columnKey, value;
    if (!PopInts(state, columnKey, value)) return Fail();
    SharedRef<DbIndex> index;
    if (ScriptStatus* wait = ColumnIndex(state, columnKey, value, index)) return wait;
    DbQueryResults& results = CommandHost().dbResults;
    // The host's list gets its own copy of the rows, so it stays valid after the index reference
    // is released on return.
    results.rows = index->FindRows(ScriptIntValue(value));
    results.table = static_cast<int32_t>(static_cast<uint32_t>(columnKey) >> 8);
    results.position = 0;
    return pushCount ? PushInt(state, static_cast<int32_t>(results.rows.size())) : ScriptStatus::Next;
}

ScriptStatus* DbFind(ScriptClient&, ScriptState& state) { return Find(state, true); }
ScriptStatus* DbFindSilent(ScriptClient&, ScriptState& state) { return Find(state, false); }

ScriptStatus* DbFindRefine(ScriptClient&, ScriptState& state) {
    int32_t columnKey, value;
    if (!PopInts(state, columnKey, value)) return Fail();
    SharedRef<DbIndex> index;
    if (ScriptStatus* wait = ColumnIndex(state, columnKey, value, index)) return wait;
    DbQueryResults& results = CommandHost().dbResults;
    // A refine that keeps no rows leaves an empty list, so a further refine fails here instead of
    // giving 0 again.
    if (static_cast<int32_t>(static_cast<uint32_t>(columnKey) >> 8) != results.table || results.rows.empty())
        return Fail();
    const std::vector<uint32_t>& rows = index->FindRows(ScriptIntValue(value));
    std::vector<uint32_t> kept;
    // Keeps the order of the earlier result, not of the index: 4, 7, 9 refined by 9, 4 gives 4, 9.
    // Each row is searched for linearly, so the cost grows with the product of both lengths.
    for (uint32_t row : results.rows)
        if (std::find(rows.begin(), rows.end(), row) != rows.end()) kept.push_back(row);
    results.rows = std::move(kept);
    results.position = 0;
    return PushInt(state, static_cast<int32_t>(results.rows.size()));
}

ScriptStatus* DbFindAllRows(ScriptClient&, ScriptState& state) {
    int32_t tableId;
    if (!PopInts(state, tableId)) return Fail();
    DbIndexCache* cache = CommandHost().DbIndexes();
    SharedRef<DbIndex> index;
    const LoadStatus status = cache ? cache->GetTableRows(tableId, index) : LoadStatus::kFailed;
    if (status == LoadStatus::kNotYet) {
        state.intStack.Push(tableId);
        return ScriptStatus::Suspend;
    }
    if (status != LoadStatus::kReady) return Fail();
    DbQueryResults& results = CommandHost().dbResults;
    // The index for a whole table is asked for the value 0, which here stands for all its rows and
    // not for a column value.
    results.rows = index->FindRows(ScriptIntValue(0));
    results.table = tableId;
    results.position = 0;
    return PushInt(state, static_cast<int32_t>(results.rows.size()));
}

}  // namespace

void InstallDbInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(711, DbGetField);
    installer.Install(475, DbFind);
    installer.Install(1340, DbFindSilent);
    installer.Install(1076, DbFindRefine);
    installer.Install(1152, DbFindAllRows);
}

}  // namespace kel

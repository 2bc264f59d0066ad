// Group table commands. Without a table set there are no records; a record,
// member or cell index outside its list ends the run, while a search that
// finds nothing answers -1.
#include "commands/group_table_commands.h"

#include <algorithm>

#include "net/value_tables.h"
#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// These handlers read a set of value tables and answer with one int, changing nothing in the
// tables. A handler pops its indexes, has Record resolve the first one through Tables, checks
// further indexes with InList and pushes the result. The set is fetched from the current command
// context on every call and no pointer is kept between commands, so a context that comes or goes
// is noticed at the next opcode. Tables answers null both without a context and when the context
// has no set.
ValueTableSet* Tables() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->ValueTables() : nullptr;
}

// Null for an index that names no record.
const ValueTable* Record(int32_t group) {
    // The index goes to At unchecked, negative values included, and the handlers test just the
    // resulting pointer.
    ValueTableSet* tables = Tables();
    return tables ? tables->At(group) : nullptr;
}

// The sign is tested before the cast, so the size comparison sees non-negative values only. In a
// list of three, 0 to 2 pass while -1 and 3 fail.
template <typename T>
bool InList(const Vector<T>& list, int32_t j) {
    return j >= 0 && static_cast<size_t>(j) < list.Size();
}

// Ids are stored unsigned and v is compared by its bit pattern, so -1 matches a stored 0xFFFFFFFF.
// With duplicates the first position wins.
int32_t IndexOf(const Vector<uint32_t>& list, int32_t v) {
    const auto it = std::find(list.begin(), list.end(), static_cast<uint32_t>(v));
    return it == list.end() ? -1 : static_cast<int32_t>(it - list.begin());
}

// A missing set counts as 0 records instead of ending the run, so a script that loops up to the
// count does nothing.
ScriptStatus* GetGroupCount(ScriptClient&, ScriptState& state) {
    const ValueTableSet* tables = Tables();
    return PushInt(state, tables ? static_cast<int32_t>(tables->Size()) : 0);
}

ScriptStatus* GetGroupId(ScriptClient&, ScriptState& state) {
    int32_t group = 0;
    if (!PopInts(state, group)) return ScriptErrorStatus();
    const ValueTable* r = Record(group);
    if (r == nullptr) return ScriptErrorStatus();
    return PushInt(state, r->id);
}

// A linear search in row order, where the first of several equal ids wins. A missing set and an
// unknown id give the same -1.
ScriptStatus* FindGroup(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const ValueTableSet* tables = Tables();
    if (tables == nullptr) return PushInt(state, -1);
    for (size_t i = 0; i < tables->Size(); ++i)
        if (tables->Rows()[i].id == id)
            return PushInt(state, static_cast<int32_t>(i));
    return PushInt(state, -1);
}

// List A is the record's column ids, list B its row ids.
template <bool Rows>
const Vector<uint32_t>& IdList(const ValueTable& r) {
    return Rows ? r.entryIds : r.columnIds;
}

template <bool Rows>
ScriptStatus* GetListCount(ScriptClient&, ScriptState& state) {
    int32_t group = 0;
    if (!PopInts(state, group)) return ScriptErrorStatus();
    const ValueTable* r = Record(group);
    if (r == nullptr) return ScriptErrorStatus();
    return PushInt(state, static_cast<int32_t>(IdList<Rows>(*r).Size()));
}

template <bool Rows>
ScriptStatus* GetListValue(ScriptClient&, ScriptState& state) {
    int32_t group = 0, j = 0;
    if (!PopInts(state, group, j)) return ScriptErrorStatus();
    const ValueTable* r = Record(group);
    if (r == nullptr || !InList(IdList<Rows>(*r), j)) return ScriptErrorStatus();
    // Ids from 0x80000000 up reach the script as negative ints. FindInList casts them back the
    // same way, so a value read here can be searched for again.
    return PushInt(state, static_cast<int32_t>(IdList<Rows>(*r)[static_cast<size_t>(j)]));
}

// Only a missing record is an error here; a value absent from the list is an ordinary answer of
// -1.
template <bool Rows>
ScriptStatus* FindInList(ScriptClient&, ScriptState& state) {
    int32_t group = 0, v = 0;
    if (!PopInts(state, group, v)) return ScriptErrorStatus();
    const ValueTable* r = Record(group);
    if (r == nullptr) return ScriptErrorStatus();
    return PushInt(state, IndexOf(IdList<Rows>(*r), v));
}

// List C: the row's pin, -1 while it is free.
ScriptStatus* HasGroupListCValue(ScriptClient&, ScriptState& state) {
    int32_t group = 0, j = 0;
    if (!PopInts(state, group, j)) return ScriptErrorStatus();
    const ValueTable* r = Record(group);
    if (r == nullptr || !InList(r->entryPins, j)) return ScriptErrorStatus();
    // The pin itself is not handed out, only whether the row has one.
    return PushInt(state, r->entryPins[static_cast<size_t>(j)] != kValueTableFreeRow ? 1 : 0);
}

// List D: row j's cell k; the empty marker reads as "no value".
bool PopCell(ScriptState& state, int32_t& cell) {
    int32_t group = 0, j = 0, k = 0;
    if (!PopInts(state, group, j, k)) return false;
    const ValueTable* r = Record(group);
    if (r == nullptr || !InList(r->entryCells, j)) return false;
    const Vector<uint32_t>& cells = r->entryCells[static_cast<size_t>(j)];
    // k is checked against this row's own length, so rows need not be equally long.
    if (!InList(cells, k)) return false;
    cell = static_cast<int32_t>(cells[static_cast<size_t>(k)]);
    return true;
}

ScriptStatus* HasGroupMemberValue(ScriptClient&, ScriptState& state) {
    int32_t cell = 0;
    if (!PopCell(state, cell)) return ScriptErrorStatus();
    return PushInt(state, cell != static_cast<int32_t>(kValueTableEmptyCell) ? 1 : 0);
}

// An empty cell reads as 0, the same as a stored 0. HasGroupMemberValue tells the two apart.
ScriptStatus* GetGroupMemberValue(ScriptClient&, ScriptState& state) {
    int32_t cell = 0;
    if (!PopCell(state, cell)) return ScriptErrorStatus();
    return PushInt(state, cell != static_cast<int32_t>(kValueTableEmptyCell) ? cell : 0);
}

}  // namespace

void InstallGroupTableCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1371, &GetGroupCount);
    installer.Install(1073, &GetGroupId);
    installer.Install(860, &FindGroup);
    installer.Install(1124, &GetListCount<false>);
    installer.Install(115, &GetListValue<false>);
    installer.Install(873, &FindInList<false>);
    installer.Install(1351, &GetListCount<true>);
    installer.Install(461, &GetListValue<true>);
    installer.Install(245, &FindInList<true>);
    installer.Install(930, &HasGroupListCValue);
    installer.Install(804, &HasGroupMemberValue);
    installer.Install(543, &GetGroupMemberValue);
}

}  // namespace kel

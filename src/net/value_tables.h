// The value tables the server keeps in the client: at most five tables of
// int cells, each with a key, up to 8 identified columns and up to 40
// identified rows, a row able to stay pinned at its position while others
// come and go. Positions from the wire are checked against the lists before
// anything is indexed; a packet naming one that is not there changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers/column_row.h"
#include "net/protocol/server_packet_table.h"

namespace kel {

inline constexpr int32_t kValueTableAddOpcode = 0, kValueTableReplaceAllOpcode = 75,
                         kValueTableInsertColumnOpcode = 20, kValueTableRemoveColumnOpcode = 32,
                         kValueTableMoveColumnOpcode = 39, kValueTableInsertRowOpcode = 185,
                         kValueTableRemoveRowOpcode = 160, kValueTableMoveRowOpcode = 96,
                         kSetValueTableCellsOpcode = 15, kPinValueTableRowOpcode = 173,
                         kClearValueTableCellOpcode = 192;

// A table is a column row: its id is the key, its entries are the rows (id,
// pin word and cells), the cells are int values stored as their bits.
using ValueTable = ColumnRow;

inline constexpr size_t kValueTableMaxColumns = 8, kValueTableMaxRows = 40;
inline constexpr uint32_t kValueTableEmptyCell = 0x80000000u;
inline constexpr uint32_t kValueTableFreeRow = 0xFFFFFFFFu;  // the pin word of a free row

inline uint32_t ValueTableKey(const ValueTable& t) {
    return static_cast<uint32_t>(t.id);
}
inline bool ValidValueTableRow(const ValueTable& t, int32_t row) {
    return row >= 0 && static_cast<size_t>(row) < t.EntryCount();
}
inline bool ValidValueTableColumn(const ValueTable& t, int32_t column) {
    return column >= 0 && static_cast<size_t>(column) < t.columnIds.Size();
}

// False when full or the id is there; position -1 is the end.
bool InsertValueTableColumn(ValueTable& t, int32_t position, uint32_t id);
void RemoveValueTableColumn(ValueTable& t, int32_t position);
void MoveValueTableColumn(ValueTable& t, int32_t from, int32_t to);
// Inserts a free row; pinned rows pushed down move back above it.
bool InsertValueTableRow(ValueTable& t, int32_t position, uint32_t id);
// Free rows close up in front of the pinned ones, which keep their places.
void RemoveValueTableRow(ValueTable& t, int32_t position);
// A move by the server: the row goes to `to` (counted without it), then
// pinned rows are pinned again where they now stand.
void MoveValueTableRowAndRepin(ValueTable& t, int32_t from, int32_t to);

// At most five tables, no two with one key; Insert moves a table in (-1: at
// the end) and answers its position, or -1 with nothing inserted. Main
// thread only.
class ValueTableSet : public ColumnRowList {
public:
    int32_t Insert(ValueTable& table, int32_t position) { return InsertUnique(table, position); }
};

void InstallValueTablePackets(ServerPacketTable& handlers, ValueTableSet* tables);

}  // namespace kel

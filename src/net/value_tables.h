// The value tables the server keeps in the client: at most five tables of
// int cells, each with a key, up to 8 identified columns and up to 40
// identified rows, a row able to stay pinned at its position while others
// come and go. Positions from the wire are checked against the lists before
// anything is indexed; a packet naming one that is not there changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "net/protocol/server_packet_table.h"

namespace kel {

inline constexpr int32_t kValueTableAddOpcode = 0, kValueTableReplaceAllOpcode = 75,
                         kValueTableInsertColumnOpcode = 20, kValueTableRemoveColumnOpcode = 32,
                         kValueTableMoveColumnOpcode = 39, kValueTableInsertRowOpcode = 185,
                         kValueTableRemoveRowOpcode = 160, kValueTableMoveRowOpcode = 96,
                         kSetValueTableCellsOpcode = 15, kPinValueTableRowOpcode = 173,
                         kClearValueTableCellOpcode = 192;

class ValueTable {
public:
    static constexpr size_t kMaxColumns = 8, kMaxRows = 40;
    static constexpr int32_t kEmpty = INT32_MIN;

    explicit ValueTable(uint32_t key = 0);

    // False when full or the id is there; position -1 is the end.
    bool InsertColumn(int32_t position, uint32_t id);
    void RemoveColumn(int32_t position);
    void MoveColumn(int32_t from, int32_t to);
    // Inserts a free row; pinned rows pushed down move back above it.
    bool InsertRow(int32_t position, uint32_t id);
    // Free rows close up in front of the pinned ones, which keep their places.
    void RemoveRow(int32_t position);
    // Takes the row out and puts it at `to`, counted without it.
    void MoveRow(int32_t from, int32_t to);
    // A move by the server: pinned rows are pinned again where they now stand.
    void MoveRowAndRepin(int32_t from, int32_t to);
    bool ValidRow(int32_t row) const { return row >= 0 && static_cast<size_t>(row) < rowIds.size(); }
    bool ValidColumn(int32_t column) const {
        return column >= 0 && static_cast<size_t>(column) < columnIds.size();
    }

    uint32_t key;
    std::vector<uint32_t> columnIds;
    std::vector<uint32_t> rowIds;
    std::vector<int32_t> rowPins;                 // -1: free
    std::vector<std::vector<int32_t>> rowValues;  // one cell per column
};

// Main thread only.
class ValueTableSet {
public:
    static constexpr size_t kMaxTables = 5;

    // The position it went to, or -1 (nothing inserted) when the set is full
    // or holds the key; position -1 is the end.
    int32_t Insert(const ValueTable& table, int32_t position);
    ValueTable* At(int32_t index) {
        return index >= 0 && static_cast<size_t>(index) < tables.size() ? &tables[static_cast<size_t>(index)]
                                                                        : nullptr;
    }

    std::vector<ValueTable> tables;
};

void InstallValueTablePackets(ServerPacketTable& handlers, ValueTableSet* tables);

}  // namespace kel

// The value tables and the packets that make, reshape and fill them. Bytes
// arrive altered in several ways; each read below names the one its field uses.
#include "net/value_tables.h"

#include <algorithm>
#include <cassert>
#include <memory>

namespace kel {

namespace {

uint8_t Sub128(ByteBuffer& b) {
    return static_cast<uint8_t>(128 - b.ReadU8());
}
uint8_t Add128(ByteBuffer& b) {
    return static_cast<uint8_t>(b.ReadU8() - 128);
}
uint8_t Neg(ByteBuffer& b) {
    return static_cast<uint8_t>(0 - b.ReadU8());
}
// A position byte read signed: -1 is the end of the list.
int32_t Signed(uint8_t v) {
    return static_cast<int8_t>(v);
}
// Bits 16-23, 24-31, 0-7, 8-15 in that order.
uint32_t ReadU32Middle(ByteBuffer& b) {
    const uint32_t b2 = b.ReadU8(), b3 = b.ReadU8(), b0 = b.ReadU8(), b1 = b.ReadU8();
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}
// Bits 8-15, 0-7, 24-31, 16-23 in that order.
uint32_t ReadU32Swapped(ByteBuffer& b) {
    const uint32_t b1 = b.ReadU8(), b0 = b.ReadU8(), b3 = b.ReadU8(), b2 = b.ReadU8();
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

template <typename T>
void Move(std::vector<T>& list, size_t from, size_t to) {
    T item = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
}

}  // namespace

ValueTable::ValueTable(uint32_t k) : key(k) {
    columnIds.reserve(4);
    rowIds.reserve(20);
    rowPins.reserve(20);
    rowValues.reserve(20);
}

bool ValueTable::InsertColumn(int32_t position, uint32_t id) {
    if (columnIds.size() >= kMaxColumns) return false;
    if (std::find(columnIds.begin(), columnIds.end(), id) != columnIds.end()) return false;
    if (position == -1) position = static_cast<int32_t>(columnIds.size());
    if (position < 0 || static_cast<size_t>(position) > columnIds.size()) return false;
    columnIds.insert(columnIds.begin() + position, id);
    for (std::vector<int32_t>& cells : rowValues) cells.insert(cells.begin() + position, kEmpty);
    return true;
}

void ValueTable::RemoveColumn(int32_t position) {
    if (!ValidColumn(position)) return;
    columnIds.erase(columnIds.begin() + position);
    for (std::vector<int32_t>& cells : rowValues) cells.erase(cells.begin() + position);
}

void ValueTable::MoveColumn(int32_t from, int32_t to) {
    if (!ValidColumn(from) || !ValidColumn(to)) return;
    Move(columnIds, static_cast<size_t>(from), static_cast<size_t>(to));
    for (std::vector<int32_t>& cells : rowValues)
        Move(cells, static_cast<size_t>(from), static_cast<size_t>(to));
}

bool ValueTable::InsertRow(int32_t position, uint32_t id) {
    if (rowIds.size() >= kMaxRows) return false;
    if (std::find(rowIds.begin(), rowIds.end(), id) != rowIds.end()) return false;
    if (position == -1) position = static_cast<int32_t>(rowIds.size());
    if (position < 0 || static_cast<size_t>(position) > rowIds.size()) return false;
    rowIds.insert(rowIds.begin() + position, id);
    rowPins.insert(rowPins.begin() + position, -1);
    rowValues.insert(rowValues.begin() + position, std::vector<int32_t>(columnIds.size(), kEmpty));
    for (size_t j = static_cast<size_t>(position) + 1; j < rowIds.size(); ++j)
        if (rowPins[j] != -1 && rowPins[j] < static_cast<int32_t>(j))
            MoveRow(static_cast<int32_t>(j), static_cast<int32_t>(j) - 1);
    return true;
}

void ValueTable::RemoveRow(int32_t position) {
    if (!ValidRow(position)) return;
    rowIds.erase(rowIds.begin() + position);
    rowPins.erase(rowPins.begin() + position);
    rowValues.erase(rowValues.begin() + position);
    int32_t h = position;
    for (int32_t i = position; static_cast<size_t>(i) < rowIds.size(); ++i) {
        if (rowPins[static_cast<size_t>(i)] != -1) continue;
        if (h != i) MoveRow(i, h);
        h = i + 1;
    }
}

void ValueTable::MoveRow(int32_t from, int32_t to) {
    if (!ValidRow(from) || !ValidRow(to)) return;
    Move(rowIds, static_cast<size_t>(from), static_cast<size_t>(to));
    Move(rowPins, static_cast<size_t>(from), static_cast<size_t>(to));
    Move(rowValues, static_cast<size_t>(from), static_cast<size_t>(to));
}

void ValueTable::MoveRowAndRepin(int32_t from, int32_t to) {
    MoveRow(from, to);
    for (size_t i = 0; i < rowPins.size(); ++i)
        if (rowPins[i] != -1 && rowPins[i] != static_cast<int32_t>(i)) rowPins[i] = static_cast<int32_t>(i);
}

int32_t ValueTableSet::Insert(const ValueTable& table, int32_t position) {
    if (tables.size() >= kMaxTables) return -1;
    for (const ValueTable& t : tables)
        if (t.key == table.key) return -1;
    if (position < 0 || static_cast<size_t>(position) > tables.size())
        position = static_cast<int32_t>(tables.size());
    tables.insert(tables.begin() + position, table);
    return position;
}

namespace {

void ReplaceAll(ValueTableSet& set, ByteBuffer& b) {
    set.tables.clear();
    const uint8_t count = b.ReadU8();
    for (uint8_t t = 0; t < count; ++t) {
        ValueTable table(b.ReadU32());
        // Where each of the packet's rows and columns went; -1 for one skipped.
        std::vector<int32_t> rows, columns;
        const uint8_t rowCount = b.ReadU8();
        for (uint8_t r = 0; r < rowCount; ++r) {
            const uint32_t id = b.ReadU32();
            rows.push_back(table.InsertRow(-1, id) ? static_cast<int32_t>(table.rowIds.size()) - 1 : -1);
        }
        const uint8_t columnCount = b.ReadU8();
        for (uint8_t c = 0; c < columnCount; ++c) {
            const uint32_t id = b.ReadU32();
            columns.push_back(table.InsertColumn(-1, id) ? static_cast<int32_t>(table.columnIds.size()) - 1
                                                         : -1);
        }
        for (uint8_t r = 0; r < rowCount; ++r) {
            const int32_t pin = Signed(b.ReadU8());
            if (rows[r] >= 0) table.rowPins[static_cast<size_t>(rows[r])] = pin < 0 ? -1 : pin;
            for (uint8_t c = 0; c < columnCount; ++c) {
                if (b.ReadU8() == 0) continue;
                const int32_t value = static_cast<int32_t>(b.ReadU32());
                if (rows[r] >= 0 && columns[c] >= 0)
                    table.rowValues[static_cast<size_t>(rows[r])][static_cast<size_t>(columns[c])] = value;
            }
        }
        set.Insert(table, -1);
    }
}

void SetCells(ValueTableSet& set, ByteBuffer& b) {
    for (uint8_t t = b.ReadU8(); t != 0xFF; t = b.ReadU8()) {
        ValueTable* table = set.At(Signed(t));
        for (uint8_t r = b.ReadU8(); r != 0xFF; r = b.ReadU8()) {
            for (uint8_t c = b.ReadU8(); c != 0xFF; c = b.ReadU8()) {
                const int32_t value = static_cast<int32_t>(b.ReadU32());
                if (table && table->ValidRow(Signed(r)) && table->ValidColumn(Signed(c)))
                    table->rowValues[r][c] = value;
            }
        }
    }
}

}  // namespace

void InstallValueTablePackets(ServerPacketTable& handlers, ValueTableSet* set) {
    assert(set);
    auto done = [](auto f) {
        return [f](ByteBuffer& b, int32_t, IsaacCipher*) {
            f(b);
            return PacketResult::Done;
        };
    };
    handlers.Install(kValueTableAddOpcode, done([set](ByteBuffer& b) {
                         const uint32_t key = ReadU32Middle(b);
                         set->Insert(ValueTable(key), Signed(Sub128(b)));
                     }));
    handlers.Install(kValueTableReplaceAllOpcode, done([set](ByteBuffer& b) { ReplaceAll(*set, b); }));
    handlers.Install(kValueTableInsertColumnOpcode, done([set](ByteBuffer& b) {
                         const int32_t position = Signed(Neg(b));
                         const uint8_t table = Sub128(b);
                         const uint32_t id = ReadU32Swapped(b);
                         if (ValueTable* t = set->At(table)) t->InsertColumn(position, id);
                     }));
    handlers.Install(kValueTableRemoveColumnOpcode, done([set](ByteBuffer& b) {
                         const uint8_t position = Add128(b);
                         if (ValueTable* t = set->At(Neg(b))) t->RemoveColumn(position);
                     }));
    handlers.Install(kValueTableMoveColumnOpcode, done([set](ByteBuffer& b) {
                         const uint8_t to = b.ReadU8();
                         const uint8_t from = Sub128(b);
                         if (ValueTable* t = set->At(Sub128(b))) t->MoveColumn(from, to);
                     }));
    handlers.Install(kValueTableInsertRowOpcode, done([set](ByteBuffer& b) {
                         const uint32_t id = ReadU32Middle(b);
                         const uint8_t table = b.ReadU8();
                         const int32_t position = Signed(Sub128(b));
                         if (ValueTable* t = set->At(table)) t->InsertRow(position, id);
                     }));
    handlers.Install(kValueTableRemoveRowOpcode, done([set](ByteBuffer& b) {
                         const uint8_t position = Neg(b);
                         if (ValueTable* t = set->At(b.ReadU8())) t->RemoveRow(position);
                     }));
    handlers.Install(kValueTableMoveRowOpcode, done([set](ByteBuffer& b) {
                         ValueTable* t = set->At(b.ReadU8());
                         const uint8_t to = Add128(b);
                         const uint8_t from = Add128(b);
                         if (t) t->MoveRowAndRepin(from, to);
                     }));
    handlers.Install(kSetValueTableCellsOpcode, done([set](ByteBuffer& b) { SetCells(*set, b); }));
    handlers.Install(kPinValueTableRowOpcode, done([set](ByteBuffer& b) {
                         ValueTable* t = set->At(b.ReadU8());
                         const uint8_t row = Sub128(b);
                         const bool pinned = b.ReadU8() == 1;
                         if (t && t->ValidRow(row)) t->rowPins[row] = pinned ? row : -1;
                     }));
    handlers.Install(kClearValueTableCellOpcode, done([set](ByteBuffer& b) {
                         const uint8_t column = Sub128(b);
                         const uint8_t row = b.ReadU8();
                         ValueTable* t = set->At(Sub128(b));
                         if (t && t->ValidRow(row) && t->ValidColumn(column))
                             t->rowValues[row][column] = ValueTable::kEmpty;
                     }));
}

}  // namespace kel

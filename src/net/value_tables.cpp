// The value tables and the packets that make, reshape and fill them. Bytes
// arrive altered in several ways; each read below names the one its field uses.
#include "net/value_tables.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

namespace kel {

namespace {

// The subtraction runs in int and the cast wraps it to a byte: 127 on the wire gives 1, while 129
// gives -1, held as 255, which Signed turns back into -1.
uint8_t Sub128(ByteBuffer& b) {
    return static_cast<uint8_t>(128 - b.ReadU8());
}
// 130 on the wire gives 2. Wire bytes under 128 wrap round to 128 and up, beyond the row and
// column limits, so the range checks turn them away.
uint8_t Add128(ByteBuffer& b) {
    return static_cast<uint8_t>(b.ReadU8() - 128);
}
// A wire byte of 1 becomes 255, so a position sent this way and passed through Signed reads as -1.
uint8_t Neg(ByteBuffer& b) {
    return static_cast<uint8_t>(0 - b.ReadU8());
}
// A position byte read signed: -1 is the end of the list.
int32_t Signed(uint8_t v) {
    return static_cast<int8_t>(v);
}
// Bits 16-23, 24-31, 0-7, 8-15 in that order.
uint32_t ReadU32Middle(ByteBuffer& b) {
    // Initialisers in one declaration run left to right, so the reads follow the wire. Placed
    // straight in the return expression, their order would not be fixed. Bytes 02 01 04 03 give
    // 0x01020304.
    const uint32_t b2 = b.ReadU8(), b3 = b.ReadU8(), b0 = b.ReadU8(), b1 = b.ReadU8();
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}
// Bits 8-15, 0-7, 24-31, 16-23 in that order.
uint32_t ReadU32Swapped(ByteBuffer& b) {
    // Here bytes 03 04 01 02 give 0x01020304.
    const uint32_t b1 = b.ReadU8(), b0 = b.ReadU8(), b3 = b.ReadU8(), b2 = b.ReadU8();
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

template <typename T>
bool Contains(const Vector<T>& list, T v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// `to` counts positions with the item already taken out, which makes it the item's final index:
// moving 0 to 2 in A B C D gives B C A D. Both indices must be below the size.
template <typename T>
void Move(Vector<T>& list, size_t from, size_t to) {
    T item = std::move(list[from]);
    list.Erase(list.begin() + from);
    list.Insert(list.begin() + to, std::move(item));
}

// The free word 0xFFFFFFFF reads as -1 here, so callers can compare pins with signed row numbers.
int32_t Pin(const ValueTable& t, size_t row) {
    return static_cast<int32_t>(t.entryPins[row]);
}

}  // namespace

bool InsertValueTableColumn(ValueTable& t, int32_t position, uint32_t id) {
    if (t.columnIds.Size() >= kValueTableMaxColumns || Contains(t.columnIds, id)) return false;
    if (position == -1) position = static_cast<int32_t>(t.columnIds.Size());
    // By now -1 has become the end, so other negatives and positions past the size are refused
    // before the table changes. A position equal to the size appends.
    if (position < 0 || static_cast<size_t>(position) > t.columnIds.Size()) return false;
    t.columnIds.Insert(t.columnIds.begin() + position, id);
    // Every row keeps one cell per column in the order of columnIds. Without this insertion the
    // cells behind the new column would answer to the wrong id.
    for (Vector<uint32_t>& cells : t.entryCells) cells.Insert(cells.begin() + position, kValueTableEmptyCell);
    return true;
}

void RemoveValueTableColumn(ValueTable& t, int32_t position) {
    if (!ValidValueTableColumn(t, position)) return;
    t.columnIds.Erase(t.columnIds.begin() + position);
    for (Vector<uint32_t>& cells : t.entryCells) cells.Erase(cells.begin() + position);
}

void MoveValueTableColumn(ValueTable& t, int32_t from, int32_t to) {
    if (!ValidValueTableColumn(t, from) || !ValidValueTableColumn(t, to)) return;
    Move(t.columnIds, static_cast<size_t>(from), static_cast<size_t>(to));
    for (Vector<uint32_t>& cells : t.entryCells) Move(cells, static_cast<size_t>(from), static_cast<size_t>(to));
}

bool InsertValueTableRow(ValueTable& t, int32_t position, uint32_t id) {
    if (t.EntryCount() >= kValueTableMaxRows || Contains(t.entryIds, id)) return false;
    if (position == -1) position = static_cast<int32_t>(t.EntryCount());
    if (position < 0 || static_cast<size_t>(position) > t.EntryCount()) return false;
    t.entryIds.Insert(t.entryIds.begin() + position, id);
    t.entryPins.Insert(t.entryPins.begin() + position, kValueTableFreeRow);
    // A new row starts with an empty cell for each column present, so a column that passes the
    // check against columnIds can also index this row's cells.
    Vector<uint32_t> cells;
    for (size_t c = 0; c < t.columnIds.Size(); ++c) cells.PushBack(kValueTableEmptyCell);
    t.entryCells.Insert(t.entryCells.begin() + position, std::move(cells));
    // A pinned row pushed past its pin swaps with the row above. With A free, B pinned at 1 and C
    // pinned at 2, inserting X at 0 gives X A B C; B moves up to 1, then C to 2, leaving X B C A.
    // Going upwards through j matters: each step carries the displaced free row down to the next
    // pinned one.
    for (size_t j = static_cast<size_t>(position) + 1; j < t.EntryCount(); ++j)
        if (Pin(t, j) != -1 && Pin(t, j) < static_cast<int32_t>(j))
            t.MoveEntry(static_cast<int32_t>(j), static_cast<int32_t>(j) - 1);
    return true;
}

void RemoveValueTableRow(ValueTable& t, int32_t position) {
    if (!ValidValueTableRow(t, position)) return;
    t.entryIds.Erase(t.entryIds.begin() + position);
    t.entryPins.Erase(t.entryPins.begin() + position);
    t.entryCells.Erase(t.entryCells.begin() + position);
    // h is the hole that the next free row fills. Removing A from A, B pinned at 1, C, D leaves B
    // C D with the hole at 0; C moves there, which pushes B back to 1, and D already stands at 2.
    int32_t h = position;
    for (int32_t i = position; static_cast<size_t>(i) < t.EntryCount(); ++i) {
        if (Pin(t, static_cast<size_t>(i)) != -1) continue;
        if (h != i) t.MoveEntry(i, h);
        h = i + 1;
    }
}

void MoveValueTableRowAndRepin(ValueTable& t, int32_t from, int32_t to) {
    if (!ValidValueTableRow(t, from) || !ValidValueTableRow(t, to)) return;
    t.MoveEntry(from, to);
    // The move shifts the rows between the two positions, so their pin words go stale. Moving row
    // 2 to 0 puts a row pinned at 0 on 1, and its pin becomes 1. Free rows stay free.
    for (size_t i = 0; i < t.EntryCount(); ++i)
        if (Pin(t, i) != -1 && Pin(t, i) != static_cast<int32_t>(i)) t.entryPins[i] = static_cast<uint32_t>(i);
}

namespace {

void ReplaceAll(ValueTableSet& set, ByteBuffer& b) {
    set.Clear();
    const uint8_t count = b.ReadU8();
    for (uint8_t t = 0; t < count; ++t) {
        ValueTable table(static_cast<int32_t>(b.ReadU32()));
        // Where each of the packet's rows and columns went; -1 for one skipped.
        std::vector<int32_t> rows, columns;
        // Rows come before columns, so they start without cells, and each column inserted
        // afterwards widens them all. Pins are set later still, so no insertion here can shift a
        // row whose index is already noted.
        const uint8_t rowCount = b.ReadU8();
        for (uint8_t r = 0; r < rowCount; ++r) {
            const uint32_t id = b.ReadU32();
            rows.push_back(InsertValueTableRow(table, -1, id) ? static_cast<int32_t>(table.EntryCount()) - 1 : -1);
        }
        const uint8_t columnCount = b.ReadU8();
        for (uint8_t c = 0; c < columnCount; ++c) {
            const uint32_t id = b.ReadU32();
            columns.push_back(InsertValueTableColumn(table, -1, id)
                                  ? static_cast<int32_t>(table.columnIds.Size()) - 1
                                  : -1);
        }
        for (uint8_t r = 0; r < rowCount; ++r) {
            const int32_t pin = Signed(b.ReadU8());
            if (rows[r] >= 0)
                table.entryPins[static_cast<size_t>(rows[r])] = pin < 0 ? kValueTableFreeRow : static_cast<uint32_t>(pin);
            for (uint8_t c = 0; c < columnCount; ++c) {
                // A zero byte means no value follows, and the cell keeps its empty mark.
                if (b.ReadU8() == 0) continue;
                // The value is read even for a skipped row or column; otherwise the next field
                // would start in the middle of it.
                const uint32_t value = b.ReadU32();
                if (rows[r] >= 0 && columns[c] >= 0)
                    table.entryCells[static_cast<size_t>(rows[r])][static_cast<size_t>(columns[c])] = value;
            }
        }
        set.Insert(table, -1);
    }
}

void SetCells(ValueTableSet& set, ByteBuffer& b) {
    // Three nested lists, each ended by 0xFF: tables, their rows, then pairs of column and value.
    // The bytes 00 02 01 v 03 w FF FF FF write v and w to columns 1 and 3 of row 2 in table 0. A
    // missing table is still read through to its end.
    for (uint8_t t = b.ReadU8(); t != 0xFF; t = b.ReadU8()) {
        ValueTable* table = set.At(Signed(t));
        for (uint8_t r = b.ReadU8(); r != 0xFF; r = b.ReadU8()) {
            for (uint8_t c = b.ReadU8(); c != 0xFF; c = b.ReadU8()) {
                const uint32_t value = b.ReadU32();
                // Bytes from 128 to 254 turn negative in Signed and fail the check, so the plain
                // bytes used as indices below are within the lists.
                if (table && ValidValueTableRow(*table, Signed(r)) && ValidValueTableColumn(*table, Signed(c)))
                    table->entryCells[r][c] = value;
            }
        }
    }
}

}  // namespace

// The handlers keep the bare pointer, so the set must outlive them.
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
                         ValueTable table(static_cast<int32_t>(key));
                         set->Insert(table, Signed(Sub128(b)));
                     }));
    handlers.Install(kValueTableReplaceAllOpcode, done([set](ByteBuffer& b) { ReplaceAll(*set, b); }));
    handlers.Install(kValueTableInsertColumnOpcode, done([set](ByteBuffer& b) {
                         const int32_t position = Signed(Neg(b));
                         const uint8_t table = Sub128(b);
                         const uint32_t id = ReadU32Swapped(b);
                         if (ValueTable* t = set->At(table)) InsertValueTableColumn(*t, position, id);
                     }));
    handlers.Install(kValueTableRemoveColumnOpcode, done([set](ByteBuffer& b) {
                         // Unlike an insert position, this byte stays unsigned: 255 fails the
                         // column check and does not stand for the end.
                         const uint8_t position = Add128(b);
                         if (ValueTable* t = set->At(Neg(b))) RemoveValueTableColumn(*t, position);
                     }));
    handlers.Install(kValueTableMoveColumnOpcode, done([set](ByteBuffer& b) {
                         const uint8_t to = b.ReadU8();
                         const uint8_t from = Sub128(b);
                         if (ValueTable* t = set->At(Sub128(b))) MoveValueTableColumn(*t, from, to);
                     }));
    handlers.Install(kValueTableInsertRowOpcode, done([set](ByteBuffer& b) {
                         const uint32_t id = ReadU32Middle(b);
                         const uint8_t table = b.ReadU8();
                         const int32_t position = Signed(Sub128(b));
                         if (ValueTable* t = set->At(table)) InsertValueTableRow(*t, position, id);
                     }));
    handlers.Install(kValueTableRemoveRowOpcode, done([set](ByteBuffer& b) {
                         const uint8_t position = Neg(b);
                         if (ValueTable* t = set->At(b.ReadU8())) RemoveValueTableRow(*t, position);
                     }));
    handlers.Install(kValueTableMoveRowOpcode, done([set](ByteBuffer& b) {
                         // A null table is tested after both positions are read, so the packet is
                         // consumed either way.
                         ValueTable* t = set->At(b.ReadU8());
                         const uint8_t to = Add128(b);
                         const uint8_t from = Add128(b);
                         if (t) MoveValueTableRowAndRepin(*t, from, to);
                     }));
    handlers.Install(kSetValueTableCellsOpcode, done([set](ByteBuffer& b) { SetCells(*set, b); }));
    handlers.Install(kPinValueTableRowOpcode, done([set](ByteBuffer& b) {
                         ValueTable* t = set->At(b.ReadU8());
                         const uint8_t row = Sub128(b);
                         const bool pinned = b.ReadU8() == 1;
                         // A row is pinned at the index it has now, and a flag byte other than 1
                         // frees it.
                         if (t && ValidValueTableRow(*t, row)) t->entryPins[row] = pinned ? row : kValueTableFreeRow;
                     }));
    handlers.Install(kClearValueTableCellOpcode, done([set](ByteBuffer& b) {
                         const uint8_t column = Sub128(b);
                         const uint8_t row = b.ReadU8();
                         ValueTable* t = set->At(Sub128(b));
                         if (t && ValidValueTableRow(*t, row) && ValidValueTableColumn(*t, column))
                             t->entryCells[row][column] = kValueTableEmptyCell;
                     }));
}

}  // namespace kel

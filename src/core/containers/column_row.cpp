// Column rows and their list.
#include "core/containers/column_row.h"

#include <utility>

#include "core/diag/kel_exception.h"

namespace kel {

namespace {

template <typename T>
void MoveElement(Vector<T>& column, size_t from, size_t to) {
    T taken = std::move(column[from]);
    column.Erase(column.begin() + from);
    column.Insert(column.begin() + to, std::move(taken));
}

}  // namespace

ColumnRow::ColumnRow(int32_t rowId) : id(rowId) {
    columnIds.Reserve(kColumnIdRoom);
    entryIds.Reserve(kEntryRoom);
    entryPins.Reserve(kEntryRoom);
    entryCells.Reserve(kEntryRoom);
}

void ColumnRow::MoveEntry(int32_t from, int32_t to) {
    // All three columns are checked before any moves, so a bad index leaves
    // the row whole.
    const size_t counts[3] = {entryIds.Size(), entryPins.Size(), entryCells.Size()};
    for (size_t count : counts) {
        if (from < 0 || to < 0 || static_cast<size_t>(from) >= count || static_cast<size_t>(to) >= count)
            KEL_THROW("row %d: cannot move entry %d to %d in a column of %zu entries", id, from, to, count);
    }
    MoveElement(entryIds, static_cast<size_t>(from), static_cast<size_t>(to));
    MoveElement(entryPins, static_cast<size_t>(from), static_cast<size_t>(to));
    MoveElement(entryCells, static_cast<size_t>(from), static_cast<size_t>(to));
}

int32_t ColumnRowList::InsertUnique(ColumnRow& row, int32_t position) {
    if (rows_.Size() >= kMaxRows) return -1;
    for (const ColumnRow& r : rows_) {
        if (r.id == row.id) return -1;
    }
    if (position == -1) position = static_cast<int32_t>(rows_.Size());
    if (position < 0 || static_cast<size_t>(position) > rows_.Size()) return -1;
    rows_.Insert(rows_.begin() + position, std::move(row));
    return position;
}

}  // namespace kel

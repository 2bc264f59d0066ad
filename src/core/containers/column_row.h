// The tables one server message keeps in the client, as column rows: an id, a
// list of column ids, and three parallel lists whose element k together make
// entry k (its id, its pin word and its cells). A list keeps at most five
// rows, no two with one id.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"

namespace kel {

struct ColumnRow {
    static constexpr size_t kColumnIdRoom = 4;
    static constexpr size_t kEntryRoom = 20;

    int32_t id = 0;
    Vector<uint32_t> columnIds;
    // The three parallel columns.
    Vector<uint32_t> entryIds;
    Vector<uint32_t> entryPins;
    Vector<Vector<uint32_t>> entryCells;

    explicit ColumnRow(int32_t rowId);
    ColumnRow(ColumnRow&&) noexcept = default;
    ColumnRow& operator=(ColumnRow&&) noexcept = default;

    size_t EntryCount() const { return entryIds.Size(); }

    // Takes entry `from` out of the three columns and puts it back at `to`
    // (an index of the row as it is after the removal). The indexes come from
    // the server: any outside the columns throws kel::KelException and moves
    // nothing.
    void MoveEntry(int32_t from, int32_t to);
};

class ColumnRowList {
public:
    static constexpr size_t kMaxRows = 5;

    // Moves the row into place (-1: at the end) and answers its position;
    // -1 and nothing changes, the row included, when the list is full, the id
    // is there already or the position lies outside the list.
    int32_t InsertUnique(ColumnRow& row, int32_t position);

    // Null for an index that names no row.
    ColumnRow* At(int32_t index) {
        return index >= 0 && static_cast<size_t>(index) < rows_.Size() ? &rows_[static_cast<size_t>(index)]
                                                                        : nullptr;
    }
    const ColumnRow* At(int32_t index) const { return const_cast<ColumnRowList*>(this)->At(index); }
    // Destroys the row at a valid index; the later rows move forward.
    void Erase(int32_t index) { rows_.Erase(rows_.begin() + index); }
    void Clear() { rows_.Clear(); }

    const Vector<ColumnRow>& Rows() const { return rows_; }
    size_t Size() const { return rows_.Size(); }

private:
    Vector<ColumnRow> rows_;
};

}  // namespace kel

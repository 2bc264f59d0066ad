// The rows one server message is decoded into: an id, a few values, and three
// parallel columns whose element k together make entry k of the row. A list
// keeps at most five rows, no two with one id.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"

namespace kel {

struct ColumnRow {
    static constexpr size_t kValueRoom = 4;
    static constexpr size_t kColumnRoom = 20;

    int32_t id = 0;
    Vector<uint32_t> values;
    // The three parallel columns.
    Vector<uint32_t> firstColumn;
    Vector<uint32_t> secondColumn;
    Vector<Vector<uint32_t>> listColumn;

    explicit ColumnRow(int32_t rowId);
    ColumnRow(ColumnRow&&) noexcept = default;
    ColumnRow& operator=(ColumnRow&&) noexcept = default;

    size_t EntryCount() const { return firstColumn.Size(); }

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

    const Vector<ColumnRow>& Rows() const { return rows_; }
    size_t Size() const { return rows_.Size(); }

private:
    Vector<ColumnRow> rows_;
};

}  // namespace kel

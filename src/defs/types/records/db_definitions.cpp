// The database table and row records.
#include "defs/types/records/db_definitions.h"

#include "core/diag/kel_exception.h"
#include "core/containers/value_type_descriptor.h"

namespace kel {
namespace {

// Decodes database tables, which give their columns types and optional defaults, and rows, which
// carry their own types and values. Both read column blocks until this byte ends the list. Within
// a block ReadTypes must run before ReadTuples, since the types tell how each value is decoded.
// Values lie flat, tuple after tuple, and Field relies on that layout to find one.
constexpr uint8_t kEndOfColumns = 255;

void ReadTypes(ByteBuffer& in, std::vector<const ScriptVarType*>& types) {
    const uint32_t n = ReadCountU8(in, 1, "column types");
    types.assign(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t typeId = in.ReadSmart();
        types[i] = ScriptVarType::FindById(static_cast<int32_t>(typeId));
        // Its tuples could not be read without knowing their width.
        if (!types[i]) KEL_THROW("column type %u names no script value type", typeId);
    }
}

void ReadTuples(ByteBuffer& in, const std::vector<const ScriptVarType*>& types, std::vector<AnyValue>& out) {
    // The number of types is the least a tuple can take in bytes, one for each value.
    const uint32_t k = ReadCountSmart(in, types.empty() ? 0 : types.size(), "column tuples");
    out.assign(static_cast<size_t>(k) * types.size(), AnyValue());
    // With three types, field 1 of tuple 2 lands at 2 * 3 + 1 = 7.
    for (uint32_t t = 0; t < k; ++t)
        for (size_t i = 0; i < types.size(); ++i) types[i]->baseType->Decode(in, out[t * types.size() + i]);
}

}  // namespace

LoadStatus DbTableDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    if (opcode != 1) return LoadStatus::kReady;
    const uint32_t c = in.ReadU8();
    columns.Resize(c);
    // The defaults belong to the columns: freed with them, never of another count.
    if (defaults.Size() != columns.Size()) defaults.Resize(0);
    for (;;) {
        const uint8_t d = in.ReadU8();
        // Tested before the byte is split, as 255 would otherwise read as column 127 with
        // defaults.
        if (d == kEndOfColumns) break;
        // The low seven bits are the column and the top bit says that defaults follow: 0x83 is
        // column 3 with defaults.
        const uint32_t column = d & 0x7F;
        if (column >= columns.Size())
            KEL_THROW("table %d: column %u outside its %u columns", id, column, columns.Size());
        ReadTypes(in, columns[column]);
        // Defaults read for the column's earlier types no longer fit its new ones.
        if (column < defaults.Size()) defaults[column].clear();
        if (d & 0x80) {
            // Made when the first column with defaults turns up, so a table without them keeps the
            // array empty.
            if (defaults.Empty()) defaults.Resize(columns.Size());
            if (column >= defaults.Size()) KEL_THROW("table %d: defaults of column %u", id, column);
            ReadTuples(in, columns[column], defaults[column]);
        }
    }
    return LoadStatus::kReady;
}

LoadStatus DbRowDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    if (opcode == 3) {
        const uint32_t c = in.ReadU8();
        values.Resize(c);
        columnTypes.Resize(c);
        for (;;) {
            const uint8_t column = in.ReadU8();
            if (column == kEndOfColumns) break;
            if (column >= values.Size() || column >= columnTypes.Size())
                KEL_THROW("row %d: column %u outside its %u columns", id, column, values.Size());
            ReadTypes(in, columnTypes[column]);
            ReadTuples(in, columnTypes[column], values[column]);
        }
    } else if (opcode == 4) {
        uint32_t value = 0;
        // Seven bits a byte, lowest first, with the top bit set while more follow: 0xAC 0x02 gives
        // 44 + 256 = 300. Bytes past the 32nd bit are still consumed but not shifted in, as a
        // shift that wide is undefined.
        for (uint32_t shift = 0;; shift += 7) {
            const uint8_t b = in.ReadU8();
            if (shift < 32) value |= static_cast<uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        tableId = static_cast<int32_t>(value);
    }
    return LoadStatus::kReady;
}

const AnyValue* DbRowDefinition::Field(uint32_t column, uint32_t tuple, uint32_t field) const {
    if (column >= values.Size() || column >= columnTypes.Size()) return nullptr;
    const size_t n = columnTypes[column].size();
    const size_t at = static_cast<size_t>(tuple) * n + field;
    // The field needs its own test: with two types, field 2 of tuple 0 would otherwise give the
    // first value of tuple 1. A column without types fails it for any field.
    if (field >= n || at >= values[column].size()) return nullptr;
    return &values[column][static_cast<uint32_t>(at)];
}

}  // namespace kel

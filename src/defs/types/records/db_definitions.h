// Database tables (type 40) and rows (type 41): per column the script value
// types of its tuples and the tuples themselves, element t x n + i being field
// i of tuple t. A column number past the record's column count, or a field
// type that names no script value type, fails the record.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers/any_value.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/registry/values/script_var_type.h"
#include "defs/types/records/record_utilities.h"

namespace kel {

using DbColumnTypes = std::vector<const ScriptVarType*>;

class DbTableDefinition final : public Definition {
public:
    static constexpr int32_t kType = 40;
    static constexpr int32_t kPoolCapacity = 4;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    FixedListArray<const ScriptVarType*> columns;
    FixedListArray<AnyValue> defaults;
};

class DbRowDefinition final : public Definition {
public:
    static constexpr int32_t kType = 41;
    static constexpr int32_t kPoolCapacity = 128;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // Field `field` of tuple `tuple` of `column`; null when the row does not hold it.
    const AnyValue* Field(uint32_t column, uint32_t tuple, uint32_t field) const;

    FixedListArray<AnyValue> values;
    FixedListArray<const ScriptVarType*> columnTypes;
    int32_t tableId = -1;
};

}  // namespace kel

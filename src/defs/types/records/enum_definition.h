// Enumerations (type 8): typed tables from keys to values that scripts query
// both ways. Entries live in a hash map for sparse keys or in a dense array
// indexed by key; once a dense array of non-zero size is decoded, lookups use
// only it. A dense index at or past the array's size fails the record.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers/any_value.h"
#include "core/containers/hash_table.h"
#include "defs/registry/object/definition.h"
#include "defs/types/records/enum_reverse_index.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/registry/values/script_var_type.h"

namespace kel {

class EnumDefinition final : public Definition {
public:
    static constexpr int32_t kType = 8;
    static constexpr int32_t kPoolCapacity = 128;

    EnumDefinition(DefinitionOwner* owner, int32_t id);
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    // The value of `key`, or null when absent (the caller then takes Default()).
    const AnyValue* Find(int32_t key) const;
    // The default of the value type: the text default for text values, else the int one.
    const AnyValue& Default() const;
    bool UsesDenseArray() const { return denseSize_ != 0; }
    // The dense array's size as its last opcode gave it.
    uint32_t DenseSize() const { return denseSize_; }

    const ScriptVarType* keyType = nullptr;
    const ScriptVarType* valueType = nullptr;
    AnyValue defaultInt;
    AnyValue defaultString;
    HashTable<int32_t, AnyValue> entries;
    int32_t entryCount = 0;
    // The keys by value; built by the first reverse query.
    const EnumReverseIndex& ReverseIndex() const;

private:
    // The dense array starts empty at each array opcode.
    void ResetDense(uint32_t size);

    // Room for the largest array yet; every entry at or past denseSize_, or
    // not in denseSet_, is empty.
    std::vector<AnyValue> dense_;
    uint32_t denseSize_ = 0;
    std::vector<uint16_t> denseSet_;  // the entries the last array opcode set
    mutable EnumReverseIndex reverseIndex_;
};

}  // namespace kel

// Variable stores: the current values of one domain's variables by id, and the
// bit-field rule by which a varpbit reads and writes its range inside its
// variable. A variable never set has no node and reads its domain's default,
// returned by reference, so reading costs no allocation. The player's store
// (client_variable_store.h) is a larger form that dates each change for the
// client tick. Main thread only.
#pragma once

#include <cstdint>

#include "core/containers/any_value.h"
#include "core/containers/hash_table.h"
#include "defs/types/var_definitions.h"

namespace kel {

class VarStore {
public:
    VarStore() = default;
    virtual ~VarStore() = default;
    VarStore(const VarStore&) = delete;
    VarStore& operator=(const VarStore&) = delete;

    // The stored value, or the variable's default when it was never set.
    virtual const AnyValue& Find(const VarDefinition& variable) const;
    virtual void Set(const VarDefinition& variable, const AnyValue& value);
    // The varpbit's field of its variable's int, as an unsigned number.
    virtual int32_t GetBits(const VarpBitDefinition& bits) const;
    // Replaces the field by `value` when it fits (0..mask), else keeps the old
    // bits; the variable is written in both cases. `accepted` may be null.
    virtual void SetBits(const VarpBitDefinition& bits, int32_t value, bool* accepted);

    // The int of a variable (0 for a value of another kind).
    int32_t FindInt(const VarDefinition& variable) const;
    void SetInt(const VarDefinition& variable, int32_t value);
    // Whether the store holds a value of its own for the variable.
    virtual bool Holds(int32_t id) const { return values.Find(id) != nullptr; }
    virtual void Clear() { values.ClearAndFree(); }

    HashTable<int32_t, AnyValue> values;
};

// The field of a varpbit inside the int `v`, and `v` with the field replaced
// by `n` (`accepted` false and `v` unchanged when n does not fit).
int32_t ReadBitField(int32_t v, const VarpBitDefinition& bits);
int32_t WriteBitField(int32_t v, const VarpBitDefinition& bits, int32_t n, bool& accepted);
// The write rule of every store that sets a bit range: bits low..high of `v`
// become `n` when 0 <= n <= mask. The mask's shift is taken mod 32, so the
// full range 0..31 has a mask of 0: it takes only 0 and changes nothing.
int32_t WriteBitRange(int32_t v, int32_t low, int32_t high, int32_t n, bool& accepted);

}  // namespace kel

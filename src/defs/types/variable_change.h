// A change the server makes to one variable, as it arrives: a whole int,
// long or text, or a bit range of an int. It goes straight into a value
// table, so a value the server set is never sent back to it as a change.
#pragma once

#include <cstdint>
#include <string>

#include "core/containers/any_value.h"
#include "core/containers/hash_table.h"

namespace kel {

struct VariableChange {
    enum class Kind : uint8_t { kSetInt, kSetLong, kSetText, kSetBits };

    static VariableChange SetInt(int32_t id, int32_t value);
    static VariableChange SetLong(int32_t id, int64_t value);
    static VariableChange SetText(int32_t id, std::string text);
    // Bits low..high of the variable's int become `value`; a high bit of 31
    // takes every bit from low up.
    static VariableChange SetBits(int32_t id, int32_t value, int32_t low, int32_t high);

    // Finds or inserts the entry of `id` and stores the change there.
    void Apply(HashTable<int32_t, AnyValue>& valueTable) const;

    Kind kind = Kind::kSetInt;
    int32_t id = 0;
    int64_t number = 0;
    std::string text;
    int32_t lowBit = 0;
    int32_t highBit = 0;
};

}  // namespace kel

// The server's variable changes applied to a value table.
#include "defs/types/variable_change.h"

#include <cassert>
#include <utility>

#include "core/containers/value_type_descriptor.h"

namespace kel {

// Carries one variable change from the factory that builds it to the table that Apply writes. Each
// factory sets the kind and just the fields that kind uses; the int, long and bit forms share the
// 64-bit `number`. Apply switches on the kind, stores the value and then sets the matching
// descriptor, so the entry's kind follows the change and not what was there before.
VariableChange VariableChange::SetInt(int32_t id, int32_t value) {
    VariableChange c;
    c.kind = Kind::kSetInt;
    c.id = id;
    c.number = value;
    return c;
}

VariableChange VariableChange::SetLong(int32_t id, int64_t value) {
    VariableChange c;
    c.kind = Kind::kSetLong;
    c.id = id;
    c.number = value;
    return c;
}

VariableChange VariableChange::SetText(int32_t id, std::string text) {
    VariableChange c;
    c.kind = Kind::kSetText;
    c.id = id;
    c.text = std::move(text);
    return c;
}

VariableChange VariableChange::SetBits(int32_t id, int32_t value, int32_t low, int32_t high) {
    // Apply shifts by these bounds without checking them again, so they must hold here; the assert
    // is active in debug builds only.
    assert(low >= 0 && low <= high && high <= 31);
    VariableChange c;
    c.kind = Kind::kSetBits;
    c.id = id;
    c.number = value;
    c.lowBit = low;
    c.highBit = high;
    return c;
}

void VariableChange::Apply(HashTable<int32_t, AnyValue>& valueTable) const {
    auto found = valueTable.FindOrInsert(id);
    AnyValue& entry = found.node->value;
    switch (kind) {
        case Kind::kSetInt:
            entry.AssignInt(static_cast<int32_t>(number));
            entry.SetDescriptor(&ValueTypeDescriptor::Integer());
            return;
        case Kind::kSetLong:
            entry.Assign(number);
            entry.SetDescriptor(&ValueTypeDescriptor::Long());
            return;
        case Kind::kSetText:
            entry.FromStringRange(text.data(), text.data() + text.size());
            entry.SetDescriptor(&ValueTypeDescriptor::Text());
            return;
        // A high bit of 31 has its own case because a range of 0..31 would otherwise shift by 32,
        // which C++ leaves undefined.
        case Kind::kSetBits: {
            // Unsigned shifts: bit 31 may be set, and a mask of 32 bits wraps.
            const uint32_t mask = highBit >= 31 ? ~uint32_t{0} << lowBit
                                                : ((uint32_t{1} << (highBit - lowBit + 1)) - 1) << lowBit;
            const uint32_t placed = static_cast<uint32_t>(number) << lowBit;
            const bool held = entry.TypeNumber() == AnyValueTypeIdInt();
            const uint32_t old = held ? static_cast<uint32_t>(entry.AsInt()) : 0;
            // Bits of the number beyond the range are cut off, not refused as in WriteBitRange.
            // Writing 0x13 to bits 4..7 of 0xFF places 0x130, keeps 0x30 of it and gives 0x3F; an
            // entry that held no int becomes 0x30.
            const uint32_t next = held ? old ^ (mask & (placed ^ old)) : placed & mask;
            entry.AssignInt(static_cast<int32_t>(next));
            entry.SetDescriptor(&ValueTypeDescriptor::Integer());
            return;
        }
    }
}

}  // namespace kel

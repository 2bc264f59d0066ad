// The value stores' reads and writes, and the bit-field rule.
#include "defs/types/var_store.h"

#include <cassert>

namespace kel {

namespace {

// Gives each variable a value by id and lets a varpbit use a bit range of that value. Reads run
// through Find, which falls back to the definition's default, and then through IntOf, which turns
// a value of another kind into 0. GetBits and SetBits both start from that int, so the bit helpers
// work on plain numbers and know nothing of the table.
AnyValue IntValue(int32_t v) {
    AnyValue value;
    value.AssignInt(v);
    value.SetDescriptor(&ValueTypeDescriptor::Integer());
    return value;
}

int32_t IntOf(const AnyValue& value) { return value.TypeNumber() == AnyValueTypeIdInt() ? value.AsInt() : 0; }

}  // namespace

// With bits 28..31 of 0x80000000 the shift copies the sign into the high bits (0xFFFFFFF8), and
// the mask 15 brings the field back to 8.
int32_t ReadBitField(int32_t v, const VarpBitDefinition& bits) {
    assert(bits.lowBit >= 0 && bits.highBit >= bits.lowBit && bits.highBit <= 31);
    // Arithmetic shift, then the mask keeps only the field.
    return static_cast<int32_t>(static_cast<uint32_t>(v >> bits.lowBit) & bits.Mask());
}

int32_t WriteBitField(int32_t v, const VarpBitDefinition& bits, int32_t n, bool& accepted) {
    assert(bits.lowBit >= 0 && bits.highBit >= bits.lowBit && bits.highBit <= 31);
    return WriteBitRange(v, bits.lowBit, bits.highBit, n, accepted);
}

int32_t WriteBitRange(int32_t v, int32_t low, int32_t high, int32_t n, bool& accepted) {
    // A range the word does not hold (from a damaged record) takes nothing.
    accepted = false;
    if (low < 0 || high < low || high > 31) return v;
    const uint32_t mask = (uint32_t{1} << (static_cast<uint32_t>(high - low + 1) & 31u)) - 1u;
    accepted = n >= 0 && static_cast<uint32_t>(n) <= mask;
    if (!accepted) return v;
    const uint32_t old = static_cast<uint32_t>(v);
    const uint32_t placed = static_cast<uint32_t>(n) << low;
    // The xor flips just the bits in the range that differ. For v 0xFF, range 4..7 and n 3: placed
    // is 0x30, the masked difference is 0xC0, and the result is 0x3F.
    return static_cast<int32_t>(old ^ ((old ^ placed) & (mask << low)));
}

const AnyValue& VarStore::Find(const VarDefinition& variable) const {
    if (const auto* node = values.Find(variable.Id())) return node->value;
    return variable.DefaultValue();
}

void VarStore::Set(const VarDefinition& variable, const AnyValue& value) {
    values.FindOrInsert(variable.Id()).node->value = value;
}

int32_t VarStore::FindInt(const VarDefinition& variable) const { return IntOf(Find(variable)); }

void VarStore::SetInt(const VarDefinition& variable, int32_t value) { Set(variable, IntValue(value)); }

int32_t VarStore::GetBits(const VarpBitDefinition& bits) const {
    const VarDefinition* variable = bits.Variable();
    assert(variable && "a varpbit is handed out with its variable");
    return ReadBitField(FindInt(*variable), bits);
}

// The variable gets a node of its own even when the value is refused, so Holds answers true
// afterwards. A variable holding another kind reads as 0 here and ends up as an int.
void VarStore::SetBits(const VarpBitDefinition& bits, int32_t value, bool* accepted) {
    const VarDefinition* variable = bits.Variable();
    assert(variable && "a varpbit is handed out with its variable");
    bool fits = false;
    const int32_t v = WriteBitField(FindInt(*variable), bits, value, fits);
    if (accepted) *accepted = fits;
    SetInt(*variable, v);
}

}  // namespace kel

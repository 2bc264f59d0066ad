// The condition records' tests and byte forms.
#include "model/small_shared_slots.h"

#include "core/text/byte_buffer.h"

namespace kel {

// Tests condition records against a `ConditionInput` and writes them out as single bytes. State
// and flag-list conditions both end in `AllSet`, which passes an empty list, while a pair
// condition scans the entries instead. Each `Write` puts out as many bytes as its class's
// `ByteSize` reports, so the two have to change together.
bool ConditionContext::AllSet(const std::vector<int32_t>& list) const {
    for (int32_t n : list)
        if (!FlagSet(n)) return false;
    return true;
}

bool StateCondition::Evaluate(const ConditionInput& input) const {
    if (input.state == nullptr) return code == -1;
    int32_t recordCode = input.state->code;
    // The mapped code replaces the state's own: with the bit set, a state of code 0 matches a
    // condition for 2 and no longer one for 0.
    if ((input.context.options & 0x08) != 0) {
        if (recordCode == 0) {
            recordCode = 2;
        } else if (recordCode == 3) {
            recordCode = 5;
        }
    }
    if (recordCode != code || input.state->number < minimum) return false;
    return input.context.AllSet(flags);
}

void StateCondition::Write(ByteBuffer& out) const {
    out.WriteU8(static_cast<uint8_t>(code));
    out.WriteU8(static_cast<uint8_t>(minimum));
    out.WriteU8(static_cast<uint8_t>(flags.size()));
    for (int32_t f : flags) out.WriteU8(static_cast<uint8_t>(f));
}

bool PairCondition::Evaluate(const ConditionInput& input) const {
    // `second` is compared with the entry's fourth field; the entry's second and third fields play
    // no part.
    for (const ConditionEntry& e : input.entries)
        if (e.first == first && e.fourth == second) return true;
    return false;
}

void PairCondition::Write(ByteBuffer& out) const {
    out.WriteU8(static_cast<uint8_t>(first));
    out.WriteU8(static_cast<uint8_t>(second));
}

FlagListCondition::FlagListCondition(ByteBuffer& in) {
    const uint8_t count = in.ReadU8();
    flags.reserve(count);
    for (uint8_t i = 0; i < count; ++i) flags.push_back(in.ReadU8());
}

void FlagListCondition::Write(ByteBuffer& out) const {
    out.WriteU8(static_cast<uint8_t>(flags.size()));
    for (int32_t f : flags) out.WriteU8(static_cast<uint8_t>(f));
}

}  // namespace kel

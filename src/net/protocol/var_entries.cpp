// Variable entry reading, domain values and stat levels.
#include "net/protocol/var_entries.h"

#include <algorithm>
#include <bit>
#include <string>

#include "core/text/string.h"
#include "defs/types/var_store.h"
#include "net/protocol/server_packet_table.h"

namespace kel {

void ReadVarEntry(const VarKindLookup& lookup, VarEntry& entry, ByteBuffer& buffer) {
    entry.id = buffer.ReadU16();
    // An empty lookup function counts as knowing no variable, so every id then throws.
    std::optional<VarValueKind> kind = lookup ? lookup(entry.id) : std::nullopt;
    if (!kind || *kind == VarValueKind::Empty) {
        std::string why = "variable " + std::to_string(entry.id) + " is not in the definitions";
        throw MalformedPacket(__FILE__, __LINE__, why.c_str());
    }
    VarValue& value = entry.value;
    // Clears the last read's text and vector from a reused entry; operator== compares those fields
    // whatever the kind.
    value = VarValue();
    value.kind = *kind;
    switch (*kind) {
        case VarValueKind::Int:
            value.integer = static_cast<int32_t>(buffer.ReadU32());
            break;
        case VarValueKind::Long:
            value.integer = static_cast<int64_t>(buffer.ReadU64());
            break;
        case VarValueKind::String: {
            String text;
            buffer.ReadString(text);
            value.text.assign(text.CStr());
            break;
        }
        case VarValueKind::Vector:
            value.vectorTag = buffer.ReadU8();
            // Converts the number, not its bit pattern: 0x3F800000 becomes 1065353216.0, not 1.0.
            for (float& f : value.vector) f = static_cast<float>(static_cast<int32_t>(buffer.ReadU32()));
            break;
        case VarValueKind::Empty:
            break;
    }
}

// May return a reference to fallback itself, so fallback must outlive the result; the static zeros
// below do.
const VarValue& VarDomainStore::Find(int32_t id, const VarValue& fallback) const {
    auto it = values_.find(id);
    return it == values_.end() ? fallback : it->second;
}

namespace {

uint32_t Mask(int32_t low, int32_t high) {
    int32_t width = high - low + 1;
    // Shifting a 32-bit value by 32 is undefined, hence the full-width case. Bits 4 to 7 give
    // width 4 and mask 0xF.
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

}  // namespace

int32_t VarDomainStore::GetBits(int32_t baseId, int32_t low, int32_t high) const {
    static const VarValue zero = VarValue::Int(0);
    uint32_t base = static_cast<uint32_t>(Find(baseId, zero).integer);
    // The unsigned shift brings in zeros, so a negative base yields no sign bits: 0xA5, bits 4 to
    // 7, gives 10.
    return static_cast<int32_t>((base >> low) & Mask(low, high));
}

bool VarDomainStore::SetBits(int32_t baseId, int32_t low, int32_t high, int32_t value) {
    static const VarValue zero = VarValue::Int(0);
    bool accepted = false;
    const int32_t base = WriteBitRange(static_cast<int32_t>(Find(baseId, zero).integer), low, high, value, accepted);
    // A refused write stores nothing, not even a zero entry for a base that was absent.
    if (accepted) SetValue(baseId, VarValue::Int(base));
    return accepted;
}

void StatEntry::SetExperience(uint32_t received) {
    uint32_t lookup;
    if (tenths) {
        if (received > 2000000000u) {
            experience = 2000000000u;
            lookup = 200000000u;
        } else {
            experience = received;
            // Thresholds are compared in whole experience, the fraction dropped: 1239 tenths look
            // up as 123.
            lookup = received / 10;
        }
    } else {
        experience = std::min(received, 200000000u);
        lookup = experience;
    }
    uint32_t passed = 0;
    if (definition) {
        for (uint32_t threshold : definition->thresholds) {
            // Stopping at the first larger threshold relies on ascending order. With 0, 83, 174
            // and lookup 83, two are passed, since an equal one counts.
            if (threshold > lookup) break;
            ++passed;
        }
        level = std::min(passed + definition->baseLevel, definition->maxLevel);
    } else {
        // Without a definition nothing was counted, so the level is 0.
        level = passed;
    }
}

}  // namespace kel

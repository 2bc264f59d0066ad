// Variable values and stat entries as the server packets carry them: the wire
// form of one variable entry, the store of a variable domain's values, and the
// rule that turns stat experience into a level. The value form of a variable
// comes from its definition; an id the definitions do not know cannot be
// read past, so the packet is malformed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text/byte_buffer.h"
#include "defs/registry/stat_info.h"

namespace kel {

enum class VarValueKind : uint8_t { Empty = 0, Int, Long, String, Vector };

struct VarValue {
    VarValueKind kind = VarValueKind::Empty;
    int64_t integer = 0;  // int and long values
    std::string text;     // UTF-8
    uint8_t vectorTag = 0;
    float vector[3] = {};

    static VarValue Int(int32_t v) {
        VarValue value;
        value.kind = VarValueKind::Int;
        value.integer = v;
        return value;
    }
    bool operator==(const VarValue&) const = default;
};

// The value form of a variable id in the packet's domain, or none when the
// definitions have no such variable.
using VarKindLookup = std::function<std::optional<VarValueKind>(int32_t id)>;

struct VarEntry {
    int32_t id = 0;
    VarValue value;
};

// Reads one entry: a uint16 id, then the value in its variable's form (int32,
// uint64 held signed, a string, or a uint8 and three int32 held as floats).
// Throws MalformedPacket for an id the lookup does not know.
void ReadVarEntry(const VarKindLookup& lookup, VarEntry& entry, ByteBuffer& buffer);

// The values of one variable domain by id. Main thread only.
class VarDomainStore {
public:
    // The stored value, or fallback when the domain holds none.
    const VarValue& Find(int32_t id, const VarValue& fallback) const;
    void SetValue(int32_t id, const VarValue& value) { values_[id] = value; }
    // Bits low..high (inclusive) of the base variable's int value.
    int32_t GetBits(int32_t baseId, int32_t low, int32_t high) const;
    // Writes value into bits low..high when it fits their width; false otherwise.
    bool SetBits(int32_t baseId, int32_t low, int32_t high, int32_t value);
    size_t Size() const { return values_.size(); }
    void Clear() { values_.clear(); }

private:
    std::unordered_map<int32_t, VarValue> values_;
};

struct StatEntry {
    const StatInfo* definition = nullptr;
    bool tenths = false;  // experience in tenths (the group members' stats)
    uint32_t experience = 0;
    uint32_t level = 0;
    uint32_t currentLevel = 0;

    // Caps the received experience and computes the level from the thresholds.
    void SetExperience(uint32_t received);
    // As the group packets set a member's stat: its current level is its level.
    void SetGroupExperience(uint32_t received) {
        SetExperience(received);
        currentLevel = level;
    }
};

}  // namespace kel

// What a multi-variant record asks of the player's variables when it picks
// the record to show: the int of a player variable and the field value of a
// varpbit. The variable store answers it; a null store means none is given.
#pragma once

#include <cstdint>

namespace kel {

// Main thread only, like the store behind it.
class VariantVariables {
public:
    virtual ~VariantVariables() = default;
    // The int of player variable `varp`; false when the store has no such variable.
    virtual bool VarpValue(int32_t varp, int32_t& out) const = 0;
    // The field value of varpbit `varpbit`; false when it cannot be read yet.
    virtual bool VarpBitValue(int32_t varpbit, int32_t& out) const = 0;
};

}  // namespace kel

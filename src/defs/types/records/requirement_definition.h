// Requirement definitions (type 35): the variable thresholds and ranges,
// prerequisite ids, coordinates and values the client checks before it offers
// content. Their list arrays are sized once per record: a repeated list opcode
// with a larger count writes only the entries the first one made room for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/coord_grid.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/types/records/record_utilities.h"

namespace kel {

class RequirementDefinition final : public Definition {
public:
    static constexpr int32_t kType = 35;
    static constexpr int32_t kPoolCapacity = 320;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // A record without a second text shows the first.
    void FinishDecode() override;

    // True when any threshold entry's current value (from `valueOf(isBit, id)`)
    // has reached its threshold.
    template <typename ValueOf>
    bool AnyThresholdReached(ValueOf&& valueOf) const {
        for (const TripleEntry& e : varThresholds)
            if (e.first >= 0 && valueOf(false, e.first) >= e.third) return true;
        for (const TripleEntry& e : varpbitThresholds)
            if (e.first >= 0 && valueOf(true, e.first) >= e.third) return true;
        return false;
    }

    std::string text1;
    std::string text2;
    FixedTripleArray varThresholds;     // {id, second value, threshold}
    FixedTripleArray varpbitThresholds;
    int32_t value5 = -1;
    int32_t value6 = 0;
    int32_t value7 = 0;
    uint8_t flag8 = 0;
    int32_t value9 = 0;
    std::vector<CoordGrid> coordinates;  // sized once, like the fixed arrays
    bool coordinatesSized = false;
    CoordGrid coordinate;
    std::vector<uint16_t> prerequisites;
    FixedPairArray pairs;
    int32_t value15 = 0;
    FixedConditionArray varConditions;
    FixedConditionArray varpbitConditions;
    int32_t id17 = -1;
};

}  // namespace kel

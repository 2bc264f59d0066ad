// Movement animation sets (type 32): the sequence an actor plays for standing,
// turning and each speed and direction of moving; -1 is none.
#pragma once

#include <cstdint>
#include <vector>

#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

class AnimationSetDefinition final : public Definition {
public:
    static constexpr int32_t kType = 32;
    static constexpr int32_t kPoolCapacity = 96;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // The idle sequence a draw r in 0..idleTotalWeight-1 picks; -1 without idles.
    int32_t IdleFor(int32_t draw) const;

    int32_t stand = -1;
    std::vector<int32_t> idleIds;
    std::vector<int32_t> idleWeights;
    int32_t idleTotalWeight = 0;
    int32_t turnInPlaceA = -1, turnInPlaceB = -1;
    int32_t walk = -1, walkBack = -1, walkSideA = -1, walkSideB = -1, walkTurnA = -1, walkTurnB = -1;
    int32_t run = -1, runBack = -1, runSideA = -1, runSideB = -1, runTurnA = -1, runTurnB = -1;
    int32_t slow = -1, slowBack = -1, slowSideA = -1, slowSideB = -1, slowTurnA = -1, slowTurnB = -1;
    int32_t pairA1 = 0, pairA2 = 0;
    int32_t pairB1 = 0, pairB2 = 0;
    int32_t extraAnimA = -1, extraAnimB = -1;
    int32_t extraValue = -1;
    bool setFlag = true;
};

}  // namespace kel

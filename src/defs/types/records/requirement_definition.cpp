// The requirement record's opcodes.
#include "defs/types/records/requirement_definition.h"

#include <algorithm>

namespace kel {
namespace {

void ReadTriples(ByteBuffer& in, FixedTripleArray& array) {
    const uint32_t n = ReadCountU8(in, 10, "threshold list");
    array.Resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        TripleEntry e;
        e.first = in.ReadU16();
        e.second = static_cast<int32_t>(in.ReadU32());
        e.third = static_cast<int32_t>(in.ReadU32());
        if (i < array.Size()) array[i] = e;
    }
}

void ReadConditions(ByteBuffer& in, FixedConditionArray& array) {
    const uint32_t n = ReadCountU8(in, 13, "condition list");
    array.Resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        ConditionEntry e;
        e.id = static_cast<int32_t>(in.ReadU32());
        e.min = static_cast<int32_t>(in.ReadU32());
        e.max = static_cast<int32_t>(in.ReadU32());
        e.text = ReadText(in);
        if (i < array.Size()) array[i] = std::move(e);
    }
}

}  // namespace

LoadStatus RequirementDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: text1 = ReadFlaggedText(in); break;
        case 2: text2 = ReadFlaggedText(in); break;
        case 3: ReadTriples(in, varThresholds); break;
        case 4: ReadTriples(in, varpbitThresholds); break;
        case 5: value5 = in.ReadU16(); break;
        case 6: value6 = in.ReadU8(); break;
        case 7: value7 = in.ReadU8(); break;
        case 8: flag8 = 1; break;
        case 9: value9 = in.ReadU8(); break;
        case 10: {
            const uint32_t n = ReadCountU8(in, 4, "coordinate list");
            if (!coordinatesSized || n == 0) {
                coordinates.assign(n, CoordGrid());
                coordinatesSized = n != 0;
            }
            for (uint32_t i = 0; i < n; ++i) {
                const CoordGrid c = CoordGrid::FromPacked(static_cast<int32_t>(in.ReadU32()));
                if (i < coordinates.size()) coordinates[i] = c;
            }
            break;
        }
        case 12: coordinate = CoordGrid::FromPacked(static_cast<int32_t>(in.ReadU32())); break;
        case 13: {
            const uint32_t n = ReadCountU8(in, 2, "prerequisite list");
            prerequisites.assign(n, 0);
            for (uint32_t i = 0; i < n; ++i) prerequisites[i] = in.ReadU16();
            break;
        }
        case 14: {
            const uint32_t n = ReadCountU8(in, 2, "pair list");
            pairs.Resize(n);
            for (uint32_t i = 0; i < n; ++i) {
                PairEntry e;
                e.first = in.ReadU8();
                e.second = in.ReadU8();
                if (i < pairs.Size()) pairs[i] = e;
            }
            break;
        }
        case 15: value15 = in.ReadU16(); break;
        case 17: id17 = in.ReadBigSmart(); break;
        case 18: ReadConditions(in, varConditions); break;
        case 19: ReadConditions(in, varpbitConditions); break;
        case 249: ParamMap::ReadList(*this, in); break;
        default: break;
    }
    return LoadStatus::kReady;
}

void RequirementDefinition::FinishDecode() {
    if (text2.empty()) text2 = text1;
}

}  // namespace kel

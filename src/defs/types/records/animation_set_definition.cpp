// The movement animation set record.
#include "defs/types/records/animation_set_definition.h"

#include "defs/types/records/record_utilities.h"

namespace kel {
namespace {

// Decodes a movement animation set and picks among its idles by weight. Operands that no field
// keeps go through Skip, which has the byte count checked before it moves the position, so the
// opcodes after them still line up. Decoding fills the idle ids and weights in step and sums the
// weights; a caller draws a number below that sum and IdleFor turns it into a sequence.
void Skip(ByteBuffer& in, uint64_t n) {
    RequireEntries(in, n, 1, "skipped bytes");
    in.SetPosition(in.Position() + n);
}

}  // namespace

LoadStatus AnimationSetDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1:
            stand = in.ReadBigSmart();
            walk = in.ReadBigSmart();
            break;
        case 2: slow = in.ReadBigSmart(); break;
        case 3: slowBack = in.ReadBigSmart(); break;
        case 4: slowSideA = in.ReadBigSmart(); break;
        case 5: slowSideB = in.ReadBigSmart(); break;
        case 6: run = in.ReadBigSmart(); break;
        case 7: runBack = in.ReadBigSmart(); break;
        case 8: runSideA = in.ReadBigSmart(); break;
        case 9: runSideB = in.ReadBigSmart(); break;
        case 26:
            // Stored in units of four, so a byte covers 0 to 1020 in steps of 4.
            pairA1 = in.ReadU8() * 4;
            pairA2 = in.ReadU8() * 4;
            break;
        // The byte counts two-byte entries: 3 skips six more bytes. It is read before Skip takes
        // the position, so the count itself is not part of the skipped length.
        case 27: Skip(in, 2 * static_cast<uint64_t>(in.ReadU8())); break;
        case 28: Skip(in, in.ReadU8()); break;
        case 29: case 31: case 34: case 37: Skip(in, 1); break;
        case 30: case 32: case 33: case 35: case 36: Skip(in, 2); break;
        case 38: turnInPlaceA = in.ReadBigSmart(); break;
        case 39: turnInPlaceB = in.ReadBigSmart(); break;
        case 40: walkBack = in.ReadBigSmart(); break;
        case 41: walkSideA = in.ReadBigSmart(); break;
        case 42: walkSideB = in.ReadBigSmart(); break;
        case 43: extraAnimA = in.ReadBigSmart(); break;
        case 44: extraAnimB = in.ReadBigSmart(); break;
        case 45: extraValue = in.ReadU16(); break;
        case 46: slowTurnA = in.ReadBigSmart(); break;
        case 47: slowTurnB = in.ReadBigSmart(); break;
        case 48: runTurnA = in.ReadBigSmart(); break;
        case 49: runTurnB = in.ReadBigSmart(); break;
        case 50: walkTurnA = in.ReadBigSmart(); break;
        case 51: walkTurnB = in.ReadBigSmart(); break;
        case 52: {
            // An entry takes at least three bytes: two for the shortest id and one for the weight.
            const uint32_t n = ReadCountU8(in, 3, "idle list");
            idleIds.assign(n, -1);
            idleWeights.assign(n, 0);
            // Added to, not reset: a second list keeps the first one's weight.
            for (uint32_t i = 0; i < n; ++i) {
                idleIds[i] = in.ReadBigSmart();
                idleWeights[i] = in.ReadU8();
                idleTotalWeight += idleWeights[i];
            }
            break;
        }
        case 53: setFlag = false; break;
        case 54:
            pairB1 = in.ReadU8() * 4;
            pairB2 = in.ReadU8() * 4;
            break;
        case 55: Skip(in, 3); break;
        case 56: Skip(in, 7); break;
        default: break;
    }
    return LoadStatus::kReady;
}

// Walks the weights, taking each one off the draw until the rest falls inside an entry. With
// weights {3, 5}, a draw of 4 fails 4 < 3, becomes 1 and picks the second idle. An entry of weight
// 0 is passed over by a draw that is not negative.
int32_t AnimationSetDefinition::IdleFor(int32_t draw) const {
    for (size_t i = 0; i < idleIds.size(); ++i) {
        if (draw < idleWeights[i]) return idleIds[i];
        draw -= idleWeights[i];
    }
    // Reached when the draw is not below the sum of the weights held; the last idle then stands
    // in.
    return idleIds.empty() ? -1 : idleIds.back();
}

}  // namespace kel

// The world area record.
#include "defs/types/records/world_area_definition.h"

namespace kel {

// Collects a world area's key, tile links and tile values, and notes the map square of each linked
// destination or valued tile through AddMapSquare, which keeps a square once however many tiles
// fall in it.
LoadStatus WorldAreaDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 2: {
            const uint32_t b0 = in.ReadU8();
            const uint32_t b1 = in.ReadU8();
            // Highest byte first: 1, 2, 3 give 0x010203. The first two bytes are read in
            // statements of their own because C++ does not fix the order of reads within this
            // expression.
            key = b0 << 16 | b1 << 8 | in.ReadU8();
            break;
        }
        case 3: {
            const CoordGrid destination = CoordGrid::FromPacked(static_cast<int32_t>(in.ReadU32()));
            const CoordGrid source = CoordGrid::FromPacked(static_cast<int32_t>(in.ReadU32()));
            tileLinks[destination] = source;
            // A square is 64 tiles wide, so x 3200 to 3263 all give 50.
            AddMapSquare(static_cast<int32_t>(destination.x >> 6), static_cast<int32_t>(destination.z >> 6));
            break;
        }
        case 4: {
            const CoordGrid tile = CoordGrid::FromPacked(static_cast<int32_t>(in.ReadU32()));
            tileValues[tile] = static_cast<int32_t>(in.ReadU32());
            AddMapSquare(static_cast<int32_t>(tile.x >> 6), static_cast<int32_t>(tile.z >> 6));
            break;
        }
        default: break;
    }
    return LoadStatus::kReady;
}

}  // namespace kel

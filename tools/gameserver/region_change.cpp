// Written from the packet layout alone: bit fields most significant bit
// first, the 18 bytes of fields after the block's last whole byte.
#include "gameserver/region_change.h"

#include <cstddef>

namespace gameserver {

namespace {

using Bits = BitWriter;

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v >> 16);
    PutU16(out, v & 0xFFFF);
}
uint32_t Packed(int32_t level, int32_t tileX, int32_t tileZ) {
    return static_cast<uint32_t>(level) << 28 | static_cast<uint32_t>(tileX) << 14 |
           static_cast<uint32_t>(tileZ);
}

}  // namespace

std::vector<uint8_t> RegionChangeFields(const TestRegion& region) {
    const int32_t middleX = region.firstSquareX + 1, middleZ = region.firstSquareZ + 1;
    std::vector<uint8_t> out;
    out.push_back(0);
    PutU16(out, static_cast<uint32_t>(middleX * 8 + 4));  // centre zone of the middle square
    out.push_back(0);
    PutU16(out, static_cast<uint32_t>(middleZ * 8 + 4));
    out.push_back(5 + 128);  // the NPC coordinate width, sent plus 128
    out.push_back(region.checkByte);
    PutU16(out, static_cast<uint32_t>(region.definitionId));
    PutU32(out, Packed(region.level, region.firstSquareX * 64, region.firstSquareZ * 64));
    PutU32(out, Packed(region.level, (region.firstSquareX + 3) * 64 - 1, (region.firstSquareZ + 3) * 64 - 1));
    return out;
}

std::vector<uint8_t> RegionChangeWithPlayer(const TestRegion& region, uint16_t localIndex) {
    Bits bits;
    // The middle tile of the middle square.
    bits.Put(Packed(region.level, (region.firstSquareX + 1) * 64 + 32, (region.firstSquareZ + 1) * 64 + 32),
             30);
    // Nobody else is in the world: every other index stands on level 0 in square (0, 0).
    for (int32_t index = 1; index < 2048; ++index)
        if (index != localIndex) bits.Put(0, 18);
    std::vector<uint8_t> out = std::move(bits.bytes);
    const std::vector<uint8_t> fields = RegionChangeFields(region);
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

}  // namespace gameserver

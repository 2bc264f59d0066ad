// The region change the loopback game server sends after a game login: the
// player block with the test account's player in the middle square of a
// 3 x 3 region, then the region's centre, its definition and its corners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gameserver {

inline constexpr int32_t kRegionChangeOpcode = 88;
// The player index the game login gives the test account.
inline constexpr uint16_t kTestAccountPlayerIndex = 1;

// Bit fields most significant bit first, as the player block packs them.
class BitWriter {
public:
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bit_ % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= static_cast<uint8_t>(0x80 >> (bit_ % 8));
            ++bit_;
        }
    }
    std::vector<uint8_t> bytes;

private:
    size_t bit_ = 0;
};

struct TestRegion {
    int32_t firstSquareX = 50, firstSquareZ = 50;  // the region's south-west square; it is 3 x 3
    int32_t level = 0;
    int32_t definitionId = 0;
    uint8_t checkByte = 5;  // a test sends a wrong one
};

// The payload of opcode 88 with the player block (localIndex's slot is skipped
// in the block's list of the others, as the client's table skips it).
std::vector<uint8_t> RegionChangeWithPlayer(const TestRegion& region, uint16_t localIndex);
// The same fields without the player block.
std::vector<uint8_t> RegionChangeFields(const TestRegion& region);

}  // namespace gameserver

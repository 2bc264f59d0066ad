// The region change the loopback game server sends after a game login: the
// player block with the test account's player in the middle square of a
// 3 x 3 region (the default world's, squares 49..51), then the region's
// centre, its definition and its corners. Options make it misbehave for
// the client's failure tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gameserver {

class GameSession;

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
    // The next field starts on a whole byte.
    void Align() { bit_ = bytes.size() * 8; }
    size_t BitCount() const { return bit_; }
    std::vector<uint8_t> bytes;

private:
    size_t bit_ = 0;
};

// The default world's area definition (type 83).
inline constexpr int32_t kDefaultRegionDefinition = 3;

struct TestRegion {
    int32_t firstSquareX = 49, firstSquareZ = 49;  // the region's south-west square; it is 3 x 3
    int32_t level = 0;
    int32_t definitionId = kDefaultRegionDefinition;
    uint8_t checkByte = 5;  // a test sends a wrong one
    // The player's tile; -1 places it in the middle of the middle square.
    int32_t playerTileX = -1, playerTileZ = -1;
};

// What the server's region options ask for.
struct RegionOptions {
    TestRegion region;
    // A second region change M ms after the first, one square further east
    // and of the next definition, so that the client builds a new scene
    // while the first one's squares are still decoding; -1: none.
    int32_t againMs = -1;
};

// Reads one region option at argv[i] (--region-check-byte N,
// --region-again-ms M, --region-at X Z), moving i past its values. False
// when argv[i] is not one; throws std::invalid_argument on a bad value.
bool ParseRegionOption(int argc, char** argv, int& i, RegionOptions& options);
// The region at absolute tile (x, z): its middle square holds the tile.
TestRegion RegionAt(int32_t tileX, int32_t tileZ);
// The second region change of --region-again-ms.
TestRegion NextRegion(const TestRegion& region);
// What the server sends as the player enters the world: the region change
// with the player block, and the second one after its wait. The wait runs
// on the session's link thread before it reads, so nothing else is sent
// meanwhile; false when the link is gone.
bool SendRegionChanges(GameSession& session, const RegionOptions& options);

// The payload of opcode 88 with the player block (localIndex's slot is skipped
// in the block's list of the others, as the client's table skips it).
std::vector<uint8_t> RegionChangeWithPlayer(const TestRegion& region, uint16_t localIndex);
// The same fields without the player block.
std::vector<uint8_t> RegionChangeFields(const TestRegion& region);

}  // namespace gameserver

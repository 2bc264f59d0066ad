// Written from the packet layout alone: bit fields most significant bit
// first, the 18 bytes of fields after the block's last whole byte.
#include "gameserver/region_change.h"

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>

#include "gameserver/game_server.h"

namespace gameserver {

namespace {

using Bits = BitWriter;

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// Most significant byte first like PutU16, which keeps just the low 16 bits of what it is given;
// 0x0CA00001 goes out as 0C A0 00 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v >> 16);
    PutU16(out, v & 0xFFFF);
}
// Level from bit 28, x in bits 14 to 27, z in bits 0 to 13. Nothing is masked, so both tiles must
// lie in 0..16383 or they spill into the neighbouring field. Level 0 at tile (3232, 3232) gives
// 3232 * 16384 + 3232 = 52956320.
uint32_t Packed(int32_t level, int32_t tileX, int32_t tileZ) {
    return static_cast<uint32_t>(level) << 28 | static_cast<uint32_t>(tileX) << 14 |
           static_cast<uint32_t>(tileZ);
}

}  // namespace

std::vector<uint8_t> RegionChangeFields(const TestRegion& region) {
    const int32_t middleX = region.firstSquareX + 1, middleZ = region.firstSquareZ + 1;
    std::vector<uint8_t> out;
    out.push_back(0);
    // For the default first square 49 the middle is 50, and 50 * 8 + 4 = 404.
    PutU16(out, static_cast<uint32_t>(middleX * 8 + 4));  // centre zone of the middle square
    out.push_back(0);
    PutU16(out, static_cast<uint32_t>(middleZ * 8 + 4));
    // ServerWorld::Step adds NPCs at offsets of -16..15, which is what 5 signed bits hold; a
    // change of one needs the other.
    out.push_back(5 + 128);  // the NPC coordinate width, sent plus 128
    out.push_back(region.checkByte);
    PutU16(out, static_cast<uint32_t>(region.definitionId));
    PutU32(out, Packed(region.level, region.firstSquareX * 64, region.firstSquareZ * 64));
    // The last tile inside the region, not the first beyond it: from square 49 the corners are 49
    // * 64 = 3136 and 52 * 64 - 1 = 3327.
    PutU32(out, Packed(region.level, (region.firstSquareX + 3) * 64 - 1, (region.firstSquareZ + 3) * 64 - 1));
    return out;
}

std::vector<uint8_t> RegionChangeWithPlayer(const TestRegion& region, uint16_t localIndex) {
    Bits bits;
    // The middle tile of the middle square, unless the region names one.
    const int32_t tileX = region.playerTileX >= 0 ? region.playerTileX : (region.firstSquareX + 1) * 64 + 32;
    const int32_t tileZ = region.playerTileZ >= 0 ? region.playerTileZ : (region.firstSquareZ + 1) * 64 + 32;
    bits.Put(Packed(region.level, tileX, tileZ), 30);
    // Nobody else is in the world: every other index stands on level 0 in square (0, 0).
    for (int32_t index = 1; index < 2048; ++index)
        if (index != localIndex) bits.Put(0, 18);
    // With a local index in 1..2047 the block is 30 + 2046 * 18 = 36858 bits, or 4608 bytes. Put
    // appends zeroed bytes, so the last 6 bits are already padding and the fields start on a whole
    // byte without Align.
    std::vector<uint8_t> out = std::move(bits.bytes);
    const std::vector<uint8_t> fields = RegionChangeFields(region);
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

// Level, definition and check byte come from TestRegion's defaults. Tile 3232 lies in square 50,
// so the region starts at square 49.
TestRegion RegionAt(int32_t tileX, int32_t tileZ) {
    TestRegion region;
    region.firstSquareX = tileX / 64 - 1;
    region.firstSquareZ = tileZ / 64 - 1;
    region.playerTileX = tileX;
    region.playerTileZ = tileZ;
    return region;
}

TestRegion NextRegion(const TestRegion& region) {
    TestRegion next = region;
    next.firstSquareX += 1;
    next.definitionId += 1;
    // Moves with the region, so the player stays in its middle square; -1 has to stay -1 to keep
    // its meaning.
    if (next.playerTileX >= 0) next.playerTileX += 64;
    return next;
}

bool SendRegionChanges(GameSession& session, const RegionOptions& options) {
    if (!session.SendPacket(kRegionChangeOpcode,
                            RegionChangeWithPlayer(options.region, kTestAccountPlayerIndex)))
        return false;
    // A wait of 0 still sends the second change, straight after the first.
    if (options.againMs < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(options.againMs));
    // Only the first region change of a login carries the player block.
    return session.SendPacket(kRegionChangeOpcode, RegionChangeFields(NextRegion(options.region)));
}

namespace {

// Base 0 lets std::stol read 0x10 as 16 and 010 as 8.
int32_t Number(const char* text, int32_t low, int32_t high, const std::string& option) {
    size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used, 0);
    } catch (const std::exception&) {
        // Both a text that is no number and one too large for long end here, and are refused below
        // with the range in the message.
        used = 0;
    }
    // The character after the number must end the text, so "5x" is refused although stol reads the
    // 5.
    if (used == 0 || text[used] != 0 || value < low || value > high)
        throw std::invalid_argument(option + ": \"" + text + "\" is not a number " + std::to_string(low) +
                                    ".." + std::to_string(high));
    return static_cast<int32_t>(value);
}

}  // namespace

bool ParseRegionOption(int argc, char** argv, int& i, RegionOptions& options) {
    const std::string arg = argv[i];
    // Moves i onto the value it reads, so the caller's loop goes on with the next option.
    auto value = [&](int32_t low, int32_t high) {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return Number(argv[++i], low, high, arg);
    };
    if (arg == "--region-check-byte") {
        options.region.checkByte = static_cast<uint8_t>(value(0, 255));
    } else if (arg == "--region-again-ms") {
        options.againMs = value(0, 60000);
    } else if (arg == "--region-at") {
        // Tiles of squares 1..254 along each axis, so the 3 x 3 region fits.
        const int32_t x = value(64, 254 * 64 + 63);
        // Read in a statement of its own after x, since each call of value() takes the next
        // argument.
        const int32_t z = value(64, 254 * 64 + 63);
        // RegionAt starts from the defaults; keeping the byte lets --region-check-byte stand
        // before or after --region-at.
        const uint8_t check = options.region.checkByte;
        options.region = RegionAt(x, z);
        options.region.checkByte = check;
    } else {
        return false;
    }
    return true;
}

}  // namespace gameserver

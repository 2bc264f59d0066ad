// The player and NPC update packets the loopback server sends each cycle.
// Both mirror the client's lists (which players it holds as entities, their
// idle flags, the order of its NPCs) so that the bit sections are walked in
// the order the client walks them; a mirror changes only through the packets
// it writes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "gameserver/update_blocks.h"

namespace gameserver {

inline constexpr int32_t kPlayerUpdateOpcode = 122;
inline constexpr int32_t kNpcUpdateOpcode = 186;
inline constexpr int32_t kPlayerSlots = 2048;

// Move speed codes as the wire carries them; kPlace puts the player down at once.
enum class MoveCode : int32_t { kInstant = 0, kSlow = 1, kWalk = 2, kRun = 3, kPlace = 4 };

// What one player does in one packet.
struct PlayerMove {
    enum Kind {
        kNone,     // no move (only the block, or idle)
        kWalk,     // one tile: direction code 0..7
        kTurn,     // a corner walk: orthogonal code first, then the direction code
        kRun,      // two tiles: code 0..15
        kJump,     // by (dx, dz) tiles (-16..15) and a level delta, at a speed code
        kFarJump,  // by (dx, dz) tiles (0..16383, wrapping), at a speed code
        kRemove,   // out of view
        kAdd,      // into view at a tile of its square (outside players only)
        kSquare,   // a coarse move of an outside player: dlevel, square dx, dz (wrapping), speed
    } kind = kNone;
    int32_t code = 0, corner = 0;
    int32_t dx = 0, dz = 0, dlevel = 0;
    MoveCode speed = MoveCode::kWalk;
    // kAdd: the tile within the square, and an optional coarse move first.
    int32_t tileX = 0, tileZ = 0;
    std::optional<std::array<int32_t, 4>> squareFirst;  // dlevel, dx, dz, speed code
};

// The walk direction code of a one-tile step (dx, dz in -1..1), -1 for none.
int32_t PlayerWalkCode(int32_t dx, int32_t dz);
// The run code of a two-tile step on the ring around a tile, -1 for none.
int32_t PlayerRunCode(int32_t dx, int32_t dz);
// The NPC step code of a one-tile step, -1 for none.
int32_t NpcStepCode(int32_t dx, int32_t dz);

class PlayerListMirror {
public:
    // The state right after the region change's player block: the local
    // player is the only one in view, every other index is outside.
    explicit PlayerListMirror(int32_t localIndex);

    // The packet for this cycle: moves and blocks by index. Indices not named
    // are idle. Throws std::logic_error for a move the client's lists cannot take.
    std::vector<uint8_t> Encode(const std::map<int32_t, PlayerMove>& moves,
                                const std::map<int32_t, PlayerBlock>& blocks);

    bool InView(int32_t index) const { return inView_[static_cast<size_t>(index)]; }
    int32_t LocalIndex() const { return local_; }

private:
    int32_t local_;
    std::array<bool, kPlayerSlots> inView_{};
    std::array<bool, kPlayerSlots> idleBefore_{};
};

// What one NPC does in one packet.
struct NpcMove {
    enum Kind { kStay, kWalk, kRun, kRemove } kind = kStay;
    int32_t step = 0, step2 = 0;  // NPC step codes
};

// One NPC coming into view, placed relative to the local player's tile.
struct NpcAddition {
    int32_t index = 0;
    int32_t type = 0;
    int32_t dx = 0, dz = 0;  // tiles from the local player
    int32_t level = 0;
    int32_t facing = 0;      // eighths of a turn
    bool place = true;
};

class NpcListMirror {
public:
    // Width of the relative coordinates, as the region change sets it.
    explicit NpcListMirror(int32_t width = 5) : width_(width) {}

    // The packet for this cycle: moves of shown NPCs (absent: stays), the
    // additions and the blocks by index (shown or added here).
    std::vector<uint8_t> Encode(const std::map<int32_t, NpcMove>& moves, const std::vector<NpcAddition>& additions,
                                const std::map<int32_t, NpcBlock>& blocks);

    const std::vector<int32_t>& Shown() const { return shown_; }

private:
    int32_t width_;
    std::vector<int32_t> shown_;
};

}  // namespace gameserver

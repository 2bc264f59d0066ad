// The 2048-slot player table: the local list of players shown as entities,
// the outside list known only by level and map square, and the bit records
// of the player update that move indices between them. The records are read
// into a list of moves first and applied after, so a packet that turns out
// damaged leaves the table as it was.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/text/bit_reader.h"
#include "world/actors/move_speed.h"
#include "world/actors/player_entity.h"

namespace kel {

// One slot of the player table; its player may be out of view. Its two idle
// flags are kept by the table beside the others (PlayerTable::IdleBefore).
struct PlayerSlot {
    int32_t regionLevel = 0, regionX = 0, regionZ = 0;
    float savedFacing = 0;
    int32_t savedTargetId = -1;
    bool savedTargetIsNpc = false;
    int32_t savedStatusValue = 0;
    uint8_t savedStatusFlag = 0, savedIsFriend = 0;
    int32_t savedTeamId = 0;
    const MoveSpeed* moveSpeed = &MoveSpeed::Instant;
    std::shared_ptr<PlayerEntity> player;
    std::vector<uint8_t> cachedAppearance, cachedHeadIcons;
};

// One bit record of the player update, as read.
struct PlayerMove {
    enum Kind : uint8_t {
        kQueueBlock,  // nothing but queued
        kIdle,        // idle-now set
        kRemove,
        kWalk,        // a: direction, b: corner (-1 none)
        kRun,         // a: two-tile code
        kJumpNear,    // a: 15 bits
        kJumpFar,     // a: speed code, b: 30 bits
        kAdd,         // a: tile x in square, b: tile z
        kLevel,       // a: level delta
        kSquareStep,  // a: 5 bits
        kSquareMove,  // a: 20 bits
    };
    PlayerMove() = default;
    // Spelt out for emplace_back: not every compiler here builds an aggregate
    // from parentheses.
    PlayerMove(Kind k, int32_t i, uint32_t first = 0, uint32_t second = 0, bool queue = false)
        : kind(k), idleIfAdded(false), queued(queue), index(static_cast<int16_t>(i)), a(first), b(second) {}

    // Twelve bytes, one move for most players: a full update writes one for
    // each of 2048 players, then walks them again for the blocks.
    Kind kind = kQueueBlock;
    bool idleIfAdded : 1 = false;  // an outside pass marks a player it creates idle
    // The index's update block follows: its place among the blocks is this
    // move's among the queued ones.
    bool queued : 1 = false;
    int16_t index = 0;  // a slot of the table, below 2048
    uint32_t a = 0, b = 0;
};

struct PlayerMoves {
    std::vector<PlayerMove> moves;
    bool complete = false;  // every pass ran: the lists are rebuilt
    void Clear() {
        moves.clear();
        complete = false;
    }
};

// Main thread only.
class PlayerTable {
public:
    static constexpr int32_t kSlotCount = 2048;

    // One record of a region change's player block, already read and bounded.
    struct OutsidePlayer {
        int32_t index;
        int32_t level, squareX, squareZ;
    };
    struct Block {
        int32_t localIndex = -1;
        int32_t level = 0, tileX = 0, tileZ = 0;  // the local player's packed coordinate
        std::vector<OutsidePlayer> outside;
    };

    // Rebuilds every slot from a region change's player block: the local
    // player is placed on its tile, every other index goes outside.
    void CreateFromUpdate(const Block& block, int32_t clientTick);

    // The bit section of a player update, read against the lists as they
    // stand; nothing in the table changes.
    void ReadBitSection(BitReader& bits, PlayerMoves& out) const;
    // Applies what ReadBitSection read; the indices whose blocks follow are
    // appended to `updates` in packet order.
    void ApplyMoves(const PlayerMoves& moves, int32_t clientTick, std::vector<int32_t>& updates);

    PlayerSlot* Slot(int32_t index) const {
        return index >= 0 && index < kSlotCount ? slots[static_cast<size_t>(index)].get() : nullptr;
    }
    std::shared_ptr<PlayerEntity> Player(int32_t index) const {
        const PlayerSlot* s = Slot(index);
        return s ? s->player : nullptr;
    }
    // The same without a share of the player, for a walk that holds the table still.
    PlayerEntity* PlayerPointer(int32_t index) const {
        const PlayerSlot* s = Slot(index);
        return s ? s->player.get() : nullptr;
    }
    void Clear();
    // Calls `visit` with each player of the local list, in its order; the
    // list is read again after every call, so a visit may change it.
    void ForEachActive(const std::function<void(const std::shared_ptr<PlayerEntity>&)>& visit) const;
    // Lets every slot's player leave the scene and drops every slot record;
    // the local list empties, the outside list and the extra players stay.
    void RemoveAll();
    // RemoveAll, and the extra players go too (leaving the world).
    void Reset();

    // The slot's idle flags: idle now (no update in this cycle's packet) and
    // idle before (none in the previous one). They live in one dense array,
    // as the bit section tests idle-before for every listed slot.
    bool IdleNow(int32_t index) const { return Flag(index, kIdleNow); }
    bool IdleBefore(int32_t index) const { return Flag(index, kIdleBefore); }
    void SetIdleNow(int32_t index, bool idle) { SetFlag(index, kIdleNow, idle); }
    void SetIdleBefore(int32_t index, bool idle) { SetFlag(index, kIdleBefore, idle); }

    // Players outside the 2048 slots that interfaces show, by a negative key;
    // `create` makes a missing one. Null when there is none.
    std::shared_ptr<PlayerEntity> GetExtraPlayer(int32_t key, bool create);
    // False when no player has the key.
    bool RemoveExtraPlayer(int32_t key) { return extraPlayers.erase(key) != 0; }

    const ActorServices* services = nullptr;
    int32_t localIndex = -1;
    std::array<std::unique_ptr<PlayerSlot>, kSlotCount> slots;
    std::vector<int32_t> localList;
    std::vector<int32_t> outsideList;
    uint32_t rebuilds = 0;
    std::map<int32_t, std::shared_ptr<PlayerEntity>> extraPlayers;

private:
    static constexpr uint8_t kIdleNow = 1, kIdleBefore = 2;
    bool Flag(int32_t index, uint8_t bit) const {
        return index >= 0 && index < kSlotCount && (idleFlags_[static_cast<size_t>(index)] & bit) != 0;
    }
    void SetFlag(int32_t index, uint8_t bit, bool on) {
        if (index < 0 || index >= kSlotCount) return;
        uint8_t& f = idleFlags_[static_cast<size_t>(index)];
        f = static_cast<uint8_t>(on ? f | bit : f & ~bit);
    }

    // record: the next ten bits, the update bit first (BitReader::PeekBits).
    void ReadActive(BitReader& bits, uint32_t record, int32_t index, PlayerMoves& out) const;
    template <bool kActive, bool kWantIdle, bool kFirstWalk>
    bool ReadPass(BitReader& bits, const std::vector<int32_t>& list, size_t& others, PlayerMoves& out) const;
    bool ReadOutside(BitReader& bits, int32_t index, PlayerMoves& out) const;
    bool ReadNestedOutside(BitReader& bits, int32_t index, PlayerMoves& out) const;
    void ApplyOne(const PlayerMove& m, int32_t clientTick, std::vector<int32_t>& updates);
    void Remove(int32_t index, PlayerSlot& slot);
    bool Add(int32_t index, PlayerSlot& slot, int32_t x6, int32_t z6, int32_t clientTick);

    std::array<uint8_t, kSlotCount> idleFlags_{};
};

}  // namespace kel

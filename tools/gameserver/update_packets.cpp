// Bit sections of the two update packets, written field by field in the
// order the client reads them; each block follows its two skipped bytes.
#include "gameserver/update_packets.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "gameserver/region_change.h"

namespace gameserver {

namespace {

// A tile step. In the tables below, an entry's position is the code that goes on the wire, so
// reordering a table changes what the client reads.
struct Offset {
    int32_t dx, dz;
};

// Player walk steps, the ring of a run, NPC steps.
constexpr Offset kWalk[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
// The sixteen tiles exactly two away on the longer axis, row by row from dz = -2: (2, 0) has code
// 8. The nine inner tiles are absent.
constexpr Offset kRing[16] = {{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-2, -1}, {2, -1}, {-2, 0},
                              {2, 0},   {-2, 1},  {2, 1},  {-2, 2}, {-1, 2}, {0, 2},  {1, 2},  {2, 2}};
// Goes round the tile instead of row by row, so codes don't carry over from kWalk: (0, 1) is 0
// here and 6 there.
constexpr Offset kNpcStep[8] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

template <size_t N>
int32_t CodeOf(const Offset (&table)[N], int32_t dx, int32_t dz) {
    for (size_t i = 0; i < N; ++i)
        if (table[i].dx == dx && table[i].dz == dz) return static_cast<int32_t>(i);
    return -1;
}

void Fail(const std::string& what) { throw std::logic_error(what); }

// A 2-bit selector gives the width of the count behind it: none, 5, 8 or 11 bits. For n = 40 it
// writes 2, then 40 in 8 bits. The widest form ends at 2047, which is where the caller caps a run.
void PutSkipCount(BitWriter& bits, int32_t n) {
    if (n == 0) {
        bits.Put(0, 2);
    } else if (n < 32) {
        bits.Put(1, 2);
        bits.Put(static_cast<uint32_t>(n), 5);
    } else if (n < 256) {
        bits.Put(2, 2);
        bits.Put(static_cast<uint32_t>(n), 8);
    } else {
        bits.Put(3, 2);
        bits.Put(static_cast<uint32_t>(n), 11);
    }
}

// Two's complement cut to the low width bits: -3 in 5 bits becomes 29. The width must stay below
// 32 for the shift to be defined.
uint32_t Signed(int32_t v, int width) { return static_cast<uint32_t>(v) & ((1u << width) - 1); }

// The outside player's long coarse move: level, square x and z wrap modulo their fields.
void PutSquareMove(BitWriter& bits, const std::array<int32_t, 4>& m) {
    bits.Put(3, 2);
    // The array runs level, x, z, speed, but speed takes the top bits. {0, 1, -1, 2} packs to 2 <<
    // 18 | 1 << 8 | 255 = 524799.
    const uint32_t v = (static_cast<uint32_t>(m[3]) & 3) << 18 | (static_cast<uint32_t>(m[0]) & 3) << 16 |
                       (static_cast<uint32_t>(m[1]) & 0xFF) << 8 | (static_cast<uint32_t>(m[2]) & 0xFF);
    bits.Put(v, 20);
}

}  // namespace

int32_t PlayerWalkCode(int32_t dx, int32_t dz) { return CodeOf(kWalk, dx, dz); }
int32_t PlayerRunCode(int32_t dx, int32_t dz) { return CodeOf(kRing, dx, dz); }
int32_t NpcStepCode(int32_t dx, int32_t dz) { return CodeOf(kNpcStep, dx, dz); }

PlayerListMirror::PlayerListMirror(int32_t localIndex) : local_(localIndex) {
    if (localIndex < 1 || localIndex >= kPlayerSlots) Fail("local player index " + std::to_string(localIndex));
    // Puts the local player in the inside list from the first packet on; Encode refuses to remove
    // it, so this stays true.
    inView_[static_cast<size_t>(localIndex)] = true;
}

// Writes the bit section in four passes over the slots, noting in a queue each player whose record
// announces a block, then appends the blocks in queue order. The idle flags left by one packet
// decide which pass a player falls into in the next, so packets must be encoded in the order they
// are sent.
std::vector<uint8_t> PlayerListMirror::Encode(const std::map<int32_t, PlayerMove>& moves,
                                              const std::map<int32_t, PlayerBlock>& blocks) {
    // The passes only look moves up for slots 1 to 2047, so a key outside that range would
    // otherwise be dropped without a word.
    for (const auto& [index, move] : moves)
        if (index < 1 || index >= kPlayerSlots) Fail("player index " + std::to_string(index));
    // Both lists are fixed before any record changes inView_. A player added or removed here is
    // therefore not visited again in this packet and changes lists only in the next one.
    std::vector<int32_t> inside, outside;
    for (int32_t i = 1; i < kPlayerSlots; ++i) (inView_[static_cast<size_t>(i)] ? inside : outside).push_back(i);

    BitWriter bits;
    std::vector<int32_t> queue;
    std::array<bool, kPlayerSlots> idleNow{};
    auto moveOf = [&](int32_t index) {
        auto it = moves.find(index);
        return it == moves.end() ? PlayerMove{} : it->second;
    };
    auto hasBlock = [&](int32_t index) { return blocks.count(index) != 0; };

    // Record of a player in view: the block bit, a 2-bit selector, then the fields of that move.
    auto activeRecord = [&](int32_t index) {
        const PlayerMove m = moveOf(index);
        const bool u = hasBlock(index);
        bits.Put(u ? 1 : 0, 1);
        if (u) queue.push_back(index);
        switch (m.kind) {
            case PlayerMove::kNone:
                // Reached only with a block, since a player with neither move nor block goes into
                // a skip run. That leaves selector 0 with a clear block bit free to mean removal.
                bits.Put(0, 2);
                break;
            case PlayerMove::kWalk:
            case PlayerMove::kTurn:
                // Stops the -1 that PlayerWalkCode gives for a step not in its table.
                if (m.code < 0 || m.code > 7) Fail("walk code " + std::to_string(m.code));
                bits.Put(1, 2);
                bits.Put(static_cast<uint32_t>(m.code), 3);
                bits.Put(m.kind == PlayerMove::kTurn ? 1 : 0, 1);
                if (m.kind == PlayerMove::kTurn) bits.Put(static_cast<uint32_t>(m.corner & 3), 2);
                break;
            case PlayerMove::kRun:
                if (m.code < 0 || m.code > 15) Fail("run code " + std::to_string(m.code));
                bits.Put(2, 2);
                bits.Put(static_cast<uint32_t>(m.code), 4);
                break;
            case PlayerMove::kJump:
                if (m.dx < -16 || m.dx > 15 || m.dz < -16 || m.dz > 15) Fail("near jump out of reach");
                bits.Put(3, 2);
                bits.Put(0, 1);
                // Fifteen bits: speed 3, level 2, dx 5, dz 5. Speed 2 with dx = -1, dz = 3 on the
                // same level gives 2 << 12 | 31 << 5 | 3 = 9187.
                bits.Put(static_cast<uint32_t>(m.speed) << 12 | (static_cast<uint32_t>(m.dlevel) & 3) << 10 |
                             Signed(m.dx, 5) << 5 | Signed(m.dz, 5),
                         15);
                break;
            case PlayerMove::kFarJump:
                bits.Put(3, 2);
                bits.Put(1, 1);
                bits.Put(static_cast<uint32_t>(m.speed), 3);
                // Level, dx and dz fill 30 bits; with the 3 speed bits they would not fit a
                // uint32_t, so speed is written on its own first. A dx of -1 is sent as 16383.
                bits.Put((static_cast<uint32_t>(m.dlevel) & 3) << 28 | Signed(m.dx, 14) << 14 | Signed(m.dz, 14), 30);
                break;
            case PlayerMove::kRemove:
                // With the block bit set, the same selector would read as a player who only has a
                // block.
                if (u) Fail("a removed player carries no block");
                if (index == local_) Fail("the local player is never removed");
                bits.Put(0, 2);
                bits.Put(0, 1);  // no coarse move follows
                inView_[static_cast<size_t>(index)] = false;
                break;
            default:
                Fail("player " + std::to_string(index) + " in view cannot take an outside move");
        }
    };
    auto outsideRecord = [&](int32_t index) {
        const PlayerMove m = moveOf(index);
        if (m.kind == PlayerMove::kSquare) {
            // A coarse move has no block bit, so nothing in the record could announce the block.
            if (hasBlock(index)) Fail("an outside player carries no block");
            PutSquareMove(bits, {m.dlevel, m.dx, m.dz, static_cast<int32_t>(m.speed)});
            return;
        }
        if (m.kind != PlayerMove::kAdd) Fail("player " + std::to_string(index) + " outside cannot take that move");
        bits.Put(0, 2);
        bits.Put(m.squareFirst ? 1 : 0, 1);
        if (m.squareFirst) PutSquareMove(bits, *m.squareFirst);
        // Keeps the position within a 64-tile square, so a world coordinate works too: 3222 & 63
        // is 22.
        bits.Put(static_cast<uint32_t>(m.tileX & 63), 6);
        bits.Put(static_cast<uint32_t>(m.tileZ & 63), 6);
        const bool u = hasBlock(index);
        bits.Put(u ? 1 : 0, 1);
        if (u) queue.push_back(index);
        inView_[static_cast<size_t>(index)] = true;
        // Counts a new arrival as idle, so the next packet takes it in the second pass over the
        // inside list.
        idleNow[static_cast<size_t>(index)] = true;
    };

    // Walks the players of one list whose idle flag from the last packet matches. Each busy one
    // gets a 1 bit and its record; each run of others gets a 0 bit and a skip count.
    auto pass = [&](const std::vector<int32_t>& list, bool idleBefore, bool active) {
        std::vector<int32_t> entries;
        for (int32_t i : list)
            if (idleBefore_[static_cast<size_t>(i)] == idleBefore) entries.push_back(i);
        auto busy = [&](int32_t index) { return moveOf(index).kind != PlayerMove::kNone || hasBlock(index); };
        for (size_t i = 0; i < entries.size();) {
            if (busy(entries[i])) {
                bits.Put(1, 1);
                if (active)
                    activeRecord(entries[i]);
                else
                    outsideRecord(entries[i]);
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < entries.size() && !busy(entries[j])) ++j;
            // The count leaves out the run's first entry: five quiet players in a row write 4, and
            // i moves on by 5.
            const size_t n = std::min<size_t>(j - i - 1, 2047);
            bits.Put(0, 1);
            PutSkipCount(bits, static_cast<int32_t>(n));
            // Only skipped players and new arrivals become idle; one with any other record stays
            // false in idleNow.
            for (size_t k = i; k <= i + n; ++k) idleNow[static_cast<size_t>(entries[k])] = true;
            i += n + 1;
        }
        bits.Align();
    };
    // The outside list takes its idle players first, the inside list its non-idle ones. In the
    // first packet no flag is set yet, so the two middle passes find no entries.
    pass(inside, false, true);
    pass(inside, true, true);
    pass(outside, true, false);
    pass(outside, false, false);
    // Must wait for the last pass, because all four still filter by the old flags.
    for (int32_t i = 1; i < kPlayerSlots; ++i) idleBefore_[static_cast<size_t>(i)] = idleNow[static_cast<size_t>(i)];
    // A block for a slot in range has been queued or refused by now, so this catches keys outside
    // 1 to 2047.
    for (const auto& [index, block] : blocks)
        if (std::find(queue.begin(), queue.end(), index) == queue.end())
            Fail("player " + std::to_string(index) + " has a block but no record to announce it");

    std::vector<uint8_t> out = std::move(bits.bytes);
    // Blocks follow record order, not index order: if player 9 was written in the first pass and
    // player 3 in the second, 9's block comes first.
    for (int32_t index : queue) {
        out.insert(out.end(), {0, 0});
        const std::vector<uint8_t> block = blocks.at(index).Encode();
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

std::vector<uint8_t> NpcListMirror::Encode(const std::map<int32_t, NpcMove>& moves,
                                           const std::vector<NpcAddition>& additions,
                                           const std::map<int32_t, NpcBlock>& blocks) {
    if (shown_.size() > 255) Fail("more NPCs shown than a kept count can name");
    BitWriter bits;
    std::vector<int32_t> queue, kept;
    // Counts the NPCs shown before this packet, including those about to be removed, as each of
    // them gets a record below.
    bits.Put(static_cast<uint32_t>(shown_.size()), 8);
    for (int32_t index : shown_) {
        auto it = moves.find(index);
        const NpcMove m = it == moves.end() ? NpcMove{} : it->second;
        const bool q = blocks.count(index) != 0;
        switch (m.kind) {
            case NpcMove::kStay:
                // An NPC that stays without a block costs a single 0 bit; with one, selector 0
                // follows the 1 bit. Walks and runs carry the block bit at their end instead.
                bits.Put(q ? 1 : 0, 1);
                if (q) bits.Put(0, 2);
                break;
            case NpcMove::kWalk:
                bits.Put(1, 1);
                bits.Put(1, 2);
                bits.Put(static_cast<uint32_t>(m.step & 7), 3);
                bits.Put(q ? 1 : 0, 1);
                break;
            case NpcMove::kRun:
                bits.Put(1, 1);
                bits.Put(2, 2);
                bits.Put(1, 1);
                bits.Put(static_cast<uint32_t>(m.step & 7), 3);
                bits.Put(static_cast<uint32_t>(m.step2 & 7), 3);
                bits.Put(q ? 1 : 0, 1);
                break;
            case NpcMove::kRemove:
                if (q) Fail("a removed NPC carries no block");
                bits.Put(1, 1);
                bits.Put(3, 2);
                // Skips both lists below, so a removed NPC leaves shown_ and its index may be
                // added again in this same packet.
                continue;
        }
        if (q) queue.push_back(index);
        kept.push_back(index);
    }
    // Half the range of a signed field: width 5 gives 16, so offsets run from -16 to 15.
    const int32_t reach = 1 << (width_ - 1);
    for (const NpcAddition& a : additions) {
        // 0x7FFF fits the 15-bit field but is the end mark, so no NPC may use it.
        if (a.index < 0 || a.index >= 0x7FFF) Fail("NPC index " + std::to_string(a.index));
        if (a.dx < -reach || a.dx >= reach || a.dz < -reach || a.dz >= reach)
            Fail("NPC " + std::to_string(a.index) + " out of reach of the local player");
        // Since kept grows with each addition, this also refuses an index added twice in one
        // packet.
        if (std::find(kept.begin(), kept.end(), a.index) != kept.end())
            Fail("NPC " + std::to_string(a.index) + " is shown already");
        bits.Put(static_cast<uint32_t>(a.index), 15);
        bits.Put(a.place ? 1 : 0, 1);
        bits.Put(static_cast<uint32_t>(a.facing & 7), 3);
        bits.Put(Signed(a.dx, width_), width_);
        bits.Put(static_cast<uint32_t>(a.level & 3), 2);
        bits.Put(static_cast<uint32_t>(a.type & 0x7FFF), 15);
        bits.Put(Signed(a.dz, width_), width_);
        const bool q = blocks.count(a.index) != 0;
        bits.Put(q ? 1 : 0, 1);
        if (q) queue.push_back(a.index);
        // Arrivals go behind the survivors: 4, 7, 9 without 7 and with 12 becomes 4, 9, 12, the
        // order the next packet walks.
        kept.push_back(a.index);
    }
    // The end mark, always: the blocks behind the bit section would
    // otherwise read as further additions.
    bits.Put(0x7FFF, 15);
    bits.Align();
    for (const auto& [index, block] : blocks)
        if (std::find(queue.begin(), queue.end(), index) == queue.end())
            Fail("NPC " + std::to_string(index) + " has a block but no record to announce it");
    // Replaced only after the checks, so a Fail above leaves the previous list in place.
    shown_ = std::move(kept);
    std::vector<uint8_t> out = std::move(bits.bytes);
    for (int32_t index : queue) {
        out.insert(out.end(), {0, 0});
        const std::vector<uint8_t> block = blocks.at(index).Encode();
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

}  // namespace gameserver

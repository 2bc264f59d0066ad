// The player table's region rebuild, the player update's bit records and
// their application.
#include "world/actors/player_table.h"

#include <cmath>

#include "core/diag/kel_exception.h"
#include "world/actors/update/player_appearance.h"

namespace kel {

namespace {

// Eight-neighbour code: (dx, dz) in tiles.
constexpr int32_t kNeighbour[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
// Corner code of a walk.
constexpr int32_t kCorner[4][2] = {{0, 1}, {-1, 0}, {1, 0}, {0, -1}};
// Two-tile ring of a run.
constexpr int32_t kTwoTile[16][2] = {{-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, {-2, -1},
                                     {2, -1},  {-2, 0},  {2, 0},  {-2, 1}, {2, 1},  {-2, 2},
                                     {-1, 2},  {0, 2},   {1, 2},  {2, 2}};

int32_t Signed5(uint32_t v) {
    return v & 0x10 ? static_cast<int32_t>(v) - 32 : static_cast<int32_t>(v);
}

// A step target from the path end, x and z truncated to whole units.
PathPoint StepFrom(const PathPoint& end, int32_t dx, int32_t dz) {
    return {end.level, static_cast<float>(static_cast<int32_t>(end.x) + dx * 512), 0,
            static_cast<float>(static_cast<int32_t>(end.z) + dz * 512)};
}

}  // namespace

void PlayerTable::Clear() {
    for (auto& s : slots) s.reset();
    idleFlags_.fill(0);
    localList.clear();
    outsideList.clear();
}

void PlayerTable::ForEachActive(
    const std::function<void(const std::shared_ptr<PlayerEntity>&)>& visit) const {
    for (size_t i = 0; i < localList.size(); ++i) {
        const PlayerSlot* slot = Slot(localList[i]);
        if (slot != nullptr && slot->player) visit(slot->player);
    }
}

void PlayerTable::RemoveAll() {
    for (std::unique_ptr<PlayerSlot>& slot : slots) {
        if (!slot) continue;
        if (slot->player) slot->player->LeaveScene();
        slot.reset();
    }
    idleFlags_.fill(0);
    localList.clear();
}

void PlayerTable::Reset() {
    RemoveAll();
    for (auto& [key, player] : extraPlayers)
        if (player) player->LeaveScene();
    extraPlayers.clear();
}

std::shared_ptr<PlayerEntity> PlayerTable::GetExtraPlayer(int32_t key, bool create) {
    const auto it = extraPlayers.find(key);
    if (it != extraPlayers.end()) return it->second;
    if (!create) return nullptr;
    auto player = std::make_shared<PlayerEntity>(services, key, 0);
    extraPlayers.emplace(key, player);
    return player;
}

void PlayerTable::CreateFromUpdate(const Block& block, int32_t clientTick) {
    localList.clear();
    outsideList.clear();
    if (block.localIndex <= 0 || block.localIndex >= kSlotCount) return;
    localIndex = block.localIndex;
    auto local = std::make_unique<PlayerSlot>();
    local->regionLevel = block.level;
    // The local slot keeps the square of its tile, as every other slot does.
    local->regionX = block.tileX >> 6;
    local->regionZ = block.tileZ >> 6;
    auto player = std::make_shared<PlayerEntity>(services, block.localIndex, block.level);
    player->TeleportSynced(clientTick,
                           {block.level, static_cast<float>(block.tileX * 512 + player->size * 256), 0,
                            static_cast<float>(block.tileZ * 512 + player->size * 256)},
                           false);
    local->player = std::move(player);
    slots[static_cast<size_t>(block.localIndex)] = std::move(local);
    idleFlags_[static_cast<size_t>(block.localIndex)] = 0;
    localList.push_back(block.localIndex);
    for (const OutsidePlayer& other : block.outside) {
        if (other.index <= 0 || other.index >= kSlotCount || other.index == block.localIndex) continue;
        auto slot = std::make_unique<PlayerSlot>();
        slot->regionLevel = other.level;
        slot->regionX = other.squareX;
        slot->regionZ = other.squareZ;
        slots[static_cast<size_t>(other.index)] = std::move(slot);
        idleFlags_[static_cast<size_t>(other.index)] = 0;
        outsideList.push_back(other.index);
    }
    ++rebuilds;
}

// The bit section's readers are flattened: a full update runs them for every
// player, and the moves' appends are worth having inline.
// A listed player's record is looked at in one go: its update bit, the queue
// bit and the kind, and for a walk or a run the fields that follow (ten bits
// at most), then passed over with one bounded skip.
[[gnu::flatten]] void PlayerTable::ReadActive(BitReader& bits, uint32_t record, int32_t index,
                                              PlayerMoves& out) const {
    const uint32_t head = (record >> 6) & 7;
    const bool queue = head & 4;
    // A queued block rides on the record's move.
    const auto add = [&](PlayerMove::Kind kind, uint32_t a = 0, uint32_t b = 0) {
        out.moves.emplace_back(kind, index, a, b, queue);
    };
    switch (head & 3) {
        case 0: {
            bits.SkipBits(4);
            if (queue) out.moves.emplace_back(PlayerMove::kQueueBlock, index, 0, 0, true);
            const bool queued = !out.moves.empty() && out.moves.back().kind == PlayerMove::kQueueBlock &&
                                out.moves.back().index == index;
            if (queued || index == localIndex) return;
            out.moves.emplace_back(PlayerMove::kRemove, index);
            if (bits.ReadBits(1)) ReadNestedOutside(bits, index, out);
            return;
        }
        case 1: {
            const uint32_t step = (record >> 2) & 15;
            const bool corner = step & 1;
            bits.SkipBits(corner ? 10 : 8);
            add(PlayerMove::kWalk, step >> 1, corner ? record & 3 : 0xFFFFFFFFu);
            return;
        }
        case 2:
            bits.SkipBits(8);
            add(PlayerMove::kRun, (record >> 2) & 15);
            return;
        default: {
            bits.SkipBits(4);
            if (bits.ReadBits(1)) {
                const uint32_t speed = bits.ReadBits(3);
                add(PlayerMove::kJumpFar, speed, bits.ReadBits(30));
            } else {
                add(PlayerMove::kJumpNear, bits.ReadBits(15));
            }
            return;
        }
    }
}

bool PlayerTable::ReadNestedOutside(BitReader& bits, int32_t index, PlayerMoves& out) const {
    // The reader gets a copy of its own, so the walk's reader never leaves
    // registers.
    BitReader nested = bits;
    const bool added = ReadOutside(nested, index, out);
    bits.TakePositionOf(nested);
    return added;
}

// An add may carry a nested record ahead of its own fields, as deep as the
// packet's bits allow (over 130,000 in one packet): the chain is read with a
// count, not a call a level, and the adds waiting for their fields come
// after the innermost record, the innermost first.
bool PlayerTable::ReadOutside(BitReader& bits, int32_t index, PlayerMoves& out) const {
    uint32_t waitingAdds = 0;
    bool outerIsAdd = false;
    for (bool first = true;; first = false) {
        const uint32_t kind = bits.ReadBits(2);
        if (first) outerIsAdd = kind == 0;
        if (kind == 0) {
            if (bits.ReadBits(1)) {
                ++waitingAdds;
                continue;
            }
            ++waitingAdds;
        } else if (kind == 1) {
            out.moves.emplace_back(PlayerMove::kLevel, index, bits.ReadBits(2));
        } else if (kind == 2) {
            out.moves.emplace_back(PlayerMove::kSquareStep, index, bits.ReadBits(5));
        } else {
            out.moves.emplace_back(PlayerMove::kSquareMove, index, bits.ReadBits(20));
        }
        break;
    }
    for (; waitingAdds > 0; --waitingAdds) {
        const uint32_t x6 = bits.ReadBits(6), z6 = bits.ReadBits(6);
        const bool queue = bits.ReadBits(1);
        out.moves.emplace_back(PlayerMove::kAdd, index, x6, z6, queue);
    }
    return outerIsAdd;
}

// One walk over a list. The first walk over a list counts the slots the
// second one reads (others); past the last of them the second walk stops.
// Returns false when a skip count is left over, which ends the section.
template <bool kActive, bool kWantIdle, bool kFirstWalk>
[[gnu::always_inline]] inline bool PlayerTable::ReadPass(BitReader& bits, const std::vector<int32_t>& list,
                                                         size_t& others, PlayerMoves& out) const {
    uint32_t skip = 0;
    for (int32_t index : list) {
        if (!kFirstWalk && others == 0) break;
        if (!Slot(index)) continue;
        if (((idleFlags_[static_cast<size_t>(index)] & kIdleBefore) != 0) != kWantIdle) {
            if (kFirstWalk) ++others;
            continue;
        }
        if (!kFirstWalk) --others;
        if (skip > 0) {
            --skip;
            out.moves.emplace_back(PlayerMove::kIdle, index);
            continue;
        }
        if (kActive) {
            const uint32_t record = bits.PeekBits(10);
            if (record & 0x200) {
                ReadActive(bits, record, index, out);
                continue;
            }
            bits.SkipBits(1);
            skip = bits.ReadSkipCount();
            out.moves.emplace_back(PlayerMove::kIdle, index);
            continue;
        }
        if (!bits.ReadBits(1)) {
            skip = bits.ReadSkipCount();
            out.moves.emplace_back(PlayerMove::kIdle, index);
            continue;
        }
        // Only the outermost add (read last) decides: an add nested inside it
        // makes the player first, so the outer one finds it there and the
        // slot is not marked idle.
        if (ReadNestedOutside(bits, index, out)) out.moves.back().idleIfAdded = true;
    }
    bits.Finish();
    return skip == 0;
}

[[gnu::flatten]] void PlayerTable::ReadBitSection(BitReader& packetBits, PlayerMoves& out) const {
    out.Clear();
    // Read through a copy that lives in registers: the moves' appends would
    // otherwise make every field read load and store the caller's position.
    BitReader bits = packetBits;
    // Each pass has a walk of its own, its list, kind and idle flag fixed.
    size_t localOthers = 0, outsideOthers = 0;
    const bool complete = ReadPass<true, false, true>(bits, localList, localOthers, out) &&
                          ReadPass<true, true, false>(bits, localList, localOthers, out) &&
                          ReadPass<false, true, true>(bits, outsideList, outsideOthers, out) &&
                          ReadPass<false, false, false>(bits, outsideList, outsideOthers, out);
    packetBits.TakePositionOf(bits);
    // A skip count left over ends the section: the lists are not rebuilt.
    out.complete = complete;
}

void PlayerTable::Remove(int32_t index, PlayerSlot& slot) {
    PlayerEntity& p = *slot.player;
    const PathPoint end = p.GetPathEnd();
    slot.regionLevel = end.level;
    slot.regionX = static_cast<int32_t>(end.x / 32768.0f) & 0xFF;
    slot.regionZ = static_cast<int32_t>(end.z / 32768.0f) & 0xFF;
    slot.savedIsFriend = p.isFriend;
    slot.savedStatusValue = p.statusValue;
    slot.savedStatusFlag = p.statusFlag;
    slot.savedTeamId = p.teamId;
    slot.savedFacing = p.SavedFacing();
    slot.savedTargetId = p.targetIndex;
    slot.savedTargetIsNpc = p.targetKind == 0;
    // Out of the scene now, even while someone else still holds the player.
    p.LeaveScene();
    slot.player.reset();
    (void)index;
}

bool PlayerTable::Add(int32_t index, PlayerSlot& slot, int32_t x6, int32_t z6, int32_t clientTick) {
    if (slot.player) return false;
    auto p = std::make_shared<PlayerEntity>(services, index, slot.regionLevel);
    if (!slot.cachedAppearance.empty()) {
        // The block was read with bounds when it arrived; it is read again the same way.
        PlayerAppearance appearance(slot.cachedAppearance, false, 0);
        try {
            appearance.Decode(services);
            appearance.ApplyTo(*p, services);
        } catch (const KelException&) {
            slot.cachedAppearance.clear();
        }
    }
    if (!slot.cachedHeadIcons.empty()) DecodeHeadIconBlock(*p, slot.cachedHeadIcons);
    p->statusValue = slot.savedStatusValue;
    p->statusFlag = slot.savedStatusFlag;
    p->isFriend = slot.savedIsFriend;
    p->teamId = slot.savedTeamId;
    const int32_t tileX = slot.regionX * 64 + x6, tileZ = slot.regionZ * 64 + z6;
    p->TeleportSynced(clientTick,
                      {slot.regionLevel, static_cast<float>(tileX * 512 + p->size * 256), 0,
                       static_cast<float>(tileZ * 512 + p->size * 256)},
                      false);
    p->SetOrientation(slot.savedFacing);
    if (slot.savedTargetId != -1) p->SetTarget(slot.savedTargetId, slot.savedTargetIsNpc ? 0 : 1);
    slot.player = std::move(p);
    return true;
}

void PlayerTable::ApplyOne(const PlayerMove& m, int32_t clientTick, std::vector<int32_t>& updates) {
    PlayerSlot* slot = Slot(m.index);
    if (!slot) return;
    PlayerEntity* p = slot->player.get();
    if (m.queued) updates.push_back(m.index);
    switch (m.kind) {
        case PlayerMove::kQueueBlock:
            return;
        case PlayerMove::kIdle:
            idleFlags_[static_cast<size_t>(m.index)] |= kIdleNow;
            return;
        case PlayerMove::kRemove:
            if (p) Remove(m.index, *slot);
            return;
        case PlayerMove::kWalk: {
            if (!p) return;
            const PathPoint end = p->GetPathEnd();
            if (m.b != 0xFFFFFFFFu) {
                slot->moveSpeed = &MoveSpeed::Run;
                p->RequestStep(StepFrom(end, kCorner[m.b][0], kCorner[m.b][1]), slot->moveSpeed, false);
            }
            p->RequestStep(StepFrom(end, kNeighbour[m.a][0], kNeighbour[m.a][1]), slot->moveSpeed, false);
            return;
        }
        case PlayerMove::kRun: {
            if (!p) return;
            const PathPoint end = p->GetPathEnd();
            p->RequestStep(StepFrom(end, kTwoTile[m.a][0], kTwoTile[m.a][1]), slot->moveSpeed, false);
            return;
        }
        case PlayerMove::kJumpNear: {
            if (!p) return;
            const PathPoint end = p->GetPathEnd();
            const int32_t dz = Signed5(m.a & 0x1F), dx = Signed5((m.a >> 5) & 0x1F);
            const int32_t dlevel = static_cast<int32_t>((m.a >> 10) & 3);
            const uint32_t speed = (m.a >> 12) & 7;
            const int32_t newLevel = (end.level + dlevel) & 3;
            const PathPoint target{newLevel, static_cast<float>(static_cast<int32_t>(end.x) + dx * 512), 0,
                                   static_cast<float>(static_cast<int32_t>(end.z) + dz * 512)};
            if (speed == kPlaceAtOnceCode) {
                slot->moveSpeed = &MoveSpeed::Instant;
                p->TeleportSynced(clientTick, target, true);
            } else if (const MoveSpeed* s = MoveSpeed::OfIndex(speed)) {
                slot->moveSpeed = s;
                p->RequestStep(target, s, s == &MoveSpeed::Instant);
            } else {
                return;  // codes 5 to 7 name no speed: the jump is ignored
            }
            p->level = newLevel;
            return;
        }
        case PlayerMove::kJumpFar: {
            if (!p) return;
            const PathPoint end = p->GetPathEnd();
            const int32_t dz = static_cast<int32_t>(m.b & 0x3FFF),
                          dx = static_cast<int32_t>((m.b >> 14) & 0x3FFF);
            const int32_t newLevel = (end.level + static_cast<int32_t>((m.b >> 28) & 3)) & 3;
            const PathPoint target{newLevel,
                                   static_cast<float>((static_cast<int32_t>(end.x) + dx * 512) & 0x7FFFFF), 0,
                                   static_cast<float>((static_cast<int32_t>(end.z) + dz * 512) & 0x7FFFFF)};
            if (m.a == kPlaceAtOnceCode) {
                p->TeleportSynced(clientTick, target, true);
            } else if (const MoveSpeed* s = MoveSpeed::OfIndex(m.a)) {
                slot->moveSpeed = s;
                p->RequestStep(target, s, false);
            } else {
                return;
            }
            p->level = newLevel;
            return;
        }
        case PlayerMove::kAdd:
            if (Add(m.index, *slot, static_cast<int32_t>(m.a), static_cast<int32_t>(m.b), clientTick) &&
                m.idleIfAdded)
                idleFlags_[static_cast<size_t>(m.index)] |= kIdleNow;
            return;
        case PlayerMove::kLevel:
            slot->regionLevel = (slot->regionLevel + static_cast<int32_t>(m.a)) & 3;
            return;
        case PlayerMove::kSquareStep: {
            const uint32_t d = m.a & 7;
            slot->regionX = (slot->regionX + kNeighbour[d][0]) & 0xFF;
            slot->regionZ = (slot->regionZ + kNeighbour[d][1]) & 0xFF;
            slot->regionLevel = (slot->regionLevel + static_cast<int32_t>(m.a >> 3)) & 3;
            return;
        }
        case PlayerMove::kSquareMove:
            slot->regionLevel = (slot->regionLevel + static_cast<int32_t>((m.a >> 16) & 3)) & 3;
            slot->regionX = (slot->regionX + static_cast<int32_t>((m.a >> 8) & 0xFF)) & 0xFF;
            slot->regionZ = (slot->regionZ + static_cast<int32_t>(m.a & 0xFF)) & 0xFF;
            slot->moveSpeed = MoveSpeed::OfIndex((m.a >> 18) & 3);
            return;
    }
}

void PlayerTable::ApplyMoves(const PlayerMoves& moves, int32_t clientTick, std::vector<int32_t>& updates) {
    for (const PlayerMove& m : moves.moves) ApplyOne(m, clientTick, updates);
    if (!moves.complete) return;
    localList.clear();
    outsideList.clear();
    for (int32_t index = 1; index < kSlotCount; ++index) {
        PlayerSlot* slot = slots[static_cast<size_t>(index)].get();
        if (!slot) continue;
        uint8_t& f = idleFlags_[static_cast<size_t>(index)];
        f = (f & kIdleNow) ? kIdleBefore : 0;
        (slot->player ? localList : outsideList).push_back(index);
    }
}

}  // namespace kel

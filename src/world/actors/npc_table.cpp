// The NPC update's bit records and their application.
#include "world/actors/npc_table.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "core/diag/kel_exception.h"

namespace kel {

namespace {

// Clockwise from +z; differs from the player update's order.
constexpr int32_t kNpcStep[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// Reads the top bit of a field as its sign: at width 5, 15 stays 15, 16 becomes -16 and 31 becomes
// -1.
int32_t SignedOf(uint32_t v, int32_t width) {
    return v >= (1u << (width - 1)) ? static_cast<int32_t>(v) - (1 << width) : static_cast<int32_t>(v);
}

// Counts from the end of the path already queued, not from where the NPC stands, so two calls in a
// row chain. A tile is 512 units: code 1 adds 512 to both x and z.
void Step(NpcEntity& npc, uint8_t code, const MoveSpeed* speed) {
    const PathPoint end = npc.GetPathEnd();
    npc.RequestStep({end.level, static_cast<float>(static_cast<int32_t>(end.x) + kNpcStep[code][0] * 512), 0,
                     static_cast<float>(static_cast<int32_t>(end.z) + kNpcStep[code][1] * 512)},
                    speed, false);
}

}  // namespace

// Only decodes: the table stays as it is until ApplyMoves gets the result. Kept records carry no
// index; the nth belongs to the nth entry of localList, so both sides must hold the list in the
// same order.
void NpcTable::ReadBitSection(BitReader& bits, NpcMoves& out) const {
    out.Clear();
    out.keptCount = bits.ReadBits(8);
    // With a count above the list's length no kept record is read, and ApplyMoves then leaves the
    // local list standing.
    if (out.keptCount <= localList.size()) {
        out.keptRead = true;
        for (uint32_t i = 0; i < out.keptCount; ++i) {
            NpcKept k{localList[i], 0, {0, 0}, 0, false};
            // A 0 bit leaves type 0: the NPC stays listed, takes no step and has no update block
            // queued.
            if (bits.ReadBits(1)) {
                const uint32_t t = bits.ReadBits(2);
                // Type 4 is an NPC that does not move but has an update block to come.
                if (t == 0) {
                    k.type = 4;
                    k.queue = true;
                } else if (t == 1) {
                    k.type = 1;
                    k.steps[0] = static_cast<uint8_t>(bits.ReadBits(3));
                    k.stepCount = 1;
                    k.queue = bits.ReadBits(1);
                } else if (t == 2) {
                    k.type = 2;
                    if (bits.ReadBits(1)) {
                        k.steps[0] = static_cast<uint8_t>(bits.ReadBits(3));
                        k.steps[1] = static_cast<uint8_t>(bits.ReadBits(3));
                        k.stepCount = 2;
                    } else {
                        k.steps[0] = static_cast<uint8_t>(bits.ReadBits(3));
                        k.stepCount = 1;
                    }
                    k.queue = bits.ReadBits(1);
                } else {
                    k.type = 3;
                }
            }
            out.kept.push_back(k);
        }
    }
    // Counts the list as it will stand after the kept records, so that the capacity check below
    // covers additions too.
    uint64_t listed = 0;
    for (const NpcKept& k : out.kept) listed += k.type != 3;
    if (!out.keptRead) listed = localList.size();
    const int32_t w = coordinateWidth;
    // A width of 0 would have SignedOf shift by -1.
    if (w < 1 || w > 31)
        throw KelException(__FILE__, __LINE__, "%s", "NPC update: coordinate width out of range");
    // An index takes 15 bits, so fewer left over are padding and the list may end without its
    // marker. 0x7FFF is that marker and cannot name an NPC.
    while (bits.BitsLeft() > 14) {
        const int32_t n = static_cast<int32_t>(bits.ReadBits(15));
        if (n == 0x7FFF) break;
        NpcAddition a;
        a.index = n;
        a.place = bits.ReadBits(1);
        a.facing = static_cast<int32_t>(bits.ReadBits(3));
        // The fields are read in wire order, with level and type id between the two offsets;
        // swapping reads would shift all that follows.
        a.dx = SignedOf(bits.ReadBits(w), w);
        a.level = static_cast<int32_t>(bits.ReadBits(2));
        a.typeId = static_cast<int32_t>(bits.ReadBits(15));
        a.dz = SignedOf(bits.ReadBits(w), w);
        a.queue = bits.ReadBits(1);
        // The list holds 1024 NPCs; a server that shows more is not to be followed.
        if (++listed > kLocalCapacity)
            throw KelException(__FILE__, __LINE__, "%s", "NPC update: more NPCs than the local list holds");
        out.additions.push_back(a);
    }
    bits.Finish();
}

// Tells the type an index will have once the moves are applied, without applying them. The
// additions are searched from the back because ApplyMoves sets types in order and the last one
// stands.
int32_t NpcTable::TypeAfter(const NpcMoves& moves, int32_t index) const {
    for (auto it = moves.additions.rbegin(); it != moves.additions.rend(); ++it)
        if (it->index == index) return it->typeId;
    const std::shared_ptr<NpcEntity> npc = Find(index);
    // Added afresh when the removal runs first: the old type is gone.
    if (immediateRemoval) {
        for (const NpcKept& k : moves.kept)
            if (k.index == index && k.type == 3) return -1;
    }
    return npc ? npc->typeId : -1;
}

// Touches the map alone; the index may still be in localList.
void NpcTable::Remove(int32_t index) {
    const auto it = map.find(index);
    if (it == map.end()) return;
    // Out of the scene now, even while someone else still holds the NPC.
    it->second->LeaveScene();
    map.erase(it);
}

void NpcTable::Clear() {
    map.clear();
    localList.clear();
    removals.clear();
}

// Ends at the first listed index without an NPC. The shared pointer keeps each NPC alive through
// its visit, even if the visitor removes it.
void NpcTable::ForEachActive(const std::function<void(const std::shared_ptr<NpcEntity>&)>& visit) const {
    for (size_t i = 0; i < localList.size(); ++i) {
        const std::shared_ptr<NpcEntity> npc = Find(localList[i]);
        if (!npc) return;
        visit(npc);
    }
}

// Clear alone takes nobody out of the scene, so that comes first.
void NpcTable::RemoveAll() {
    for (auto& [index, npc] : map)
        if (npc) npc->LeaveScene();
    Clear();
}

std::shared_ptr<NpcEntity> MakeNpcEntity(const ActorServices* services, int32_t index) {
    void* slot;
    {
        std::lock_guard<std::mutex> lock(NpcEntityPool::Mutex());
        slot = NpcEntityPool::Instance().Acquire();
    }
    // The deleter carries this flag, since pool slots and heap memory are given back differently.
    const bool fromHeap = slot == nullptr;
    void* memory = fromHeap ? MemAllocAligned(sizeof(NpcEntity), alignof(NpcEntity)) : slot;
    if (memory == nullptr) throw std::bad_alloc();
    NpcEntity* npc = nullptr;
    // No shared pointer owns the memory yet, so a throwing constructor has to hand it back here.
    try {
        npc = ::new (memory) NpcEntity(services, index);
    } catch (...) {
        if (fromHeap) {
            MemFree(memory);
        } else {
            std::lock_guard<std::mutex> lock(NpcEntityPool::Mutex());
            NpcEntityPool::Instance().Release(slot);
        }
        throw;
    }
    return std::shared_ptr<NpcEntity>(
        npc, [fromHeap](NpcEntity* p) { PooledObjectDeleter<NpcEntityPool>(fromHeap).Delete(p); });
}

void NpcTable::ApplyMoves(const NpcMoves& moves, int32_t clientTick, int32_t refLevel, int32_t refTileX,
                          int32_t refTileZ, std::vector<int32_t>& updates) {
    // Stamped into lastSeen below; FinishRemovals tells by it who was in this update, so it moves
    // before any NPC is handled.
    ++updateCounter;
    removals.clear();
    // Entries past the count are dropped without a record: a list of 10 with a count of 7 loses
    // its last three.
    for (size_t i = moves.keptCount; i < localList.size(); ++i) removals.push_back(localList[i]);
    if (moves.keptRead) {
        localList.clear();
        for (const NpcKept& k : moves.kept) {
            if (k.type == 3) {
                removals.push_back(k.index);
                continue;
            }
            // The block queue keeps the packet's order even for a listed index
            // whose NPC is gone; its block finds nobody.
            if (k.queue) updates.push_back(k.index);
            const std::shared_ptr<NpcEntity> npc = Find(k.index);
            if (!npc) continue;
            if (k.type == 1) {
                Step(*npc, k.steps[0], &MoveSpeed::Walk);
            } else if (k.type == 2) {
                // Two steps in one update are a run; a single step of type 2 is slow, where type 1
                // walks.
                const MoveSpeed* speed = k.stepCount == 2 ? &MoveSpeed::Run : &MoveSpeed::Slow;
                for (uint8_t s = 0; s < k.stepCount; ++s) Step(*npc, k.steps[s], speed);
            }
            localList.push_back(k.index);
            npc->lastSeen = updateCounter;
        }
    }
    // Done before the additions, so an index removed and added in the same update gets a new
    // entity. Otherwise removals wait for FinishRemovals and such an index keeps its old one. The
    // flag serves one update.
    if (immediateRemoval) {
        for (int32_t index : removals) Remove(index);
        removals.clear();
        immediateRemoval = false;
    }
    for (const NpcAddition& a : moves.additions) {
        std::shared_ptr<NpcEntity>& slot = map[a.index];
        const bool created = !slot;
        if (created) slot = MakeNpcEntity(services, a.index);
        NpcEntity& npc = *slot;
        localList.push_back(a.index);
        npc.lastSeen = updateCounter;
        // A shown NPC added again starts its looping sound afresh.
        npc.StopAmbientSounds();
        // Eighths of a turn, brought into the half turn either way and then turned round by half:
        // facing 2 is pi/2 and ends as -pi/2, facing 0 ends as pi. An NPC already in the map keeps
        // its own orientation.
        float angle = static_cast<float>(a.facing) * kActorPi / 4;
        if (angle > kActorPi) angle -= 2 * kActorPi;
        angle = angle > 0 ? angle - kActorPi : angle + kActorPi;
        if (created) npc.SetOrientation(angle);
        // Runs before the position is worked out, as it can change the size. For an NPC already in
        // the map the offset is half its footprint: size 3 gives 768, the middle of three tiles.
        npc.SetNpcType(a.typeId);
        const int32_t c = created ? 256 : npc.size * 256;
        npc.TeleportSynced(clientTick,
                           {a.level, static_cast<float>((refTileX + a.dx) * 512 + c), 0,
                            static_cast<float>((refTileZ + a.dz) * 512 + c)},
                           a.place);
        if (a.queue) updates.push_back(a.index);
        (void)refLevel;
    }
}

// To be called after ApplyMoves and before the next one, which clears the pending removals. An
// index that was added again carries the current stamp, so it stays and is not counted.
int32_t NpcTable::FinishRemovals() {
    int32_t removed = 0;
    for (int32_t index : removals) {
        const std::shared_ptr<NpcEntity> npc = Find(index);
        if (npc && npc->lastSeen != updateCounter) {
            Remove(index);
            ++removed;
        }
    }
    removals.clear();
    return removed;
}

}  // namespace kel

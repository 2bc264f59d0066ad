// Reading the zone packets and handing what they say to the ground item
// store, the scenery change list and the tile texts. A handler reads all of
// its fields before it changes anything, so a packet cut short changes
// nothing and a skipped one still leaves the batch at its next sub-packet.
#include "net/zone_packets.h"

#include <memory>
#include <utility>

#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "core/text/string.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/zone_change_list.h"
#include "world/scene/cycle_ticket_registry.h"

namespace kel {

namespace {

// These undo the changes made to single bytes, wrapping at 256. A 3 arrives as 131 for Plus128, as
// 125 for Minus128 and as 253 for Negated.
uint8_t Plus128(uint8_t b) { return static_cast<uint8_t>(b - 128); }
uint8_t Minus128(uint8_t b) { return static_cast<uint8_t>(128 - b); }
uint8_t Negated(uint8_t b) { return static_cast<uint8_t>(-b); }

// The id's bytes arrive in the order b2 b3 b0 b1.
int32_t ReadIdMiddleEndian(ByteBuffer& p) {
    // One declaration with ordered initialisers keeps the reads in wire order; as operands of the
    // expression below, their order would not be fixed.
    const uint32_t b2 = p.ReadU8(), b3 = p.ReadU8(), b0 = p.ReadU8(), b1 = p.ReadU8();
    return static_cast<int32_t>(b3 << 24 | b2 << 16 | b1 << 8 | b0);
}
// The packed tile's bytes arrive in the order b1 b0 b3 b2.
int32_t ReadPackedInverseMiddle(ByteBuffer& p) {
    const uint32_t b1 = p.ReadU8(), b0 = p.ReadU8(), b3 = p.ReadU8(), b2 = p.ReadU8();
    return static_cast<int32_t>(b3 << 24 | b2 << 16 | b1 << 8 | b0);
}
int32_t ReadU32Le(ByteBuffer& p) {
    const uint32_t b0 = p.ReadU8(), b1 = p.ReadU8(), b2 = p.ReadU8(), b3 = p.ReadU8();
    return static_cast<int32_t>(b3 << 24 | b2 << 16 | b1 << 8 | b0);
}

// One instance is shared by the installed handlers. The zone base is what links them: a batch, a
// zone clear or a set-base packet writes it, and later packets add their tile offsets to it, so
// packet order matters.
struct ZoneState {
    ZonePacketServices s;
    ServerPacketTable* table = nullptr;
    // Stands in when the services bring no base of their own; read it through Base().
    ZoneBase ownBase;
    bool inBatch = false;
    int32_t skipped = 0;
    // What the bounds of the store and the change list refused; a batch
    // says it once at its end, a packet of its own at once.
    int32_t pileFull = 0, pilesFull = 0, changesRefused = 0;

    void RefusedItem(GroundItemStore::Added why, const char* what, int32_t x, int32_t z) {
        if (inBatch) {
            // Inside a batch refusals are just counted, so one packet with many items produces one
            // line per reason and not one per item.
            ++(why == GroundItemStore::Added::kStackFull ? pileFull : pilesFull);
        } else if (why == GroundItemStore::Added::kStackFull) {
            Refusals().Log("%s: the pile at (%d, %d, %d) holds %zu objects already; refused", what,
                           Base().level, x, z, ObjectStack::kMaxEntries);
        } else {
            Refusals().Log("%s: the client keeps %zu piles already; the pile at (%d, %d, %d) is refused",
                           what, GroundItemStore::kMaxStacks, Base().level, x, z);
        }
    }
    // Call this only after zoneChanges has refused a change: the message reads the list without
    // testing the pointer.
    void RefusedChange(const char* what, const SceneryObjectChange& c) {
        if (inBatch)
            ++changesRefused;
        else
            Refusals().Log(
                "%s: %zu scenery changes wait already (at most %zu on a tile); the change at "
                "(%d, %d, %d) is refused",
                what, s.zoneChanges->pending.size(), ZoneChangeList::kMaxPendingOnTile, c.level, c.x, c.z);
    }
    void LogBatchRefusals() {
        if (pileFull > 0)
            Refusals().Log("Zone batch: %d ground items refused: their piles hold %zu objects already",
                           pileFull, ObjectStack::kMaxEntries);
        if (pilesFull > 0)
            Refusals().Log("Zone batch: %d ground items refused: the client keeps %zu piles already",
                           pilesFull, GroundItemStore::kMaxStacks);
        if (changesRefused > 0)
            Refusals().Log("Zone batch: %d scenery changes refused: at most %zu may wait, %zu on a tile",
                           changesRefused, ZoneChangeList::kMaxPending, ZoneChangeList::kMaxPendingOnTile);
        // Cleared after reporting, so the next batch counts from zero.
        pileFull = pilesFull = changesRefused = 0;
    }

    ZoneBase& Base() { return s.base ? *s.base : ownBase; }
    void SetBase(ZoneBase b) {
        if (s.camera) {
            const CameraSystem& c = *s.camera;
            // The scene covers its base up to, but not including, base plus size: with a base of
            // 3200 and a size of 104, x 3303 is inside and 3304 is outside. Without a camera the
            // flag stays as the caller's base had it.
            b.outsideScene = b.level < 0 || b.level > 3 || b.x < c.sceneBaseX || b.x >= c.sceneBaseX + c.sceneSize ||
                             b.z < c.sceneBaseZ || b.z >= c.sceneBaseZ + c.sceneSize;
        }
        Base() = b;
    }
    // True when the zone lies on no level of the world: the packet was read
    // and goes. A zone outside the scene is used as sent, as the store and
    // the change list keep what lies outside their area by the region kind's
    // rule, and a zone clear must find it there.
    bool SkipOffLevels(const char* what) {
        const ZoneBase& b = Base();
        if (b.level >= 0 && b.level <= 3) return false;
        if (inBatch)
            ++skipped;
        else
            Refusals().Log("%s: zone (%d, %d, %d) lies on no level; skipped", what, b.level, b.x, b.z);
        return true;
    }
    bool SceneryDefined(int32_t id, const char* what) {
        // Without a lookup service every id is accepted. A missing definition is logged at once,
        // also inside a batch.
        if (!s.sceneryDefined || s.sceneryDefined(id)) return true;
        Refusals().Log("%s: scenery %d has no definition; skipped", what, id);
        return false;
    }
    void Tile(uint8_t v, int32_t& x, int32_t& z) {
        // A zone is 8 by 8 tiles: bits 4-6 are the x offset and bits 0-2 the z offset. 0x35 is 3
        // east and 5 north of the base; bits 3 and 7 are ignored.
        x = Base().x + ((v >> 4) & 7);
        z = Base().z + (v & 7);
    }
    int32_t Tick() const { return s.clientTick ? s.clientTick() : 0; }
};

using State = std::shared_ptr<ZoneState>;

// Decode sets shape and rotation through its references and is handed the payload, so callers need
// this call even when they have no use for the transform.
SceneryObjectTransform ReadTransform(ByteBuffer& p, uint8_t attribute, uint8_t& shape, uint8_t& rotation) {
    SceneryObjectTransform t;
    SceneryObjectTransform::Decode(shape, rotation, t, attribute, p);
    return t;
}

// Takes the level from the current base, while x and z must already be absolute, as Tile makes
// them. Callers fill in the ids and the transform, and test the result for null first.
SharedRef<SceneryObjectChange> MakeChange(ZoneState& st, int32_t kind, int32_t x, int32_t z, uint8_t shape,
                                          uint8_t rotation) {
    return SceneryObjectChange::Create(kind, -1, -1, st.Base().level, x, z, shape, rotation);
}

// The second half of a corner wall (shape 2) or of a diagonal decoration (8).
SharedRef<SceneryObjectChange> Companion(const SceneryObjectChange& first) {
    uint8_t shape, rotation;
    if (first.shape == 2) {
        // A corner's second half is turned one step further and a diagonal decoration's two. The
        // mask wraps the sum: a rotation of 3 becomes 0 for the corner and 1 for the decoration.
        shape = 23;
        rotation = static_cast<uint8_t>((first.rotation + 1) & 3);
    } else if (first.shape == 8) {
        shape = 24;
        rotation = static_cast<uint8_t>((first.rotation + 2) & 3);
    } else {
        // Other shapes have no second half; Queue sees the empty reference and adds nothing more.
        return {};
    }
    SharedRef<SceneryObjectChange> c =
        SceneryObjectChange::Create(first.kind, -1, -1, first.level, first.x, first.z, shape, rotation);
    if (!c) return c;
    c->transform = first.transform;
    c->id = first.id;
    c->expectedId = first.expectedId;
    c->extra = first.extra;
    return c;
}

void Queue(ZoneState& st, const SharedRef<SceneryObjectChange>& change, const char* what) {
    if (!change || !st.s.zoneChanges) return;
    // When the first half is refused, the second is not tried, so it cannot end up in the list
    // alone.
    if (!st.s.zoneChanges->Add(change)) {
        st.RefusedChange(what, *change);
        return;
    }
    if (SharedRef<SceneryObjectChange> second = Companion(*change))
        if (!st.s.zoneChanges->Add(second)) st.RefusedChange(what, *second);
}

PacketResult HandleZoneLocAdd(ZoneState& st, ByteBuffer& p) {
    const uint8_t flags = p.ReadU8();
    const int32_t id = ReadIdMiddleEndian(p);
    const uint8_t attribute = Negated(p.ReadU8());
    const uint8_t tile = Minus128(p.ReadU8());
    uint8_t shape, rotation;
    const SceneryObjectTransform transform = ReadTransform(p, attribute, shape, rotation);
    SharedRef<SceneryModelExtra> extra;
    // Bit 0 set means that no lists follow. Otherwise bits 1, 2 and 3 announce one list each, in
    // this order: a count byte, then 32-bit models or 16-bit values.
    if ((flags & 1) == 0) {
        SceneryModelExtra lists;
        if (flags & 2)
            for (uint8_t n = p.ReadU8(); n > 0; --n) lists.models.push_back(static_cast<int32_t>(p.ReadU32()));
        if (flags & 4)
            for (uint8_t n = p.ReadU8(); n > 0; --n) lists.firstValues.push_back(p.ReadU16());
        if (flags & 8)
            for (uint8_t n = p.ReadU8(); n > 0; --n) lists.secondValues.push_back(p.ReadU16());
        // Lists that were announced but came with a count of 0 make no extra, so a null extra also
        // covers that case.
        if (!lists.models.empty() || !lists.firstValues.empty() || !lists.secondValues.empty()) {
            // The counter is shared by all additions and raised before use, so the first extra
            // gets serial 1 and later ones differ from it.
            static uint32_t serials = 0;
            lists.serial = ++serials;
            extra = MakeShared<SceneryModelExtra>(std::move(lists));
        }
    }
    // Tested after the last read: returning earlier would leave a batch in the middle of this
    // sub-packet.
    if (st.SkipOffLevels("Zone scenery add") || !st.SceneryDefined(id, "Zone scenery add")) return PacketResult::Done;
    int32_t x, z;
    st.Tile(tile, x, z);
    SharedRef<SceneryObjectChange> change = MakeChange(st, kSceneryChangeAdd, x, z, shape, rotation);
    if (!change) return PacketResult::Done;
    change->transform = transform;
    // The top bit of the decoded attribute, not of the wire byte, says whether a transform was
    // sent; here the byte arrives negated.
    change->hasTransform = (attribute & 0x80) != 0;
    change->id = id;
    change->extra = extra;
    Queue(st, change, "Zone scenery add");
    return PacketResult::Done;
}

// The same fields as an addition, without flags or lists, but the order differs and so does the
// coding: the attribute comes plain and the tile negated.
PacketResult HandleZoneLocRemove(ZoneState& st, ByteBuffer& p) {
    const uint8_t attribute = p.ReadU8();
    const int32_t id = ReadIdMiddleEndian(p);
    const uint8_t tile = Negated(p.ReadU8());
    uint8_t shape, rotation;
    const SceneryObjectTransform transform = ReadTransform(p, attribute, shape, rotation);
    if (st.SkipOffLevels("Zone scenery remove") || !st.SceneryDefined(id, "Zone scenery remove"))
        return PacketResult::Done;
    int32_t x, z;
    st.Tile(tile, x, z);
    SharedRef<SceneryObjectChange> change = MakeChange(st, kSceneryChangeRemove, x, z, shape, rotation);
    if (!change) return PacketResult::Done;
    change->transform = transform;
    change->hasTransform = (attribute & 0x80) != 0;
    // The place shows nothing; the id is the object the removal expects there.
    change->expectedId = id;
    Queue(st, change, "Zone scenery remove");
    return PacketResult::Done;
}

PacketResult HandleZoneLocClear(ZoneState& st, ByteBuffer& p) {
    const uint8_t attribute = p.ReadU8();
    const uint8_t tile = Minus128(p.ReadU8());
    uint8_t shape, rotation;
    // The returned transform is dropped; the call is needed for the shape and rotation that
    // identify the place.
    ReadTransform(p, attribute, shape, rotation);
    if (st.SkipOffLevels("Zone scenery clear")) return PacketResult::Done;
    int32_t x, z;
    st.Tile(tile, x, z);
    SharedRef<SceneryObjectChange> change = MakeChange(st, kSceneryChangeClear, x, z, shape, rotation);
    if (!change) return PacketResult::Done;
    // Changes still waiting for this place are dropped before the clear is queued, so the clear
    // itself is not among them.
    if (st.s.zoneChanges) st.s.zoneChanges->DropAtPlace(*change);
    Queue(st, change, "Zone scenery clear");
    return PacketResult::Done;
}

// Adds to the list directly and not through Queue, so an animation on shape 2 or 8 gets no
// companion change. The level is a parameter because one caller does not use the zone base.
void QueueAnimation(ZoneState& st, const char* what, int32_t level, int32_t x, int32_t z, uint8_t shape,
                    uint8_t rotation, int32_t animation, int32_t value) {
    SharedRef<SceneryObjectChange> change =
        SceneryObjectChange::Create(kSceneryChangeAnimate, -1, -1, level, x, z, shape, rotation);
    if (!change || !st.s.zoneChanges) return;
    const CycleTicketRegistry* cycles = CycleTicketRegistry::Instance();
    change->animation[0] = animation;
    change->animation[1] = value;
    // The tick and the cycle base are noted at arrival, since the change may wait in the list.
    // Each is 0 when its source is missing.
    change->animation[2] = st.Tick();
    change->animation[3] = cycles ? static_cast<int32_t>(cycles->base) : 0;
    if (!st.s.zoneChanges->Add(change)) st.RefusedChange(what, *change);
}

PacketResult HandleZoneLocAnimation(ZoneState& st, ByteBuffer& p) {
    const int32_t animation = ReadU32Le(p);
    const uint8_t attribute = Plus128(p.ReadU8());
    const uint8_t tile = Minus128(p.ReadU8());
    const uint8_t value = Minus128(p.ReadU8());
    uint8_t shape, rotation;
    ReadTransform(p, attribute, shape, rotation);
    if (st.SkipOffLevels("Zone scenery animation")) return PacketResult::Done;
    int32_t x, z;
    st.Tile(tile, x, z);
    QueueAnimation(st, "Zone scenery animation", st.Base().level, x, z, shape, rotation, animation, value);
    return PacketResult::Done;
}

// Names its tile absolutely; the zone base plays no part.
PacketResult HandleLocAnimation(ZoneState& st, ByteBuffer& p) {
    const uint8_t attribute = p.ReadU8();
    const uint8_t value = p.ReadU8();
    const int32_t packed = ReadPackedInverseMiddle(p);
    const int32_t animation = ReadU32Le(p);
    uint8_t shape, rotation;
    ReadTransform(p, attribute, shape, rotation);
    int32_t level = -1, x = 0, z = 0;
    // Bits 28-29 hold the level, 14-27 x and 0-13 z: 320867457 is level 1, x 3200, z 3201. The
    // value -1 names no tile; it keeps level -1 at (0, 0), and the change is queued with that.
    if (packed != -1) {
        level = (packed >> 28) & 3;
        x = (packed >> 14) & 0x3FFF;
        z = packed & 0x3FFF;
    }
    QueueAnimation(st, "Scenery animation", level, x, z, shape, rotation, animation, value);
    return PacketResult::Done;
}

PacketResult HandleServerCycleEnd(ZoneState& st) {
    if (CycleTicketRegistry* cycles = CycleTicketRegistry::Instance()) {
        // The base moves on before the cycle is advanced and before the callback runs, so both
        // already see the new number. Animations queued later carry it too.
        ++cycles->base;
        cycles->AdvanceCycle();
    }
    if (st.s.cycleEnded) st.s.cycleEnded();
    return PacketResult::Done;
}

PacketResult HandleGroundItemCountChange(ZoneState& st, ByteBuffer& p) {
    const uint8_t tile = p.ReadU8();
    const int32_t id = p.ReadU16();
    const int32_t oldCount = p.ReadU16();
    const int32_t newCount = p.ReadU16();
    if (st.SkipOffLevels("Ground item count")) return PacketResult::Done;
    // The offsets are resolved after the level check, against the base in force now.
    int32_t x, z;
    st.Tile(tile, x, z);
    if (st.s.groundItems) st.s.groundItems->ChangeCount(st.Base().level, x, z, id, oldCount, newCount);
    return PacketResult::Done;
}

// Region kinds 6 and 7 take items on every tile; elsewhere the tile must lie in the store's area.
// A true answer also guarantees that the store exists, which AddGroundItem relies on.
bool MayAddGroundItem(ZoneState& st, int32_t x, int32_t z) {
    const bool anywhere = st.s.camera && (st.s.camera->regionKind == 6 || st.s.camera->regionKind == 7);
    return st.s.groundItems && (anywhere || st.s.groundItems->InArea(x, z));
}

void AddGroundItem(ZoneState& st, const char* what, int32_t x, int32_t z, int32_t id, int32_t count) {
    if (!MayAddGroundItem(st, x, z)) return;
    const GroundItemStore::Added added = st.s.groundItems->Add(st.Base().level, x, z, id, count);
    // The two full results are reported; other outcomes pass silently.
    if (added == GroundItemStore::Added::kStackFull || added == GroundItemStore::Added::kStoreFull)
        st.RefusedItem(added, what, x, z);
}

PacketResult HandleGroundItemAddForOthers(ZoneState& st, ByteBuffer& p) {
    // The low byte is read in its own statement because the operands of | have no fixed order.
    // Bytes 0x81 0x02 give 1 and 2, so the count is 0x0201, or 513.
    const int32_t countLow = Plus128(p.ReadU8());
    const int32_t count = countLow | p.ReadU8() << 8;
    const uint8_t tile = p.ReadU8();
    const int32_t idHigh = p.ReadU8();
    const int32_t id = idHigh << 8 | Plus128(p.ReadU8());
    const int32_t player = p.ReadU16();
    if (st.SkipOffLevels("Ground item add")) return PacketResult::Done;
    // An addition that names the local player's own index is ignored. Without the index service
    // nothing is filtered.
    if (st.s.localPlayerIndex && player == st.s.localPlayerIndex()) return PacketResult::Done;
    int32_t x, z;
    st.Tile(tile, x, z);
    AddGroundItem(st, "Ground item add", x, z, id, count);
    return PacketResult::Done;
}

// Carries no player index, so it applies without that filter. Both numbers come low byte first
// here, and it is the id's low byte that has 128 added.
PacketResult HandleGroundItemAdd(ZoneState& st, ByteBuffer& p) {
    const uint8_t tile = Minus128(p.ReadU8());
    const int32_t idLow = Plus128(p.ReadU8());
    const int32_t id = idLow | p.ReadU8() << 8;
    const int32_t countLow = p.ReadU8();
    const int32_t count = countLow | p.ReadU8() << 8;
    if (st.SkipOffLevels("Ground item add")) return PacketResult::Done;
    int32_t x, z;
    st.Tile(tile, x, z);
    AddGroundItem(st, "Ground item add", x, z, id, count);
    return PacketResult::Done;
}

PacketResult HandleGroundItemRemove(ZoneState& st, ByteBuffer& p) {
    const int32_t id = p.ReadU16();
    const uint8_t tile = Minus128(p.ReadU8());
    if (st.SkipOffLevels("Ground item remove")) return PacketResult::Done;
    int32_t x, z;
    st.Tile(tile, x, z);
    if (st.s.groundItems) st.s.groundItems->Remove(st.Base().level, x, z, id);
    return PacketResult::Done;
}

PacketResult HandleTileText(ZoneState& st, ByteBuffer& p) {
    // The first byte is read to step over it; its value is not used.
    p.ReadU8();
    const uint8_t tile = p.ReadU8();
    const int32_t expiry = p.ReadU16();
    const uint8_t height = p.ReadU8();
    const uint32_t red = p.ReadU8(), green = p.ReadU8(), blue = p.ReadU8();
    String text;
    p.ReadString(text);
    // A text is kept wherever its zone lies, outside the scene or on any
    // level: it is only drawn where the scene reaches.
    if (!st.s.tileTexts) return PacketResult::Done;
    // A text lasts until its expiry, up to 65,535 ticks: without a bound a
    // server could keep gigabytes of them alive.
    if (st.s.tileTexts->size() >= kMaxTileTexts) {
        Refusals().Log("Tile text: %zu texts are shown already; the text is refused", kMaxTileTexts);
        return PacketResult::Done;
    }
    int32_t x, z;
    st.Tile(tile, x, z);
    TileTextRecord record;
    record.text = text.CStr();
    record.level = st.Base().level;
    // The product is formed in int and then converted: tile 3200 becomes 1638400.
    record.x = static_cast<float>(x * 512);
    record.z = static_cast<float>(z * 512);
    record.height = height;
    record.expiry = expiry;
    // Red ends in the top byte and the lowest is 0xFF: 0x10, 0x20, 0x30 give 0x102030FF.
    record.colour = (red << 16 | green << 8 | blue) << 8 | 0xFF;
    st.s.tileTexts->push_back(std::move(record));
    return PacketResult::Done;
}

PacketResult HandleZoneClear(ZoneState& st, ByteBuffer& p) {
    const int32_t baseX = st.s.camera ? st.s.camera->sceneBaseX : 0;
    const int32_t baseZ = st.s.camera ? st.s.camera->sceneBaseZ : 0;
    // The new base stays in force after this packet, so the zone packets that follow refer to the
    // cleared zone.
    st.SetBase(ReadZoneClearBase(p, baseX, baseZ));
    if (st.SkipOffLevels("Zone clear")) return PacketResult::Done;
    const ZoneBase b = st.Base();
    if (st.s.groundItems) st.s.groundItems->DropInZone(b.level, b.x, b.z);
    // The waiting changes of the zone go first; then the list is told to evict what lies outside
    // its area.
    if (st.s.zoneChanges) {
        st.s.zoneChanges->DropInZone(b.level, b.x, b.z);
        st.s.zoneChanges->EvictOutsideArea();
    }
    if (ZoneSceneryTarget* scenery = st.s.scenery ? st.s.scenery() : nullptr) scenery->ClearZone(b.level, b.x, b.z);
    return PacketResult::Done;
}

// Size of a sub-packet kind whose handler is missing: its class, or for the
// second model preload the fixed size of the packet whose handler it shares.
int32_t FramedSize(const ZonePacketKind& kind) { return kind.opcode == 2 ? 5 : kind.size; }

PacketResult HandleZoneBatch(ZoneState& st, ByteBuffer& p, IsaacCipher* cipher) {
    const int32_t baseX = st.s.camera ? st.s.camera->sceneBaseX : 0;
    const int32_t baseZ = st.s.camera ? st.s.camera->sceneBaseZ : 0;
    // Set before the loop because the sub-packets add their tile offsets to it. If reading it
    // throws, inBatch has not been raised yet.
    st.SetBase(ReadZoneBatchBase(p, baseX, baseZ));
    st.inBatch = true;
    st.skipped = 0;
    // The destructor runs on every way out, early returns and exceptions included. Without it a
    // failed batch would leave inBatch set, and later single packets would count refusals without
    // logging them.
    struct Leave {
        ZoneState& st;
        // A batch cut short still says what its bounds refused.
        ~Leave() {
            st.inBatch = false;
            st.LogBatchRefusals();
        }
    } leave{st};
    int32_t count = 0;
    while (p.Position() < p.Length()) {
        const uint64_t at = p.Position();
        const uint8_t kindCode = p.ReadU8();
        // The length of an unknown kind is not known either, so there is no way to find the next
        // sub-packet. Changes made by earlier ones stay.
        if (kindCode >= kZonePacketKindCount) {
            Refusals().Log("Zone batch: unknown sub-packet kind %d at byte %llu; the rest is skipped",
                           kindCode, static_cast<unsigned long long>(at));
            return PacketResult::Invalid;
        }
        const ZonePacketKind& kind = kZonePacketKinds[kindCode];
        // A handler installed for the zone kind itself wins; otherwise the one of the main packet
        // it shares is used.
        const ServerPacketHandler* handler = st.table->ZoneHandler(kindCode);
        if (!handler && kind.sharedMain >= 0) handler = st.table->Handler(kind.sharedMain);
        const uint64_t start = p.Position();
        const int32_t size = FramedSize(kind);
        // A fixed kind must fit whole before it is handled. A negative size marks a kind without a
        // fixed length, whose handler finds the end by reading.
        if (size >= 0 && start + static_cast<uint64_t>(size) > p.Length()) {
            Refusals().Log("Zone batch: sub-packet %s at byte %llu is cut short; the rest is skipped",
                           kind.name, static_cast<unsigned long long>(at));
            return PacketResult::Invalid;
        }
        ++count;
        if (!handler) {
            if (st.Base().level < 0 || st.Base().level > 3) {
                ++st.skipped;
            } else if (st.s.handOff) {
                // The bytes are copied together with the current base, because both the payload
                // and the base may change before they are used.
                st.s.handOff({kindCode, st.Base(), std::vector<uint8_t>(p.Data() + start, p.Data() + start + size)});
            }
            p.SetPosition(start + static_cast<uint64_t>(size));
            continue;
        }
        // A handler that reads past the payload throws. Its end is then unknown, so the batch
        // stops here and does not guess where the next sub-packet begins.
        try {
            (*handler)(p, kind.size, cipher);
        } catch (const KelException& e) {
            Refusals().Log("Zone batch: sub-packet %s at byte %llu does not fit: %s; the rest is skipped",
                           kind.name, static_cast<unsigned long long>(at), e.Message());
            return PacketResult::Invalid;
        }
        // A fixed kind takes at least its size, also when its handler reads less.
        if (size >= 0 && p.Position() < start + static_cast<uint64_t>(size))
            p.SetPosition(start + static_cast<uint64_t>(size));
    }
    if (st.skipped > 0) {
        const ZoneBase& b = st.Base();
        Refusals().Log("Zone batch: zone (%d, %d, %d) lies on no level; %d sub-packets skipped",
                       b.level, b.x, b.z, st.skipped);
    }
    (void)count;
    return PacketResult::Done;
}

}  // namespace

// Zones are 8 tiles wide. The x byte is a signed count of zones, so 0xFF means 8 tiles west of the
// scene base. The z byte is unsigned with 128 as its zero: 129 gives 129 * 8 - 1024 = 8 tiles
// north.
ZoneBase ReadZoneBatchBase(ByteBuffer& payload, int32_t sceneBaseX, int32_t sceneBaseZ) {
    ZoneBase b;
    b.x = sceneBaseX + static_cast<int8_t>(payload.ReadU8()) * 8;
    b.level = Minus128(payload.ReadU8());
    b.z = sceneBaseZ + payload.ReadU8() * 8 - 1024;
    return b;
}

// The axes swap codings compared with the batch: z comes first as a signed count, x last with 128
// as its zero, and the level is sent plain.
ZoneBase ReadZoneClearBase(ByteBuffer& payload, int32_t sceneBaseX, int32_t sceneBaseZ) {
    ZoneBase b;
    b.z = sceneBaseZ + static_cast<int8_t>(payload.ReadU8()) * 8;
    b.level = payload.ReadU8();
    b.x = sceneBaseX + payload.ReadU8() * 8 - 1024;
    return b;
}

ZoneBase ReadSetZoneBase(ByteBuffer& payload, int32_t sceneBaseX, int32_t sceneBaseZ) {
    ZoneBase b;
    b.x = sceneBaseX + payload.ReadU8() * 8 - 1024;
    b.level = Plus128(payload.ReadU8());
    // The subtraction is undone before the byte is read as signed: 127 gives 1, so 8 tiles, and
    // 129 gives -1, so -8.
    b.z = sceneBaseZ + static_cast<int8_t>(Minus128(payload.ReadU8())) * 8;
    return b;
}

void ExpireTileTexts(std::list<TileTextRecord>& texts, int32_t clientTick) {
    // A text whose expiry equals the tick is still kept: with an expiry of 100 it survives tick
    // 100 and goes at 101.
    texts.remove_if([clientTick](const TileTextRecord& t) { return t.expiry < clientTick; });
}

void InstallZonePackets(ServerPacketTable& handlers, ZonePacketServices services) {
    auto st = std::make_shared<ZoneState>();
    st->s = std::move(services);
    // Kept so that a batch can look up the handlers of its sub-packets; the table must therefore
    // outlive its use by the installed handlers.
    st->table = &handlers;
    // Binds the shared state to a plain function and drops the size and cipher arguments. The
    // batch handler is installed separately because it passes the cipher on.
    auto with = [st](PacketResult (*f)(ZoneState&, ByteBuffer&)) {
        return [st, f](ByteBuffer& p, int32_t, IsaacCipher*) { return f(*st, p); };
    };
    handlers.Install(kZoneBatchOpcode,
                     [st](ByteBuffer& p, int32_t, IsaacCipher* cipher) { return HandleZoneBatch(*st, p, cipher); });
    handlers.Install(kZoneClearOpcode, with(HandleZoneClear));
    handlers.Install(kSetZoneBaseOpcode, with([](ZoneState& s, ByteBuffer& p) {
                         const int32_t bx = s.s.camera ? s.s.camera->sceneBaseX : 0;
                         const int32_t bz = s.s.camera ? s.s.camera->sceneBaseZ : 0;
                         s.SetBase(ReadSetZoneBase(p, bx, bz));
                         return PacketResult::Done;
                     }));
    handlers.Install(73, with(HandleGroundItemCountChange));
    handlers.Install(113, with(HandleTileText));
    handlers.Install(34, with(HandleZoneLocAdd));
    handlers.Install(139, with(HandleZoneLocRemove));
    handlers.Install(45, with(HandleZoneLocClear));
    handlers.Install(147, with(HandleZoneLocAnimation));
    handlers.Install(84, with(HandleLocAnimation));
    handlers.Install(83, with([](ZoneState& s, ByteBuffer&) { return HandleServerCycleEnd(s); }));
    handlers.Install(118, with(HandleGroundItemAddForOthers));
    handlers.Install(85, with(HandleGroundItemAdd));
    handlers.Install(49, with(HandleGroundItemRemove));
}

}  // namespace kel

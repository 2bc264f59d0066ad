// The item container store and its two packets. A packet is read whole
// before it is applied, and the slot count of a full packet is checked
// against its payload before any slot array is sized.
#include "net/item_containers.h"

#include <algorithm>
#include <memory>

#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "ui/change_tracker.h"

namespace kel {

int32_t ItemContainer::ItemAt(int32_t slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < slots.size() ? slots[static_cast<size_t>(slot)].itemId : -1;
}

int32_t ItemContainer::CountAt(int32_t slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < slots.size() ? slots[static_cast<size_t>(slot)].count : 0;
}

int32_t ItemContainer::ParamAt(int32_t slot, int32_t paramId, int32_t otherwise) const {
    // Checked against its own size, as slotParams can be shorter than slots: it grows when an
    // entry brings parameters.
    if (slot < 0 || static_cast<size_t>(slot) >= slotParams.size()) return otherwise;
    const auto& params = slotParams[static_cast<size_t>(slot)];
    auto it = params.find(paramId);
    return it == params.end() ? otherwise : it->second;
}

namespace {

// Must count just what Grow adds to heldBytes_. Reset and Remove subtract this figure, and a
// mismatch would make the unsigned total drift or wrap below zero.
size_t HeldBy(const ItemContainer& c) {
    return c.slots.size() * sizeof(ItemSlot) + c.slotParams.size() * sizeof(c.slotParams[0]);
}

}  // namespace

const ItemContainer* ItemContainerStore::Find(int32_t id, int32_t variant) const {
    // Unique as long as variant is 0 or 1: id 5 variant 1 gives 11, id 6 variant 0 gives 12.
    const int32_t key = id * 2 + variant;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, int32_t k) { return e.key < k; });
    // lower_bound may stop at another container's key, hence the equality test. The pointer is
    // into the vector, so an insert or erase can invalidate it.
    return it != entries_.end() && it->key == key ? &it->container : nullptr;
}

// Clears or inserts the entry without checking kMaxContainers: callers ask CanHold first. The
// returned reference lasts until the store next inserts or erases an entry.
ItemContainer& ItemContainerStore::Reset(int32_t id, int32_t variant) {
    const int32_t key = id * 2 + variant;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, int32_t k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) it = entries_.insert(it, Entry{key, {}});
    // Taken off before the slots are cleared, while their sizes are still known; a new entry
    // subtracts 0.
    heldBytes_ -= HeldBy(it->container);
    it->container = ItemContainer{};
    it->container.id = id;
    return it->container;
}

void ItemContainerStore::Remove(int32_t id, int32_t variant) {
    const int32_t key = id * 2 + variant;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, int32_t k) { return e.key < k; });
    if (it != entries_.end() && it->key == key) {
        heldBytes_ -= HeldBy(it->container);
        entries_.erase(it);
    }
}

// The container must belong to this store, since its growth is charged to heldBytes_. A size at or
// below the present one costs nothing and shrinks nothing.
bool ItemContainerStore::Grow(ItemContainer& c, size_t slots, size_t params) {
    const size_t newSlots = slots > c.slots.size() ? slots - c.slots.size() : 0;
    const size_t newParams = params > c.slotParams.size() ? params - c.slotParams.size() : 0;
    const size_t bytes = newSlots * sizeof(ItemSlot) + newParams * sizeof(c.slotParams[0]);
    // heldBytes_ stays within kMaxHeldBytes, so this subtraction cannot wrap.
    if (bytes > kMaxHeldBytes - heldBytes_) return false;
    heldBytes_ += bytes;
    if (newSlots != 0) c.slots.resize(slots);
    if (newParams != 0) c.slotParams.resize(params);
    return true;
}

namespace {

// One decoded slot, kept aside until the packet is read to its end. hasParams tells a parameter
// list of length zero from no list: the former can still make Store grow the maps.
struct SlotEntry {
    int32_t slot;
    ItemSlot item;
    bool hasParams = false;
    std::vector<std::pair<int32_t, int32_t>> params;
};

// Counts 0 to 254 take one byte; 255 announces a four-byte count, so 300 takes five bytes in all.
int32_t ReadCount(ByteBuffer& p) {
    const int32_t count = p.ReadU8();
    return count == 255 ? static_cast<int32_t>(p.ReadU32()) : count;
}

void ReadParams(ByteBuffer& p, SlotEntry& e) {
    const uint8_t n = p.ReadU8();
    e.hasParams = true;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t id = p.ReadU16();
        e.params.emplace_back(id, static_cast<int32_t>(p.ReadU32()));
    }
}

// False, and nothing stored, for a slot the store has no room left for.
bool Store(ItemContainerStore& store, ItemContainer& c, const SlotEntry& e, int32_t definedSize) {
    // A full packet's 16-bit slot count can run past the limit; the slot number of an update ends
    // at 32767, the last one allowed.
    if (e.slot >= ItemContainerStore::kMaxSlots) return false;
    const size_t s = static_cast<size_t>(e.slot);
    // Grows straight to the defined size when that is larger: with 28 defined, slot 5 gives 28 and
    // slot 40 gives 41.
    const size_t size = std::max(s + 1, static_cast<size_t>(std::max(definedSize, 0)));
    const size_t slots = s >= c.slots.size() ? size : 0;
    const size_t maps = e.hasParams && s >= c.slotParams.size() ? size : 0;
    if (!store.Grow(c, slots, maps)) return false;
    c.slots[s] = e.item;
    // Runs for entries without parameters too, so the old item's values do not stay with the new
    // one. With a repeated id the last value wins.
    if (s < c.slotParams.size()) {
        auto& params = c.slotParams[s];
        params.clear();
        for (const auto& [id, value] : e.params) params[id] = value;
    }
    return true;
}

// One line for the packet, naming what it lost.
void LogRefused(int32_t opcode, int32_t id, int32_t refused) {
    Refusals().LogOf(
        opcode, "Server packet %d (%s): %d slot entries of container %d are refused: the containers hold %zu bytes, "
        "the most the client keeps",
        opcode, kServerPacketKinds[opcode].name, refused, id, ItemContainerStore::kMaxHeldBytes);
}

class ContainerHandlers {
public:
    explicit ContainerHandlers(ItemContainerServices s) : s_(std::move(s)) {}

    // A new container when the store is full: nothing kept, and a line
    // through the limiter, as a server may send such containers without end.
    static PacketResult Refuse(int32_t opcode, int32_t id) {
        Refusals().LogOf(
            opcode, "Server packet %d (%s): container %d would pass the %zu the client keeps; refused", opcode,
            kServerPacketKinds[opcode].name, id, ItemContainerStore::kMaxContainers);
        return PacketResult::Done;
    }

    void StoreAll(ItemContainerStore& store, ItemContainer& c, const std::vector<SlotEntry>& entries,
                  int32_t opcode, int32_t id) {
        const int32_t size = DefinedSize(id);
        int32_t refused = 0;
        // A refused entry does not end the loop, as a later one may need no growth.
        for (const SlotEntry& e : entries)
            if (!Store(store, c, e, size)) ++refused;
        if (refused > 0) LogRefused(opcode, id, refused);
    }

    // A definition grows a container no further than the slots a packet can name.
    int32_t DefinedSize(int32_t id) {
        return std::clamp(s_.definedSize ? s_.definedSize(id) : 0, 0, ItemContainerStore::kMaxSlots);
    }

    PacketResult Full(ByteBuffer& p) {
        const int32_t id = p.ReadU16();
        const uint8_t flags = p.ReadU8();
        const uint32_t n = p.ReadU16();
        // A full slot entry takes at least three bytes.
        if (static_cast<uint64_t>(n) * 3 > p.Remaining())
            throw MalformedPacket(__FILE__, __LINE__, "the container's slot count passes its payload");
        std::vector<SlotEntry> entries(n);
        for (uint32_t i = 0; i < n; ++i) {
            SlotEntry& e = entries[i];
            e.slot = static_cast<int32_t>(i);
            // Ids travel one higher than they are, so 0 on the wire becomes -1, an empty slot.
            e.item.itemId = p.ReadU16() - 1;
            e.item.count = ReadCount(p);
            // The count is on the wire even for an empty slot, so it is read first and then
            // dropped.
            if (e.item.itemId == -1) e.item.count = 0;
            if (flags & 2) ReadParams(p, e);
        }
        ItemContainerStore* store = s_.store ? s_.store() : nullptr;
        if (!store) return PacketResult::Done;
        if (!store->CanHold(id, flags & 1)) return Refuse(kItemContainerFullOpcode, id);
        // Bit 0 of the flags is the variant; bit 1 says that parameters follow.
        ItemContainer& c = store->Reset(id, flags & 1);
        StoreAll(*store, c, entries, kItemContainerFullOpcode, id);
        if (s_.changes) s_.changes->Append(ChangeTracker::kInventoryRing, id);
        return PacketResult::Done;
    }

    PacketResult Update(ByteBuffer& p, int32_t length) {
        const int32_t id = p.ReadU16();
        const uint8_t flags = p.ReadU8();
        std::vector<SlotEntry> entries;
        while (p.Position() < static_cast<uint64_t>(length)) {
            SlotEntry e;
            const uint8_t first = p.ReadU8();
            // Below 128 the slot is one byte; otherwise the low seven bits are the high part of a
            // 15-bit number, so 129 then 5 is slot 261.
            e.slot = first < 128 ? first : ((first & 0x7F) << 8 | p.ReadU8());
            e.item.itemId = p.ReadU16() - 1;
            // Unlike in a full packet, an empty slot carries no count or parameters here.
            if (e.item.itemId != -1) {
                e.item.count = ReadCount(p);
                if (flags & 2) ReadParams(p, e);
            }
            entries.push_back(std::move(e));
        }
        ItemContainerStore* store = s_.store ? s_.store() : nullptr;
        if (!store) return PacketResult::Done;
        if (!store->CanHold(id, flags & 1)) return Refuse(kItemContainerUpdateOpcode, id);
        const ItemContainer* found = store->Find(id, flags & 1);
        // Reset would wipe the slots the packet does not name, so it is left for a container that
        // is not there yet. The cast drops the const that Find adds; the store itself is not
        // const.
        ItemContainer& c = found ? const_cast<ItemContainer&>(*found) : store->Reset(id, flags & 1);
        StoreAll(*store, c, entries, kItemContainerUpdateOpcode, id);
        if (s_.changes) s_.changes->Append(ChangeTracker::kInventoryRing, id);
        return PacketResult::Done;
    }

    PacketResult Remove(ByteBuffer& p) {
        const int32_t high = p.ReadU8();
        // The low byte is sent 128 too high, modulo 256: 133 becomes 5 and 3 becomes 131. The high
        // byte has its own statement so that it is read first.
        const int32_t id = high << 8 | static_cast<uint8_t>(p.ReadU8() - 128);
        const uint8_t flags = p.ReadU8();
        if (ItemContainerStore* store = s_.store ? s_.store() : nullptr) store->Remove(id, flags & 1);
        if (s_.changes) s_.changes->Append(ChangeTracker::kInventoryRing, id);
        return PacketResult::Done;
    }

private:
    ItemContainerServices s_;
};

}  // namespace

void InstallItemContainerPackets(ServerPacketTable& handlers, ItemContainerServices services) {
    // The three handlers share one object, which lives as long as any of them holds it.
    auto h = std::make_shared<ContainerHandlers>(std::move(services));
    handlers.Install(kItemContainerFullOpcode, [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->Full(p); });
    handlers.Install(kItemContainerUpdateOpcode,
                     [h](ByteBuffer& p, int32_t length, IsaacCipher*) { return h->Update(p, length); });
    handlers.Install(kItemContainerRemoveOpcode, [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->Remove(p); });
}

}  // namespace kel

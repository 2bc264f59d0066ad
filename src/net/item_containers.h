// The item containers the server describes: numbered slots of an item id and
// a count, with optional int parameters per slot, found by container id and
// variant. A full packet replaces a container, an update packet changes the
// slots it names, a remove packet drops it; each marks the container changed in the container ring.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "net/protocol/server_packet_table.h"

namespace kel {

class ChangeTracker;

inline constexpr int32_t kItemContainerFullOpcode = 6, kItemContainerUpdateOpcode = 16,
                         kItemContainerRemoveOpcode = 65;

struct ItemSlot {
    int32_t itemId = -1;  // -1 empty
    int32_t count = 0;
};

struct ItemContainer {
    int32_t id = 0;
    std::vector<ItemSlot> slots;
    // One map of parameter id to value per slot, up to the highest slot that
    // ever had parameters.
    std::vector<std::map<int32_t, int32_t>> slotParams;

    // A slot's item id, -1 past the slots.
    int32_t ItemAt(int32_t slot) const;
    int32_t CountAt(int32_t slot) const;
    // A slot's parameter, `otherwise` when it has none.
    int32_t ParamAt(int32_t slot, int32_t paramId, int32_t otherwise) const;
};

// Main thread only.
class ItemContainerStore {
public:
    // The server names containers by a 16-bit id and slots by a 15-bit
    // number, so a container may hold kMaxSlots slots, all it can be sent.
    // Memory is bounded across the store instead: at most kMaxContainers
    // containers, and kMaxHeldBytes of slots and parameter maps among them
    // (what 512 containers of 2,048 slots with parameters take), so that 20
    // bytes of packet cannot each ask for another megabyte.
    static constexpr size_t kMaxContainers = 512;
    static constexpr int32_t kMaxSlots = 32768;
    static constexpr size_t kMaxHeldBytes = size_t{56} << 20;

    // True when the container is there or there is room for it.
    bool CanHold(int32_t id, int32_t variant) const {
        return entries_.size() < kMaxContainers || Find(id, variant) != nullptr;
    }
    // The container of an id and variant (0 or 1), null when none.
    const ItemContainer* Find(int32_t id, int32_t variant) const;
    // A fresh empty container in place of the old one.
    ItemContainer& Reset(int32_t id, int32_t variant);
    // Removes the container of an id and variant, when there is one.
    void Remove(int32_t id, int32_t variant);
    void Clear() {
        entries_.clear();
        heldBytes_ = 0;
    }
    size_t Size() const { return entries_.size(); }
    // The bytes of every container's slots and parameter maps.
    size_t HeldBytes() const { return heldBytes_; }
    // Grows a container of this store to at least `slots` slots and `params`
    // parameter maps; false, nothing changed, when that passes kMaxHeldBytes.
    bool Grow(ItemContainer& container, size_t slots, size_t params);

private:
    struct Entry {
        int32_t key;
        ItemContainer container;
    };
    std::vector<Entry> entries_;  // sorted by key = id * 2 + variant
    size_t heldBytes_ = 0;
};

struct ItemContainerServices {
    std::function<ItemContainerStore*()> store;
    ChangeTracker* changes = nullptr;
    // The container definition's slot count; empty or unknown: 0.
    std::function<int32_t(int32_t id)> definedSize;
};

void InstallItemContainerPackets(ServerPacketTable& handlers, ItemContainerServices services);

}  // namespace kel

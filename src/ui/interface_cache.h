// The interface group cache: interface id -> decoded InterfaceGroup, decoded
// on first use from the files the definition registry holds for archive 3 and
// kept until evicted. It answers ready or failed, never not yet, so callers
// must not ask before the registry is ready.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cache/load_status.h"
#include "core/text/byte_buffer.h"
#include "ui/component_factory.h"
#include "ui/interface_group.h"

namespace kel {

// Main thread only.
class InterfaceCache {
public:
    // `groupFiles` is the registry's table of interface group files by
    // group id; it must outlive the cache.
    InterfaceCache(const std::vector<std::vector<ByteBuffer>>* groupFiles, ComponentFactory factory);

    // The group of `interfaceId`, decoded on the first call (which stores
    // `flag` in it). A group without files, or one whose records are damaged
    // (logged once), fails with the empty reference.
    const InterfaceGroupRef& GetGroup(LoadStatus& status, int32_t interfaceId, uint8_t flag);
    // interface id << 16 | component index; -1 fails without decoding.
    const ComponentRef& GetComponent(LoadStatus& status, int32_t componentId);
    // A script-made child of a container, by slot.
    const ComponentRef& GetDynamicChild(LoadStatus& status, int32_t componentId, int32_t childSlot);
    // GetDynamicChild when the slot is not -1, else GetComponent.
    const ComponentRef& GetComponentOrChild(LoadStatus& status, int32_t componentId, int32_t childSlot);
    // Drops the group; holders of its references keep them alive, and the
    // next GetGroup decodes it afresh.
    void Evict(int32_t interfaceId);

    size_t CachedCount() const { return groups_.size(); }
    // How many groups were decoded, counting each decode of a group again.
    uint32_t DecodeCount() const { return decodes_; }

    static const InterfaceGroupRef kEmptyGroup;
    static const ComponentRef kEmptyComponent;

private:
    const std::vector<std::vector<ByteBuffer>>* groupFiles_;
    ComponentFactory factory_;
    std::unordered_map<int32_t, InterfaceGroupRef> groups_;
    // Damaged groups, so their log line comes once.
    std::unordered_set<int32_t> damaged_;
    uint32_t decodes_ = 0;
};

}  // namespace kel

// Decoding on first use, and the lookups by component id.
#include "ui/interface_cache.h"

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "ui/container_component.h"
#include "ui/group_slot_pool.h"
#include "ui/interface_group_decoder.h"

namespace kel {

// Looks up interface groups and their components, decoding a group the first time it is asked for.
// Component lookups reach their group through GetGroup, so asking for one component can decode the
// whole group. Results are references to the map's entries or the groups' own lists, or to these
// shared empty objects on failure. Copy the reference before anything that may evict the group or
// change the list.
const InterfaceGroupRef InterfaceCache::kEmptyGroup;
const ComponentRef InterfaceCache::kEmptyComponent;

InterfaceCache::InterfaceCache(const std::vector<std::vector<ByteBuffer>>* groupFiles, ComponentFactory factory)
    : groupFiles_(groupFiles), factory_(std::move(factory)) {}

const InterfaceGroupRef& InterfaceCache::GetGroup(LoadStatus& status, int32_t interfaceId, uint8_t flag) {
    auto found = groups_.find(interfaceId);
    if (found != groups_.end()) {
        // The flag is ignored for a cached group; it counts only in the call that decodes.
        status = LoadStatus::kReady;
        return found->second;
    }
    status = LoadStatus::kFailed;
    if (interfaceId < 0 || !groupFiles_ || static_cast<size_t>(interfaceId) >= groupFiles_->size())
        return kEmptyGroup;
    const std::vector<ByteBuffer>& files = (*groupFiles_)[interfaceId];
    // Not cached: a later call looks again.
    if (files.empty() || damaged_.count(interfaceId)) return kEmptyGroup;
    // The decode runs with the slot already taken, outside the pool's lock.
    auto group = std::allocate_shared<InterfaceGroup>(GroupSlotAllocator<InterfaceGroup>());
    ++decodes_;
    try {
        DecodeInterfaceGroup(*group, this, interfaceId, flag, files, factory_);
    } catch (const KelException& e) {
        // The half-filled group never enters groups_, and later calls stop at the damaged_ test
        // before decoding.
        damaged_.insert(interfaceId);
        Logger::Instance().Log("Interface group %d is damaged and is left out: %s", interfaceId, e.Message());
        return kEmptyGroup;
    }
    status = LoadStatus::kReady;
    return groups_[interfaceId] = std::move(group);
}

const ComponentRef& InterfaceCache::GetComponent(LoadStatus& status, int32_t componentId) {
    if (componentId == -1) {
        status = LoadStatus::kFailed;
        return kEmptyComponent;
    }
    // Component 0x02250003 is index 3 of group 549.
    const InterfaceGroupRef& group = GetGroup(status, componentId >> 16, 0);
    if (!group) return kEmptyComponent;
    const size_t index = static_cast<size_t>(componentId & 0xFFFF);
    // Status stays ready here: an index past the table shows only in the empty reference, so test
    // both.
    if (index >= group->components.size()) return kEmptyComponent;
    return group->components[index].component;
}

const ComponentRef& InterfaceCache::GetDynamicChild(LoadStatus& status, int32_t componentId, int32_t childSlot) {
    const ComponentRef& holder = GetComponent(status, componentId);
    auto* scrollable = holder && holder->type == 0 ? dynamic_cast<ScrollableComponent*>(holder.get()) : nullptr;
    // A slot inside the list may hold no component; that fails like a slot out of range.
    if (!scrollable || childSlot < 0 || static_cast<size_t>(childSlot) >= scrollable->dynamicChildren.size() ||
        !scrollable->dynamicChildren[childSlot].component) {
        status = LoadStatus::kFailed;
        return kEmptyComponent;
    }
    status = LoadStatus::kReady;
    return scrollable->dynamicChildren[childSlot].component;
}

const ComponentRef& InterfaceCache::GetComponentOrChild(LoadStatus& status, int32_t componentId, int32_t childSlot) {
    return childSlot != -1 ? GetDynamicChild(status, componentId, childSlot) : GetComponent(status, componentId);
}

void InterfaceCache::Evict(int32_t interfaceId) {
    groups_.erase(interfaceId);
}

}  // namespace kel

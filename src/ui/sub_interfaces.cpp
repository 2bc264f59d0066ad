// The sub-interface table: opening, the recursive two-phase close, moving,
// the group-wide hooks and the parent lookup across host boundaries. Every
// walk of the table works on a copy of the references it visits, because the
// hooks it raises run scripts that open and close sub-interfaces.
#include "ui/sub_interfaces.h"

#include <algorithm>
#include <cassert>

#include "core/diag/logger.h"
#include "ui/container_component.h"
#include "ui/interface_cache.h"
#include "ui/layout_changes.h"
#include "ui/model_component.h"

namespace kel {

namespace {

// Groups shown inside groups are few levels deep; a hook pass deeper than
// this is a loop in the table and stops there.
constexpr int32_t kMaxHookDepth = 64;

}  // namespace

const SubInterfaceRef SubInterfaces::kEmpty;

SubInterfaceCloseList::SubInterfaceCloseList(SubInterfaces& table) : table_(table) {
    hostIds_.reserve(64);
}

// Covers callers that leave without applying. After an explicit Apply the list is empty, so this
// second run does nothing.
SubInterfaceCloseList::~SubInterfaceCloseList() {
    Apply();
}

bool SubInterfaceCloseList::Contains(uint32_t hostId) const {
    return std::find(hostIds_.begin(), hostIds_.end(), hostId) != hostIds_.end();
}

void SubInterfaceCloseList::Apply() {
    for (uint32_t hostId : hostIds_) {
        // Only an entry still marked closing is erased, so a host id listed twice or already
        // removed does no harm.
        auto found = table_.table_.find(hostId);
        // A script run by the close may have opened a fresh one on the host
        // meanwhile; that one stays.
        if (found != table_.table_.end() && found->second->state == SubInterface::kClosing)
            table_.table_.erase(found);
    }
    hostIds_.clear();
}

void SubInterfaces::Attach(InterfaceCache* cache, SubInterfaceHost* host) {
    cache_ = cache;
    host_ = host;
}

// The result refers to the table's own slot, so a caller that goes on to run hooks or change the
// table takes a copy of it first.
const SubInterfaceRef& SubInterfaces::Find(uint32_t hostId) const {
    auto found = table_.find(hostId);
    return found == table_.end() ? kEmpty : found->second;
}

// Say interface 20 is shown on a component of interface 10, and 10 is to open inside 20. The list
// starts as 20, the table adds 10 as its outer interface, and the next round matches 10, so the
// answer is true.
bool SubInterfaces::WouldNestInItself(int32_t interfaceId, uint32_t hostId) const {
    // Every interface the host lies in, climbing through every sub-interface
    // that shows one of them: one interface may be shown on several hosts.
    std::vector<int32_t> around = {static_cast<int32_t>(hostId >> 16)};
    // The list grows while it is walked, hence the index instead of iterators. Each interface is
    // added once, so the walk ends even if the table already holds a loop.
    for (size_t next = 0; next < around.size(); ++next) {
        const int32_t shown = around[next];
        if (shown == interfaceId) return true;
        for (const auto& [key, entry] : table_) {
            if (entry->interfaceId != shown || entry->state == SubInterface::kClosing) continue;
            const int32_t outer = entry->HostInterfaceId();
            if (std::find(around.begin(), around.end(), outer) == around.end()) around.push_back(outer);
        }
    }
    return false;
}

bool SubInterfaces::Open(const SubInterfaceRef& subInterface, bool fromScript) {
    assert(subInterface && cache_ && host_);
    // The caller's reference may be the table's own slot, which the close below erases; this copy
    // keeps the record alive.
    const SubInterfaceRef opening = subInterface;
    if (WouldNestInItself(opening->interfaceId, opening->hostId)) {
        Logger::Instance().Log("Interface %d is not opened inside component %u: it would show inside itself",
                               opening->interfaceId, opening->hostId);
        return false;
    }
    if (SubInterfaceRef shown = Find(opening->hostId)) {
        // Reopening the same interface keeps its decoded group.
        SubInterfaceCloseList closeList(*this);
        // Eviction is asked for only when a different interface takes the host.
        CloseRecursive(shown, shown->interfaceId != opening->interfaceId, fromScript, closeList);
        // The removal has to come before the new entry is stored. If the record being opened is
        // the very one just closed, it is still marked closing and a later removal would take it
        // out again.
        closeList.Apply();
    }
    table_[opening->hostId] = opening;
    // Its group is laid out in the host from now on, and a group not ready
    // yet only by a later layout.
    MarkLayoutChanged();
    if (!fromScript) changeCounterAtOpen_ = host_->ChangeLogCounter();

    LoadStatus status = LoadStatus::kNotYet;
    const InterfaceGroupRef group = cache_->GetGroup(status, opening->interfaceId, 0);
    const bool ready = status == LoadStatus::kReady && group;
    LoadStatus hostStatus = LoadStatus::kNotYet;
    const ComponentRef hostComponent =
        cache_->GetComponent(hostStatus, static_cast<int32_t>(opening->hostId));
    if (group) {
        // A host component that cannot be found counts as 0 by 0. The last argument makes only
        // script opens announce their resize hooks.
        host_->LayoutComponents(group->RootList(), hostComponent ? hostComponent->computedWidth : 0,
                                hostComponent ? hostComponent->computedHeight : 0, fromScript);
    }
    if (ready) {
        for (const ComponentEntry& entry : group->components) {
            auto* model = entry.component && entry.component->type == 6
                              ? dynamic_cast<ModelComponent*>(entry.component.get())
                              : nullptr;
            if (model && model->loadedModel) host_->RestartModelAnimation(*model);
        }
    }
    answered_.reset();
    // Hook passes enter only sub-interfaces in the open state, so this must be set before the
    // hooks below for the change hook to reach the new group.
    opening->state = SubInterface::kOpen;
    if (!fromScript) {
        host_->RunLoadHooks(opening->interfaceId);
        if (host_->RootGroupLoaded()) RaiseGroupHook(host_->RootInterfaceId(), kSubInterfaceChangeHook);
    }
    return true;
}

void SubInterfaces::Close(const SubInterfaceRef& subInterface, bool evict, bool fromScript) {
    // Holds the record while the list erases its table entry, since the argument may refer to that
    // entry.
    const SubInterfaceRef closing = subInterface;
    SubInterfaceCloseList closeList(*this);
    CloseRecursive(closing, evict, fromScript, closeList);
    closeList.Apply();
}

bool SubInterfaces::CloseOnHost(uint32_t hostId, bool evict, bool fromScript) {
    const SubInterfaceRef shown = Find(hostId);
    if (!shown || shown->state == SubInterface::kClosing) return false;
    Close(shown, evict, fromScript);
    return true;
}

// Closes one record and, depth first, the script-opened ones inside it. Entries stay in the table,
// marked closing, until the owner of the list applies it, so one list must be shared by the whole
// recursion.
void SubInterfaces::CloseRecursive(const SubInterfaceRef& subInterface, bool evict, bool fromScript,
                                   SubInterfaceCloseList& closeList) {
    const SubInterfaceRef closing = subInterface;
    closeList.Add(closing->hostId);
    // Listed and marked before any hook runs: a script that tries to close the same host again is
    // then refused by CloseOnHost, and the hook pass does not enter this group.
    closing->state = SubInterface::kClosing;
    if (evict) cache_->Evict(closing->interfaceId);
    host_->DropMaskOverrides(closing->interfaceId);
    host_->DropMenuEntries(closing->interfaceId);
    host_->DropPinnedImages(closing->interfaceId);
    if (!fromScript && host_->RootInterfaceId() != -1)
        RaiseGroupHook(host_->RootInterfaceId(), kSubInterfaceChangeHook);

    // Only what scripts opened inside goes with it; the server closes its own.
    std::vector<SubInterfaceRef> inside;
    for (const auto& [hostId, entry] : table_) {
        if (entry->kind == SubInterface::kScriptKind && entry->HostInterfaceId() == closing->interfaceId &&
            !closeList.Contains(hostId))
            inside.push_back(entry);
    }
    for (const SubInterfaceRef& entry : inside) {
        // An earlier one of these may have closed it already.
        if (closeList.Contains(entry->hostId) || entry->state == SubInterface::kClosing) continue;
        // Nested interfaces are evicted even when the outer one is kept for reopening.
        CloseRecursive(entry, true, fromScript, closeList);
    }
}

void SubInterfaces::CloseAll() {
    // One list serves the whole pass, so an entry closed as part of an outer one is recognised and
    // not closed twice.
    SubInterfaceCloseList closeList(*this);
    std::vector<SubInterfaceRef> all;
    all.reserve(table_.size());
    for (const auto& [hostId, entry] : table_) all.push_back(entry);
    for (const SubInterfaceRef& entry : all) {
        if (closeList.Contains(entry->hostId) || entry->state == SubInterface::kClosing) continue;
        CloseRecursive(entry, true, false, closeList);
    }
    closeList.Apply();
    answered_.reset();
}

void SubInterfaces::CloseModal() {
    // The result is ignored, so the modal interfaces close locally even with no connection. They
    // close as if from a script, which raises no change hook.
    host_->SendClientPacket(kCloseModalOpcode, {});
    std::vector<SubInterfaceRef> modal;
    for (const auto& [hostId, entry] : table_)
        if (entry->kind == SubInterface::kModalKind) modal.push_back(entry);
    for (const SubInterfaceRef& entry : modal)
        if (entry->state != SubInterface::kClosing) Close(entry, true, true);
    answered_.reset();
}

// The new host must be free, because whatever is stored there is overwritten without being closed.
void SubInterfaces::Move(const SubInterfaceRef& subInterface, uint32_t newHostId) {
    const SubInterfaceRef moving = subInterface;
    // The old key is read from the record, so this comes before its host id changes. Afterwards
    // key and host id agree again, which the close list relies on.
    table_.erase(moving->hostId);
    table_[newHostId] = moving;
    moving->hostId = newHostId;
    // Laid out against the new host from the next layout.
    MarkLayoutChanged();
    if (host_->RootInterfaceId() != -1) RaiseGroupHook(host_->RootInterfaceId(), kSubInterfaceChangeHook);
}

bool SubInterfaces::MoveFromServer(uint32_t oldHostId, uint32_t newHostId) {
    const SubInterfaceRef moving = Find(oldHostId);
    // The same host is refused because the close below would otherwise close the very
    // sub-interface being moved.
    if (!moving || moving->state == SubInterface::kClosing || oldHostId == newHostId) return false;
    if (WouldNestInItself(moving->interfaceId, newHostId)) {
        Logger::Instance().Log("Interface %d is not moved into component %u: it would show inside itself",
                               moving->interfaceId, newHostId);
        return false;
    }
    CloseOnHost(newHostId, true, false);
    Move(moving, newHostId);
    return true;
}

bool SubInterfaces::RaiseGroupHook(int32_t interfaceId, int32_t kind) {
    LoadStatus status = LoadStatus::kNotYet;
    const InterfaceGroupRef group = cache_->GetGroup(status, interfaceId, 0);
    if (status != LoadStatus::kReady || !group) return false;
    // The hooks may run scripts that change the group's component list, so the walk uses a copy.
    const std::vector<ComponentEntry> components = group->components;
    RaiseHookInTree(components, kind);
    return true;
}

// Runs depth first: a container's dynamic children, then the group shown on it, then its own hook.
// With RaiseGroupHook it forms one recursion, and nested containers use up the same depth limit as
// nested groups.
void SubInterfaces::RaiseHookInTree(const std::vector<ComponentEntry>& components, int32_t kind) {
    if (hookDepth_ >= kMaxHookDepth) return;
    ++hookDepth_;
    for (const ComponentEntry& entry : components) {
        // Keeps the component alive if a script drops it from its group during the walk.
        const ComponentRef component = entry.component;
        if (!component) continue;
        if (component->type == 0) {
            if (auto* container = dynamic_cast<ScrollableComponent*>(component.get())) {
                const std::vector<ComponentEntry> children = container->DynamicList();
                RaiseHookInTree(children, kind);
            }
            // A dynamic child carries its holder's id; only static hosts
            // hold sub-interfaces.
            if (component->dynamicChildSlot == InterfaceComponent::kUnset) {
                const SubInterfaceRef shown = Find(static_cast<uint32_t>(component->ComponentId()));
                if (shown && shown->state == SubInterface::kOpen) RaiseGroupHook(shown->interfaceId, kind);
            }
        }
        const ComponentHook* hook = component->hooks ? component->hooks->Find(kind) : nullptr;
        if (!hook) continue;
        if (kind == kSubInterfaceChangeHook && component->dynamicChildSlot != InterfaceComponent::kUnset) {
            // A script may have removed the child since the list was copied.
            LoadStatus status = LoadStatus::kNotYet;
            // A dynamic child's interface id and component index name its holder: 12 and 5 give
            // 786437. The hook is skipped unless the child's slot there still holds a component.
            const ComponentRef& holder =
                cache_->GetComponent(status, component->interfaceId << 16 | component->componentIndex);
            auto* container = holder ? dynamic_cast<ScrollableComponent*>(holder.get()) : nullptr;
            if (status != LoadStatus::kReady || !container ||
                container->dynamicChildren.size() <= component->dynamicChildSlot ||
                !container->dynamicChildren[component->dynamicChildSlot].component)
                continue;
        }
        // Copied because the script may replace or clear this component's hooks while it runs.
        const ComponentHook run = *hook;
        host_->DispatchHookNow(component, run);
    }
    --hookDepth_;
}

// A parent index is looked up within the group itself. A top-level component instead gets the host
// component its interface is shown on, with the status coming from the cache.
const ComponentRef& SubInterfaces::FindParent(LoadStatus& status, const InterfaceComponent& component,
                                              const InterfaceGroup& group) {
    if (component.parentIndex != InterfaceComponent::kUnset) {
        status = LoadStatus::kReady;
        // An index past the end gives the empty component with a ready status, unlike the failed
        // status for a component with no parent.
        if (component.parentIndex < group.components.size())
            return group.components[component.parentIndex].component;
        return InterfaceCache::kEmptyComponent;
    }
    if (group.interfaceId != host_->RootInterfaceId()) {
        for (const auto& [hostId, entry] : table_) {
            if (entry->interfaceId != component.interfaceId) continue;
            // The all-ones id stands for no host, so the search ends without a parent.
            if (hostId != 0xFFFFFFFFu) return cache_->GetComponent(status, static_cast<int32_t>(hostId));
            break;
        }
    }
    status = LoadStatus::kFailed;
    return InterfaceCache::kEmptyComponent;
}

// The first component wins: further ones are refused until the answer is cleared, which opening
// any sub-interface, CloseAll and CloseModal also do.
bool SubInterfaces::SetAnsweredComponent(const ComponentRef& component) {
    if (answered_) return false;
    answered_ = component;
    return true;
}

bool SubInterfaces::SendAnswerPacket() {
    if (!answered_) return false;
    const bool isStatic = answered_->dynamicChildSlot == InterfaceComponent::kUnset;
    // A static component sends 65535 as its child index.
    const int32_t childIndex = isStatic ? 65535 : answered_->dynamicChildSlot;
    const uint32_t packedId = static_cast<uint32_t>(answered_->ComponentId());
    // The child index goes high byte first with 128 taken from its low byte, then the packed id in
    // big-endian order. Child 300 gives 1 and 172; a static component gives 255 and 127.
    const std::vector<uint8_t> payload = {
        static_cast<uint8_t>((childIndex >> 8) & 255), static_cast<uint8_t>(((childIndex & 255) - 128) & 255),
        static_cast<uint8_t>(packedId >> 24),          static_cast<uint8_t>(packedId >> 16),
        static_cast<uint8_t>(packedId >> 8),           static_cast<uint8_t>(packedId),
    };
    // Sending does not clear the answered component, so it keeps blocking further answers until it
    // is reset.
    return host_->SendClientPacket(kAnswerOpcode, payload);
}

}  // namespace kel

// Component tree commands. Dynamic children keep their slot: removing one
// empties its entry, and the lists keep their length.
#include "commands/component_tree_commands.h"

#include <algorithm>

#include "commands/component_command_context.h"
#include "commands/component_script_ops.h"
#include "script/instructions/instruction_support.h"
#include "ui/component_factory.h"
#include "ui/component_handles.h"
#include "ui/container_component.h"
#include "ui/interface_cache.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// A component counts as a container only when its type is 0 and its class agrees; null, or a
// component of another type, gives null, so callers test just the result. The pointer is borrowed,
// and the component must stay referenced while it is used.
ContainerComponent* AsContainer(const ComponentRef& c) {
    return c && c->type == 0 ? dynamic_cast<ContainerComponent*>(c.get()) : nullptr;
}

// Component and group are replaced together, so the run does not pair a new component with the
// group of the previous one.
void SetActive(ScriptState& state, const ComponentRef& component, const InterfaceGroupRef& group) {
    ActiveComponent& active = state.Active();
    active.component = ToSharedRef(component);
    active.group = ToSharedRef(group);
}

// Empties slot `slot` of the host and the draw-order entry of the child there.
void RemoveChild(ContainerComponent& host, size_t slot) {
    // Past this test the slot is known to hold a child, so the search below looks for a real
    // draw-order entry. CreateDynamicComponent relies on the early return when the slot lies at
    // the end of the list or is already empty.
    if (slot >= host.dynamicChildren.size() || !host.dynamicChildren[slot].component) return;
    // The two lists need not share positions, so the entry is found by the child's own slot
    // number. The entry is emptied rather than erased, which keeps its place for the next child
    // created.
    for (ComponentEntry& entry : host.dynamicDrawOrder)
        if (entry.component && entry.component->dynamicChildSlot == slot) {
            entry = ComponentEntry{};
            break;
        }
    host.dynamicChildren[slot] = ComponentEntry{};
}

// Turns a lookup into the active component and pushes 1 for success, 0 otherwise. Callers must
// have checked that the interface cache exists, since it is used here without a test.
ScriptStatus* Select(ScriptState& state, LoadStatus status, const ComponentRef& component) {
    // While the interface is still loading the previous active component stays; the failure below
    // clears it instead. The script sees 0 in both cases.
    if (status == LoadStatus::kNotYet) return PushInt(state, 0);
    if (status != LoadStatus::kReady || !component) {
        state.Active().Reset();
        return PushInt(state, 0);
    }
    InterfaceCache* cache = ComponentInterfaces();
    LoadStatus groupStatus = LoadStatus::kFailed;
    // The group's load status is not looked at: the component is already in hand, and the answer
    // is 1 whatever the group lookup reports.
    SetActive(state, component, cache->GetGroup(groupStatus, component->interfaceId, 0));
    return PushInt(state, 1);
}

ScriptStatus* SetActiveComponent(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr) return ScriptErrorStatus();
    LoadStatus status = LoadStatus::kFailed;
    const ComponentRef& component = cache->GetComponent(status, id);
    // A null component is passed on as failed whatever the lookup's status was, so Select clears
    // the active component for it.
    return Select(state, component ? status : LoadStatus::kFailed, component);
}

ScriptStatus* SetActiveComponentChild(ScriptClient&, ScriptState& state) {
    int32_t id = 0, child = 0;
    if (!PopInts(state, id, child)) return ScriptErrorStatus();
    // Child -1 means no child: the script gets 0 and, unlike after a failed lookup, the active
    // component is left as it was.
    if (child == -1) return PushInt(state, 0);
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr) return ScriptErrorStatus();
    LoadStatus status = LoadStatus::kFailed;
    const ComponentRef& component = cache->GetDynamicChild(status, id, child);
    return Select(state, component ? status : LoadStatus::kFailed, component);
}

// Makes a component, puts it in the host's child slot and leaves it as the run's active component,
// so that active-form commands can go on to set it up. It pushes nothing on the stack.
ScriptStatus* CreateDynamicComponent(ScriptClient&, ScriptState& state) {
    int32_t hostId = 0, type = 0, child = 0;
    if (!PopInts(state, hostId, type, child)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr || type == 0) return ScriptErrorStatus();
    LoadStatus status = LoadStatus::kFailed;
    // A component id holds the interface in its upper 16 bits and the index in its lower 16:
    // 39059466 is 596 * 65536 + 10, so interface 596, component 10.
    const InterfaceGroupRef group = cache->GetGroup(status, hostId >> 16, 0);
    if (!group) return ScriptErrorStatus();
    const size_t hostIndex = static_cast<size_t>(hostId & 0xFFFF);
    const ComponentRef host = hostIndex < group->components.size() ? group->components[hostIndex].component : nullptr;
    ContainerComponent* container = AsContainer(host);
    // A host that is absent or no container is not an error: the run goes on, nothing is made and
    // the active component is unchanged.
    if (container == nullptr) return ScriptStatus::Next;
    // A type without a class makes nothing; the run cannot go on without it.
    const ComponentRef made = CreateComponent(context->Host(), cache, static_cast<uint8_t>(type), 0);
    // The upper bound keeps the slot number within the 16 bits it is cast to below.
    if (!made || child < 0 || child > 0xFFFE) return ScriptErrorStatus();
    // Any child already in the slot goes first, which also frees its draw-order entry for the new
    // one to take.
    RemoveChild(*container, static_cast<size_t>(child));
    // The child carries the host's interface and index, so its ComponentId() is the host's id and
    // only dynamicChildSlot tells it from its siblings. DeleteActiveComponent depends on this to
    // find the host again.
    made->interfaceId = host->interfaceId;
    made->componentIndex = host->componentIndex;
    made->parentIndex = host->componentIndex;
    made->dynamicChildSlot = static_cast<uint16_t>(child);
    auto& children = container->dynamicChildren;
    // Room for 50 entries is taken before the first child, so a list filled one by one up to that
    // size does not reallocate.
    if (children.empty() && children.capacity() < 50) children.reserve(50);
    const size_t slot = static_cast<size_t>(child);
    // An empty draw order means none is kept, and it must stay empty here: adding just the new
    // child would leave its older siblings out. Reorder builds the whole list when it is needed.
    const bool ordered = !container->dynamicDrawOrder.empty();
    if (slot == children.size()) {
        children.push_back({made->hidden, made});
        if (ordered) container->dynamicDrawOrder.push_back({made->hidden, made});
    } else if (slot < children.size()) {
        children[slot] = {made->hidden, made};
        // The emptied draw-order entry takes it, so it appears there once.
        if (ordered) {
            auto free = std::find_if(container->dynamicDrawOrder.begin(), container->dynamicDrawOrder.end(),
                                     [](const ComponentEntry& e) { return !e.component; });
            if (free != container->dynamicDrawOrder.end())
                *free = {made->hidden, made};
            else
                container->dynamicDrawOrder.push_back({made->hidden, made});
        }
    }
    SetActive(state, made, group);
    return ScriptStatus::Next;
}

ScriptStatus* DeleteActiveComponent(ScriptClient&, ScriptState& state) {
    // Only a dynamic child can be deleted; a component without a child slot ends the run with an
    // error. The active component is not reset afterwards.
    const ComponentRef component = FromSharedRef(state.Active().component);
    if (!component || component->dynamicChildSlot == InterfaceComponent::kUnset) return ScriptErrorStatus();
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr) return ScriptErrorStatus();
    LoadStatus status = LoadStatus::kFailed;
    // A dynamic child has its host's id, so this lookup gives the host and not the child.
    const ComponentRef& host = cache->GetComponent(status, component->ComponentId());
    if (ContainerComponent* container = AsContainer(host)) RemoveChild(*container, component->dynamicChildSlot);
    return ScriptStatus::Next;
}

// The component of `id` for the commands that need one; null when none.
const ComponentRef* Existing(int32_t id) {
    // Id -1 stands for no component and is not looked up. The load status is ignored, so whether a
    // component came back decides.
    InterfaceCache* cache = ComponentInterfaces();
    if (cache == nullptr || id == -1) return nullptr;
    LoadStatus status = LoadStatus::kFailed;
    const ComponentRef& component = cache->GetComponent(status, id);
    return component ? &component : nullptr;
}

ScriptStatus* ClearDynamicComponents(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const ComponentRef* component = Existing(id);
    if (component == nullptr) return ScriptErrorStatus();
    if (ContainerComponent* container = AsContainer(*component)) {
        // Here the lists do lose their length, so the next child to be appended is slot 0. Both go
        // together, as a draw order left behind would still refer to the removed children.
        container->dynamicChildren.clear();
        container->dynamicDrawOrder.clear();
    }
    return ScriptStatus::Next;
}

ScriptStatus* GetFreeDynamicSlot(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const ComponentRef* component = Existing(id);
    if (component == nullptr) return ScriptErrorStatus();
    ContainerComponent* container = AsContainer(*component);
    // A component that is no container answers 0, the same as a container without children.
    if (container == nullptr || container->dynamicChildren.empty()) return PushInt(state, 0);
    const auto& children = container->dynamicChildren;
    // The first empty slot wins, else the length of the list: with children A, empty, C the answer
    // is 1, with A, B it is 2, and CreateDynamicComponent then appends there.
    size_t slot = 0;
    while (slot < children.size() && children[slot].component) ++slot;
    return PushInt(state, static_cast<int32_t>(slot));
}

ScriptStatus* GetComponentParent(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const ComponentRef* component = Existing(id);
    if (component == nullptr) return ScriptErrorStatus();
    const InterfaceComponent& c = **component;
    // The parent is given as a full component id in the same interface, or -1 for a root:
    // interface 596 with parent index 10 gives 39059466.
    return PushInt(state, c.parentIndex == InterfaceComponent::kUnset
                              ? -1
                              : static_cast<int32_t>(uint32_t{c.interfaceId} << 16 | c.parentIndex));
}

ScriptStatus* GetComponentName(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    PooledString name;
    // An unknown id gives an empty name and the run goes on, whereas GetComponentParent ends it
    // with an error.
    if (const ComponentRef* component = Existing(id)) name.AssignCString((*component)->name.c_str());
    return instructions::PushString(state, std::move(name));
}

ScriptStatus* GetComponentExtraValue(ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    const ComponentRef* component = Existing(id);
    return PushInt(state, component ? (*component)->extraValue : 0);
}

// The sibling lists of a component: (list, draw-order list), or nulls.
std::pair<std::vector<ComponentEntry>*, std::vector<ComponentEntry>*> Siblings(const ComponentRef& c,
                                                                              const InterfaceGroupRef& g) {
    // Both pointers are set or both are null, so Reorder needs to test only the first.
    if (!g) return {nullptr, nullptr};
    if (c->parentIndex == InterfaceComponent::kUnset) return {&g->roots, &g->alternativeRoots};
    if (c->parentIndex >= g->components.size()) return {nullptr, nullptr};
    auto* parent = dynamic_cast<ScrollableComponent*>(g->components[c->parentIndex].component.get());
    if (parent == nullptr) return {nullptr, nullptr};
    // A dynamic child's parentIndex is its host's index, so the parent found above is the host and
    // the slot number decides which pair of lists applies.
    if (c->dynamicChildSlot != InterfaceComponent::kUnset) return {&parent->dynamicChildren, &parent->dynamicDrawOrder};
    return {&parent->staticChildren, &parent->staticDrawOrder};
}

// Moves the component to the end of its siblings' draw order for the front, or to the start for
// the back. The sibling list itself is not changed, so dynamic slots keep their numbers.
template <bool ToFront>
ScriptStatus* Reorder(const ComponentRef& c, const InterfaceGroupRef& g, ScriptClient&, ScriptState&) {
    auto [list, order] = Siblings(c, g);
    if (list == nullptr) return ScriptStatus::Next;
    // Entries are compared by object, since dynamic siblings share one component id.
    auto same = [&c](const ComponentEntry& e) { return e.component.get() == c.get(); };
    auto at = std::find_if(list->begin(), list->end(), same);
    if (at == list->end()) return ScriptStatus::Next;
    // The first move builds the order from the sibling list: for A, B, C and component B, the
    // front gives A, C, B and the back B, A, C. Emptied entries are copied too, and
    // CreateDynamicComponent can fill them later.
    if (order->empty()) {
        if (!ToFront) order->push_back(*at);
        for (const ComponentEntry& e : *list)
            if (!same(e)) order->push_back(e);
        if (ToFront) order->push_back(*at);
        return ScriptStatus::Next;
    }
    auto mine = std::find_if(order->begin(), order->end(), same);
    if (mine == order->end()) return ScriptStatus::Next;
    // The rotation moves one entry and keeps the others in order: with A, B, C, D and component B,
    // the front gives A, C, D, B and the back B, A, C, D.
    if (ToFront)
        std::rotate(mine, mine + 1, order->end());
    else
        std::rotate(order->begin(), mine, mine + 1);
    return ScriptStatus::Next;
}

}  // namespace

void InstallComponentTreeCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1416, &SetActiveComponent);
    installer.Install(140, &SetActiveComponentChild);
    installer.Install(664, &CreateDynamicComponent);
    installer.Install(200, &DeleteActiveComponent);
    installer.Install(1032, &ClearDynamicComponents);
    installer.Install(846, &GetFreeDynamicSlot);
    installer.Install(1067, &GetComponentParent);
    installer.Install(644, &GetComponentName);
    installer.Install(844, &GetComponentExtraValue);
    // Reorder takes its component from the runners and so has an active and a by-id opcode for
    // each direction; the commands above find their component themselves.
    installer.Install(791, &ScriptOps::Active<&Reorder<false>>);
    installer.Install(1363, &ScriptOps::ById<&Reorder<false>>);
    installer.Install(47, &ScriptOps::Active<&Reorder<true>>);
    installer.Install(1095, &ScriptOps::ById<&Reorder<true>>);
}

}  // namespace kel

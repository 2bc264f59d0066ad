// Component drag and input commands. They only set what the interface's walk
// and gestures read; none tests the type, records a change or lays anything
// out. A byte setting keeps the value's low 8 bits.
#include "commands/component_drag_commands.h"

#include <cstdint>

#include "commands/component_command_context.h"
#include "commands/component_script_ops.h"
#include "script/instructions/instruction_support.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"

namespace kel {

namespace {

using instructions::PopInts;

using Ref = const ComponentRef&;
using Group = const InterfaceGroupRef&;

#define MYR_POP(...) \
    if (!PopInts(state, __VA_ARGS__)) return ScriptErrorStatus()

template <uint8_t InterfaceComponent::*Field>
ScriptStatus* SetFlag(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    (*c).*Field = v == 1;
    return ScriptStatus::Next;
}

template <uint8_t InterfaceComponent::*Field>
ScriptStatus* SetByte(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    (*c).*Field = static_cast<uint8_t>(v);
    return ScriptStatus::Next;
}

template <uint8_t InterfaceComponent::*Field>
ScriptStatus* AddBits(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    (*c).*Field |= static_cast<uint8_t>(v);
    return ScriptStatus::Next;
}

template <uint8_t InterfaceComponent::*Field>
ScriptStatus* RemoveBits(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    (*c).*Field &= static_cast<uint8_t>(~static_cast<uint8_t>(v));
    return ScriptStatus::Next;
}

// Four looks, 0 to 3; any other value leaves the old one.
ScriptStatus* SetDragAppearance(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    if (static_cast<uint32_t>(v) <= 3) c->dragRenderMode = static_cast<uint8_t>(v);
    return ScriptStatus::Next;
}

// The container is held weakly: once it is gone the field reads as empty.
ScriptStatus* SetDragContainer(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t id = 0, child = 0;
    MYR_POP(id, child);
    if (id == -1 && child == -1) {
        c->dragLayer.reset();
        return ScriptStatus::Next;
    }
    InterfaceCache* cache = ComponentInterfaces();
    LoadStatus status = LoadStatus::kFailed;
    if (child == -1) {
        const ComponentRef* found = cache ? &cache->GetComponent(status, id) : nullptr;
        if (found == nullptr || !*found) return ScriptErrorStatus();
        c->dragLayer = *found;
        return ScriptStatus::Next;
    }
    if (cache == nullptr) {
        c->dragLayer.reset();
        return ScriptStatus::Next;
    }
    c->dragLayer = cache->GetDynamicChild(status, id, child);
    return ScriptStatus::Next;
}

// As a press would: only without a drag in progress or an open menu, and
// only for a component its mask or container makes draggable.
ScriptStatus* StartDrag(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0;
    MYR_POP(x, y);
    ComponentCommandContext* context = ComponentCommands();
    if (InterfaceManager* manager = context ? context->Manager() : nullptr)
        manager->StartComponentDrag(c, x, y, g);
    return ScriptStatus::Next;
}

#undef MYR_POP

using C = InterfaceComponent;

const ScriptOps::PairedCommand kDragCommands[] = {
    ScriptOps::Paired<SetFlag<&C::opaque>>(531, 765),
    ScriptOps::Paired<SetFlag<&C::heldState>>(1086, 1104),
    ScriptOps::Paired<SetByte<&C::dragDeadZone>>(1203, 1344),
    ScriptOps::Paired<SetByte<&C::dragDeadTime>>(894, 550),
    ScriptOps::Paired<SetDragAppearance>(719, 1088),
    ScriptOps::Paired<SetDragContainer>(1205, 922),
    ScriptOps::Paired<StartDrag>(388, 941),
    ScriptOps::Paired<SetByte<&C::scrollDragA>>(706, 206),
    ScriptOps::Paired<SetByte<&C::scrollDragB>>(876, 352),
    ScriptOps::Paired<SetByte<&C::scrollDirections>>(225, 215),
    ScriptOps::Paired<AddBits<&C::scrollDirections>>(472, 53),
    ScriptOps::Paired<RemoveBits<&C::scrollDirections>>(596, 1386),
    ScriptOps::Paired<SetByte<&C::scrollDragPercent>>(1167, 381),
    ScriptOps::Paired<SetByte<&C::scrollDragExponent>>(404, 390),
    ScriptOps::Paired<SetByte<&C::pinchFlags>>(732, 899),
    ScriptOps::Paired<AddBits<&C::pinchFlags>>(580, 1312),
    ScriptOps::Paired<RemoveBits<&C::pinchFlags>>(1282, 1236),
    ScriptOps::Paired<SetByte<&C::pinchStep>>(797, 1003),
};

}  // namespace

void InstallComponentDragCommands(ScriptOpcodeInstaller& installer) {
    ScriptOps::InstallPairs(installer, kDragCommands);
}

}  // namespace kel

// A script event: the hook script an interface component raised, with its
// arguments and the event's facts that magic argument values stand for.
#pragma once

#include <cstdint>

#include "core/containers/any_value.h"
#include "core/memory/shared_ref.h"
#include "core/text/string.h"

namespace kel {

class InterfaceComponent;

// Main thread only.
struct ScriptEvent {
    // The int arguments replaced by the event's facts when it runs.
    static constexpr int32_t kMouseX = static_cast<int32_t>(0x80000001);
    static constexpr int32_t kMouseY = static_cast<int32_t>(0x80000002);
    static constexpr int32_t kComponentId = static_cast<int32_t>(0x80000003);
    static constexpr int32_t kOpIndex = static_cast<int32_t>(0x80000004);
    static constexpr int32_t kComponentSubIndex = static_cast<int32_t>(0x80000005);
    static constexpr int32_t kTargetId = static_cast<int32_t>(0x80000006);
    static constexpr int32_t kTargetSubIndex = static_cast<int32_t>(0x80000007);
    static constexpr int32_t kEventValue0 = static_cast<int32_t>(0x80000008);
    static constexpr int32_t kEventValue3 = static_cast<int32_t>(0x8000000b);

    ScriptEvent() = default;
    ScriptEvent(const ScriptEvent& other) { *this = other; }
    ScriptEvent& operator=(const ScriptEvent& other) {
        if (this == &other) return *this;
        scriptId = other.scriptId;
        arguments = other.arguments;
        componentAddress = other.componentAddress;
        component = other.component;
        target = other.target;
        mouseX = other.mouseX;
        mouseY = other.mouseY;
        for (int i = 0; i < 4; ++i) values[i] = other.values[i];
        opIndex = other.opIndex;
        opBase = PooledString(other.opBase);
        eventDepth = other.eventDepth;
        flagA = other.flagA;
        flagB = other.flagB;
        componentId = other.componentId;
        componentSubIndex = other.componentSubIndex;
        targetId = other.targetId;
        targetSubIndex = other.targetSubIndex;
        return *this;
    }

    // -2: no script, nothing runs.
    int32_t scriptId = -2;
    AnyValueList arguments;
    int64_t componentAddress = 0;
    SharedRef<InterfaceComponent> component;
    SharedRef<InterfaceComponent> target;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    int32_t values[4] = {};
    int32_t opIndex = 0;
    PooledString opBase;
    int32_t eventDepth = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    // What the interface system reads of the component and the target when
    // it raises the event (-1: none, or an index of 0xffff), so that the
    // engine needs nothing of the component itself.
    int32_t componentId = -1;
    int32_t componentSubIndex = -1;
    int32_t targetId = -1;
    int32_t targetSubIndex = -1;
};

}  // namespace kel

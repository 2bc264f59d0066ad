// The component base: the record every interface component carries (ids,
// position and size rules, colour, ops, hooks, key bindings), the layout
// results and the operations the interface system calls through their fixed
// slots. Components exist only through shared references from the factory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text/byte_buffer.h"
#include "defs/registry/object/param_map.h"
#include "ui/component_hook_table.h"
#include "ui/op_key_table.h"

namespace kel {

class ComponentHost;
class InterfaceCache;
class InterfaceComponent;
class ScrollableComponent;

using ComponentRef = std::shared_ptr<InterfaceComponent>;
using WeakComponentRef = std::weak_ptr<InterfaceComponent>;

// One element of every component list: a copy of the component's hidden
// flag and the component; a missing component is {1, empty}.
struct ComponentEntry {
    uint8_t hidden = 1;
    ComponentRef component;
};

// Main thread only.
class InterfaceComponent {
public:
    static constexpr uint16_t kUnset = 0xFFFF;

    InterfaceComponent(InterfaceCache* owner, uint8_t type, uint16_t contentType);
    virtual ~InterfaceComponent();
    InterfaceComponent(const InterfaceComponent&) = delete;
    InterfaceComponent& operator=(const InterfaceComponent&) = delete;

    // Per-tick input and menu-entry step: absolute position, a press pending
    // inside it, held since a press on it, under the pointer, the walk's
    // active flag. The ordinary classes do nothing.
    virtual void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) = 0;
    // Draws at the absolute canvas position.
    virtual void Draw(int32_t x, int32_t y) = 0;
    // A frame in which the list drawing skipped it (no area or clipped away).
    virtual void OnDrawSkipped() {}
    // Whether the walk visits it without a hook table.
    virtual bool WantsInput() const { return false; }
    // The child lists of a container; null for every other class.
    virtual ScrollableComponent* AsScrollable() { return nullptr; }
    virtual int32_t GetScrollX() const { return 0; }
    virtual int32_t GetScrollY() const { return 0; }
    virtual int32_t GetScrollWidth() const { return 0; }
    virtual int32_t GetScrollHeight() const { return 0; }
    virtual int32_t GetWidth() const { return computedWidth; }
    virtual int32_t GetHeight() const { return computedHeight; }
    virtual int32_t GetObjectId() const { return -1; }
    virtual void SetObjectId(int32_t) {}
    virtual int32_t GetObjectCount() const { return 0; }
    virtual void SetObjectCount(int32_t) {}
    // Reads the block of the record that belongs to the class; `version` is
    // -1 for the oldest layout.
    virtual void DecodeTypeBlock(ByteBuffer& buffer, int32_t version) = 0;
    // Graphic and model classes drop their cached images or models.
    virtual void ReleaseCachedResources() {}
    void ReleaseCachedResourcesUnlessKept(int32_t keep) {
        if (keep == 0) ReleaseCachedResources();
    }

    // interface id << 16 | component index; -1 when the index is unset.
    int32_t ComponentId() const {
        return componentIndex == kUnset ? -1 : static_cast<int32_t>(uint32_t{interfaceId} << 16 | componentIndex);
    }
    // Adds a parameter unless its id is held; the first insert makes the map.
    void InsertParam(int32_t paramId, const AnyValue& value);

    // What the tick's layout and walk read of every component, from `type`
    // to `inputStep`: 64 bytes that the pools put on one cache line (the
    // class pointer before them is read only for containers).
    uint8_t type;
    uint8_t xMode = 0, yMode = 0, widthMode = 0, heightMode = 0;
    uint8_t opaque = 0;
    uint8_t hoverState = 0, heldState = 0;
    int32_t xValue = 0, yValue = 0;
    int32_t widthValue = 0, heightValue = 0;
    int32_t computedX = 0, computedY = 0, computedWidth = 0, computedHeight = 0;
    std::unique_ptr<ComponentHookTable> hooks;
    std::unique_ptr<OpKeyTable> keyTable;
    uint32_t eventMask = 0;
    uint16_t contentType;
    uint8_t safeArea = 0;
    // Set by a class whose HandleInput does something; the walk calls no
    // other class's step.
    uint8_t inputStep = 0;
    // Read by the walk only under the pointer, and for containers.
    uint16_t hoverCursor = kUnset;
    uint16_t interfaceId = kUnset;
    uint16_t componentIndex = kUnset;
    uint16_t dynamicChildSlot = kUnset;
    int32_t aspectWidth = 1, aspectHeight = 1;

    InterfaceCache* owner;
    uint16_t parentIndex = kUnset;
    std::unique_ptr<ParamMap> params;
    std::string name;
    uint32_t colour = 0;  // 0xRRGGBB
    uint16_t targetModeCode = kUnset;
    uint16_t targetModeCursor = kUnset;
    uint8_t hidden = 0;
    uint8_t opacity = 255;
    int32_t targetParameter = -1;
    // The name the ops act on: shown after the op texts in the menu and
    // named as the target when a key starts target mode.
    std::string menuName;
    std::vector<std::string> opTexts;  // ops 1..n
    std::string buttonText;
    std::vector<int32_t> opCursors;
    // Cursor of the menu entry that starts target mode.
    uint16_t opBaseCursor = kUnset;
    uint8_t dragDeadZone = 0, dragDeadTime = 0, dragRenderMode = 0;
    uint8_t scrollDragA = 0, scrollDragB = 0, scrollDragPercent = 0, scrollDragExponent = 8;
    // Verb of the entry that starts target mode and of the entries offered
    // while it lasts.
    std::string targetVerb;
    // The op subject: a name that goes to the server with the ops, and the
    // list it came from (0..5, 255 none).
    std::string opDataText;
    uint8_t opDataByte = 255;
    // Gesture settings that only scripts change.
    uint8_t scrollDirections = 0, pinchFlags = 0, pinchStep = 0;
    WeakComponentRef dragLayer;
    int32_t extraValue = 0;
    // A 24-bit value the server stores in the component.
    uint32_t serverValue = 0;
};

}  // namespace kel

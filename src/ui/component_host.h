// What the components reach of the client while they draw: the canvas, the
// client's language, the component awaiting a server reply, item names, and
// the interface manager's list drawing and sub-interface table. The interface
// manager implements it; the factory hands it to every component it makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

class ComponentCanvas;
class InterfaceComponent;
struct ComponentEntry;

// An interface attached to a container (a sub-interface): the container's
// draw draws its group when the flag byte is 0.
struct AttachedInterface {
    int32_t interfaceId = -1;
    uint8_t flag = 0;
};

// Main thread only.
class ComponentHost {
public:
    virtual ~ComponentHost() = default;

    virtual ComponentCanvas* Canvas() = 0;
    // 0 en, 1 de, 2 fr, 3 pt, 4 nl, 5 es, 6 es-MX.
    virtual int32_t LanguageIndex() const = 0;
    // Whether `component` is the one for which the client waits for a reply.
    virtual bool IsAwaitingComponent(const InterfaceComponent& component) const = 0;
    // The item definition's name and stackable flag; false while the
    // definitions are not ready or the item does not exist.
    virtual bool FindItem(int32_t itemId, std::string& name, bool& stackable) = 0;
    // Draws the visible entries of a list at origin + their laid-out place,
    // inside the clip rectangle, and restores the previous clip rectangle.
    virtual void DrawComponentList(const std::vector<ComponentEntry>& list, int32_t originX, int32_t originY,
                                   int32_t clipX, int32_t clipY, int32_t clipWidth, int32_t clipHeight) = 0;
    // The sub-interface attached to the component id, or null.
    virtual const AttachedInterface* FindAttachedInterface(int32_t componentId) const = 0;
    // The root list of a ready interface group (its alternative list when
    // that is not empty); null while the group is not ready.
    virtual const std::vector<ComponentEntry>* GroupRootList(int32_t interfaceId) = 0;
};

}  // namespace kel

// Places a component by its size and position modes against its parent's
// laid-out size (the canvas for a root), and a container's children after
// it. What the interface walk and the script commands use to lay out until
// the manager's layout, with its safe area and resize hooks, is wired in.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/interface_component.h"

namespace kel {

struct InterfaceGroup;

void PlaceComponent(InterfaceComponent& component, InterfaceGroup* group, int32_t canvasWidth,
                    int32_t canvasHeight);
// Places every root of the group and what they hold.
void PlaceGroup(InterfaceGroup& group, int32_t canvasWidth, int32_t canvasHeight);

}  // namespace kel

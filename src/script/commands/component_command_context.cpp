// The default layout of one component for the commands that move or resize
// it, and the cache lookup every command starts from.
#include "script/commands/component_command_context.h"

#include "ui/component_placement.h"

namespace kel {

void ComponentCommandContext::LayoutComponent(InterfaceComponent& component, InterfaceGroup* group) {
    int32_t width = 0, height = 0;
    CanvasSize(width, height);
    PlaceComponent(component, group, width, height);
}

InterfaceCache* ComponentInterfaces() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Interfaces() : nullptr;
}

}  // namespace kel

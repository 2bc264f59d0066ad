// The layout of one component for the commands that move or resize it, and
// the cache lookup every command starts from.
#include "commands/component_command_context.h"

#include <chrono>

#include "ui/interface_manager.h"
#include "ui/sub_interfaces.h"
#include "world/actors/object_stack.h"
#include "world/scene/scenery_entity.h"

namespace kel {

void ComponentCommandContext::LayoutComponent(InterfaceComponent& component, InterfaceGroup* group) {
    InterfaceManager* manager = Manager();
    if (manager == nullptr) return;
    const InterfaceComponent* parent = nullptr;
    SubInterfaces* table = SubInterfaceTable();
    // The table can look for a parent outside the group, but is asked only when it has both its
    // cache and its host.
    if (group && table && table->Cache() && table->Host()) {
        LoadStatus status = LoadStatus::kFailed;
        // Without the table only a parent in the same group is found; an index past the components
        // leaves it null.
        parent = table->FindParent(status, component, *group).get();
    } else if (group && component.parentIndex < group->components.size()) {
        parent = group->components[component.parentIndex].component.get();
    }
    // The component goes first, because its children are laid out inside the size it gets here.
    manager->LayoutComponent(component, parent);
    if (component.type == 0) manager->LayoutChildren(component, false);
}

// The clock's epoch is unspecified, so only differences between two readings mean anything.
int64_t ComponentCommandContext::SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The header only forward-declares the entity, so the empty default is defined here.
SharedRef<SceneryObjectEntity> ComponentCommandContext::SceneryObjectAt(int32_t, int32_t, int32_t) {
    return {};
}

SharedRef<ObjectStack> ComponentCommandContext::GroundItemsAt(int32_t, int32_t) {
    return {};
}

InterfaceCache* ComponentInterfaces() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Interfaces() : nullptr;
}

}  // namespace kel

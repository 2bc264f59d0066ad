// What the component script commands reach of the application: the
// interface manager's group cache, the script client's change log, the
// interface's event queues and the window size roots are laid out against.
#pragma once

#include "app/app_script_client.h"
#include "app/myr_app.h"
#include "script/commands/component_command_context.h"
#include "ui/interface_group.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"

namespace kel {

// Main thread only.
class AppComponentCommandContext final : public ComponentCommandContext {
public:
    explicit AppComponentCommandContext(MyrApp& app) : app_(app) {}

    InterfaceCache* Interfaces() override {
        return app_.interfaceManager ? app_.interfaceManager->cache.get() : nullptr;
    }
    ComponentChangeLog* ChangeLog() override { return app_.Scripts() ? &app_.Scripts()->changeLog : nullptr; }
    ComponentEventQueues* Events() override {
        return app_.InterfaceInput() ? &app_.InterfaceInput()->queues : nullptr;
    }
    ComponentInput* Input() override { return app_.InterfaceInput() ? &app_.InterfaceInput()->input : nullptr; }
    int32_t RootInterface() override { return app_.interfaceManager ? app_.interfaceManager->rootId : -1; }
    ComponentHost* Host() override { return app_.interfaceManager; }
    void CanvasSize(int32_t& width, int32_t& height) override { app_.InterfaceCanvasSize(width, height); }
    void LayoutComponent(InterfaceComponent& component, InterfaceGroup* group) override {
        if (!app_.interfaceManager) return;
        const InterfaceComponent* parent = nullptr;
        if (group && component.parentIndex < group->components.size())
            parent = group->components[component.parentIndex].component.get();
        app_.interfaceManager->LayoutComponent(component, parent);
    }

private:
    MyrApp& app_;
};

}  // namespace kel

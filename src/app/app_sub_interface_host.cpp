// The sub-interface table's services over the application's subsystems.
#include "app/app_sub_interface_host.h"

#include "app/app_script_client.h"
#include "app/myr_app.h"
#include "asset/texture/texture_manager.h"
#include "net/packet_handler_owner.h"
#include "net/script_packet_sink.h"
#include "script/component_change_log.h"
#include "script/script_manager.h"
#include "ui/component_event_queues.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"

namespace kel {

// With no interface manager the request is dropped, not kept for later.
void AppSubInterfaceHost::LayoutComponents(const std::vector<ComponentEntry>& list, int32_t parentWidth,
                                           int32_t parentHeight, bool announce) {
    if (app_.interfaces.interfaceManager)
        app_.interfaces.interfaceManager->LayoutComponents(list, parentWidth, parentHeight, announce);
}

// The component is dereferenced for its packed id, so it must not be null. The event lives on the
// stack and is dispatched before this returns, so the hook's effects are in place when the caller
// goes on. With no script manager the hook is skipped.
void AppSubInterfaceHost::DispatchHookNow(const ComponentRef& component, const ComponentHook& hook) {
    if (!app_.script.scriptManager) return;
    ScriptEvent event;
    ComponentEventQueues::InitPointer(event, hook, PackedComponentId(*component), component, 0, 0, 0);
    app_.script.scriptManager->DispatchEvent(event, ScriptManager::kRunLimit);
}

void AppSubInterfaceHost::RunLoadHooks(int32_t interfaceId) {
    if (app_.script.scriptManager) app_.script.scriptManager->RunQueuedComponentHook(interfaceId);
}

void AppSubInterfaceHost::DropPinnedImages(int32_t interfaceId) {
    if (TextureManager* textures = app_.interfaces.textureManager.get())
        textures->DropInterfaceImages(interfaceId);
}

void AppSubInterfaceHost::DropMaskOverrides(int32_t interfaceId) {
    if (app_.InterfaceInput()) app_.InterfaceInput()->input.DropMaskOverrides(interfaceId);
}

void AppSubInterfaceHost::DropMenuEntries(int32_t interfaceId) {
    if (MiniMenu* menu = app_.interfaces.miniMenu.get()) menu->DropComponentEntries(interfaceId);
}

// Without a script client the counter reads 0, which a caller can't tell from a counter that
// stands at 0.
int32_t AppSubInterfaceHost::ChangeLogCounter() const {
    return app_.Scripts() ? static_cast<int32_t>(app_.Scripts()->changeLog.updateCounter) : 0;
}

// -1 stands for no root while the interface manager doesn't exist.
int32_t AppSubInterfaceHost::RootInterfaceId() const {
    return app_.interfaces.interfaceManager ? app_.interfaces.interfaceManager->rootId : -1;
}

// False covers both a missing manager and a root whose group is still null.
bool AppSubInterfaceHost::RootGroupLoaded() const {
    return app_.interfaces.interfaceManager && app_.interfaces.interfaceManager->rootGroup != nullptr;
}

// A sink is made for each packet from the handlers of the moment, so no pointer to replaced
// handlers is kept between calls. The opcode is cut to 16 bits, so it must lie in 0 to 65535:
// 65541 would go out as 5. The answer is the sink's own.
bool AppSubInterfaceHost::SendClientPacket(int32_t opcode, const std::vector<uint8_t>& payload) {
    ConnectionScriptPacketSink sink(app_.connection.packetHandlers.get());
    return sink.Send(static_cast<uint16_t>(opcode), payload.data(), payload.size());
}

}  // namespace kel

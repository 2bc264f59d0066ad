// The menu's actions on interface components: starting target mode, the
// answer to the server's question, running an op and using the target
// mode's source on a component. Components are looked up again from the
// entry's ids, since the one the entry was made for may be gone by now.
#include <string>
#include <vector>

#include "ui/component_event_queues.h"
#include "ui/component_input.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/sub_interfaces.h"

namespace kel {

namespace {

// Hook 39: a component had the target mode's source used on it.
constexpr int32_t kHookTargetUsed = 39;

}  // namespace

const std::string& MiniMenu::GetOpText(const InterfaceComponent& component, int32_t n) const {
    static const std::string switchedOff, missing;
    const ComponentInput* input = manager_ ? manager_->services.input : nullptr;
    const uint32_t mask = input ? input->EventMaskWord(component) : component.eventMask;
    // An op hook takes every op, switched on or not.
    const bool available = (n >= 0 && n < 31 && (mask >> (n + 1) & 1) != 0) || !component.hooks ||
                           component.hooks->Find(38) != nullptr;
    if (!available) return switchedOff;
    if (n < 0 || static_cast<size_t>(n) >= component.opTexts.size()) return missing;
    return component.opTexts[static_cast<size_t>(n)];
}

void MiniMenu::DropComponentEntries(int32_t interfaceId) {
    // The interface id is the packed id's high half read as signed, so an id
    // of 32,768 or more never matches and its entries stay.
    const auto closing = [interfaceId](const MenuEntryRef& e) {
        return e->action->kind == kComponentTarget &&
               static_cast<int16_t>(static_cast<uint32_t>(e->param3) >> 16) == interfaceId;
    };
    // The groups and the alternate list keep theirs until the next reset
    // empties them.
    std::erase_if(entries, closing);
    std::erase_if(scriptEntrySnapshot, closing);
}

void MiniMenu::RunComponentAction(const MenuEntry& e) {
    if (manager_ == nullptr || !manager_->cache) return;
    InterfaceManager& manager = *manager_;
    ComponentInput* input = manager.services.input;
    LoadStatus status = LoadStatus::kNotYet;
    // A copy: running a hook may drop the cache's hold.
    const ComponentRef component = manager.cache->GetComponentOrChild(status, e.param3, e.param2);
    switch (e.action->id) {
        case menu_action::kSelectComponent: {
            if (status != LoadStatus::kReady || !component || input == nullptr) return;
            const std::string name = component->menuName + "<col=ffffff>";
            if (manager.targetMode.active) input->RaiseTargetHook();
            input->EnterTargetMode(component, &name);
            return;
        }
        case menu_action::kContinueComponent: {
            SubInterfaces* subInterfaces = manager.services.subInterfaces;
            // One answer at a time: the next waits for the server's reply.
            if (subInterfaces == nullptr || subInterfaces->AnsweredComponent()) return;
            subInterfaces->SetAnsweredComponent(component);
            subInterfaces->SendAnswerPacket();
            return;
        }
        case menu_action::kComponentOp:
        case menu_action::kComponentOpLow:
            if (input == nullptr) return;
            input->RunComponentOp(component, e.param3, e.param2, e.param1,
                                  e.targetText.empty() ? nullptr : &e.targetText);
            return;
        case menu_action::kUseOnComponent: {
            if (!manager.targetMode.active || !component) return;
            const TargetModeState& target = manager.targetMode;
            const ComponentHook* hook = component->hooks ? component->hooks->Find(kHookTargetUsed) : nullptr;
            if (hook != nullptr && input != nullptr) {
                LoadStatus sourceStatus = LoadStatus::kNotYet;
                const ComponentRef source =
                    manager.cache->GetComponentOrChild(sourceStatus, target.sourceId, target.sourceChild);
                if (source) {
                    ScriptEvent event;
                    ComponentEventQueues::InitPointer(event, *hook, PackedComponentId(*component), component,
                                                      0, 0, 0);
                    ComponentEventQueues::SetSecondComponent(event, source);
                    input->Queues().DispatchNow(event);
                }
            }
            MenuActionContext c = ActionContext();
            c.targetObject = component->GetObjectId();
            int32_t opcode = -1;
            std::vector<uint8_t> payload;
            // The host drops it without a game link.
            if (BuildMenuActionPacket(*e.action, e, c, opcode, payload)) host_.QueuePacket(opcode, payload);
            return;
        }
        default:
            return;
    }
}

}  // namespace kel

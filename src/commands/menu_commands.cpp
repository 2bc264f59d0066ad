// Menu commands over the client's right-click menu. Without a menu every
// entry reads as the empty one and nothing closes. An entry is named by a
// list and an index: list -1 the shown rows counted from the last, list g
// the g-th group from the last and the index from its first entry.
#include "commands/menu_commands.h"

#include <memory>
#include <string>

#include "asset/image/sprite_store.h"
#include "commands/component_command_context.h"
#include "commands/context_actor_commands.h"
#include "script/instructions/definition_command_support.h"
#include "ui/component_handles.h"
#include "ui/component_input.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/sub_interfaces.h"
#include "world/actors/camera/camera_system.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;
using instructions::PushText;

constexpr int32_t kLoggingOutState = 40;
// Kind 0 reads as 5 to scripts.
int32_t KindOf(const MenuEntry& e) {
    return e.action->kind == 0 ? 5 : e.action->kind;
}

MiniMenu* Menu() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Menu() : nullptr;
}

const MenuEntry* EntryAt(int32_t list, int32_t index) {
    const MiniMenu* menu = Menu();
    return menu ? menu->GetDisplayedEntry(list, index).get() : nullptr;
}

ScriptStatus* GetMenuEntryCounts(ScriptClient&, ScriptState& state) {
    const MiniMenu* menu = Menu();
    if (PushInt(state, menu ? static_cast<int32_t>(menu->entries.size()) : 0) != ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushInt(state, menu ? static_cast<int32_t>(menu->entryGroups.size()) : 0);
}

// -1: the grouped form only when the whole menu would not fit the window.
ScriptStatus* SetMenuEntryThreshold(ScriptClient&, ScriptState& state) {
    int32_t n = 0;
    if (!PopInts(state, n)) return ScriptErrorStatus();
    if (MiniMenu* menu = Menu()) menu->maxRows = n;
    return ScriptStatus::Next;
}

ScriptStatus* GetMenuEntry(ScriptClient&, ScriptState& state) {
    int32_t list = 0, index = 0;
    if (!PopInts(state, list, index)) return ScriptErrorStatus();
    const MenuEntry* e = EntryAt(list, index);
    if (e == nullptr) {
        if (PushInt(state, -1) != ScriptStatus::Next || PushText(state, "") != ScriptStatus::Next)
            return ScriptErrorStatus();
        return PushInt(state, -1);
    }
    std::string text = e->optionText;
    if (!e->targetText.empty()) text += " " + e->targetText;
    if (!e->extraText.empty()) text += " " + e->extraText;
    if (PushInt(state, KindOf(*e)) != ScriptStatus::Next || PushText(state, text) != ScriptStatus::Next)
        return ScriptErrorStatus();
    // The entry's further value: its first argument (a component's object id).
    return PushInt(state, e->param0);
}

// Chosen as the player would choose it at (x, y); an entry that starts
// target mode from a component keeps the same click from acting again.
ScriptStatus* SelectMenuEntry(ScriptClient&, ScriptState& state) {
    int32_t list = 0, index = 0, x = 0, y = 0;
    if (!PopInts(state, list, index, x, y)) return ScriptErrorStatus();
    MiniMenu* menu = Menu();
    const MenuEntryRef entry = menu ? menu->GetDisplayedEntry(list, index) : nullptr;
    if (!entry) return PushInt(state, 0);
    if (entry->action->id == menu_action::kSelectComponent) menu->skipInput = true;
    ComponentCommandContext* context = ComponentCommands();
    if (context->ClientState() != kLoggingOutState)
        menu->Select(entry, static_cast<float>(x), static_cast<float>(y));
    return PushInt(state, 1);
}

ScriptStatus* SetContextActorFromMenuEntry(ScriptClient&, ScriptState& state) {
    int32_t list = 0, index = 0;
    if (!PopInts(state, list, index)) return ScriptErrorStatus();
    const MenuEntry* e = EntryAt(list, index);
    ComponentCommandContext* context = ComponentCommands();
    CameraSystem* cameras = context ? context->Cameras() : nullptr;
    auto* slots = dynamic_cast<ClientScriptState*>(&state);
    if (e == nullptr || e->action->kind != kPlayerTarget || cameras == nullptr || slots == nullptr)
        return PushInt(state, 0);
    std::shared_ptr<Actor> player = cameras->FindActor(false, e->param1);
    if (!player) return PushInt(state, 0);
    slots->SubjectEntity() = MakeShared<ContextActor>(std::move(player));
    return PushInt(state, 1);
}

// Ready sets the active component and answers 1; absent empties it, and
// neither that nor a component still loading answers 1.
ScriptStatus* SetActiveComponentFromMenuEntry(ScriptClient&, ScriptState& state) {
    int32_t list = 0, index = 0;
    if (!PopInts(state, list, index)) return ScriptErrorStatus();
    const MenuEntry* e = EntryAt(list, index);
    InterfaceCache* cache = ComponentInterfaces();
    if (e == nullptr || e->action->kind != kComponentTarget || cache == nullptr) return PushInt(state, 0);
    LoadStatus status = LoadStatus::kFailed;
    const ComponentRef& found = cache->GetComponentOrChild(status, e->param3, e->param2);
    if (status == LoadStatus::kNotYet) return PushInt(state, 0);
    if (status != LoadStatus::kReady || !found) {
        state.Active().Reset();
        return PushInt(state, 0);
    }
    LoadStatus groupStatus = LoadStatus::kFailed;
    ActiveComponent& active = state.Active();
    active.component = ToSharedRef(found);
    active.group = ToSharedRef(cache->GetGroup(groupStatus, found->interfaceId, 0));
    return PushInt(state, 1);
}

// Whether some component entry names the component (or, for a container
// with child -1, a component inside it, up to 99 parents away).
ScriptStatus* IsMenuOpenForComponent(ScriptClient&, ScriptState& state) {
    int32_t id = 0, child = 0;
    if (!PopInts(state, id, child)) return ScriptErrorStatus();
    const MiniMenu* menu = Menu();
    ComponentCommandContext* context = ComponentCommands();
    InterfaceCache* cache = context ? context->Interfaces() : nullptr;
    if (menu == nullptr || !menu->isOpen || cache == nullptr) return PushInt(state, 0);
    LoadStatus status = LoadStatus::kFailed;
    const ComponentRef target = cache->GetComponentOrChild(status, id, child);
    const bool container = target && child == -1 && target->type == 0;
    SubInterfaces* table = context->SubInterfaceTable();
    if (table != nullptr && (table->Cache() == nullptr || table->Host() == nullptr)) table = nullptr;
    InterfaceManager* manager = context->Manager();
    for (const MenuEntryRef& e : menu->entries) {
        if (!e || e->action->kind != kComponentTarget) continue;
        if (!container) {
            if (e->param3 == id && e->param2 == child) return PushInt(state, 1);
            continue;
        }
        LoadStatus s = LoadStatus::kFailed;
        ComponentRef at = cache->GetComponentOrChild(s, e->param3, e->param2);
        // The parent in the same interface, else the host of the interface;
        // one still loading is asked again, each ask a step.
        for (int32_t step = 0; at && step < 99; ++step) {
            if (at == target) return PushInt(state, 1);
            const InterfaceGroupRef group = cache->GetGroup(s, at->interfaceId, 0);
            if (s == LoadStatus::kNotYet) continue;
            if (!group) return PushInt(state, 0);
            LoadStatus parentStatus = LoadStatus::kFailed;
            ComponentRef parent;
            if (table != nullptr)
                parent = table->FindParent(parentStatus, *at, *group);
            else if (manager != nullptr)
                parent = manager->FindParent(*at, group);
            if (table != nullptr && parentStatus == LoadStatus::kNotYet) continue;
            at = parent;
        }
    }
    return PushInt(state, 0);
}

// While the menu is closed and hover is on: the top (or second) entry's
// kind, option, target and icons.
template <bool Top>
ScriptStatus* GetDefaultEntry(ScriptClient&, ScriptState& state) {
    const MiniMenu* menu = Menu();
    ComponentCommandContext* context = ComponentCommands();
    const ComponentInput* input = context ? context->Input() : nullptr;
    int32_t kind = 0;
    std::string option, target, icons;
    if (menu != nullptr && menu->isOpen) {
        kind = menu->scriptDrawn ? 0 : 6;
    } else if (menu != nullptr && (input == nullptr || input->hoverHooks)) {
        if (const MenuEntry* e = (Top ? menu->topEntry : menu->secondEntry).get()) {
            kind = KindOf(*e);
            option = e->optionText;
            target = e->targetText.empty() ? e->extraText : e->targetText;
            for (int32_t icon : e->iconIds) icons += "<sprite=" + std::to_string(icon) + ">";
        }
    }
    if (PushInt(state, kind) != ScriptStatus::Next || PushText(state, option) != ScriptStatus::Next ||
        PushText(state, target) != ScriptStatus::Next)
        return ScriptErrorStatus();
    return PushText(state, icons);
}

// An open menu closes under the old owner first.
ScriptStatus* SetMenuCloseScripted(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    if (!PopInts(state, flag)) return ScriptErrorStatus();
    MiniMenu* menu = Menu();
    if (menu == nullptr) return ScriptStatus::Next;
    if (menu->isOpen) menu->Close(true);
    menu->scriptDrawn = flag == 1;
    return ScriptStatus::Next;
}

ScriptStatus* CloseMenu(ScriptClient&, ScriptState&) {
    if (MiniMenu* menu = Menu()) menu->Close(false);
    return ScriptStatus::Next;
}

InterfaceManager* Manager() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Manager() : nullptr;
}

ScriptStatus* SetMenuClickArea(ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (!PopInts(state, x, y, width, height)) return ScriptErrorStatus();
    if (InterfaceManager* manager = Manager()) {
        manager->menuClickArea[0] = x;
        manager->menuClickArea[1] = y;
        manager->menuClickArea[2] = width;
        manager->menuClickArea[3] = height;
    }
    return ScriptStatus::Next;
}

ScriptStatus* ClearMenuClickArea(ScriptClient&, ScriptState&) {
    if (InterfaceManager* manager = Manager())
        for (int32_t& v : manager->menuClickArea) v = 0;
    return ScriptStatus::Next;
}

uint32_t StyleColour(int32_t rgb, int32_t transparency) {
    // The low byte of 255 - transparency, worked out unsigned for any int.
    return static_cast<uint32_t>(rgb) << 8 | ((255u - static_cast<uint32_t>(transparency)) & 0xFFu);
}

ScriptStatus* SetMenuStyle(ScriptClient&, ScriptState& state) {
    int32_t v[12] = {};
    if (!PopInts(state, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]))
        return ScriptErrorStatus();
    MiniMenu* menu = Menu();
    if (menu == nullptr) return ScriptStatus::Next;
    auto look = std::make_unique<SkinnedMenuLook>();
    look->boxColour = StyleColour(v[0], v[1]);
    look->highlightColour = StyleColour(v[2], v[3]);
    look->headerCentre.sprite = v[4];
    look->headerSide.sprite = v[5];
    look->bottom.sprite = v[6];
    look->side.sprite = v[7];
    look->corner.sprite = v[8];
    look->textColour = v[9];
    look->hoverTextColour = v[10];
    look->fontId = v[11];
    menu->SetSkinnedLook(std::move(look));
    return ScriptStatus::Next;
}

ScriptStatus* ResetMenuStyle(ScriptClient&, ScriptState&) {
    if (MiniMenu* menu = Menu()) menu->ResetSkinnedLook();
    return ScriptStatus::Next;
}

// The click marker's sprite, frame duration (at least one tick) and fading
// (on only for 1); the default sprite's own id stands for no override. The
// frames of the sprite before are let go.
ScriptStatus* SetClickMarker(ScriptClient&, ScriptState& state) {
    int32_t sprite = 0, duration = 0, fade = 0;
    if (!PopInts(state, sprite, duration, fade)) return ScriptErrorStatus();
    MiniMenu* menu = Menu();
    if (menu == nullptr) return ScriptStatus::Next;
    MenuClickMarker& marker = menu->clickMarker;
    marker.frames = SharedRef<SpriteFrameList>();
    marker.overrideSprite = sprite == marker.defaultSprite ? -1 : sprite;
    marker.fade = fade == 1;
    marker.frameDuration = duration <= 0 ? 1 : duration;
    return ScriptStatus::Next;
}

}  // namespace

void InstallMenuCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(246, &GetMenuEntryCounts);
    installer.Install(916, &SetMenuEntryThreshold);
    installer.Install(151, &GetMenuEntry);
    installer.Install(42, &SelectMenuEntry);
    installer.Install(44, &SetContextActorFromMenuEntry);
    installer.Install(1163, &SetActiveComponentFromMenuEntry);
    installer.Install(1328, &IsMenuOpenForComponent);
    installer.Install(255, &GetDefaultEntry<true>);
    installer.Install(1384, &GetDefaultEntry<false>);
    installer.Install(822, &SetMenuCloseScripted);
    installer.Install(878, &CloseMenu);
    installer.Install(608, &SetMenuClickArea);
    installer.Install(601, &ClearMenuClickArea);
    installer.Install(1397, &SetMenuStyle);
    installer.Install(1352, &ResetMenuStyle);
    installer.Install(410, &SetClickMarker);
}

}  // namespace kel

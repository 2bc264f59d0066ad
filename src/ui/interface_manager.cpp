// The manager's group cache, root loading, client-state switch and lookups.
// Layout, the walk and the draw pass have files of their own.
#include "ui/interface_manager.h"

#include <cassert>
#include <chrono>

#include "core/text/localised_text.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/item_definition.h"
#include "platform/main_window.h"
#include "render/canvas/canvas_2d.h"
#include "ui/component_factory.h"
#include "ui/component_input.h"
#include "ui/layout_changes.h"
#include "ui/sub_interfaces.h"

namespace kel {

uint64_t ComponentReference(const InterfaceComponent& component) {
    const uint32_t low = component.componentIndex == InterfaceComponent::kUnset
                             ? 0xFFFFFFFFu
                             : uint32_t{component.interfaceId} << 16 | component.componentIndex;
    const uint32_t high = component.dynamicChildSlot == InterfaceComponent::kUnset
                              ? 0u
                              : uint32_t{component.dynamicChildSlot} + 1u;
    return uint64_t{high} << 32 | low;
}

InterfaceManager::~InterfaceManager() {
    // First, so no window change reaches a manager on its way out.
    WatchWindow(nullptr);
    // Components hold the cache as their owner: the trees go first.
    rootGroup.reset();
    hovered_.reset();
    cache.reset();
}

void InterfaceManager::WatchWindow(MainWindow* window) {
    if (SharedRef<MainWindow> watched = watchedWindow_.Lock()) watched->changeNotification = nullptr;
    watchedWindow_.Reset();
    services.window = window;
    if (window == nullptr) return;
    // Held weakly through its own handle, which every window has.
    assert(!window->self.Expired());
    watchedWindow_ = window->self;
    window->changeNotification = [this] {
        relayout = 1;
        // Not a change of the tree, but the next relayout must not be left
        // out as one over a settled tree.
        MarkLayoutChanged();
    };
}

void InterfaceManager::AttachGroupFiles(const std::vector<std::vector<ByteBuffer>>* groupFiles) {
    groupFiles_ = groupFiles;
    rootGroup.reset();
    cache = std::make_unique<InterfaceCache>(groupFiles, MakeComponentFactory(this));
}

int32_t InterfaceManager::DecodeAllGroups() {
    if (!cache || !groupFiles_) return 0;
    int32_t ready = 0;
    for (size_t id = 0; id < groupFiles_->size(); ++id) {
        if ((*groupFiles_)[id].empty()) continue;
        LoadStatus status = LoadStatus::kNotYet;
        cache->GetGroup(status, static_cast<int32_t>(id), 0);
        ready += status == LoadStatus::kReady;
    }
    return ready;
}

const std::vector<ComponentEntry>* InterfaceManager::GroupRootList(int32_t interfaceId) {
    if (!cache) return nullptr;
    LoadStatus status = LoadStatus::kNotYet;
    const InterfaceGroupRef& group = cache->GetGroup(status, interfaceId, 0);
    return group ? &group->RootList() : nullptr;
}

const std::vector<ComponentEntry>* InterfaceManager::RootList() const {
    return rootGroup ? &rootGroup->RootList() : nullptr;
}

const ComponentRef& InterfaceManager::FindComponent(int32_t componentId, int32_t childSlot) {
    if (!cache) return InterfaceCache::kEmptyComponent;
    LoadStatus status = LoadStatus::kNotYet;
    return cache->GetComponentOrChild(status, componentId, childSlot);
}

const AttachedInterface* InterfaceManager::FindAttachedInterface(int32_t componentId) const {
    if (!services.subInterfaces || componentId == -1) return nullptr;
    const SubInterfaceRef& open = services.subInterfaces->Find(static_cast<uint32_t>(componentId));
    if (!open) return nullptr;
    lookedUp_.interfaceId = open->interfaceId;
    // One being closed is not drawn any more.
    lookedUp_.flag = open->state == SubInterface::kClosing ? 1 : 0;
    return &lookedUp_;
}

bool InterfaceManager::PointerInCanvas() {
    float x = -1.0f, y = -1.0f;
    if (services.pointer) services.pointer(x, y);
    int32_t w = 0, h = 0;
    CanvasSize(w, h);
    return x >= 0.0f && y >= 0.0f && x < float(w) && y < float(h);
}

void InterfaceManager::OnStateChanged(int32_t oldState, int32_t newState) {
    if (newState == client_state::kLoginScreen || newState == client_state::kLobby) {
        CloseAll();
        const InterfaceConfiguration* config = services.configuration ? services.configuration() : nullptr;
        if (config)
            SetRootInterface(newState == client_state::kLoginScreen ? config->loginRootId
                                                                    : config->lobbyRootId);
    } else if (newState == client_state::kInGame && oldState != client_state::kLinkLost) {
        // The game server names the game's root once the player is in.
        CloseAll();
    }
    UpdateWaitMessage(oldState, newState);
    connectionStatus.worldSwitch = newState == client_state::kServerChange ? 1 : 0;
    componentDrag.Reset();
    dragScroll.Reset();
    pinch.Reset();
    // Last, so the source's leave hook finds it if it is still open.
    CancelTargetMode();
}

void InterfaceManager::CloseAll() {
    if (rootId != -1) {
        if (cache) cache->Evict(rootId);
        rootId = -1;
        rootGroup.reset();
        hovered_.reset();
        currentGameView = nullptr;
    }
    if (services.subInterfaces) services.subInterfaces->CloseAll();
}

void InterfaceManager::SetRootInterface(int32_t interfaceId) {
    rootId = interfaceId;
    rootGroup.reset();
    hovered_.reset();
    currentGameView = nullptr;
}

void InterfaceManager::UpdateWaitMessage(int32_t oldState, int32_t newState) {
    ConnectionStatus& status = connectionStatus;
    const bool vacant = status.messageId == -1 || status.messageId > 9;
    if (vacant) {
        LocalisedText::Id text = LocalisedText::kCount;
        if (newState == client_state::kLoggingOut) text = LocalisedText::kLoadingPleaseWait;
        if (newState == client_state::kLinkLost) text = LocalisedText::kPleaseWaitReestablish;
        if (newState == client_state::kServerChange) text = LocalisedText::kPleaseWait;
        if (text != LocalisedText::kCount) {
            status.message = LocalisedText::Get(text, languageIndex);
            status.messageId = ConnectionStatus::kWaitMessage;
        }
    }
    // Leaving a waiting state takes its message away, even one just set.
    if ((oldState == client_state::kLinkLost || oldState == client_state::kServerChange ||
         oldState == client_state::kLoggingOut) &&
        status.messageId == ConnectionStatus::kWaitMessage) {
        status.message.clear();
        status.messageId = -1;
    }
}

void InterfaceManager::CancelTargetMode() {
    if (!targetMode.active) return;
    if (services.input && services.input->Manager() == this) {
        services.input->RaiseTargetHook();
        return;
    }
    targetMode.objectId = -1;
    cursor = -1;
    targetMode.active = 0;
}

void InterfaceManager::AttachRoot() {
    LoadStatus status = LoadStatus::kNotYet;
    rootGroup = cache->GetGroup(status, rootId, 0);
    if (status == LoadStatus::kReady && rootGroup) {
        if (services.endStartupPhase) services.endStartupPhase();
        CanvasSize(canvasWidth, canvasHeight);
        LayoutRoot(canvasWidth, canvasHeight);
        relayout = 0;
        if (services.runLoadHooks) services.runLoadHooks(rootId);
        menuClickArea[0] = menuClickArea[1] = menuClickArea[2] = menuClickArea[3] = 0;
    } else {
        // A failed root still ends the start-up, so the window shows.
        if (services.endStartupPhase) services.endStartupPhase();
        rootId = -1;
        rootGroup.reset();
    }
}

void InterfaceManager::Update(bool lastTick) {
    // The console runs over every screen, the start-up's included.
    if (services.consoleUpdate) services.consoleUpdate();
    if (!rootGroup) {
        const DefinitionRegistry* registry = services.registry;
        const bool ready = registry == nullptr || (registry->IsReady() && !registry->BackendsLoading());
        if (!ready || rootId == -1 || !cache) return;
        AttachRoot();
        if (!rootGroup) return;
    }
    int32_t w = 0, h = 0;
    CanvasSize(w, h);
    if (w != canvasWidth || h != canvasHeight || relayout) {
        const bool resized = w != canvasWidth || h != canvasHeight;
        canvasWidth = w;
        canvasHeight = h;
        if (resized || !RootLayoutSettled()) LayoutRoot(w, h);
        relayout = 0;
    }
    if (!targetMode.active) cursor = -1;
    // Logging out: no walk, drag, scroll or button step until the state changes.
    if (services.clientState && services.clientState() == client_state::kLoggingOut) return;
    float px = -1.0f, py = -1.0f;
    if (services.pointer) services.pointer(px, py);
    // A press is tested where it happened, wherever the pointer went since.
    if (services.input && services.input->Snapshot().pressEvent) {
        px = services.input->Snapshot().pressX;
        py = services.input->Snapshot().pressY;
    }
    hovered_.reset();
    walkedCount = 0;
    if (!componentDrag.dragged.expired() && componentDrag.free) {
        componentDrag.boundsRect[0] = componentDrag.boundsRect[1] = 0;
        componentDrag.boundsRect[2] = canvasWidth;
        componentDrag.boundsRect[3] = canvasHeight;
    }
    // The walk meets the dragged component, its bounds and the drop target anew.
    componentDrag.dropTarget.reset();
    componentDrag.met = 0;
    componentDrag.boundsMet = componentDrag.free;
    // The walk may replace the root through a hook; it keeps its own hold.
    const InterfaceGroupRef root = rootGroup;
    WalkComponents(root, root->RootList(), 0, 0, 0, 0, canvasWidth, canvasHeight, px, py, lastTick);
    if (services.drainEventQueues) services.drainEventQueues();

    if (!componentDrag.dragged.expired()) UpdateComponentDrag();
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    UpdateDragScroll(lastUpdateNs_ == 0 ? 0 : now - lastUpdateNs_);
    lastUpdateNs_ = now;
    RaiseDirectionHooks();

    previousButtons = currentButtons;
    currentButtons = MouseButtons();
    if (currentButtons == 0) {
        if (previousButtons > 0) pressBlock = 0;
        // Nothing held any more: no gesture outlives the buttons.
        if (!dragScroll.component.expired() && !dragScroll.momentum) dragScroll.Reset();
        if (!pinch.component.expired()) pinch.Reset();
        if (!componentDrag.dragged.expired()) componentDrag.Reset();
    }
    if (services.actorOverlayUpkeep) services.actorOverlayUpkeep();
}

bool InterfaceManager::FindItem(int32_t itemId, std::string& name, bool& stackable) {
    if (services.registry == nullptr) return false;
    // Before the registry is ready it answers the shared empty definition.
    const SharedRef<Definition>* ref = services.registry->GetItemDefinition(itemId);
    if (ref == nullptr || !*ref) return false;
    const auto* item = static_cast<const ItemDefinition*>(ref->Get());
    name = item->Name();
    stackable = item->stackMode == 1;
    return true;
}

}  // namespace kel

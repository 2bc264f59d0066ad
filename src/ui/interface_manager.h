// The interface manager: the one owner of everything on screen that is built
// from interface groups. It keeps the group cache and the root interface,
// lays the root out against the canvas, walks the component tree once a tick
// (clip, hover, cursor) and draws it once a frame on the 2D canvas.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "core/text/byte_buffer.h"
#include "platform/client_state_listener.h"
#include "platform/cursors.h"
#include "platform/touch_handlers.h"
#include "ui/component_host.h"
#include "ui/debug_overlay_column.h"
#include "ui/drag_gestures.h"
#include "ui/interface_cache.h"

namespace kel {

class Canvas2D;
class ComponentInput;
struct InterfaceInputSnapshot;
class DefinitionRegistry;
class MainWindow;
class MiniMenu;
class Renderer;
class SpriteCache;
class SubInterfaces;

// The 64-bit reference events carry for a component: low half the packed id
// (-1 for an unset index), high half the dynamic child slot + 1 (0 static).
uint64_t ComponentReference(const InterfaceComponent& component);

// The registry's record of the interfaces the client shows by itself: the
// roots of the login screen and of the lobby (-1 none).
struct InterfaceConfiguration {
    int32_t loginRootId = -1;
    int32_t lobbyRootId = -1;
};

// What the manager reaches of the client; any pointer may be null (tests run
// it with only a canvas, or with nothing at all).
struct InterfaceServices {
    Renderer* renderer = nullptr;
    Canvas2D* canvas = nullptr;
    ComponentCanvas* componentCanvas = nullptr;
    DefinitionRegistry* registry = nullptr;
    // The interface configuration; null while the registry has none.
    std::function<const InterfaceConfiguration*()> configuration;
    MainWindow* window = nullptr;
    // Where sprite cursors take their files from.
    SpriteCache* sprites = nullptr;
    // The open sub-interfaces, looked up by host component id.
    SubInterfaces* subInterfaces = nullptr;
    // The pointer in canvas units and the mouse button mask.
    std::function<void(float& x, float& y)> pointer;
    std::function<int32_t()> mouseButtons;
    // The client leaves its start-up phase (the window is shown).
    std::function<void()> endStartupPhase;
    // The component's hook event goes on the first event queue.
    std::function<void(int32_t hook, uint64_t reference, const ComponentRef& component)> queueHookEvent;
    // The tick's input, event masks, key steps and event queues; without it
    // the walk only tests the pointer.
    ComponentInput* input = nullptr;
    // The developer console is open: it owns the cursor and the keys.
    std::function<bool()> consoleOpen;
    // The tick's queued hook events (and the ops its key bindings fired),
    // run after the walk and before the drag steps.
    std::function<void()> drainEventQueues;
    // The group's load hooks once the root is attached.
    std::function<void(int32_t interfaceId)> runLoadHooks;
    // The pointer is over a component that keeps it from what lies beneath:
    // the world map forgets its press, its hover and its pending walk.
    std::function<void()> clearWorldHover;
    // The developer console's step of every update (a waiting completion or
    // its queue) and its draw over everything else.
    std::function<void()> consoleUpdate;
    std::function<void()> drawConsole;
    // The open right-click menu, over the tree and under the console.
    std::function<void()> drawMenu;
    // The client's state; while it logs out (40) the tick walks nothing.
    std::function<int32_t()> clientState;
    // The frame clock in milliseconds, for the debug column.
    std::function<uint64_t()> nowMs;
    // The game view started (true) or stopped being drawn: the swap
    // interval follows the vsync setting in the game and is 1 outside it.
    std::function<void(bool gameViewDrawn)> gameViewSwapInterval;
    // The right-click menu: a drag or scroll that ends as a click runs its
    // waiting press; none starts while its box is open.
    MiniMenu* menu = nullptr;
    // A client packet to the game server; false without a connected link.
    std::function<bool(int32_t opcode, const std::vector<uint8_t>& payload)> queuePacket;
    // The last step of every update: the actors' overlays that live from
    // tick to tick (the NPCs' head markers).
    std::function<void()> actorOverlayUpkeep;
};

// Target ("use on") mode: on from the source component's target op until
// a target is chosen, the mode is cancelled or the client state changes.
struct TargetModeState {
    uint8_t active = 0;
    int32_t sourceId = -1;     // packed id of the source
    int32_t sourceChild = -1;  // its dynamic child slot, -1 static
    uint8_t flags = 0;         // event mask bits 11..17
    int32_t parameter = -1;
    int32_t objectId = -1;
    int32_t code = -1;
    // The source's cursor while the mode lasts, -1 none; its target entries show it.
    int32_t cursor = -1;
    std::string verb;
    std::string name;
};

// Main thread only.
class InterfaceManager final : public ClientStateListener, public ComponentHost, public CursorSource {
public:
    static constexpr int32_t kHookResize = 43;
    static constexpr uint16_t kContentHotspot = 1405;
    // Lists nested deeper than this (sub-interfaces included) are neither
    // laid out nor walked; no real interface comes near it.
    static constexpr int32_t kMaxNesting = 512;

    InterfaceManager() = default;
    ~InterfaceManager() override;
    InterfaceManager(const InterfaceManager&) = delete;
    InterfaceManager& operator=(const InterfaceManager&) = delete;

    // Client states 10 and 20 close every interface and pick the
    // configuration's login or lobby root; the next Update loads it. Entering
    // the game closes them too, unless the link was only lost. States 35, 37
    // and 40 set their wait message, leaving them takes it away. Every change
    // ends target mode.
    void OnStateChanged(int32_t oldState, int32_t newState) override;
    // The root and every sub-interface close; the root group leaves the cache.
    void CloseAll();
    // The server names the root: the next Update loads it.
    void SetRootInterface(int32_t interfaceId);
    // Ends target mode with the source's leave hook, when it is on.
    void CancelTargetMode();
    // The touch input's two fingers: a lifted one ends the pinch; moves
    // reach the pinch steps.
    void EndPinch() { pinch.Reset(); }
    void HandlePinch(const PinchEvent& event);

    // Becomes the window's one change listener (and the window the cursor is
    // set on): each change asks for a relayout of the root. Null stops
    // listening; the manager stops on destruction too.
    void WatchWindow(MainWindow* window);

    // Makes the group cache over the registry's interface group files, which
    // must outlive it.
    void AttachGroupFiles(const std::vector<std::vector<ByteBuffer>>* groupFiles);
    // Decodes every group that has files; a damaged one is logged and left
    // out. Returns how many groups are ready.
    int32_t DecodeAllGroups();

    // Once a tick: attaches the root once the registry is ready, lays it out
    // again when the canvas size changed or a relayout was asked for, and
    // walks the tree.
    void Update(bool lastTick);
    // Once a frame after the world: the tree, the debug column and the cursor.
    void DrawFrame();

    // Components by packed id (interface id << 16 | index), a dynamic child
    // when `childSlot` is not -1; the empty reference when there is none.
    const ComponentRef& FindComponent(int32_t componentId, int32_t childSlot = -1);
    // The topmost component the pointer was over in the last walk (weak:
    // empty once the component is gone), and its absolute clipped rectangle.
    ComponentRef HoveredComponent() const { return hovered_.lock(); }
    const int32_t* HoveredRect() const { return hoveredRect_; }
    const InterfaceGroupRef& RootGroup() const { return rootGroup; }
    // The root group's list the walk, layout and draw start from.
    const std::vector<ComponentEntry>* RootList() const;

    // Layout.
    void ComputePosition(InterfaceComponent& component, int32_t parentWidth, int32_t parentHeight);
    void ComputeSize(InterfaceComponent& component, int32_t parentWidth, int32_t parentHeight, bool announce);
    void LayoutComponents(const std::vector<ComponentEntry>& list, int32_t parentWidth, int32_t parentHeight,
                          bool announce);
    void LayoutChildren(InterfaceComponent& container, bool announce);
    // One component against its parent (or the canvas); never announces.
    void LayoutComponent(InterfaceComponent& component, const InterfaceComponent* parent);
    // The window size through the interface scale; the window's own size
    // without a canvas.
    void CanvasSize(int32_t& width, int32_t& height) const;

    // The tree walk: clip rectangle absolute with exclusive far edges.
    void WalkComponents(const InterfaceGroupRef& owner, const std::vector<ComponentEntry>& list,
                        int32_t parentX, int32_t parentY, int32_t clipX0, int32_t clipY0, int32_t clipX1,
                        int32_t clipY1, float pointerX, float pointerY, bool lastTick);

    // Gestures (drag_gestures.h). The walk starts a component drag on a
    // press; the update steps the drag, the scroll drag and the pinch.
    void StartComponentDrag(const ComponentRef& component, int32_t grabX, int32_t grabY,
                            const InterfaceGroupRef& group);
    // The dragged component's bounds; `free` when it may go anywhere.
    ComponentRef FindDragBounds(bool& free);
    void UpdateComponentDrag();
    void UpdateDragScroll(int64_t elapsedNs);
    void ApplyDragScroll(int32_t dx, int32_t dy);
    // The input's two touch pointers, on every change of them.
    void UpdatePinchPointers(const PointerPair& pointers);
    void RaiseDirectionHooks();
    // The component's parent, or the host of the sub-interface it is a root
    // of; empty when there is none.
    ComponentRef FindParent(const InterfaceComponent& component, const InterfaceGroupRef& group);

    // ComponentHost.
    ComponentCanvas* Canvas() override { return services.componentCanvas; }
    int32_t LanguageIndex() const override { return languageIndex; }
    bool IsAwaitingComponent(const InterfaceComponent&) const override { return false; }
    // The item's name and stackable flag from the registry; false while it
    // has no definition of that id.
    bool FindItem(int32_t itemId, std::string& name, bool& stackable) override;
    void DrawComponentList(const std::vector<ComponentEntry>& list, int32_t originX, int32_t originY,
                           int32_t clipX, int32_t clipY, int32_t clipWidth, int32_t clipHeight) override;
    const AttachedInterface* FindAttachedInterface(int32_t componentId) const override;
    const std::vector<ComponentEntry>* GroupRootList(int32_t interfaceId) override;

    // CursorSource: the cursor definition's sprite through the sprite cache;
    // not yet while the definition or its file is on its way.
    bool PointerInCanvas() override;
    CursorLoad LoadCursorSprite(int32_t cursorId, CursorSprite& out) override;

    InterfaceServices services;
    // The root interface's id, -1 for none.
    int32_t rootId = -1;
    InterfaceGroupRef rootGroup;
    int32_t languageIndex = 0;
    // The connection's status message: the login replies' ids run up to 9,
    // the wait messages of the states without a link are id 10, none is -1.
    struct ConnectionStatus {
        static constexpr int32_t kWaitMessage = 10;
        std::string message;
        int32_t messageId = -1;
        // Set while the client changes server: the frame draws no interface.
        uint8_t worldSwitch = 0;
    } connectionStatus;
    std::unique_ptr<InterfaceCache> cache;
    int32_t canvasWidth = -1;
    int32_t canvasHeight = -1;
    // Set by the window's change notification: the next update lays the root
    // out, announcing every resize hook, and clears it.
    uint8_t relayout = 0;
    int32_t cursor = -1;
    int32_t baseCursor = -1;
    int32_t appliedCursor = -1;
    uint8_t customCursors = 1;
    uint8_t gameViewDrawn = 0;
    uint8_t gameViewDrawnLastFrame = 0;
    // Two values scripts store for the game view; nothing reads them back.
    int32_t gameViewScriptValues[2] = {0, 0};
    int32_t currentButtons = 0;
    int32_t previousButtons = 0;
    // While it is on the walk leaves the cursor to it.
    TargetModeState targetMode;
    TargetRefs componentDrag;
    // The dragged component is drawn over the tree, once, at the end of the
    // tree pass; the origin of the list it was met in.
    uint8_t drawDraggedLater = 0;
    float draggedOriginX = 0, draggedOriginY = 0;
    // Where the dragged component is drawn: the pointer less the grab
    // offset, kept inside the bounds (the far edge last).
    void DragPosition(float& x, float& y) const;
    DragState dragScroll;
    PressState pinch;
    // Set by a press that blocks the pointer; no press or drag starts
    // until the buttons are released.
    uint8_t pressBlock = 0;
    DebugOverlaySet overlays;
    // Scripts' switches: game views draw nothing while it is 0.
    uint8_t gameViewEnabled = 1;
    // The game view the walk stepped on the last tick of the last frame,
    // whether or not the pointer was over it; the view clears it when it goes.
    InterfaceComponent* currentGameView = nullptr;
    // The icon of a menu entry whose own icon table has none.
    int32_t fallbackEntryIcon = -1;
    // The rectangle outside which clicks do not reach the menu; all 0: none.
    int32_t menuClickArea[4] = {0, 0, 0, 0};
    // Set by the server's minimap mode: 0 to 2 shows the minimap's own modes.
    uint8_t minimapFlag = 1;
    // Counts for tests and benchmarks: components the last walk visited and
    // components the last frame drew.
    uint32_t walkedCount = 0;
    uint32_t drawnCount = 0;

private:
    void UpdateWaitMessage(int32_t oldState, int32_t newState);
    void AttachRoot();
    // The root list against the canvas, announcing; it records whether the
    // tree is then settled.
    void LayoutRoot(int32_t width, int32_t height);
    // The tree is as the last root layout left it, and another would move
    // nothing and announce nothing.
    bool RootLayoutSettled() const;
    // The layout itself, marking no change.
    void LayoutList(const std::vector<ComponentEntry>& list, int32_t parentWidth, int32_t parentHeight,
                    bool announce);
    void LayoutContent(InterfaceComponent& container, bool announce);
    // Queues the resize hook when the layout changed the size (or a full
    // relayout asks for it).
    void AnnounceResize(InterfaceComponent& component, int32_t oldWidth, int32_t oldHeight);
    int32_t MouseButtons() const { return services.mouseButtons ? services.mouseButtons() : 0; }
    // What the walk reads the same for a whole list: the input, the tick's
    // press, and holds on the drag's component and bounds.
    struct WalkList {
        ComponentInput* input = nullptr;
        const InterfaceInputSnapshot* snapshot = nullptr;
        bool pressEvent = false;
        bool lastTick = false;
        float pressX = 0.0f, pressY = 0.0f;
        ComponentRef bounds;
        ComponentRef dragged;
    };
    // A walked component's absolute box, its clipped box (far edges
    // exclusive), and whether the pointer and the tick's press fall in it.
    struct WalkRect {
        int32_t x = 0, y = 0, x1 = 0, y1 = 0;
        int32_t cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
        bool inside = false, press = false;
    };
    // The walk's step of a component that the pointer or the press meets,
    // that a drag concerns, or that has hooks, key bindings or an input step:
    // the cursor, the menu entries, the gestures, the drop target and the
    // component's own input.
    void StepComponent(const WalkList& walk, const InterfaceGroupRef& owner, const ComponentRef& component,
                       const WalkRect& rect);
    // The walk's press step: a scroll drag and a component drag start here.
    void StartPressGestures(const InterfaceGroupRef& owner, const ComponentRef& component, int32_t x,
                            int32_t y, float pressX, float pressY);
    // A hook of this Part runs at once, with the mouse flag.
    void RaiseGestureHook(const ComponentRef& component, int32_t kind, int32_t x, int32_t y,
                          const ComponentRef* second = nullptr);
    bool MenuOpen() const;
    // The walk's menu entries of a component under the pointer.
    void OfferMenuEntries(const InterfaceComponent& component);
    // Target mode's parameter rules the component out: its value of the
    // parameter is the definition's default.
    bool HoldsTargetParameterDefault(const InterfaceComponent& component) const;
    void SendDropPacket(const InterfaceComponent& dragged, const InterfaceComponent& target);
    bool ConsoleOpen() const { return services.consoleOpen && services.consoleOpen(); }

    // Nesting of the walk and the layout: a damaged or self-hosting tree
    // stops there instead of running out of stack.
    int32_t walkDepth_ = 0;
    int32_t layoutDepth_ = 0;
    // Set by a layout that leaves something for the next one to do even with
    // no change: a group not ready, a width that follows its own old height,
    // a resize hook to announce, a chain cut at the nesting limit.
    bool layoutUnsettled_ = false;
    // What the last settled root layout laid out; empty when it was not
    // settled. The tree is the same while these are and no change is marked.
    struct SettledLayout {
        const InterfaceGroup* root = nullptr;
        const InterfaceCache* cache = nullptr;
        const SubInterfaces* subInterfaces = nullptr;
        uint32_t changes = 0;
        // The safe area's insets it was laid out with.
        int32_t insets[4] = {0, 0, 0, 0};
    } settledLayout_;
    // The window whose change notification is this manager's; weak, so one
    // gone first is left alone.
    WeakRef<MainWindow> watchedWindow_;
    const std::vector<std::vector<ByteBuffer>>* groupFiles_ = nullptr;
    // The last lookup's answer; valid until the next one.
    mutable AttachedInterface lookedUp_;
    WeakComponentRef hovered_;
    int64_t lastUpdateNs_ = 0;
    int32_t hoveredRect_[4] = {0, 0, 0, 0};
};

}  // namespace kel

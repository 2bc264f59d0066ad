// The right-click menu: every tick the producers (the game view, the
// interface walk) file the entries of what lies under the pointer, the
// update orders them, runs the left-click entry or opens the box, and the
// box's choice runs its entry's action, which mostly sends one fixed-size
// packet. One geometry places the rows for both drawing and hit testing.
// Main thread only (the client tick and the interface frame).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "asset/image/sprite_store.h"
#include "asset/texture/lru_cache.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/records/input_binding.h"

namespace kel {

class ComponentCanvas;
class FontMetrics;
class InterfaceComponent;
class InterfaceManager;
struct SpriteFrame;
struct SpriteFrameList;

// What an entry acts on.
enum MenuActionKind : int32_t {
    kTileTarget = 0,
    kComponentTarget = 1,
    kGroundItemTarget = 2,
    kSceneryTarget = 3,
    kNpcTarget = 4,
    kPlayerTarget = 7,
    kSelfTarget = 8,
    kScriptTarget = 9,
};

// One static action record. `opcode` is the client packet kind it sends
// (-1 none) and `size` the payload's fixed size.
struct MenuAction {
    int32_t id;
    int32_t kind;
    int32_t opcode;
    int32_t size;
    const char* name;
};

namespace menu_action {
constexpr int32_t kUseOnScenery = 2, kSceneryOp1 = 3, kUseOnNpc = 8, kNpcOp1 = 9, kUseOnPlayer = 15,
                  kUseOnSelf = 16, kUseOnGroundItem = 17, kGroundItemOp1 = 18, kWalkHere = 23,
                  kSelectComponent = 25, kContinueComponent = 30, kPlayerOp1 = 44, kComponentOp = 57,
                  kUseOnComponent = 58, kUseOnTile = 59, kFaceHere = 60, kNpcOp6 = 1003,
                  kGroundItemOp6 = 1004, kCancel = 1006, kComponentOpLow = 1007, kScriptOp1 = 1008,
                  kNpcOp1Low = 2009, kNpcOp6Low = 3003;
}  // namespace menu_action

// Every action record; an unknown id gives the "Cancel" record.
const std::vector<MenuAction>& MenuActions();
const MenuAction& FindMenuAction(int32_t id);
// The use-on actions of target mode, which the ordering puts first.
bool IsPriorityAction(int32_t id);
// Option n (0-5) of NPCs, ground items and scenery; the NPC's low variant.
const MenuAction& NpcOptionAction(int32_t option, bool low);
const MenuAction& GroundItemOptionAction(int32_t option);
const MenuAction& SceneryOptionAction(int32_t option);

struct MenuEntry {
    std::string targetText;
    std::string optionText;
    const MenuAction* action = &FindMenuAction(menu_action::kCancel);
    int32_t cursor = -1;
    int32_t param0 = -1, param1 = -1, param2 = 0, param3 = 0;
    bool highlightable = true;
    bool showsMarker = false;
    int32_t targetLevel = 0;
    int32_t groupKey = -1;
    bool ungrouped = false;
    std::string extraText;
    std::vector<int32_t> iconIds;
    // The scenery object a script-drawn menu's entry acts on: its level,
    // tile, shape, rotation and id; -1s when none.
    struct LocTarget {
        int32_t level = -1, x = -1, z = -1, shape = -1, rotation = -1, id = -1;
    } targetLoc;

    static std::shared_ptr<MenuEntry> Create() { return std::make_shared<MenuEntry>(); }
};
using MenuEntryRef = std::shared_ptr<MenuEntry>;

// Entries the compact layout shows as one row; the first is the row's own.
struct MenuEntryGroup {
    std::string label;
    std::vector<MenuEntryRef> entries;
};
using MenuEntryGroupRef = std::shared_ptr<MenuEntryGroup>;

// What the packets take besides the entry: the modifier word (bit 0 and
// bit 2 count), whether the box is open, target mode's source and the local
// player's local position.
struct MenuActionContext {
    int32_t modifiers = 0;
    bool open = false;
    int32_t sourceId = -1, sourceChild = -1, sourceObject = -1;
    int32_t localPlayerIndex = -1;
    float localPosition[3] = {0, 0, 0};
    // The object id of the component a use-on-component entry targets.
    int32_t targetObject = -1;
};

// The payload an action's packet carries for the entry; false for actions
// that send none of their own. Every payload has its kind's fixed size.
bool BuildMenuActionPacket(const MenuAction& action, const MenuEntry& entry, const MenuActionContext& context,
                           int32_t& opcode, std::vector<uint8_t>& payload);

// What the menu reaches of the client; the application wires it.
class MiniMenuHost {
public:
    virtual ~MiniMenuHost() = default;
    // False without a connected game link (the packet is then dropped).
    virtual bool QueuePacket(int32_t opcode, const std::vector<uint8_t>& payload) = 0;
    // The local player's entity: level, local position, index; false without one.
    virtual bool LocalPlayer(int32_t& level, float position[3], int32_t& index) = 0;
    // Another player's entity by index; false for an empty slot.
    virtual bool PlayerAt(int32_t index, int32_t& level, float position[3]) = 0;
    virtual int32_t Rights() = 0;
    virtual void Teleport(int32_t level, int32_t x, int32_t z) = 0;
    // The client's destination record (world units) and its markers.
    virtual void MarkDestination(int32_t x, int32_t z, int32_t level) = 0;
    virtual void CanvasSize(int32_t& width, int32_t& height) = 0;
    // Runs (or queues) the client script of a trigger for a subject and its
    // category, the script options' action.
    virtual void RunScriptTrigger(int32_t trigger, int32_t subject, int32_t category) {
        (void)trigger, (void)subject, (void)category;
    }
    // Runs (or queues behind waiting runs) the script that draws and closes
    // a script-drawn menu, with its first int locals.
    virtual void RunMenuScript(const std::vector<int32_t>& locals) { (void)locals; }
    // The definition registry's flag that opens the box even for one entry.
    virtual bool MenuAlwaysOpens() { return false; }
    virtual ComponentCanvas* Canvas() = 0;
    // The configured text font's id, -1 without one.
    virtual int32_t TextFontId() = 0;
    // The metrics of a font by id, null while it is not loaded.
    virtual const FontMetrics* FontById(int32_t fontId) = 0;
    // Client state 40: clicks are dropped.
    virtual bool LoggingOut() = 0;
    // The frames of a sprite, empty while they are not loaded.
    virtual SharedRef<SpriteFrameList> SpriteFrames(int32_t spriteId) {
        (void)spriteId;
        return {};
    }
    // The configured entry marker's frames, empty while it is not loaded.
    virtual SharedRef<SpriteFrameList> EntryMarkerFrames() { return {}; }
};

// The icon definitions an entry's icon list is collected from: whether they
// can be read yet, and the sprite one names (-1 for none or an absent one).
class MenuIconDefinitions {
public:
    virtual ~MenuIconDefinitions() = default;
    virtual bool Ready() = 0;
    virtual int32_t SpriteOf(int32_t iconId) = 0;
};

// One of the eight options the server gives other players' entries.
struct MenuPlayerOption {
    std::string text;  // empty: not offered
    int32_t cursor = -1;
    // Filed among the low entries, under the others.
    bool lowPriority = false;
};

// The marker drawn where a walk or an action was clicked: the frames of one
// sprite, the first half shown for a walk and the second for an action,
// each for a number of ticks.
struct MenuClickMarker {
    int32_t defaultSprite = -1;   // the configured one
    int32_t overrideSprite = -1;  // a script's; -1 none
    bool fade = false;
    int32_t frameDuration = 5;  // ticks, at least 1
    // The frames of the sprite in use, kept once they loaded.
    SharedRef<SpriteFrameList> frames;
    int32_t Sprite() const { return overrideSprite != -1 ? overrideSprite : defaultSprite; }
};

// One tick's pointer input, in canvas units. `button` is the tick's press
// (0 left, 1 middle, 2 right), -1 without one.
struct MenuTickInput {
    int32_t button = -1;
    float eventX = 0, eventY = 0;
    float pointerX = 0, pointerY = 0;
    int32_t modifiers = 0;
    bool pressHeld = false;
    bool dragRunning = false;
    // The player's setting: a left click opens a menu of three or more entries.
    bool leftClickOpens = false;
    // Escape was pressed this tick: an open box closes.
    bool cancel = false;
    // What the bindings read beside the press: the presses it counts, the
    // input mode byte, the held keys by game key code and the tick's events.
    uint32_t pressCount = 1;
    uint8_t mode = 0;
    std::span<const uint8_t> keysHeld;
    std::span<const BindingEventEntry> events;
};

// The menu's five input bindings, not owned: the definitions' start-up
// record holds them. An empty slot never triggers.
struct MenuBindings {
    const InputBinding* select = nullptr;
    const InputBinding* secondSelect = nullptr;
    const InputBinding* open = nullptr;
    const InputBinding* choose = nullptr;
    const InputBinding* alternate = nullptr;
    // The binding's test against the tick's press (none when `button` is
    // -1), held keys, mode and events.
    static bool Triggers(const InputBinding* binding, const MenuTickInput& input);
};

class MiniMenu;

// What a look draws and measures with: its font (id -1 until the configured
// text font is taken) and the row metrics that font gives.
class MenuLook {
public:
    virtual ~MenuLook() = default;
    // The whole box of a list; with `headerOnly` only the box and its header.
    virtual void DrawList(MiniMenu& menu, const int32_t box[4], const std::vector<MenuEntryRef>& list,
                          bool headerOnly, float px, float py) = 0;
    // The open menu in its normal or compact layout, with its open submenu.
    virtual void DrawMenu(MiniMenu& menu, float px, float py) = 0;
    virtual void FontLoaded(const FontMetrics& metrics);

    int32_t HeaderHeight() const { return fontId == -1 ? 37 : upperHeight + 6; }

    int32_t fontId = -1;
    const FontMetrics* font = nullptr;
    int32_t upperHeight = 0;
    int32_t rowHeight = 0;
    int32_t bandAbove = 0, bandBelow = 0;
};

// The look after start-up: a flat box with a black header.
class PlainMenuLook final : public MenuLook {
public:
    void DrawList(MiniMenu& menu, const int32_t box[4], const std::vector<MenuEntryRef>& list,
                  bool headerOnly, float px, float py) override;
    void DrawMenu(MiniMenu& menu, float px, float py) override;
};

// One sprite of a skinned look's frame: its first frame's size and picture,
// taken on first use.
struct MenuFramePiece {
    int32_t sprite = -1;
    int32_t width = 0, height = 0;
    SharedRef<SpriteFrameList> frames;
    bool Loaded() const;
};

// The look a script configures: box and highlight colours (RGB << 8 |
// opacity), frame sprites and text colours (0xRRGGBB) in a font of its own.
class SkinnedMenuLook final : public MenuLook {
public:
    void DrawList(MiniMenu& menu, const int32_t box[4], const std::vector<MenuEntryRef>& list,
                  bool headerOnly, float px, float py) override;
    void DrawMenu(MiniMenu& menu, float px, float py) override;
    // The header and the body's fill of a box.
    void DrawHeader(MiniMenu& menu, const int32_t box[4], const std::string& text);
    // The frame around a box, only once its bottom, side and corner are there.
    void DrawBorder(MiniMenu& menu, const int32_t box[4]);
    // Takes the frame pieces from the sprite store; a piece not loaded yet is
    // asked again on the next call.
    void LoadPieces(MiniMenuHost& host);

    uint32_t boxColour = 0, highlightColour = 0;
    MenuFramePiece headerSide, headerCentre, side, bottom, corner;
    int32_t textColour = 0, hoverTextColour = 0;

private:
    // The highlight bar over row `row` of `rows` (counted from the top) when
    // the pointer lies in it.
    void HighlightRow(MiniMenu& menu, const int32_t box[4], float py, int32_t rows);
};

class MiniMenu {
public:
    static constexpr int32_t kMaxEntries = 500;

    MiniMenu(MiniMenuHost& host, InterfaceManager* manager);
    ~MiniMenu();
    MiniMenu(const MiniMenu&) = delete;
    MiniMenu& operator=(const MiniMenu&) = delete;

    // Files a built entry into the lists and its group.
    void InsertEntry(const MenuEntryRef& entry, bool retain, bool alternate);
    // Empties the menu for a new tick; a full reset drops the retained entries.
    void Reset(bool full);
    void ResetAll() { Reset(true); }
    void Close(bool chosen);
    // The row under the point counted from the bottom, or -1.
    int32_t RowAtPoint(int32_t rows, int32_t top, float x, float y) const;
    std::string FullText(const MenuEntry& entry) const;

    // The filed entry, null when none was filed.
    MenuEntry* AddEntry(const char* option, const char* target, int32_t cursor, const MenuAction& action,
                        int32_t param0, int32_t param1, int32_t param2, int32_t param3, int32_t groupKey,
                        bool ungrouped, bool retain, const std::vector<int32_t>* iconIds, bool alternate);
    MenuEntry* AddTargetEntry(const char* option, const char* target, int32_t cursor,
                              const MenuAction& action, int32_t param0, int32_t param1, int32_t param2,
                              int32_t param3, int32_t groupKey, bool ungrouped, bool retain);
    // Op n (from 0) of a component as the menu offers it: empty while the op
    // is switched off for a component whose hooks cannot take it.
    const std::string& GetOpText(const InterfaceComponent& component, int32_t n) const;
    // The "Walk here" entry of a tile; mode 0 from the game view, 1 from the minimap.
    void WalkTo(int32_t tileX, int32_t tileZ, int32_t mode);
    // The retained entries of the last world pick filed again.
    void ReinsertRetained();
    // Drops the entries on components of an interface that is closing; the
    // rest keep their order.
    void DropComponentEntries(int32_t interfaceId);

    // Once per client tick, after the producers.
    void Update(const MenuTickInput& input);
    // The entry a script names: list -1 the shown rows counted from the
    // last, list g the g-th group from the last and index from its first
    // entry; the empty entry when there is none.
    const MenuEntryRef& GetDisplayedEntry(int32_t list, int32_t index) const;
    // Runs one entry's action at the point.
    void Select(const MenuEntryRef& entry, float x, float y);
    void RunPendingPress(float x, float y);
    // Sizes and places the box at the point; refuses while there is no font.
    void Open(float x, float y);
    int32_t EntryWidth(const MenuEntry& entry, const FontMetrics& font);
    // The cursor of the entry a click would run: the left-click entry's
    // while the box is closed, the row's under the pointer while it is
    // open; -1 for none.
    int32_t CursorAt(float px, float py) const;
    // The open box, over everything else; the pointer in canvas units.
    void Draw(float pointerX, float pointerY);
    // The click marker's frame of this tick at the click, under the box;
    // past its last frame the click is forgotten.
    void DrawClickMarker();

    // Appends the sprites of the icon definitions `ids` names, in order;
    // nothing while the definitions are not ready.
    static void CollectIconIds(std::vector<int32_t>& out, MenuIconDefinitions& definitions,
                               const std::vector<int32_t>& ids);

    // The fraction of the segment a..b where it first meets the ground, or -1.
    float PickGroundPoint(const float a[3], const float b[3], int32_t depth);

    // Look metrics: the header and row heights of the active look.
    int32_t HeaderHeight() const { return activeLook->HeaderHeight(); }
    int32_t RowHeight() const { return activeLook->rowHeight; }
    // The active look's font, asked for until it is loaded; null meanwhile.
    const FontMetrics* LookFont();
    // A blank script look in place of the last one, and the built-in look again.
    void ResetSkinnedLook();
    // Closes the menu as chosen and makes `look` the one in use; its frame
    // pieces and font are asked for at once.
    void SetSkinnedLook(std::unique_ptr<SkinnedMenuLook> look);
    // One row of an entry: its text in the hover colour when the pointer is
    // over a highlightable row, then its marker.
    void DrawRow(float px, float py, const int32_t box[4], int32_t rowTop, const MenuEntry& entry,
                 uint32_t normal, uint32_t hover);
    MiniMenuHost& Host() { return host_; }
    // The row top of list entry i of n in a box at y: the last entry on top.
    int32_t RowTop(int32_t boxY, int32_t rows, int32_t i) const;

    // The menu's texts in the client's language (0 English).
    void ApplyLanguage(int32_t language);
    std::string titleText = "Choose Option";
    std::string faceHereText = "Face here";
    std::string cancelText = "Cancel";
    std::string separatorText = " ";
    std::string moreOptionsText = " more options";
    std::string walkHereText = "Walk here";
    std::string faceHereLabel = "Face here";
    std::string levelText = "level: ";
    std::string skillText = "skill: ";
    std::string attackText = "Attack";
    std::string examineText = "Examine";
    std::string selfText = "Self";
    // The button entry of a component without a button text of its own.
    std::string continueText = "Continue";
    int32_t walkHereCursor = -1;
    int32_t faceHereCursor = -1;

    bool isOpen = false;
    bool isCompact = false;
    bool skipFaceHereMenu = false;
    // A script owns the menu's closing: each close runs the menu-closed
    // script with whether an entry was chosen.
    bool scriptDrawn = false;
    // A script-drawn menu is open: the entries and groups its script reads
    // are the ones taken when it opened.
    bool scriptMenuActive = false;
    std::vector<MenuEntryRef> scriptEntrySnapshot;
    std::vector<MenuEntryGroupRef> scriptGroupSnapshot;
    MenuBindings bindings;
    std::array<MenuPlayerOption, 8> playerOptions;
    // The built-in look, the script's look and the one in use.
    PlainMenuLook plainLook;
    std::unique_ptr<SkinnedMenuLook> skinnedLook;
    MenuLook* activeLook = &plainLook;
    MenuEntryRef emptyEntry;
    bool skipInput = false;
    MenuEntryGroupRef openSubmenu;
    MenuEntryRef cancelEntry;
    std::vector<MenuEntryRef> entries;
    std::vector<MenuEntryRef> alternateEntries;
    std::vector<MenuEntryRef> retainedEntries;
    std::vector<MenuEntryRef> retainedAlternateEntries;
    // Key → label → group.
    // Each group key's groups by label (bytes compared), the keys ascending;
    // the first groupBucketCount buckets are this tick's, the rest keep
    // their room for the next.
    struct GroupBucket {
        int32_t key = 0;
        std::vector<MenuEntryGroupRef> groups;
    };
    std::vector<GroupBucket> groupBuckets;
    size_t groupBucketCount = 0;
    std::vector<MenuEntryGroupRef> entryGroups;
    int32_t maxRows = -1;
    int32_t mainBox[4] = {0, 0, 0, 0};
    int32_t submenuBox[4] = {0, 0, 0, 0};
    MenuEntryRef leftClickEntry, topEntry, secondEntry;
    std::vector<int32_t> leftClickIcons;
    int32_t pendingPress = 0;
    MenuEntryRef pendingEntry;
    int32_t clickCrossState = 0, clickCrossX = 0, clickCrossY = 0, clickCrossTicks = 0;
    MenuClickMarker clickMarker;
    float lastSelectX = 0, lastSelectY = 0;
    float lastPointAboveGround[3] = {0, 0, 0};
    // The ground height of a level at a world point, and whether a tile is a bridge.
    std::function<bool(int32_t level, float x, float z, int32_t& height)> groundHeight;
    std::function<bool(int32_t tileX, int32_t tileZ)> bridgeAt;
    // The modifier word of the tick being handled.
    int32_t modifiers = 0;

    // The icon cache: at most 20 icons, aged by updates; an icon nobody
    // else holds is dropped 200 updates after its last use.
    // The icon's first frame once it is ready to draw, else null.
    const SpriteFrame* IconTexture(int32_t iconId);
    // The entry marker's first frame once it is ready to draw, else null.
    const SpriteFrame* EntryMarker();
    size_t IconCacheSize() const { return iconCache_.Size(); }

private:
    MenuActionContext ActionContext() const;
    void RunAction(const MenuEntryRef& entry, float x, float y);
    // The component actions: target mode, the answer, ops and use-on.
    void RunComponentAction(const MenuEntry& entry);

    // Files the box's rows and groups for the script and starts it.
    void OpenScriptDrawn(float x, float y);
    void AgeIcons();
    // A group for a label: last tick's when nobody holds it any more.
    MenuEntryGroupRef NewGroup(const std::string& label);

    MiniMenuHost& host_;
    InterfaceManager* manager_;
    // The ordering's side lists and the entries an update puts back, kept
    // from tick to tick for their room.
    std::vector<MenuEntryRef> orderedLowerEntries_, orderedPriorityEntries_, savedEntries_;
    std::vector<MenuEntryGroupRef> spareGroups_;
    // Each icon costs 1 of the budget of 20.
    LruCache<SpriteFrameList> iconCache_{20};
    SharedRef<SpriteFrameList> entryMarker_;
};

}  // namespace kel

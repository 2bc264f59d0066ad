// The right-click menu's lists, ordering, update, box and plain look. The
// box's rows are placed by RowTop alone, so the row drawn under the pointer
// is the row a click runs.
#include "ui/mini_menu.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "asset/image/sprite_store.h"
#include "asset/texture/texture_page.h"
#include "core/text/localised_text.h"
#include "defs/registry/records/font_metrics.h"
#include "ui/component_canvas.h"
#include "ui/interface_manager.h"
#include "ui/text/font.h"
#include "ui/text/markup_text_helpers.h"

namespace kel {

namespace {

int32_t IdOf(const MenuEntryRef& e) {
    return e->action->id;
}
bool Priority(const MenuEntryRef& e) {
    return IsPriorityAction(IdOf(e));
}
// A frame's first frame once its texture can be drawn, else null.
const SpriteFrame* ReadyFrame(const SpriteFrameList* list) {
    // The result points into the list, so it is good only while the caller's hold on the list
    // lasts. Null covers both no frames and a texture that isn't placed yet, which callers treat
    // alike by leaving the picture out.
    if (list == nullptr || list->frames.empty()) return nullptr;
    const SpriteFrame& frame = list->frames.front();
    const SharedRef<TextureEntry>& entry = frame.texture;
    return entry && entry->IsValid() && entry->page->texture ? &frame : nullptr;
}

// Where the sprite sat on the canvas it was drawn on: its left and top margins.
void FrameOffsets(const SpriteFrame& frame, int32_t& x, int32_t& y) {
    // The entry and its page are used unchecked, so the frame must have come through ReadyFrame in
    // the same pass.
    const TextureEntry& entry = *frame.texture;
    const TextureSlot& slot = entry.page->slots[static_cast<size_t>(entry.slot)];
    x = slot.margins[0];
    y = slot.margins[1];
}

// A ready frame's picture at (x, y) in its own size, opaque white.
void DrawFrame(ComponentCanvas& canvas, const SpriteFrame& frame, int32_t x, int32_t y) {
    const TextureEntry& entry = *frame.texture;
    const TextureSlot& slot = entry.page->slots[static_cast<size_t>(entry.slot)];
    PictureQuad quad;
    quad.texture = entry.page->texture.Get();
    quad.x0 = x;
    quad.y0 = y;
    quad.x1 = x + frame.width;
    quad.y1 = y + frame.height;
    quad.s0 = slot.u;
    quad.t0 = slot.v;
    quad.s1 = slot.u + slot.du;
    quad.t1 = slot.v + slot.dv;
    canvas.DrawPicture(quad);
}

// The box is {x, y, width, height}, and both far edges count as inside. A margin widens all four
// sides: {100, 50, 200, 80} with 10 accepts x from 90 to 310 and y from 40 to 140.
bool Inside(const int32_t box[4], float x, float y, int32_t margin) {
    return x >= static_cast<float>(box[0] - margin) && x <= static_cast<float>(box[0] + box[2] + margin) &&
           y >= static_cast<float>(box[1] - margin) && y <= static_cast<float>(box[1] + box[3] + margin);
}

}  // namespace

bool MenuBindings::Triggers(const InputBinding* binding, const MenuTickInput& input) {
    if (binding == nullptr) return false;
    const BindingEvent press{input.button, input.pressCount};
    BindingInput in;
    // A negative button means no click this tick, and the binding then sees no event at all. The
    // pointer is to a local, so it is good only until Matches returns.
    in.event = input.button >= 0 ? &press : nullptr;
    in.mode = input.mode;
    in.keysHeld = input.keysHeld;
    in.events = input.events;
    return binding->Matches(in);
}

MiniMenu::MiniMenu(MiniMenuHost& host, InterfaceManager* manager) : host_(host), manager_(manager) {
    entries.reserve(16);
    alternateEntries.reserve(16);
    retainedEntries.reserve(16);
    retainedAlternateEntries.reserve(16);
    orderedLowerEntries_.reserve(16);
    orderedPriorityEntries_.reserve(16);
    savedEntries_.reserve(16);
    entryGroups.reserve(4);
    leftClickIcons.reserve(16);
    skinnedLook = std::make_unique<SkinnedMenuLook>();
    // Must exist before ApplyLanguage, which writes the option text into it.
    cancelEntry = MenuEntry::Create();
    ApplyLanguage(manager_ != nullptr ? manager_->languageIndex : 0);
}

// Reloads the labels. The one cancel entry is shared by reference, so a list that already holds it
// shows the new text at once; other entries copied their text when they were added and keep the
// old language until they are rebuilt.
void MiniMenu::ApplyLanguage(int32_t language) {
    const auto text = [language](LocalisedText::Id id) {
        return std::string(LocalisedText::Get(id, language));
    };
    titleText = text(LocalisedText::kTitleText);
    faceHereText = text(LocalisedText::kFaceHereText);
    cancelText = text(LocalisedText::kCancelText);
    separatorText = text(LocalisedText::kSeparatorText);
    moreOptionsText = text(LocalisedText::kMoreOptionsText);
    continueText = text(LocalisedText::kContinueText);
    levelText = text(LocalisedText::kLevelText);
    selfText = text(LocalisedText::kSelfText);
    attackText = text(LocalisedText::kAttackText);
    skillText = text(LocalisedText::kSkillText);
    walkHereText = text(LocalisedText::kWalkHereText);
    faceHereLabel = faceHereText;
    examineText = text(LocalisedText::kExamine);
    cancelEntry->optionText = cancelText;
}

MiniMenu::~MiniMenu() = default;

// Files an entry twice: in the flat list that the full menu shows, and in a group that the compact
// menu shows as one row. A retained entry is also noted in a side list, from which
// ReinsertRetained can bring it back after a reset that isn't full.
void MiniMenu::InsertEntry(const MenuEntryRef& e, bool retain, bool alternate) {
    (alternate ? alternateEntries : entries).push_back(e);
    if (retain) (alternate ? retainedAlternateEntries : retainedEntries).push_back(e);
    MenuEntryGroupRef g;
    // Without a target text there is nothing to group by, so such an entry gets a group of its own
    // that isn't entered in the buckets and can't be joined later.
    if (e->targetText.empty() || e->ungrouped) {
        g = NewGroup(e->targetText);
    } else {
        // Only the first groupBucketCount buckets are in use, sorted by key; those after them are
        // spares kept for their memory. The search must stop at that border, since a spare still
        // carries its old key.
        const auto used = groupBuckets.begin() + static_cast<std::ptrdiff_t>(groupBucketCount);
        auto b = std::lower_bound(groupBuckets.begin(), used, e->groupKey,
                                  [](const GroupBucket& x, int32_t key) { return x.key < key; });
        if (b == used || b->key != e->groupKey) {
            const auto at = b - groupBuckets.begin();
            if (groupBucketCount == groupBuckets.size()) groupBuckets.emplace_back();
            // The first spare bucket, emptied at the reset, moves to its sorted place.
            const auto first = groupBuckets.begin();
            // Brings the spare in without shifting the sorted order. With keys 5 and 9 in use and
            // key 7 to add, the third bucket rotates into second place, giving 5, spare, 9, and
            // the spare then takes key 7.
            std::rotate(first + at, first + static_cast<std::ptrdiff_t>(groupBucketCount),
                        first + static_cast<std::ptrdiff_t>(groupBucketCount) + 1);
            ++groupBucketCount;
            // The old iterator may be dangling after emplace_back, so it is made again from the
            // saved index.
            b = first + at;
            b->key = e->groupKey;
        }
        // Within a key the groups are sorted by label, so two things with the same key but
        // different names stay apart, and the same key and label meet in one group.
        std::vector<MenuEntryGroupRef>& groups = b->groups;
        auto slot = std::lower_bound(
            groups.begin(), groups.end(), e->targetText,
            [](const MenuEntryGroupRef& x, const std::string& label) { return x->label < label; });
        if (slot != groups.end() && (*slot)->label == e->targetText)
            g = *slot;
        else
            g = *groups.insert(slot, NewGroup(e->targetText));
    }
    // A group keeps priority entries first, then normal ones, then low ones, with the newest first
    // within its class. Filing ids 3, 4, 2, 5, 1001 and 1002 in turn gives 2, 5, 4, 3, 1002, 1001.
    // The front entry is the head, which a click on the compact row runs.
    std::vector<MenuEntryRef>& list = g->entries;
    bool first = false;
    const int32_t id = IdOf(e);
    if (list.empty()) {
        list.push_back(e);
        first = true;
    } else if (IdOf(list.front()) >= 1000) {
        // A low head means that the whole group is low, so a new entry of any class belongs in
        // front.
        list.insert(list.begin(), e);
        first = true;
    } else if (id >= 1000) {
        auto it =
            std::find_if(list.begin(), list.end(), [](const MenuEntryRef& x) { return IdOf(x) >= 1000; });
        list.insert(it, e);
    } else if (Priority(e)) {
        list.insert(list.begin(), e);
        first = true;
    } else {
        // A normal entry goes behind the priority ones, and becomes the head only when there are
        // none.
        auto it = list.begin();
        while (it != list.end() && Priority(*it) && IdOf(*it) < 1000) ++it;
        first = it == list.begin();
        list.insert(it, e);
    }
    // A group's place among the others depends on its head alone, so an entry filed further back
    // leaves the order as it is.
    if (!first) return;
    // A known group whose head has changed is taken out before it is put back, so that it stands
    // in the order just once.
    entryGroups.erase(std::remove(entryGroups.begin(), entryGroups.end(), g), entryGroups.end());
    const MenuEntryRef& head = list.front();
    const int32_t cls = IdOf(head) >= 1000 ? 2 : Priority(head) ? 1 : 0;  // high, priority, normal
    size_t at = entryGroups.size();
    for (size_t i = 0; i < entryGroups.size(); ++i) {
        const MenuEntryRef& y = entryGroups[i]->entries.front();
        bool stop;
        if (IdOf(y) >= 1000)
            stop = true;
        else if (cls == 2)
            stop = false;
        else if (cls == 1)
            stop = true;
        else
            stop = !Priority(y);
        if (stop) {
            at = i + 1;
            break;
        }
    }
    entryGroups.insert(entryGroups.begin() + static_cast<std::ptrdiff_t>(std::min(at, entryGroups.size())),
                       g);
}

// Reuses a group from earlier ticks when nobody else holds it, so that the rebuild each tick need
// not allocate. A spare keeps its old entries alive until it is taken again, which is why they are
// cleared here and not at the reset.
MenuEntryGroupRef MiniMenu::NewGroup(const std::string& label) {
    while (!spareGroups_.empty()) {
        MenuEntryGroupRef g = std::move(spareGroups_.back());
        spareGroups_.pop_back();
        // A group a script's copy or an open submenu still holds stays theirs.
        if (g.use_count() != 1) continue;
        g->entries.clear();
        g->label = label;
        return g;
    }
    MenuEntryGroupRef g = std::make_shared<MenuEntryGroup>();
    g->label = label;
    return g;
}

// Empties the menu for a new round of entries and files Cancel as the first one, so the list holds
// at least that row afterwards. A full reset also forgets the retained entries; otherwise they
// wait for ReinsertRetained.
void MiniMenu::Reset(bool full) {
    isOpen = false;
    // The buckets and the open submenu hold references too. They must let go before a group is
    // taken from the spares, since NewGroup throws away one that is still shared. The buckets
    // themselves stay, to be reused by InsertEntry.
    for (size_t i = 0; i < groupBucketCount; ++i) groupBuckets[i].groups.clear();
    groupBucketCount = 0;
    // Every group stands in the menu's order: they are kept for the next tick.
    for (MenuEntryGroupRef& g : entryGroups) spareGroups_.push_back(std::move(g));
    entryGroups.clear();
    // A tick that files fewer groups than the last leaves some over: the
    // oldest go, so that the spares stay a few ticks' worth.
    constexpr size_t kSpareGroups = 64;
    // With 70 spares the first 6 are dropped, which are the ones put in earliest; NewGroup takes
    // from the other end.
    if (spareGroups_.size() > kSpareGroups)
        spareGroups_.erase(
            spareGroups_.begin(),
            spareGroups_.begin() + static_cast<std::ptrdiff_t>(spareGroups_.size() - kSpareGroups));
    entries.clear();
    alternateEntries.clear();
    openSubmenu.reset();
    if (full) {
        retainedEntries.clear();
        retainedAlternateEntries.clear();
    }
    InsertEntry(cancelEntry, false, false);
}

// Puts the menu away and forgets the click's candidates, so CursorAt answers -1 until the next
// Update picks them again. The flat lists and groups stay until the next reset.
void MiniMenu::Close(bool chosen) {
    openSubmenu.reset();
    isOpen = false;
    leftClickEntry.reset();
    topEntry.reset();
    secondEntry.reset();
    if (!scriptDrawn) return;
    // The script is told 1 for a choice and 0 for none while the snapshots are still in place, so
    // it can read its rows through GetDisplayedEntry one last time. They are dropped only after
    // that.
    host_.RunMenuScript({chosen ? 1 : 0});
    scriptMenuActive = false;
    scriptEntrySnapshot.clear();
    scriptGroupSnapshot.clear();
}

// Gives scripts a row by number. List -1 is the flat list, anything from 0 up is a group; a number
// out of range gives the empty entry. The result is a reference into the live list, so it must not
// be kept across a reset or an insertion.
const MenuEntryRef& MiniMenu::GetDisplayedEntry(int32_t list, int32_t index) const {
    // While a script draws the menu, the rows taken when it opened: the
    // live lists are rebuilt every tick under the script. Otherwise the
    // rows shown, which an open box keeps as they were when it opened.
    if (index < 0) return emptyEntry;
    const auto at = static_cast<size_t>(index);
    const std::vector<MenuEntryRef>& rows = scriptMenuActive           ? scriptEntrySnapshot
                                            : alternateEntries.empty() ? entries
                                                                       : alternateEntries;
    const std::vector<MenuEntryGroupRef>& groups = scriptMenuActive ? scriptGroupSnapshot : entryGroups;
    // The flat list is counted from its end, where the top row is: with 5 rows, index 0 is entry
    // 4.
    if (list == -1) return at < rows.size() ? rows[rows.size() - 1 - at] : emptyEntry;
    if (list < 0 || static_cast<size_t>(list) >= groups.size()) return emptyEntry;
    // Groups are counted from the end as well, but the entries inside one from the front.
    const MenuEntryGroupRef& group = groups[groups.size() - 1 - static_cast<size_t>(list)];
    if (!group || at >= group->entries.size()) return emptyEntry;
    return *std::next(group->entries.begin(), static_cast<std::ptrdiff_t>(at));
}

// Finds the row under y and returns it counted from the bottom, or -1 on the header and outside
// the rows. With 4 rows, a box at 100, a header of 20 and rows of 15, y 140 lies in the second row
// down, 135 to 150, and gives 2. The x is ignored, so callers that care must test it themselves.
int32_t MiniMenu::RowAtPoint(int32_t rows, int32_t top, float, float y) const {
    const int32_t rowHeight = RowHeight();
    if (rows <= 0 || rowHeight <= 0) return -1;
    const float y0 = static_cast<float>(top + HeaderHeight());
    for (int32_t g = 0; g < rows; ++g) {
        const float a = y0 + static_cast<float>(g * rowHeight);
        if (y >= a && y < a + static_cast<float>(rowHeight)) return rows - g - 1;
    }
    return -1;
}

// The inverse of RowAtPoint: for that same box, row 2 has its top at 100 + 20 + (4 - 2 - 1) * 15 =
// 135. The two must change together, or the click and the picture part ways.
int32_t MiniMenu::RowTop(int32_t boxY, int32_t rows, int32_t i) const {
    return boxY + HeaderHeight() + (rows - i - 1) * RowHeight();
}

// Both measuring and drawing build the text here, so the box is sized for exactly what its rows
// show.
std::string MiniMenu::FullText(const MenuEntry& e) const {
    std::string text = e.optionText;
    if (!e.targetText.empty()) text += separatorText + e.targetText;
    if (!e.extraText.empty()) text += separatorText + e.extraText;
    return text;
}

// Adds one entry and returns it for further settings, or null when it was refused, so callers must
// check. The lists hold the entry; the returned pointer doesn't keep it alive.
MenuEntry* MiniMenu::AddEntry(const char* option, const char* target, int32_t cursor,
                              const MenuAction& action, int32_t param0, int32_t param1, int32_t param2,
                              int32_t param3, int32_t groupKey, bool ungrouped, bool retain,
                              const std::vector<int32_t>* iconIds, bool alternate) {
    // An open box keeps the rows it was sized for, so nothing may be added under it. A menu drawn
    // by script works from its own snapshot and lets the live lists go on filling.
    if (isOpen && !scriptDrawn) return nullptr;
    if (entries.size() >= kMaxEntries) return nullptr;
    // A cursor of -1 means the manager's current one, fixed at this moment and not when the entry
    // is shown.
    if (cursor == -1 && manager_ != nullptr) cursor = manager_->cursor;
    // Asked now so that the icons are there by the time the row is drawn.
    if (iconIds)
        for (int32_t icon : *iconIds) IconTexture(icon);
    MenuEntryRef e = MenuEntry::Create();
    e->optionText = option ? option : "";
    e->targetText = target ? target : "";
    e->cursor = cursor;
    // The address is kept, not a copy, so the action must be a row of the lasting table, as
    // FindMenuAction gives, and never a temporary.
    e->action = &action;
    e->param0 = param0;
    e->param1 = param1;
    e->param2 = param2;
    e->param3 = param3;
    e->groupKey = groupKey;
    e->ungrouped = ungrouped;
    if (iconIds) e->iconIds = *iconIds;
    InsertEntry(e, retain, alternate);
    return e.get();
}

MenuEntry* MiniMenu::AddTargetEntry(const char* option, const char* target, int32_t cursor,
                                    const MenuAction& action, int32_t param0, int32_t param1, int32_t param2,
                                    int32_t param3, int32_t groupKey, bool ungrouped, bool retain) {
    return AddEntry(option, target, cursor, action, param0, param1, param2, param3, groupKey, ungrouped,
                    retain, nullptr, false);
}

void MiniMenu::WalkTo(int32_t x, int32_t z, int32_t mode) {
    // The mode goes in param1 and the tile in param2 and param3, where BuildMenuActionPacket and
    // RunAction read them. The entry is retained, so it can outlast a reset that isn't full. Its
    // key is x in the high half and z in the low half, 196613 for tile (3, 5), but with no target
    // text the entry gets a group of its own whatever the key.
    AddTargetEntry(walkHereText.c_str(), "", walkHereCursor, FindMenuAction(menu_action::kWalkHere), -1, mode,
                   x, z, x << 16 | z, false, true);
}

// Meant to follow a reset that isn't full: the same entry objects are filed again. Retain is false
// here, since they are in the retained lists already and would otherwise double with each call.
void MiniMenu::ReinsertRetained() {
    // Copies: inserting appends to the lists being read otherwise.
    const std::vector<MenuEntryRef> kept = retainedEntries;
    const std::vector<MenuEntryRef> keptAlternate = retainedAlternateEntries;
    for (const MenuEntryRef& e : kept) InsertEntry(e, false, false);
    for (const MenuEntryRef& e : keptAlternate) InsertEntry(e, false, true);
}

// The row height and the bands are all derived from the font. With an ascent of 12 and a descent
// of 3, rows are 15 high and the bands are 13 and 4.
void MenuLook::FontLoaded(const FontMetrics& metrics) {
    font = &metrics;
    upperHeight = FontMaxAscent(metrics);
    const int32_t lower = FontMaxDescent(metrics);
    rowHeight = upperHeight + lower;
    bandAbove = upperHeight + 1;
    bandBelow = lower + 1;
}

// Finds the active look's font on demand. A font that isn't there yet gives null and is asked for
// again on the next call; once found, its metrics are kept in the look. Until then Update, Open
// and Draw do no box work.
const FontMetrics* MiniMenu::LookFont() {
    MenuLook& look = *activeLook;
    if (look.font != nullptr) return look.font;
    if (look.fontId == -1) {
        look.fontId = host_.TextFontId();
        if (look.fontId == -1) return nullptr;
    }
    const FontMetrics* m = host_.FontById(look.fontId);
    if (m != nullptr) look.FontLoaded(*m);
    return m;
}

void MiniMenu::ResetSkinnedLook() {
    skinnedLook = std::make_unique<SkinnedMenuLook>();
    // The active look is a plain pointer and may have pointed at the skinned look just destroyed,
    // so it has to be turned to the plain one before anything draws.
    activeLook = &plainLook;
}

// Takes over the new look and makes it the active one; it must not be null. The menu is closed
// first, because an open box was measured with the old look's font and row height.
void MiniMenu::SetSkinnedLook(std::unique_ptr<SkinnedMenuLook> look) {
    Close(true);
    skinnedLook = std::move(look);
    activeLook = skinnedLook.get();
    skinnedLook->LoadPieces(host_);
    LookFont();
}

void MiniMenu::AgeIcons() {
    // A texture someone still draws with stays until they let it go.
    constexpr uint32_t kIconMaxAge = 200;
    iconCache_.Age(kIconMaxAge);
}

const SpriteFrame* MiniMenu::IconTexture(int32_t id) {
    // Going through 32 unsigned bits keeps a negative id from spreading its sign: -1 becomes the
    // key 0xFFFFFFFF.
    const auto key = static_cast<uint64_t>(static_cast<uint32_t>(id));
    if (SharedRef<SpriteFrameList>* held = iconCache_.Find(key)) return ReadyFrame(held->Get());
    // A miss, or an icon whose frames the store could not give yet: asked
    // again, in place of the empty entry.
    const SharedRef<SpriteFrameList>& frames = iconCache_.Insert(key, host_.SpriteFrames(id), 1);
    return ReadyFrame(frames.Get());
}

const SpriteFrame* MiniMenu::EntryMarker() {
    // The handle is asked for until the host gives one and then kept. The texture is still checked
    // on each call, as it can come later or go away.
    if (!entryMarker_) entryMarker_ = host_.EntryMarkerFrames();
    return ReadyFrame(entryMarker_.Get());
}

// Appends to the list without clearing it. While the definitions aren't ready nothing is added,
// and ids with no sprite are left out, so the output can be shorter than the input.
void MiniMenu::CollectIconIds(std::vector<int32_t>& out, MenuIconDefinitions& definitions,
                              const std::vector<int32_t>& ids) {
    if (!definitions.Ready()) return;
    for (int32_t id : ids) {
        const int32_t sprite = definitions.SpriteOf(id);
        if (sprite != -1) out.push_back(sprite);
    }
}

// One tick of the menu: sorts the rows, picks the entries that a direct click would run, then
// either decides whether a click opens the box or runs something, or serves the box that is open.
// It runs after the tick's entries have been added, since it chooses among those in the lists.
void MiniMenu::Update(const MenuTickInput& in) {
    modifiers = in.modifiers;
    AgeIcons();
    if (clickCrossState != 0) ++clickCrossTicks;
    // Low-class entries (ids of 1000 and more) stay at the front, drawn lowest;
    // the priority actions go last, drawn on top. The side lists keep their
    // room from tick to tick.
    orderedLowerEntries_.clear();
    orderedPriorityEntries_.clear();
    size_t keptCount = 0;
    // Splits by class while keeping the order inside each class: ids 1006, 3, 2, 1001, 4 become
    // 1006, 1001, 3, 4, 2. The last entry is the top row and the default for a click.
    for (MenuEntryRef& e : entries) {
        if (IdOf(e) > 999)
            entries[keptCount++] = std::move(e);
        else if (Priority(e))
            orderedPriorityEntries_.push_back(std::move(e));
        else
            orderedLowerEntries_.push_back(std::move(e));
    }
    // The slots past the kept ones hold moved-from references and must go before the other classes
    // are appended.
    entries.resize(keptCount);
    for (MenuEntryRef& e : orderedLowerEntries_) entries.push_back(std::move(e));
    for (MenuEntryRef& e : orderedPriorityEntries_) entries.push_back(std::move(e));
    orderedLowerEntries_.clear();
    orderedPriorityEntries_.clear();
    const bool alternate = !alternateEntries.empty();
    // Alternate entries stand in for the main list, so the code below ranks and picks from them
    // without knowing the difference. The main list waits in savedEntries_, and the ways out of
    // the closed menu's part swap it back.
    if (alternate) {
        savedEntries_.swap(entries);
        entries.assign(alternateEntries.begin(), alternateEntries.end());
    }

    const bool event = in.button >= 0;
    // A script's click area keeps clicks outside it from a closed menu's
    // bindings; an open box's rows are chosen wherever the box lies.
    bool inArea = event;
    if (event && manager_ != nullptr) {
        const int32_t* area = manager_->menuClickArea;
        // An area of four zeros means that no area is set. Otherwise it is x, y, width and height,
        // with the edges counted as inside.
        if ((area[0] | area[1] | area[2] | area[3]) != 0 &&
            !(in.eventX >= static_cast<float>(area[0]) &&
              in.eventX <= static_cast<float>(area[0] + area[2]) &&
              in.eventY >= static_cast<float>(area[1]) && in.eventY <= static_cast<float>(area[1] + area[3])))
            inArea = false;
    }
    // A click is judged where it happened; the pointer may have moved on since.
    const float px = event ? in.eventX : in.pointerX;
    const float py = event ? in.eventY : in.pointerY;
    const size_t n = entries.size();
    // A single row is just Cancel in the main list, so there is nothing for a direct click to run.
    if (n < 2) {
        leftClickEntry.reset();
        topEntry.reset();
        secondEntry.reset();
    } else {
        leftClickEntry = entries[n - 1];
        // The alternate binding takes the row below the top one. With two rows that would be the
        // first entry, which in the main list is Cancel, hence the demand for three.
        if (MenuBindings::Triggers(bindings.alternate, in) && n >= 3) leftClickEntry = entries[n - 2];
        leftClickIcons.assign(leftClickEntry->iconIds.begin(), leftClickEntry->iconIds.end());
        topEntry = entries[n - 1];
        if (n >= 3)
            secondEntry = entries[n - 2];
        else
            secondEntry.reset();
    }
    const FontMetrics* font = LookFont();
    const int32_t rowHeight = RowHeight();
    auto restore = [&] {
        alternateEntries.clear();
        if (alternate) {
            savedEntries_.swap(entries);
            savedEntries_.clear();
        }
    };
    // Without a font the rows have no height, so no box can be opened or hit. The click candidates
    // chosen above still stand, which keeps the cursor right.
    if (font == nullptr) {
        skipInput = false;
        if (alternate) {
            savedEntries_.swap(entries);
            savedEntries_.clear();
        }
        return;
    }
    int32_t canvasW = 0, canvasH = 0;
    host_.CanvasSize(canvasW, canvasH);
    if (!isOpen) {
        const int32_t rows = static_cast<int32_t>(n);
        // Decided only while the box is closed, so an open one never changes its form. The groups
        // are used when the row limit is reached or the rows don't fit: 40 rows of 15 with a
        // header of 20 need 620, too many for a canvas 600 high.
        isCompact = (maxRows != -1 && rows >= maxRows) || canvasH < rows * rowHeight + HeaderHeight();
        const bool pressed0 = inArea && MenuBindings::Triggers(bindings.select, in);
        const bool pressed1 = inArea && MenuBindings::Triggers(bindings.secondSelect, in);
        const bool pressed2 = inArea && MenuBindings::Triggers(bindings.open, in);
        // Set from elsewhere to swallow the clicks of one tick. The sorting and picking above have
        // been done all the same.
        if (skipInput) {
            skipInput = false;
            if (alternate) {
                savedEntries_.swap(entries);
                savedEntries_.clear();
            }
            return;
        }
        bool open;
        if (!pressed0 && !pressed1) {
            open = pressed2;
        } else if (in.leftClickOpens && n >= 3) {
            open = true;
        } else {
            // A left click also opens the menu when the top row is the low component op, so that
            // this action takes a deliberate choice from the box. The test is on the top entry
            // even where the alternate binding changed the left-click entry.
            open = pressed2 || (topEntry && IdOf(topEntry) == menu_action::kComponentOpLow);
        }
        // While the press is held or a drag runs, it isn't known whether this will be a click. The
        // action is then noted in pendingPress, 1 to select and 2 to open, for RunPendingPress to
        // carry out later.
        const bool held = in.pressHeld || in.dragRunning;
        if (!open || entries.empty()) {
            if (pressed1 && secondEntry) {
                Select(secondEntry, px, py);
            } else if (pressed0) {
                if (!leftClickEntry) {
                    // A click with no entry to run still ends the target mode.
                    if (manager_ && manager_->targetMode.active) manager_->CancelTargetMode();
                } else if (!held) {
                    Select(leftClickEntry, px, py);
                } else {
                    pendingPress = 1;
                    pendingEntry = leftClickEntry;
                }
            }
            // With nothing held, an action noted on an earlier tick is out of date and must not
            // fire later.
            if (!held) {
                pendingPress = 0;
                pendingEntry.reset();
            }
        } else if (held) {
            pendingPress = 2;
            pendingEntry.reset();
            if (alternate) {
                savedEntries_.swap(entries);
                savedEntries_.clear();
            }
            skipInput = false;
            return;
        } else {
            if (scriptDrawn) {
                // The snapshots come before Open, which hands their sizes to the script and leaves
                // the rows to be read from them. They are copies of the references, so a reset of
                // the live lists doesn't touch them.
                scriptEntrySnapshot.assign(entries.begin(), entries.end());
                scriptGroupSnapshot.assign(entryGroups.begin(), entryGroups.end());
            }
            Open(px, py);
            pendingPress = 0;
            pendingEntry.reset();
        }
        restore();
    } else if (!scriptDrawn) {
        if (in.cancel) {
            // Escape puts the box away without choosing.
            Close(false);
        } else if (event && MenuBindings::Triggers(bindings.choose, in)) {
            // The submenu is tried before the main box because it is drawn over it. A click on its
            // header finds no row, but closes the menu too.
            if (openSubmenu && Inside(submenuBox, px, py, 0)) {
                const int32_t count = static_cast<int32_t>(openSubmenu->entries.size());
                const int32_t r = RowAtPoint(count, submenuBox[1], px, py);
                MenuEntryRef chosen;
                if (r != -1) {
                    auto it = openSubmenu->entries.begin();
                    // RowAtPoint counts from the bottom, while the group's entries run from the
                    // top. With 5 entries, the top row is 4 and becomes position 0.
                    std::advance(it, count - 1 - r);
                    chosen = *it;
                }
                // The action runs while the box is still open: its packets say so.
                if (chosen) Select(chosen, px, py);
                Close(false);
            } else if (Inside(mainBox, px, py, 0)) {
                if (isCompact) {
                    const int32_t count = static_cast<int32_t>(entryGroups.size());
                    const int32_t r = RowAtPoint(count, mainBox[1], px, py);
                    // In the compact form a click on the header finds no row and leaves the box
                    // open, unlike in the full form below.
                    if (r != -1 && count > 0) {
                        // Groups are drawn first to last from the top.
                        const MenuEntryRef chosen =
                            entryGroups[static_cast<size_t>(count - 1 - r)]->entries.front();
                        Select(chosen, px, py);
                        Close(false);
                    }
                } else {
                    const int32_t r = RowAtPoint(static_cast<int32_t>(n), mainBox[1], px, py);
                    // The entry is copied out, so it lives on even if the action empties the
                    // lists. The row number is the index itself, because the last entry is drawn
                    // at the top.
                    const MenuEntryRef chosen = r != -1 ? entries[static_cast<size_t>(r)] : nullptr;
                    if (chosen) Select(chosen, px, py);
                    Close(false);
                }
            }
        } else {
            // The 10 units of slack let the pointer stray a little without losing the box. Once
            // the submenu is gone, the main box is looked at in the same tick, so moving to
            // another group can open its submenu straight away.
            if (openSubmenu && !Inside(submenuBox, px, py, 10)) openSubmenu.reset();
            if (!openSubmenu) {
                if (Inside(mainBox, px, py, 10)) {
                    if (isCompact) {
                        const int32_t count = static_cast<int32_t>(entryGroups.size());
                        const int32_t r = RowAtPoint(count, mainBox[1], px, py);
                        if (r != -1) {
                            const int32_t visual = count - 1 - r;
                            const MenuEntryGroupRef& g = entryGroups[static_cast<size_t>(visual)];
                            // A group of one is drawn as a plain row, and a submenu would only
                            // repeat it.
                            if (g->entries.size() > 1) {
                                int32_t w = MeasureTextWithImages(
                                    titleText.c_str(), static_cast<int32_t>(titleText.size()), *font);
                                for (const MenuEntryRef& e : g->entries)
                                    w = std::max(w, EntryWidth(*e, *font));
                                w += 8;
                                const int32_t h =
                                    HeaderHeight() + rowHeight * static_cast<int32_t>(g->entries.size());
                                int32_t x = mainBox[0] + mainBox[2];
                                // The submenu opens to the right of the box, or to the left if it
                                // would run off the canvas. With a canvas 800 wide, a box from 500
                                // to 700 and a submenu of 150, 850 is too far, so it starts at
                                // 350. The clamp below then keeps it on the canvas, favouring the
                                // left edge if it is too wide.
                                if (canvasW < x + w) x = mainBox[0] - w;
                                x = std::max(0, std::min(x, canvasW - w));
                                // Both boxes have a header of the same height, so this puts the
                                // submenu's first row level with the group's row, unless the
                                // canvas edge moves it.
                                int32_t y = mainBox[1] + visual * rowHeight;
                                y = std::max(0, std::min(y, canvasH - h));
                                openSubmenu = g;
                                submenuBox[0] = x;
                                submenuBox[1] = y;
                                submenuBox[2] = w;
                                submenuBox[3] = h;
                            }
                        }
                    }
                } else {
                    Close(false);
                }
            }
        }
    }
    // The flag counts for one tick at most, even when the box was open and it had no effect.
    skipInput = false;
}

// Runs an entry's action, leaves the click marker and ends the target mode. Nothing happens for a
// null entry or during a logout, so callers may pass an empty reference.
void MiniMenu::Select(const MenuEntryRef& entry, float x, float y) {
    if (!entry || host_.LoggingOut()) return;
    const MenuAction& d = *entry->action;
    // Stored before RunAction, which reads them to place its own marker for the tile actions.
    lastSelectX = x;
    lastSelectY = y;
    RunAction(entry, x, y);
    // 0 leaves the marker as it was, 1 plays the first half of its frames and 2, the default, the
    // second half. Walking takes 1, except in mode 1, which shows none.
    int32_t cross = 2;
    if (d.id == menu_action::kWalkHere)
        cross = entry->param1 == 1 ? 0 : 1;
    else if (d.id == menu_action::kFaceHere || d.id == menu_action::kUseOnTile)
        cross = 1;
    else if (d.id == menu_action::kCancel || (d.kind & ~8) == 1)
        cross = 0;
    if (cross != 0) {
        clickCrossState = cross;
        clickCrossX = static_cast<int32_t>(x);
        clickCrossY = static_cast<int32_t>(y);
        clickCrossTicks = 0;
    }
    // This action has just started a target mode, and cancelling now would undo it. For the others
    // the cancel comes after RunAction, which still needs the mode's source for its packet.
    if (d.id == menu_action::kSelectComponent) return;
    if (manager_ && manager_->targetMode.active) manager_->CancelTargetMode();
}

// Carries out what Update put off while the press was held. The note is cleared in any case, so
// one press can't act twice.
void MiniMenu::RunPendingPress(float x, float y) {
    if (pendingPress == 1)
        Select(pendingEntry, x, y);
    else if (pendingPress == 2)
        Open(x, y);
    pendingPress = 0;
    pendingEntry.reset();
}

// Collects what a packet needs beyond the entry. The source fields are filled only during a target
// mode and otherwise keep their defaults. RunComponentAction starts from this too and adds the
// target object.
MenuActionContext MiniMenu::ActionContext() const {
    MenuActionContext c;
    c.modifiers = modifiers;
    c.open = isOpen;
    if (manager_ && manager_->targetMode.active) {
        c.sourceId = manager_->targetMode.sourceId;
        c.sourceChild = manager_->targetMode.sourceChild;
        c.sourceObject = manager_->targetMode.objectId;
    }
    return c;
}

void MiniMenu::RunAction(const MenuEntryRef& entry, float, float) {
    const MenuEntry& e = *entry;
    const MenuAction& a = *e.action;
    MenuActionContext c = ActionContext();
    int32_t level = 0, index = -1;
    float position[3] = {0, 0, 0};
    const bool local = host_.LocalPlayer(level, position, index);
    c.localPlayerIndex = index;
    std::copy(position, position + 3, c.localPosition);
    // Needs rights above 0 and modifier bits 0 and 2 both held. It replaces the packet for the
    // walk and face actions and leaves other actions alone.
    const bool teleport = host_.Rights() > 0 && (modifiers & 1) && (modifiers & 4);
    int32_t opcode = -1;
    std::vector<uint8_t> payload;
    switch (a.kind) {
        case kTileTarget:
            if (a.id == menu_action::kCancel) return;
            if (a.id == menu_action::kWalkHere || a.id == menu_action::kFaceHere) {
                // Walking and facing need a local player, while using something on a tile sends
                // its packet without one and just marks no destination.
                if (!local) return;
                if (teleport) {
                    host_.Teleport(level, e.param2, e.param3);
                    return;
                }
            }
            if (a.id == menu_action::kFaceHere || a.id == menu_action::kUseOnTile) {
                clickCrossState = 1;
                clickCrossX = static_cast<int32_t>(lastSelectX);
                clickCrossY = static_cast<int32_t>(lastSelectY);
                clickCrossTicks = 0;
            }
            if (!BuildMenuActionPacket(a, e, c, opcode, payload)) return;
            // The walk marks its destination before its packet goes.
            if (a.id != menu_action::kFaceHere && local)
                host_.MarkDestination(e.param2 * 512, e.param3 * 512, level);
            host_.QueuePacket(opcode, payload);
            return;
        case kGroundItemTarget:
        case kNpcTarget:
        case kSceneryTarget:
            if (!BuildMenuActionPacket(a, e, c, opcode, payload)) return;
            host_.QueuePacket(opcode, payload);
            // Here param2 and param3 are the tile, as in the packet. Without a local player the
            // packet has still gone; only the mark is left out.
            if (local) host_.MarkDestination(e.param2 * 512, e.param3 * 512, level);
            return;
        case kPlayerTarget:
        case kSelfTarget: {
            if (!BuildMenuActionPacket(a, e, c, opcode, payload)) return;
            host_.QueuePacket(opcode, payload);
            // Only using something on another player marks a destination, at that player's
            // position. It is already in world units and isn't multiplied by 512 as a tile is.
            if (a.id == menu_action::kUseOnPlayer && e.param1 != index) {
                int32_t otherLevel = 0;
                float other[3] = {0, 0, 0};
                if (host_.PlayerAt(e.param1, otherLevel, other))
                    host_.MarkDestination(static_cast<int32_t>(other[0]), static_cast<int32_t>(other[2]),
                                          otherLevel);
            }
            return;
        }
        case kScriptTarget:
            // Options 1-5 run triggers 10-14 for the subject and its category.
            host_.RunScriptTrigger(10 + a.id - menu_action::kScriptOp1, e.param1, e.param2);
            return;
        case kComponentTarget:
            RunComponentAction(e);
            return;
        default:
            return;
    }
}

// The width of the text plus the icons and the marker. Pictures that aren't ready add nothing, so
// a box measured too early is narrower; that is why AddEntry asks for the icons ahead of time.
int32_t MiniMenu::EntryWidth(const MenuEntry& e, const FontMetrics& font) {
    const std::string text = FullText(e);
    int32_t width = MeasureTextWithImages(text.c_str(), static_cast<int32_t>(text.size()), font);
    for (int32_t icon : e.iconIds)
        if (const SpriteFrame* frame = IconTexture(icon)) {
            int32_t ox = 0, oy = 0;
            FrameOffsets(*frame, ox, oy);
            width += frame->width + ox + oy;
        }
    if (e.showsMarker)
        if (const SpriteFrame* marker = EntryMarker()) width += marker->width + 4;
    return width;
}

void MiniMenu::OpenScriptDrawn(float px, float py) {
    // Set before the script runs, so that its first questions to GetDisplayedEntry are answered
    // from the snapshots. isOpen stays false for such a menu, and the live lists go on being
    // rebuilt under it.
    scriptMenuActive = true;
    host_.RunMenuScript({static_cast<int32_t>(px), static_cast<int32_t>(py),
                         static_cast<int32_t>(scriptEntrySnapshot.size()),
                         static_cast<int32_t>(scriptGroupSnapshot.size())});
}

// Measures the rows and places the box. It can decline: with nothing but Cancel, or with just the
// face entry and Cancel when that menu is to be skipped, unless the host says that the menu opens
// regardless; and without a font in any case.
void MiniMenu::Open(float px, float py) {
    if (scriptDrawn) return OpenScriptDrawn(px, py);
    const size_t n = entries.size();
    if (!host_.MenuAlwaysOpens()) {
        if (n == 1) return;
        if (skipFaceHereMenu && n == 2 && topEntry && topEntry->optionText == faceHereText) return;
    }
    const FontMetrics* font = LookFont();
    if (font == nullptr) return;
    int32_t width = MeasureTextWithImages(titleText.c_str(), static_cast<int32_t>(titleText.size()), *font);
    int32_t rows;
    if (isCompact) {
        for (const MenuEntryGroupRef& g : entryGroups) {
            // A group is measured by its head. If that has a target but no option text, the arrow
            // form is measured in its place.
            const MenuEntry& head = *g->entries.front();
            const std::string text = !head.targetText.empty() && head.optionText.empty()
                                         ? head.targetText + "  >"
                                         : FullText(head);
            width = std::max(width,
                             MeasureTextWithImages(text.c_str(), static_cast<int32_t>(text.size()), *font));
        }
        width += 8;
        rows = static_cast<int32_t>(entryGroups.size());
    } else {
        for (const MenuEntryRef& e : entries) width = std::max(width, EntryWidth(*e, *font));
        width += 8;
        rows = static_cast<int32_t>(n);
    }
    // Together with the 8 above, this leaves 18 units around the widest text: 120 gives a box of
    // 138.
    width += 10;
    const int32_t height = rows * RowHeight() + HeaderHeight();
    isOpen = true;
    int32_t canvasW = 0, canvasH = 0;
    host_.CanvasSize(canvasW, canvasH);
    // The box opens at the pointer's height and is centred on it sideways: at x 400 a width of 138
    // starts at 331. The outer max comes last, so a box larger than the canvas still shows its top
    // left corner, title included.
    mainBox[1] = std::max(0, std::min(static_cast<int32_t>(py), canvasH - height));
    mainBox[0] = std::max(0, std::min(static_cast<int32_t>(px) - width / 2, canvasW - width));
    mainBox[2] = width;
    mainBox[3] = height;
}

void MiniMenu::DrawRow(float px, float py, const int32_t box[4], int32_t rowTop, const MenuEntry& e,
                       uint32_t normal, uint32_t hover) {
    ComponentCanvas* canvas = host_.Canvas();
    if (canvas == nullptr) return;
    const int32_t rowHeight = RowHeight();
    // The far edges don't count, so a pointer on the border between two rows lights just one of
    // them, as in RowAtPoint.
    const bool over = e.highlightable && px >= static_cast<float>(box[0]) &&
                      px < static_cast<float>(box[0] + box[2]) && py >= static_cast<float>(rowTop) &&
                      py < static_cast<float>(rowTop + rowHeight);
    std::string text = FullText(e);
    canvas->DrawTextLine(text, box[0] + 3, rowTop + 1, activeLook->fontId, over ? hover : normal);
    if ((e.iconIds.empty() && !e.showsMarker) || activeLook->font == nullptr) return;
    // Each icon after the text so far and a space; the marker after the last.
    text += ' ';
    const FontMetrics& font = *activeLook->font;
    // Measured after the space was added, so the gap before the first icon is already part of it.
    const int32_t textWidth = MeasureTextWithImages(text.c_str(), static_cast<int32_t>(text.size()), font);
    const int32_t space = MeasureTextWithImages(" ", 1, font);
    // The pen starts at the box and not after the text; the text's width is added when each
    // picture is placed. With the box at 100, a text of 60 and an icon 16 wide with margins 1 and
    // 2, the icon lands at 166. A space of 4 then moves the pen by 26, so a second such icon lands
    // at 192.
    int32_t pen = box[0];
    for (int32_t icon : e.iconIds) {
        const SpriteFrame* frame = IconTexture(icon);
        // An icon that isn't ready leaves no gap, and the others move up.
        if (frame == nullptr) continue;
        int32_t ox = 0, oy = 0;
        FrameOffsets(*frame, ox, oy);
        DrawFrame(*canvas, *frame, pen + textWidth + ox + 5, rowTop);
        pen += frame->width + ox + oy + space + 3;
    }
    // The marker is raised by the font's ascent and so stands mostly above the row's top.
    if (e.showsMarker)
        if (const SpriteFrame* marker = EntryMarker())
            DrawFrame(*canvas, *marker, pen + textWidth + 5, rowTop - activeLook->upperHeight);
}

void PlainMenuLook::DrawList(MiniMenu& menu, const int32_t box[4], const std::vector<MenuEntryRef>& list,
                             bool headerOnly, float px, float py) {
    ComponentCanvas* canvas = menu.Host().Canvas();
    if (canvas == nullptr) return;
    const int32_t x = box[0], y = box[1], w = box[2], h = box[3];
    const int32_t header = HeaderHeight();
    // Colours are red, green, blue and alpha from the top byte down. The whole box is filled
    // first, then the title strip and the outline go over it, so the order matters.
    canvas->FillRectAlpha(x, y, w, h, 0x5D5447FFu, 1);
    canvas->FillRectAlpha(x + 1, y + 1, w - 2, header, 0x000000FFu, 1);
    canvas->DrawRectOutline(x + 1, y + header + 2, w - 2, h - header - 3, 1, 0x000000FFu, 1);
    canvas->DrawTextLine(menu.titleText, x + 3, y, fontId, 0x5D5447FFu);
    if (headerOnly) return;
    // Rows where the hit test finds them, so the row drawn under the
    // pointer is the one a click runs.
    const int32_t n = static_cast<int32_t>(list.size());
    for (int32_t i = 0; i < n; ++i)
        menu.DrawRow(px, py, box, menu.RowTop(y, n, i), *list[static_cast<size_t>(i)], 0xFFFFFFFFu,
                     0xFFFF00FFu);
}

void PlainMenuLook::DrawMenu(MiniMenu& menu, float px, float py) {
    DrawList(menu, menu.mainBox, menu.entries, menu.isCompact, px, py);
}

namespace {

// A piece's picture over a rectangle; `middleColumn` and `middleRow` take
// only the texture's centre line across that way, to stretch it.
void DrawPiece(ComponentCanvas& canvas, const MenuFramePiece& piece, int32_t x, int32_t y, int32_t w,
               int32_t h, bool mirrored, bool middleColumn, bool middleRow) {
    // Nothing is checked here: the caller must have found the piece Loaded in this same draw.
    const SharedRef<TextureEntry>& entry = piece.frames->frames.front().texture;
    const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
    PictureQuad quad;
    quad.texture = entry->page->texture.Get();
    quad.x0 = x;
    quad.y0 = y;
    quad.x1 = x + w;
    quad.y1 = y + h;
    quad.s0 = slot.u;
    quad.s1 = slot.u + slot.du;
    quad.t0 = slot.v;
    quad.t1 = slot.v + slot.dv;
    // Both ends of the quad get the same texture coordinate, so all its pixels show the centre
    // line and any width can be filled without visible stretching. Mirroring comes last and
    // changes nothing across a collapsed column.
    if (middleColumn) quad.s0 = quad.s1 = slot.u + slot.du / 2;
    if (middleRow) quad.t0 = quad.t1 = slot.v + slot.dv / 2;
    if (mirrored) std::swap(quad.s0, quad.s1);
    canvas.DrawPicture(quad);
}

}  // namespace

bool MenuFramePiece::Loaded() const {
    // Asked at each draw, because a texture can lose its place after it was ready once. LoadPieces
    // then asks for the piece again.
    if (!frames || frames->frames.empty()) return false;
    const SharedRef<TextureEntry>& entry = frames->frames.front().texture;
    return entry && entry->IsValid() && entry->page->texture;
}

void SkinnedMenuLook::LoadPieces(MiniMenuHost& host) {
    // In the order the configure command names them.
    for (MenuFramePiece* piece : {&headerCentre, &headerSide, &bottom, &side, &corner}) {
        // A sprite of -1 means that the look has no such piece. Pieces already there cost nothing
        // here, so the call can be repeated at each draw until the late ones have come.
        if (piece->sprite == -1 || piece->Loaded()) continue;
        piece->frames = host.SpriteFrames(piece->sprite);
        if (piece->frames && !piece->frames->frames.empty()) {
            piece->width = piece->frames->frames.front().width;
            piece->height = piece->frames->frames.front().height;
        }
    }
}

// Paints the title strip and the body's background together, so it has to come before the
// highlight, the border and the rows of the same box, or it would cover them.
void SkinnedMenuLook::DrawHeader(MiniMenu& menu, const int32_t box[4], const std::string& text) {
    ComponentCanvas* canvas = menu.Host().Canvas();
    if (canvas == nullptr) return;
    const int32_t x = box[0], y = box[1], w = box[2], h = box[3];
    const int32_t header = HeaderHeight();
    const bool opaqueBox = (boxColour & 0xFFu) == 0xFFu;
    if (headerSide.Loaded() && headerCentre.Loaded()) {
        // The side picture is used twice, mirrored on the right, and the centre fills what is
        // left: 176 for a box of 200 with sides of 12.
        const int32_t sw = headerSide.width;
        DrawPiece(*canvas, headerCentre, x + sw, y, w - 2 * sw, header + 1, false, true, false);
        DrawPiece(*canvas, headerSide, x, y, sw, header, false, false, false);
        DrawPiece(*canvas, headerSide, x + w - sw, y, sw, header, true, false, false);
    } else {
        // A translucent header is written as it is, unblended.
        canvas->FillRectAlpha(x, y, w, header, boxColour, opaqueBox ? 0 : 1);
    }
    // The text colour has no alpha, so it is shifted up a byte and made opaque: 0x112233 becomes
    // 0x112233FF.
    canvas->DrawTextLine(text, x + 3, y + 2, fontId, static_cast<uint32_t>(textColour) << 8 | 0xFFu);
    canvas->FillRectAlpha(x, y + header, w, h - header, boxColour, opaqueBox ? 1 : 0);
}

void SkinnedMenuLook::DrawBorder(MiniMenu& menu, const int32_t box[4]) {
    ComponentCanvas* canvas = menu.Host().Canvas();
    // All three pieces or none, since the corners are placed by the bottom strip's height and the
    // strip by the corners' width.
    if (canvas == nullptr || !bottom.Loaded() || !side.Loaded() || !corner.Loaded()) return;
    const int32_t x = box[0], y = box[1], w = box[2], h = box[3];
    const int32_t header = HeaderHeight();
    DrawPiece(*canvas, bottom, x + corner.width, y + h, w - 2 * corner.width, bottom.height, false, true,
              false);
    DrawPiece(*canvas, side, x, y + header, side.width, h - header, false, false, true);
    DrawPiece(*canvas, side, x + w - side.width, y + header, side.width, h - header, true, false, true);
    // The bottom strip hangs below the box, and the corners end level with it. With the box ending
    // at 300, a strip of 6 and corners of 10, they run from 296 to 306 and are drawn last, over
    // the sides.
    const int32_t cy = y + h + bottom.height - corner.height;
    DrawPiece(*canvas, corner, x, cy, corner.width, corner.height, false, false, false);
    DrawPiece(*canvas, corner, x + w - corner.width, cy, corner.width, corner.height, true, false, false);
}

void SkinnedMenuLook::HighlightRow(MiniMenu& menu, const int32_t box[4], float py, int32_t rows) {
    ComponentCanvas* canvas = menu.Host().Canvas();
    // RowAtPoint takes no notice of the x, so any value will do; the caller has already checked
    // that the pointer is over the box sideways.
    const int32_t r = menu.RowAtPoint(rows, box[1], 0.0f, py);
    if (canvas == nullptr || r == -1) return;
    // Turns the row counted from the bottom back into a distance from the top, as RowTop does.
    canvas->FillRectAlpha(box[0], box[1] + HeaderHeight() + (rows - r - 1) * rowHeight, box[2], rowHeight,
                          highlightColour, (boxColour & 0xFFu) == 0xFFu ? 1 : 0);
}

void SkinnedMenuLook::DrawList(MiniMenu& menu, const int32_t box[4], const std::vector<MenuEntryRef>& list,
                               bool headerOnly, float px, float py) {
    LoadPieces(menu.Host());
    DrawHeader(menu, box, menu.titleText);
    if (headerOnly) return;
    DrawBorder(menu, box);
    const uint32_t normal = static_cast<uint32_t>(textColour) << 8 | 0xFFu;
    const uint32_t hover = static_cast<uint32_t>(hoverTextColour) << 8 | 0xFFu;
    const int32_t n = static_cast<int32_t>(list.size());
    for (int32_t i = 0; i < n; ++i)
        menu.DrawRow(px, py, box, menu.RowTop(box[1], n, i), *list[static_cast<size_t>(i)], normal, hover);
}

// Draws in layers: background, highlight, border, then text, so that the text stays readable. In
// the compact form the submenu's border and rows come last of all, over the main box's rows.
void SkinnedMenuLook::DrawMenu(MiniMenu& menu, float px, float py) {
    ComponentCanvas* canvas = menu.Host().Canvas();
    if (canvas == nullptr) return;
    LoadPieces(menu.Host());
    const int32_t* box = menu.mainBox;
    const int32_t x = box[0], y = box[1], w = box[2];
    const int32_t header = HeaderHeight();
    const uint32_t normal = static_cast<uint32_t>(textColour) << 8 | 0xFFu;
    const uint32_t hover = static_cast<uint32_t>(hoverTextColour) << 8 | 0xFFu;
    const bool overX = px >= static_cast<float>(x) && px < static_cast<float>(x + w);
    DrawHeader(menu, box, menu.titleText);
    if (!menu.isCompact) {
        const int32_t n = static_cast<int32_t>(menu.entries.size());
        if (overX) {
            const int32_t r = menu.RowAtPoint(n, y, px, py);
            // Entries that can't be highlighted keep their plain background as well as their plain
            // text colour, which DrawRow sees to.
            if (r != -1 && menu.entries[static_cast<size_t>(r)]->highlightable)
                HighlightRow(menu, box, py, n);
        }
        DrawBorder(menu, box);
        for (int32_t i = 0; i < n; ++i)
            menu.DrawRow(px, py, box, menu.RowTop(y, n, i), *menu.entries[static_cast<size_t>(i)], normal,
                         hover);
        return;
    }
    const int32_t groups = static_cast<int32_t>(menu.entryGroups.size());
    if (overX) HighlightRow(menu, box, py, groups);
    // Holding the group by a copy of the reference keeps it alive for the whole draw.
    const MenuEntryGroupRef submenu = menu.openSubmenu;
    const int32_t* sub = menu.submenuBox;
    if (submenu) {
        DrawHeader(menu, sub, submenu->label);
        if (px >= static_cast<float>(sub[0]) && px < static_cast<float>(sub[0] + sub[2]))
            HighlightRow(menu, sub, py, static_cast<int32_t>(submenu->entries.size()));
    }
    DrawBorder(menu, box);
    for (int32_t g = 0; g < groups; ++g) {
        const MenuEntryGroup& group = *menu.entryGroups[static_cast<size_t>(g)];
        const int32_t top = y + header + g * rowHeight;
        // A lone entry is drawn in full with its icons. Larger groups show their label and an
        // arrow, and their entries appear in the submenu.
        if (group.entries.size() == 1) {
            menu.DrawRow(px, py, box, top, *group.entries.front(), normal, hover);
            continue;
        }
        const bool over =
            overX && py >= static_cast<float>(top - bandAbove) && py < static_cast<float>(top + bandBelow);
        canvas->DrawTextLine(group.label + "<col=ffffff>  >", x + 3, top, fontId, over ? hover : normal);
    }
    if (submenu) {
        DrawBorder(menu, sub);
        int32_t k = 0;
        for (const MenuEntryRef& e : submenu->entries)
            menu.DrawRow(px, py, sub, sub[1] + header + k++ * rowHeight, *e, normal, hover);
    }
}

// Draws the marker of the last click from its tick count and forgets it once its frames have run
// out. Update does the counting and Select starts it afresh, so this can be called at any rate.
void MiniMenu::DrawClickMarker() {
    if (clickCrossState == 0) return;
    const auto forget = [this] { clickCrossState = clickCrossX = clickCrossY = clickCrossTicks = 0; };
    const int32_t sprite = clickMarker.Sprite();
    if (sprite == -1) return forget();
    if (!clickMarker.frames) clickMarker.frames = host_.SpriteFrames(sprite);
    // While the frames load the click waits; its ticks go on counting.
    const SpriteFrameList* list = clickMarker.frames.Get();
    if (list == nullptr) return;
    // The frames hold two animations, one half each. With 8 frames of 10 ticks, tick 25 is step 2:
    // frame 2 in state 1, frame 6 in state 2. With fading its alpha is 255 - 255 * 2 / 4, cut to
    // 127, and at tick 40 it is over.
    const int32_t half = static_cast<int32_t>(list->frames.size()) / 2;
    const int32_t index = clickCrossTicks / std::max(1, clickMarker.frameDuration);
    // With fewer than two frames half is 0 and the marker ends here, so the fade below never
    // divides by zero.
    if (index >= half) return forget();
    const SpriteFrame& frame = list->frames[static_cast<size_t>(index + (clickCrossState == 2 ? half : 0))];
    const SharedRef<TextureEntry>& entry = frame.texture;
    ComponentCanvas* canvas = host_.Canvas();
    if (canvas == nullptr || !entry || !entry->IsValid() || !entry->page->texture) return;
    const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
    const uint32_t alpha = clickMarker.fade
                               ? static_cast<uint32_t>(static_cast<int32_t>(
                                     255.0f - 255.0f * static_cast<float>(index) / static_cast<float>(half)))
                               : 255u;
    PictureQuad quad;
    quad.texture = entry->page->texture.Get();
    // The frame is centred on the click, whatever its size.
    quad.x0 = clickCrossX - frame.width / 2;
    quad.y0 = clickCrossY - frame.height / 2;
    quad.x1 = quad.x0 + frame.width;
    quad.y1 = quad.y0 + frame.height;
    quad.colour = 0xFFFFFF00u | (alpha & 0xFFu);
    quad.s0 = slot.u;
    quad.t0 = slot.v;
    quad.s1 = slot.u + slot.du;
    quad.t1 = slot.v + slot.dv;
    canvas->DrawPicture(quad);
}

// Answers with the cursor of the entry that a click here would run, so its row arithmetic has to
// follow Update's. It gives -1 where there is no such entry.
int32_t MiniMenu::CursorAt(float px, float py) const {
    if (!isOpen) return leftClickEntry ? leftClickEntry->cursor : -1;
    if (!isCompact) {
        const int32_t n = static_cast<int32_t>(entries.size());
        const int32_t r = RowAtPoint(n, mainBox[1], px, py);
        return r != -1 ? entries[static_cast<size_t>(r)]->cursor : -1;
    }
    // The submenu goes first, as it does for clicks, since it can cover rows of the main box.
    if (openSubmenu && Inside(submenuBox, px, py, 0)) {
        const int32_t count = static_cast<int32_t>(openSubmenu->entries.size());
        const int32_t r = RowAtPoint(count, submenuBox[1], px, py);
        if (r == -1) return -1;
        return (*std::next(openSubmenu->entries.begin(), count - 1 - r))->cursor;
    }
    if (!Inside(mainBox, px, py, 0)) return -1;
    const int32_t count = static_cast<int32_t>(entryGroups.size());
    const int32_t r = RowAtPoint(count, mainBox[1], px, py);
    // A group shows its head's cursor, because the head is what a click on the row runs.
    return r != -1 ? entryGroups[static_cast<size_t>(count - 1 - r)]->entries.front()->cursor : -1;
}

void MiniMenu::Draw(float px, float py) {
    if (!isOpen || scriptDrawn) return;
    if (LookFont() == nullptr) return;
    // The alternate list is drawn as plain rows by DrawList, without groups or a submenu.
    if (alternateEntries.empty())
        activeLook->DrawMenu(*this, px, py);
    else
        activeLook->DrawList(*this, mainBox, alternateEntries, false, px, py);
}

// Walks from a to b until it finds a point under the ground, then searches the last stretch again
// more finely. Returns how far along the line that is, from 0 at a, or -1 with no hit, no local
// player or no ground source. The depth must be at least 1: it sets the step, and zero would never
// advance.
float MiniMenu::PickGroundPoint(const float a[3], const float b[3], int32_t depth) {
    int32_t level = 0, index = -1;
    float position[3];
    if (!host_.LocalPlayer(level, position, index) || !groundHeight) return -1.0f;
    const float step = static_cast<float>(depth) * 0.001f;
    // The limit lies a step beyond 1, so that the end point is tested even if the sum of steps
    // falls slightly short of it.
    for (float t = 0.0f; t < 1.0f + step; t += step) {
        float p[3];
        for (int k = 0; k < 3; ++k) p[k] = a[k] + t * (b[k] - a[k]);
        if (p[0] < 0.0f || p[2] < 0.0f) continue;
        int32_t v = level;
        // On a bridge tile the height comes from the level above. The test on 2 keeps that level
        // at 3 or less.
        if (level <= 2 && bridgeAt &&
            bridgeAt(static_cast<int32_t>(p[0] / 512.0f), static_cast<int32_t>(p[2] / 512.0f)))
            v = level + 1;
        int32_t h = 0;
        if (!groundHeight(v, p[0], p[2], h)) continue;
        // The world's y grows upward: a point under the ground's height lies below it.
        if (p[1] < static_cast<float>(h)) {
            if (depth <= 1) return t;
            // The fine search covers the one step between the last point above ground and this
            // one. If the very first point is already under the ground there is no such step, and
            // 0 is returned.
            if (t > 0.0f) {
                t -= step;
                // Copied, because the nested call writes to lastPointAboveGround itself while it
                // still reads its start.
                const float above[3] = {lastPointAboveGround[0], lastPointAboveGround[1],
                                        lastPointAboveGround[2]};
                const float r = PickGroundPoint(above, p, depth - 1);
                // The inner result is a share of this step. With depth 2 the step is 0.002; a hit
                // at 0.5 goes back to 0.498, and an inner 0.4 gives 0.4988. If the inner search
                // finds nothing, the start of the step is used.
                return t + std::max(r, 0.0f) * step;
            }
            return t;
        }
        std::copy(p, p + 3, lastPointAboveGround);
    }
    return -1.0f;
}

}  // namespace kel

// Component property commands. An operation pops its own arguments (after
// the id in the by-id form), acts, pushes its answers; a setter on the wrong
// type still pops what it takes. Changes to tracked components are held in
// the change log for 500 ms so a server value on its way does not undo them.
#include "commands/component_property_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "commands/component_command_context.h"
#include "commands/component_script_ops.h"
#include "script/instructions/instruction_support.h"
#include "ui/component_event_queues.h"
#include "ui/component_input.h"
#include "ui/container_component.h"
#include "ui/graphic_component.h"
#include "ui/interface_change_replay.h"
#include "ui/interface_manager.h"
#include "ui/layout_changes.h"
#include "ui/shape_components.h"
#include "ui/sub_interfaces.h"
#include "ui/text_component.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// Change kinds.
constexpr int32_t kTextKind = 3, kColourKind = 6, kHiddenKind = 7, kPositionKind = 11, kScrollKind = 12,
                  kSpriteKind = 13, kFontKind = 15, kTextFlagKind = 19, kGraphicFlagKind = 20,
                  kTextFlag2Kind = 21;
constexpr int32_t kResizeHook = 43;
// The limit itself is still allowed: a script at depth 9 can queue the resize event, which then
// carries depth 10, and a script running at depth 10 fails the check in RaiseResizeHook. This
// stops a resize hook that raises itself from going round for ever.
constexpr int32_t kMaxEventDepth = 9;

using Ref = const ComponentRef&;
using Group = const InterfaceGroupRef&;

// The group may be empty here, so it goes on as a plain pointer, and a null group still counts as
// tracked. Dynamic children are filtered out by IsTracked, so a setter may call this for whatever
// component it was given.
void Record(Ref c, Group g, int32_t kind) { ScriptOps::RecordScriptChange(*c, g.get(), kind, c->ComponentId()); }

// Does nothing without a context: the values a setter has just written stay in the component, but
// no new layout is worked out for it here. Callers must write their fields first, since the layout
// starts from them.
void Relayout(Ref c, Group g) {
    if (ComponentCommandContext* context = ComponentCommands()) context->LayoutComponent(*c, g.get());
}

// Both the type number and the C++ class must match, otherwise the result is null, which is how
// the operations below notice a component of the wrong type. The pointer owns nothing and is good
// only while the component lives. The reference must not be empty; the command runners return an
// error before an operation could see an empty one.
template <typename T>
T* As(Ref c, uint8_t type) {
    return c->type == type ? dynamic_cast<T*>(c.get()) : nullptr;
}
ScrollableComponent* Scrollable(Ref c) { return As<ScrollableComponent>(c, 0); }
TextComponentBase* Text(Ref c) { return As<TextComponentBase>(c, 4); }
GraphicComponentBase* Graphic(Ref c) { return As<GraphicComponentBase>(c, 5); }

// Pops one int into `v`, the rest of the operation then runs.
#define MYR_POP(...) \
    if (!PopInts(state, __VA_ARGS__)) return ScriptErrorStatus()

// --- place in the tree, position and size ---

ScriptStatus* GetLayoutParent(Ref c, Group g, ScriptClient&, ScriptState& state) {
    // This stays the answer when no parent is found, so the script gets -1 and not an error.
    int32_t id = -1;
    ComponentCommandContext* context = ComponentCommands();
    SubInterfaces* table = context ? context->SubInterfaceTable() : nullptr;
    // Once a complete sub-interface table is there, its answer is final: if FindParent returns
    // nothing the script gets -1, and the group's own list is not tried as a second choice.
    if (table != nullptr && table->Cache() != nullptr && table->Host() != nullptr && g) {
        // A top-level component of a sub-interface lies in its host.
        LoadStatus status = LoadStatus::kFailed;
        if (const ComponentRef& parent = table->FindParent(status, *c, *g)) id = parent->ComponentId();
    } else if (c->parentIndex != InterfaceComponent::kUnset && g && c->parentIndex < g->components.size()) {
        // The parent index is a position in the group's component list, already checked against
        // its size. The entry at that place can still be without a component, so that is tested
        // too.
        if (const ComponentRef& parent = g->components[c->parentIndex].component) id = parent->ComponentId();
    }
    return PushInt(state, id);
}

// Finds the list entry that holds a dynamic child, because the hidden flag GetHidden needs is kept
// in the entry. The pointer leads into the parent's list, so it must not be kept across a change
// to that list. Null means no group, no scrollable parent at the index, or no entry with this
// slot.
const ComponentEntry* DynamicEntry(Ref c, Group g) {
    if (!g || c->parentIndex >= g->components.size()) return nullptr;
    auto* parent = dynamic_cast<ScrollableComponent*>(g->components[c->parentIndex].component.get());
    if (parent == nullptr) return nullptr;
    const auto& list = parent->dynamicChildren;
    const size_t slot = c->dynamicChildSlot;
    // The quick case: the child usually lies at the index equal to its slot. The identity test is
    // needed because another component, or none, may be at that index.
    if (slot < list.size() && list[slot].component.get() == c.get()) return &list[slot];
    // The slow case compares slot numbers, not identity. If the list now holds a different
    // component with the same slot, that entry is returned and its flag is the one reported.
    for (const ComponentEntry& entry : list)
        if (entry.component && entry.component->dynamicChildSlot == c->dynamicChildSlot) return &entry;
    return nullptr;
}

ScriptStatus* GetHidden(Ref c, Group g, ScriptClient&, ScriptState& state) {
    // An unset slot means a static component. Its flag is read from the group's entry, and the
    // component's own flag is used only when there is no group or the index lies outside its list.
    if (c->dynamicChildSlot == InterfaceComponent::kUnset) {
        const bool inGroup = g && c->componentIndex < g->components.size();
        return PushInt(state, inGroup ? g->components[c->componentIndex].hidden : c->hidden);
    }
    const ComponentEntry* entry = DynamicEntry(c, g);
    // A dynamic child that is no longer in its parent's list counts as hidden.
    return PushInt(state, entry ? entry->hidden : 1);
}

// Just the value 1 hides; 0, 2 or -1 show the component. The flag is written through the lists,
// which is where GetHidden looks first.
ScriptStatus* SetHidden(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    SetComponentHiddenInLists(g.get(), *c, v == 1);
    // Dynamic children are left out, in line with IsTracked, which refuses to log them.
    if (c->dynamicChildSlot == InterfaceComponent::kUnset) Record(c, g, kHiddenKind);
    return ScriptStatus::Next;
}

// Only queues an event; the hook's script does not run inside this operation. Too great a depth is
// an error even for a component without a hook, as it is tested first, while a missing hook or
// missing queues just let the script go on.
ScriptStatus* RaiseResizeHook(Ref c, Group, ScriptClient&, ScriptState& state) {
    if (state.eventDepth > kMaxEventDepth) return ScriptErrorStatus();
    const ComponentHook* hook = c->hooks ? c->hooks->Find(kResizeHook) : nullptr;
    ComponentCommandContext* context = ComponentCommands();
    ComponentEventQueues* events = context ? context->Events() : nullptr;
    if (hook == nullptr || events == nullptr) return ScriptStatus::Next;
    ScriptEvent& event = events->Append(ComponentEventQueues::kFirst);
    ComponentEventQueues::InitPointer(event, *hook, PackedComponentId(*c), c, 0, 0, 0);
    // The event carries one level more than the script that raised it, so the depth grows along a
    // chain of hooks and the check above ends it.
    event.eventDepth = state.eventDepth + 1;
    return ScriptStatus::Next;
}

ScriptStatus* SetPosition(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0, xMode = 0, yMode = 0;
    // The macro returns an error from the whole operation when the pop fails, so the component is
    // not changed before all four values have been read.
    MYR_POP(x, y, xMode, yMode);
    c->xValue = x;
    c->yValue = y;
    // The clamp has to come before the cast to a byte: 7 becomes 5 and -1 becomes 0, whereas a
    // bare cast would turn -1 into 255.
    c->xMode = static_cast<uint8_t>(std::clamp(xMode, 0, 5));
    c->yMode = static_cast<uint8_t>(std::clamp(yMode, 0, 5));
    MarkLayoutChanged();
    // Runs after all four fields are written, so the layout never starts from a new x with an old
    // mode.
    Relayout(c, g);
    Record(c, g, kPositionKind);
    return ScriptStatus::Next;
}

// Works as SetPosition does, but modes end at 4 and the change is not put in the change log.
ScriptStatus* SetSize(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t width = 0, height = 0, widthMode = 0, heightMode = 0;
    MYR_POP(width, height, widthMode, heightMode);
    c->widthValue = width;
    c->heightValue = height;
    c->widthMode = static_cast<uint8_t>(std::clamp(widthMode, 0, 4));
    c->heightMode = static_cast<uint8_t>(std::clamp(heightMode, 0, 4));
    MarkLayoutChanged();
    Relayout(c, g);
    return ScriptStatus::Next;
}

ScriptStatus* SetAspectRatio(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t width = 0, height = 0;
    MYR_POP(width, height);
    // The pair is stored as given, without reducing it or testing for zero, and the component is
    // laid out again at once.
    c->aspectWidth = width;
    c->aspectHeight = height;
    MarkLayoutChanged();
    Relayout(c, g);
    return ScriptStatus::Next;
}

ScriptStatus* SetSafeArea(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    MYR_POP(flag);
    c->safeArea = flag == 1;
    // Marks the layout as changed but does not lay the component out here, unlike the position and
    // size setters, so the computed values are not renewed by this operation.
    MarkLayoutChanged();
    return ScriptStatus::Next;
}

// These four getters answer with the computed layout and not with the values the script set. After
// SetPosition with some mode, the x read back can therefore differ from the x that was passed in.
ScriptStatus* GetX(Ref c, Group, ScriptClient&, ScriptState& state) { return PushInt(state, c->computedX); }
ScriptStatus* GetY(Ref c, Group, ScriptClient&, ScriptState& state) { return PushInt(state, c->computedY); }
ScriptStatus* GetWidth(Ref c, Group, ScriptClient&, ScriptState& state) { return PushInt(state, c->computedWidth); }
ScriptStatus* GetHeight(Ref c, Group, ScriptClient&, ScriptState& state) {
    return PushInt(state, c->computedHeight);
}

// --- scroll ---

ScriptStatus* SetScrollPosition(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0;
    MYR_POP(x, y);
    ScrollableComponent* s = Scrollable(c);
    if (s == nullptr) return ScriptStatus::Next;
    // The upper bound first, then nothing below 0.
    s->scrollX = std::max(0, std::min(x, std::max(s->scrollWidth, s->computedWidth) - s->computedWidth));
    // With a scroll height of 500 and a computed height of 200 the bound is 500 - 200 = 300, so
    // 400 becomes 300 and -5 becomes 0. With a scroll height of 100 the inner maximum is 200, the
    // bound is 0 and the position is always 0.
    s->scrollY = std::max(0, std::min(y, std::max(s->scrollHeight, s->computedHeight) - s->computedHeight));
    Record(c, g, kScrollKind);
    return ScriptStatus::Next;
}

ScriptStatus* SetScrollSize(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t width = 0, height = 0;
    MYR_POP(width, height);
    ScrollableComponent* s = Scrollable(c);
    if (s == nullptr) return ScriptStatus::Next;
    s->scrollWidth = width;
    s->scrollHeight = height;
    // The scroll position is left alone here; it is held to the new size the next time
    // SetScrollPosition runs.
    MarkLayoutChanged();
    // The children, dynamic ones and an open sub-interface included, now
    // follow the scroll size.
    if (ComponentCommandContext* context = ComponentCommands())
        if (InterfaceManager* manager = context->Manager()) manager->LayoutChildren(*s, false);
    return ScriptStatus::Next;
}

// One body serves all four scroll questions, with the getter passed as a template argument. The
// type test comes first, so a component that cannot scroll answers 0 without its getter being
// called.
template <int32_t (InterfaceComponent::*Get)() const>
ScriptStatus* GetScroll(Ref c, Group, ScriptClient&, ScriptState& state) {
    return PushInt(state, Scrollable(c) ? (c.get()->*Get)() : 0);
}

// --- colour, opacity, shapes ---

ScriptStatus* GetColour(Ref c, Group, ScriptClient&, ScriptState& state) {
    return PushInt(state, static_cast<int32_t>(c->colour));
}

ScriptStatus* SetColour(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t colour = 0;
    MYR_POP(colour);
    c->colour = static_cast<uint32_t>(colour);
    Record(c, g, kColourKind);
    return ScriptStatus::Next;
}

ScriptStatus* GetTransparency(Ref c, Group, ScriptClient&, ScriptState& state) {
    // Scripts count transparency, the component stores opacity: a stored 255 is read as 0, fully
    // opaque, and a stored 55 as 200.
    return PushInt(state, 255 - c->opacity);
}

ScriptStatus* SetTransparency(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t transparency = 0;
    MYR_POP(transparency);
    // Only the low eight bits count, so 300 is taken as 44 and stored as 211, and GetTransparency
    // then answers 44. The mask keeps the difference within 0 to 255.
    c->opacity = static_cast<uint8_t>(255 - (transparency & 255));
    return ScriptStatus::Next;
}

ScriptStatus* SetFilled(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t filled = 0;
    MYR_POP(filled);
    if (auto* rectangle = As<RectangleData>(c, 3)) rectangle->filled = filled == 1;
    return ScriptStatus::Next;
}

ScriptStatus* SetLineWidth(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t width = 0;
    MYR_POP(width);
    if (auto* line = As<LineData>(c, 9)) line->lineWidth = width;
    return ScriptStatus::Next;
}

ScriptStatus* SetLineMirrored(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t mirrored = 0;
    MYR_POP(mirrored);
    if (auto* line = As<LineData>(c, 9)) line->mirrored = mirrored == 1;
    return ScriptStatus::Next;
}

// --- graphics ---

ScriptStatus* SetSprite(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t sprite = 0;
    MYR_POP(sprite);
    GraphicComponentBase* graphic = Graphic(c);
    if (graphic == nullptr) return ScriptStatus::Next;
    // The object is cleared before the sprite is set, so a graphic that showed an object does not
    // keep its id next to the new sprite.
    graphic->SetObjectId(-1);
    graphic->spriteId = sprite;
    Record(c, g, kSpriteKind);
    return ScriptStatus::Next;
}

ScriptStatus* GetSprite(Ref c, Group, ScriptClient&, ScriptState& state) {
    GraphicComponentBase* graphic = Graphic(c);
    return PushInt(state, graphic ? graphic->spriteId : -1);
}

ScriptStatus* SetRotation(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t angle = 0;
    MYR_POP(angle);
    // The angle is kept in 16 bits and wraps at 65536: -1 is stored as 65535, and that is what
    // GetRotation returns.
    if (GraphicComponentBase* graphic = Graphic(c)) graphic->angle = static_cast<uint16_t>(angle);
    return ScriptStatus::Next;
}

ScriptStatus* GetRotation(Ref c, Group, ScriptClient&, ScriptState& state) {
    GraphicComponentBase* graphic = Graphic(c);
    return PushInt(state, graphic ? graphic->angle : 0);
}

// Makes one setter for each byte field named in the table below. These changes are not logged; the
// flag that needs logging has its own setter, SetGraphicFlag.
template <uint8_t GraphicComponentBase::*Field>
ScriptStatus* SetGraphicByte(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    if (GraphicComponentBase* graphic = Graphic(c)) graphic->*Field = v == 1;
    return ScriptStatus::Next;
}

ScriptStatus* SetGraphicFlag(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    GraphicComponentBase* graphic = Graphic(c);
    if (graphic == nullptr) return ScriptStatus::Next;
    graphic->extraFlag = v == 1;
    Record(c, g, kGraphicFlagKind);
    return ScriptStatus::Next;
}

// --- text ---

ScriptStatus* GetText(Ref c, Group, ScriptClient&, ScriptState& state) {
    PooledString text;
    // A component that is not a text leaves the string empty, and the empty string is still
    // pushed, so the script finds an answer on the stack in either case.
    if (TextComponentBase* t = Text(c)) text.AssignCString(t->text.c_str());
    return instructions::PushString(state, std::move(text));
}

ScriptStatus* SetText(Ref c, Group g, ScriptClient&, ScriptState& state) {
    const ScriptValue* popped = instructions::PopValues(state, 1);
    if (popped == nullptr) return ScriptErrorStatus();
    TextComponentBase* t = Text(c);
    if (t == nullptr) return ScriptStatus::Next;
    // The text is copied out of the popped stack slot, which later pushes may overwrite.
    t->text = std::string(instructions::TextOf(*popped));
    Record(c, g, kTextKind);
    return ScriptStatus::Next;
}

ScriptStatus* SetFont(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t font = 0;
    MYR_POP(font);
    TextComponentBase* t = Text(c);
    if (t == nullptr) return ScriptStatus::Next;
    t->fontId = font;
    Record(c, g, kFontKind);
    return ScriptStatus::Next;
}

ScriptStatus* GetFont(Ref c, Group, ScriptClient&, ScriptState& state) {
    TextComponentBase* t = Text(c);
    return PushInt(state, t ? t->fontId : -1);
}

// A second opcode of the same question.
ScriptStatus* GetFont2(Ref c, Group g, ScriptClient& client, ScriptState& state) {
    return GetFont(c, g, client, state);
}

ScriptStatus* SetTextStyle(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t horizontal = 0, vertical = 0, lineHeight = 0;
    MYR_POP(horizontal, vertical, lineHeight);
    TextComponentBase* t = Text(c);
    if (t == nullptr) return PushInt(state, -1);
    t->horizontalAlignment = static_cast<uint8_t>(horizontal);
    t->verticalAlignment = static_cast<uint8_t>(vertical);
    t->lineHeight = static_cast<uint8_t>(lineHeight);
    return ScriptStatus::Next;
}

ScriptStatus* SetTextShadow(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    if (TextComponentBase* t = Text(c)) t->shadow = v == 1;
    return ScriptStatus::Next;
}

ScriptStatus* SetMaxLines(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    if (TextComponentBase* t = Text(c)) t->maxLines = static_cast<uint8_t>(v);
    return ScriptStatus::Next;
}

// The change kind is a template argument beside the field, so a flag and its log entry cannot be
// mixed up at run time. A new flag needs its own kind.
template <uint8_t TextComponentBase::*Field, int32_t Kind>
ScriptStatus* SetTextByte(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    MYR_POP(v);
    TextComponentBase* t = Text(c);
    if (t == nullptr) return ScriptStatus::Next;
    t->*Field = v == 1;
    Record(c, g, Kind);
    return ScriptStatus::Next;
}

ScriptStatus* GetObject(Ref c, Group, ScriptClient&, ScriptState& state) { return PushInt(state, c->GetObjectId()); }

ScriptStatus* GetObjectCount(Ref c, Group, ScriptClient&, ScriptState& state) {
    // An object id of -1 means no object, and the count is then given as 0 whatever the component
    // still holds.
    return PushInt(state, c->GetObjectId() == -1 ? 0 : c->GetObjectCount());
}

// --- ops, cursors and button texts ---

ScriptStatus* SetOpText(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t op = 0;
    MYR_POP(op);
    const ScriptValue* popped = instructions::PopValues(state, 1);
    if (popped == nullptr) return ScriptErrorStatus();
    // Tested only after both the number and the text are popped, so an op outside 1 to 10 is
    // ignored with the stacks still balanced.
    if (op < 1 || op > 10) return ScriptStatus::Next;
    // The list grows only as far as needed and never shrinks here. Setting op 3 on an empty list
    // makes three entries, the first two empty, and writes index 2.
    if (c->opTexts.size() < static_cast<size_t>(op)) c->opTexts.resize(static_cast<size_t>(op));
    c->opTexts[static_cast<size_t>(op - 1)] = std::string(instructions::TextOf(*popped));
    return ScriptStatus::Next;
}

ScriptStatus* GetOpText(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t op = 0;
    MYR_POP(op);
    PooledString text;
    // The test against 1 must come first: a negative op cast to an unsigned size would be huge.
    // Ops beyond the list give an empty string, just like ops that were never set.
    if (op >= 1 && static_cast<size_t>(op) <= c->opTexts.size())
        text.AssignCString(c->opTexts[static_cast<size_t>(op - 1)].c_str());
    return instructions::PushString(state, std::move(text));
}

ScriptStatus* ClearOpTexts(Ref c, Group, ScriptClient&, ScriptState&) {
    // Op cursors live in a list of their own and keep their values.
    c->opTexts.clear();
    return ScriptStatus::Next;
}

ScriptStatus* SetOpCursor(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t op = 0, cursor = 0;
    MYR_POP(op, cursor);
    if (op < 1 || op > 10) return ScriptStatus::Next;
    // Gaps are filled with -1 and not with 0, so setting op 3 on an empty list gives -1, -1 and
    // the cursor.
    if (c->opCursors.size() < static_cast<size_t>(op)) c->opCursors.resize(static_cast<size_t>(op), -1);
    c->opCursors[static_cast<size_t>(op - 1)] = cursor;
    return ScriptStatus::Next;
}

// Works on components of every type, as the field belongs to the base class. The table below uses
// it for the button text and the target verb.
template <std::string InterfaceComponent::*Field>
ScriptStatus* SetStringField(Ref c, Group, ScriptClient&, ScriptState& state) {
    const ScriptValue* popped = instructions::PopValues(state, 1);
    if (popped == nullptr) return ScriptErrorStatus();
    (*c).*Field = std::string(instructions::TextOf(*popped));
    return ScriptStatus::Next;
}

ScriptStatus* SetHoverCursor(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t cursor = 0;
    MYR_POP(cursor);
    c->hoverCursor = static_cast<uint16_t>(cursor);
    return ScriptStatus::Next;
}

// The mask in force: the server's for this component when it sent one.
ScriptStatus* GetTargetFlags(Ref c, Group, ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = ComponentCommands();
    const ComponentInput* input = context ? context->Input() : nullptr;
    // Without an input object the component's own mask is used, so the question can always be
    // answered.
    const uint32_t mask = input ? input->EventMaskWord(*c) : c->eventMask;
    // The shift binds before the mask, so this takes bits 11 to 17 as a number from 0 to 127. A
    // mask of 0x3800 has bits 11, 12 and 13 set and gives 7.
    return PushInt(state, static_cast<int32_t>(mask >> 11 & 0x7F));
}

#undef MYR_POP

// Each row ties one operation to two opcodes, one for the active component and one that takes an
// id. The numbers are what compiled scripts contain, so changing one changes which scripts reach
// the operation.
const ScriptOps::PairedCommand kPropertyCommands[] = {
    ScriptOps::Paired<GetLayoutParent>(1260, 348),
    ScriptOps::Paired<GetHidden>(775, 884),
    ScriptOps::Paired<SetHidden>(107, 28),
    ScriptOps::Paired<RaiseResizeHook>(428, 1266),
    ScriptOps::Paired<SetPosition>(6, 1409),
    ScriptOps::Paired<SetSize>(748, 839),
    ScriptOps::Paired<SetAspectRatio>(331, 66),
    ScriptOps::Paired<SetSafeArea>(1295, 545),
    ScriptOps::Paired<GetX>(1087, 663),
    ScriptOps::Paired<GetY>(779, 530),
    ScriptOps::Paired<GetWidth>(1267, 511),
    ScriptOps::Paired<GetHeight>(751, 1127),
    ScriptOps::Paired<SetScrollPosition>(1094, 516),
    ScriptOps::Paired<SetScrollSize>(295, 1426),
    ScriptOps::Paired<GetScroll<&InterfaceComponent::GetScrollX>>(715, 902),
    ScriptOps::Paired<GetScroll<&InterfaceComponent::GetScrollY>>(1334, 885),
    ScriptOps::Paired<GetScroll<&InterfaceComponent::GetScrollWidth>>(1210, 1345),
    ScriptOps::Paired<GetScroll<&InterfaceComponent::GetScrollHeight>>(247, 1216),
    ScriptOps::Paired<GetColour>(260, 802),
    ScriptOps::Paired<SetColour>(250, 1208),
    ScriptOps::Paired<GetTransparency>(629, 1365),
    ScriptOps::Paired<SetTransparency>(590, 639),
    ScriptOps::Paired<SetFilled>(1222, 666),
    ScriptOps::Paired<SetLineWidth>(279, 2),
    ScriptOps::Paired<SetLineMirrored>(325, 959),
    ScriptOps::Paired<SetSprite>(1187, 357),
    ScriptOps::Paired<GetSprite>(1065, 1262),
    ScriptOps::Paired<SetRotation>(578, 525),
    ScriptOps::Paired<GetRotation>(984, 1220),
    ScriptOps::Paired<SetGraphicByte<&GraphicComponentBase::tiled>>(23, 1252),
    ScriptOps::Paired<SetGraphicByte<&GraphicComponentBase::verticalOrientation>>(81, 1209),
    ScriptOps::Paired<SetGraphicByte<&GraphicComponentBase::horizontalOrientation>>(3, 758),
    ScriptOps::Paired<SetGraphicFlag>(1331, 864),
    ScriptOps::Paired<GetText>(58, 367),
    ScriptOps::Paired<SetText>(901, 1202),
    ScriptOps::Paired<SetFont>(891, 286),
    ScriptOps::Paired<GetFont>(823, 328),
    ScriptOps::Paired<GetFont2>(1043, 589),
    ScriptOps::Paired<SetTextStyle>(402, 975),
    ScriptOps::Paired<SetTextShadow>(538, 814),
    ScriptOps::Paired<SetMaxLines>(1129, 360),
    ScriptOps::Paired<SetTextByte<&TextComponentBase::textFlag, kTextFlagKind>>(576, 760),
    ScriptOps::Paired<SetTextByte<&TextComponentBase::secondTextFlag, kTextFlag2Kind>>(1417, 202),
    ScriptOps::Paired<GetObject>(520, 437),
    ScriptOps::Paired<GetObjectCount>(1090, 634),
    ScriptOps::Paired<SetOpText>(1137, 681),
    ScriptOps::Paired<GetOpText>(675, 460),
    ScriptOps::Paired<ClearOpTexts>(378, 717),
    ScriptOps::Paired<SetOpCursor>(931, 936),
    ScriptOps::Paired<SetStringField<&InterfaceComponent::buttonText>>(1296, 649),
    ScriptOps::Paired<SetStringField<&InterfaceComponent::targetVerb>>(1056, 322),
    ScriptOps::Paired<SetHoverCursor>(1173, 636),
    ScriptOps::Paired<GetTargetFlags>(157, 536),
};

}  // namespace

void InstallComponentPropertyCommands(ScriptOpcodeInstaller& installer) {
    ScriptOps::InstallPairs(installer, kPropertyCommands);
}

}  // namespace kel

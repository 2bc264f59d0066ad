// Interface change replay.
#include "ui/interface_change_replay.h"

#include <algorithm>

#include "script/instructions/script_command_host.h"
#include "script/script_value.h"
#include "ui/container_component.h"
#include "ui/graphic_component.h"
#include "ui/interface_cache.h"
#include "ui/layout_changes.h"
#include "ui/model_component.h"
#include "ui/text_component.h"

namespace kel {

namespace {

// Turns change records into writes on components, client variables and the destination marker.
// ApplyRecord first handles the kinds that need no component, then finds the component by the
// record's id and switches on the kind. Settings for text, graphics or models apply only when the
// component has that type; otherwise the record passes without effect. Hidden changes go through
// SetComponentHiddenInLists, because the lists carry their own copies of the flag.
// SendUpdateConfirm is a separate step that sends the counter it is given.
constexpr uint8_t kText = 4, kGraphic = 5, kModel = 6;

// Reads a value leniently: empty or neither int nor long gives 0, and a long keeps its low 32
// bits, so 0x100000005 reads as 5. Use Has where a missing value must differ from 0.
int32_t IntValue(const ComponentChangeRecord& record, size_t i) {
    const AnyValue& value = record.values[i];
    if (value.IsEmpty()) return 0;
    if (IsScriptLong(value)) return static_cast<int32_t>(value.AsLong());
    return IsScriptInt(value) ? value.AsInt() : 0;
}

bool Has(const ComponentChangeRecord& record, size_t i) { return !record.values[i].IsEmpty(); }

void MarkFirstWith(std::vector<ComponentEntry>& list, uint16_t index, uint8_t hidden) {
    for (ComponentEntry& entry : list)
        if (entry.component && entry.component->componentIndex == index) {
            entry.hidden = hidden;
            return;
        }
}

void MarkChild(std::vector<ComponentEntry>& list, uint16_t slot, uint8_t hidden) {
    // Tries the entry at the slot's own position first, which fits a list indexed by slot. A list
    // in another order, such as the draw order, falls through to the search, which stops at the
    // first match.
    if (slot < list.size() && list[slot].component && list[slot].component->dynamicChildSlot == slot) {
        list[slot].hidden = hidden;
        return;
    }
    for (ComponentEntry& entry : list)
        if (entry.component && entry.component->dynamicChildSlot == slot) {
            entry.hidden = hidden;
            return;
        }
}

}  // namespace

void SetComponentHiddenInLists(InterfaceGroup* group, InterfaceComponent& component, uint8_t hidden) {
    if (group == nullptr) return;
    // The bounds test also covers an unset parentIndex: 0xFFFF lies past the end of any table of
    // up to 65535 components, so parent becomes null.
    auto* parent = component.parentIndex < group->components.size()
                       ? dynamic_cast<ScrollableComponent*>(group->components[component.parentIndex].component.get())
                       : nullptr;
    // Dynamic children are told apart by slot, not by componentIndex, and must not reach the table
    // and root lists below, which are searched by component index.
    if (component.dynamicChildSlot != InterfaceComponent::kUnset) {
        if (parent == nullptr) return;
        MarkChild(parent->dynamicChildren, component.dynamicChildSlot, hidden);
        MarkChild(parent->dynamicDrawOrder, component.dynamicChildSlot, hidden);
        return;
    }
    component.hidden = hidden;
    if (component.componentIndex < group->components.size())
        group->components[component.componentIndex].hidden = hidden;
    if (component.parentIndex == InterfaceComponent::kUnset) {
        MarkFirstWith(group->roots, component.componentIndex, hidden);
        MarkFirstWith(group->alternativeRoots, component.componentIndex, hidden);
    } else if (parent != nullptr) {
        MarkFirstWith(parent->staticChildren, component.componentIndex, hidden);
        MarkFirstWith(parent->staticDrawOrder, component.componentIndex, hidden);
    }
}

bool InterfaceChangeReplay::ApplyRecord(ComponentChangeRecord& record) {
    const int32_t kind = record.kind;
    if (kind == 1 || kind == 2) {
        // The variable is set before its id enters the ring, so a reader of the ring finds the new
        // value in place. A refusal returns false with nothing appended.
        if (!setVariable_ || !setVariable_(record.id, record.values[0])) return false;
        tracker_.Append(kind == 1 ? ChangeTracker::kReplayedFirstRing : ChangeTracker::kReplayedSecondRing, record.id);
        return true;
    }
    if (kind == 14) {
        if (record.hasValues && setDestination_) setDestination_(IntValue(record, 0), IntValue(record, 1));
        return true;
    }
    if (cache_ == nullptr) return true;
    LoadStatus status = LoadStatus::kFailed;
    // A copy of the reference, not a reference into the cache, keeps the component alive for the
    // whole call.
    const ComponentRef component = cache_->GetComponent(status, record.id);
    // A component that cannot be found still answers true: the record counts as handled and
    // changes nothing.
    if (status != LoadStatus::kReady || !component) return true;
    const int32_t i1 = IntValue(record, 0), i2 = IntValue(record, 1), i3 = IntValue(record, 2);
    // The type byte is a single value, so at most one of these three pointers is set.
    auto* text = component->type == kText ? dynamic_cast<TextComponentBase*>(component.get()) : nullptr;
    auto* graphic = component->type == kGraphic ? dynamic_cast<GraphicComponentBase*>(component.get()) : nullptr;
    auto* model = component->type == kModel ? dynamic_cast<ModelComponent*>(component.get()) : nullptr;
    switch (kind) {
        case 3:
            if (text && IsScriptString(record.values[0])) text->text = record.values[0].AsString().CStr();
            break;
        case 4:
            if (!model) break;
            if (i1 != model->modelId) {
                model->modelId = i1;
                model->ResetModel();
            }
            // The second and third values are optional, and an absent one leaves its setting alone
            // instead of storing 0. The model is reset only for a value that really differs.
            if (Has(record, 1) && i2 != model->modelKind) {
                model->modelKind = i2;
                model->ResetModel();
            }
            // The third value is the player the component expects (its name
            // hash) for the player kinds.
            if (Has(record, 2) && i3 != model->appearanceKey) {
                model->appearanceKey = i3;
                model->ResetModel();
            }
            break;
        case 5:
            if (model && i1 != model->animationId) {
                model->animationId = i1;
                model->ResetModel();
                // Set after ResetModel, so these two flags hold whatever the reset does to them.
                model->rebuildModel = 1;
                model->reapplyAnimation = 0;
            }
            break;
        case 6:
            component->colour = static_cast<uint32_t>(i1);
            break;
        case 7: {
            LoadStatus groupStatus = LoadStatus::kFailed;
            // GetComponent has just decoded this group, so this call finds it cached and the flag
            // 0 has no effect.
            const InterfaceGroupRef& group = cache_->GetGroup(groupStatus, record.id >> 16, 0);
            SetComponentHiddenInLists(group.get(), *component, i1 != 0);
            break;
        }
        case 8:
            if (!model) break;
            model->angleX = i1;
            model->angleY = i2;
            model->zoom = i3;
            if (model->objectId != -1) {
                const int32_t d = model->widthReference > 0 ? model->widthReference : model->widthValue;
                // For a model showing an object, zoom is scaled by 32 over the reference width, or
                // over widthValue when there is none. Zoom 600 with width 36 becomes 19200 / 36 =
                // 533. A width of 0 or less skips the division.
                if (d > 0) model->zoom = model->zoom * 32 / d;
            }
            break;
        case 9:
            if (text || graphic || model) {
                // On a graphic, setting the id drops its cached images and marks the count text
                // stale, even when the id is unchanged.
                component->SetObjectId(i1);
                component->SetObjectCount(i2);
            }
            break;
        case 10:
            if (!model) break;
            model->offsetX = i1;
            model->offsetY = i2;
            model->angleZ = i3;
            break;
        case 11:
            component->xMode = component->yMode = 0;
            // Writes the computed position along with the stored one, so the move shows without
            // waiting for the next layout.
            component->xValue = component->computedX = i1;
            component->yValue = component->computedY = i2;
            MarkLayoutChanged();
            break;
        case 12:
            if (auto* scrollable = component->type == 0 ? dynamic_cast<ScrollableComponent*>(component.get())
                                                        : nullptr) {
                // Keeps the scroll between 0 and the content height less the visible height: asked
                // for 500 with content 400 and height 150, it gives 250. Content shorter than the
                // view makes the limit negative, and the outer max turns that into 0.
                const int32_t y =
                    std::max(0, std::min(i1, scrollable->GetScrollHeight() - scrollable->computedHeight));
                if (y != scrollable->GetScrollY()) scrollable->scrollY = y;
            }
            break;
        case 13:
            if (graphic) {
                graphic->spriteId = i1;
                graphic->variantWord = 0xFFFFFFFFu;
            }
            break;
        case 15:
            if (text) text->fontId = i1;
            break;
        case 19:
            if (text) text->textFlag = i1 != 0;
            break;
        case 20:
            if (graphic) graphic->extraFlag = i1 != 0;
            break;
        case 21:
            if (text) text->secondTextFlag = i1 != 0;
            break;
        case 17:
            // A retexture slot (the lists the retexture command records kind 17 for).
            if (model) model->SetRetexturePair(i1, i2, i3);
            break;
        case 18:
            if (model) model->SetRecolourPair(i1, i2, i3);
            break;
        // Unknown kinds are passed over and still answer true.
        default:
            break;
    }
    return true;
}

bool InterfaceChangeReplay::SendUpdateConfirm(uint32_t counter) {
    if (packets_ == nullptr) return false;
    // Most significant byte first: counter 258 is sent as 0, 0, 1, 2.
    const uint8_t payload[4] = {static_cast<uint8_t>(counter >> 24), static_cast<uint8_t>(counter >> 16),
                                static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
    return packets_->Send(kUpdateConfirmOpcode, payload, sizeof payload);
}

}  // namespace kel

// Component appearance commands over the property runners. The graphic
// setters change fields of the image key, so the component asks for the new
// image variant before it next draws; the old one stays until then. The text
// measures lay the text out the way its draw does, with the font of the
// definition registry.
#include "commands/component_appearance_commands.h"

#include <cstdint>

#include "defs/registry/definition_registry.h"
#include "defs/registry/object/definition.h"
#include "defs/types/item_definition.h"
#include "commands/component_script_ops.h"
#include "script/instructions/instruction_support.h"
#include "script/instructions/script_command_host.h"
#include "script/script_client.h"
#include "ui/graphic_component.h"
#include "ui/model_component.h"
#include "ui/text/font.h"
#include "ui/text/text_layout.h"
#include "ui/text_component.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// Change kinds of showing an object.
constexpr int32_t kObjectKind = 8, kObjectSlotKind = 9, kObjectCountKind = 10;
constexpr uint8_t kModelType = 6;

using Ref = const ComponentRef&;
using Group = const InterfaceGroupRef&;

template <typename T>
T* As(Ref c, uint8_t type) {
    return c->type == type ? dynamic_cast<T*>(c.get()) : nullptr;
}
TextComponentBase* Text(Ref c) { return As<TextComponentBase>(c, 4); }
GraphicComponentBase* Graphic(Ref c) { return As<GraphicComponentBase>(c, 5); }

ScriptStatus* PushPair(ScriptState& state, int32_t first, int32_t second) {
    ScriptStatus* status = PushInt(state, first);
    return status == ScriptStatus::Next ? PushInt(state, second) : status;
}

#define MYR_POP(...) \
    if (!PopInts(state, __VA_ARGS__)) return ScriptErrorStatus()

// --- graphic image variants ---

ScriptStatus* SetOutline(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t outline = 0;
    MYR_POP(outline);
    if (GraphicComponentBase* graphic = Graphic(c)) graphic->variantLevel = static_cast<uint8_t>(outline);
    return ScriptStatus::Next;
}

ScriptStatus* SetShadowColour(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t colour = 0;
    MYR_POP(colour);
    if (GraphicComponentBase* graphic = Graphic(c)) graphic->variantWord = static_cast<uint32_t>(colour);
    return ScriptStatus::Next;
}

ScriptStatus* SetImageFlag(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    MYR_POP(flag);
    if (GraphicComponentBase* graphic = Graphic(c)) graphic->variantFlag = flag == 1;
    return ScriptStatus::Next;
}

ScriptStatus* GetSpriteSize(Ref c, Group, ScriptClient&, ScriptState& state) {
    GraphicComponentBase* graphic = Graphic(c);
    int32_t frame[4] = {0, 0, 0, 0};
    if (graphic != nullptr) graphic->ImageFrame(frame);
    if (frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && frame[3] == 0) {
        // A real sprite still on its way: run again once it has come.
        if (graphic != nullptr && graphic->spriteId != -1) return ScriptStatus::Suspend;
        return PushPair(state, 0, 0);
    }
    return PushPair(state, frame[2], frame[3]);
}

// --- caret measures of a text ---

// The loaded font of the id; null when the registry holds none.
const FontMetrics* FontOf(ScriptClient& client, int32_t fontId) {
    DefinitionRegistry* registry = client.Registry();
    if (registry == nullptr) return nullptr;
    const SharedRef<FontMetrics>* font = registry->fonts.Find(fontId);
    return font != nullptr && *font ? font->Get() : nullptr;
}

ScriptStatus* GetTextCharPosition(Ref c, Group, ScriptClient& client, ScriptState& state) {
    int32_t index = 0;
    MYR_POP(index);
    int32_t point[2] = {0, 0};
    const TextComponentBase* text = Text(c);
    // Without its font a text has no layout to measure: the caret stays at 0, 0.
    if (const FontMetrics* font = text ? FontOf(client, text->fontId) : nullptr) {
        if (index < 1) {
            // Before the first character the line height byte counts as one
            // line down, unlike any later character of the first line.
            point[1] = text->lineHeight + FontMaxAscent(*font);
        } else {
            TextPointAtIndex(point, text->text.data(), static_cast<int32_t>(text->text.size()), c->GetWidth(),
                             text->lineHeight, *font, index);
        }
    }
    return PushPair(state, point[0], point[1]);
}

ScriptStatus* GetTextCharAt(Ref c, Group, ScriptClient& client, ScriptState& state) {
    int32_t x = 0, y = 0;
    MYR_POP(x, y);
    const TextComponentBase* text = Text(c);
    const FontMetrics* font = text ? FontOf(client, text->fontId) : nullptr;
    if (font == nullptr || text->text.empty()) return PushInt(state, 0);
    const int32_t width = c->GetWidth();
    int32_t index = TextIndexAtPoint(text->text.data(), static_cast<int32_t>(text->text.size()), &width,
                                     text->lineHeight, *font, x, y, 0);
    // Left of the line is before its first character: the last one of the
    // line above, or -1 on the first line.
    if (x < 0) index -= 1;
    return PushInt(state, index);
}

// --- showing an object ---

const ItemDefinition& ItemOf(ScriptClient& client, int32_t id) {
    // What an item reads as while the registry is not ready.
    static const ItemDefinition kEmpty(nullptr, -1);
    const SharedRef<Definition>* handle = CommandHost().Lookup(client, ItemDefinition::kType, id, nullptr);
    const ItemDefinition* item = handle != nullptr ? DefinitionAs<ItemDefinition>(*handle) : nullptr;
    return item != nullptr ? *item : kEmpty;
}

// The icon zoom fitted to the component: per reference width, else per width value.
int32_t FittedZoom(const ItemDefinition& item, const ModelComponent& model) {
    const int32_t zoom = item.spriteZoom;
    if (model.widthReference >= 1) return zoom * 32 / model.widthReference;
    if (model.widthValue > 0) return zoom * 32 / model.widthValue;
    return zoom;
}

template <uint8_t PlayerLook, uint8_t CountMode>
ScriptStatus* SetObject(Ref c, Group g, ScriptClient& client, ScriptState& state) {
    int32_t objectId = 0, count = 0;
    MYR_POP(objectId, count);
    for (int32_t kind : {kObjectSlotKind, kObjectKind, kObjectCountKind})
        ScriptOps::RecordScriptChange(*c, g.get(), kind, c->ComponentId());
    ModelComponent* model = As<ModelComponent>(c, kModelType);
    if (objectId == -1) {
        if (model != nullptr && model->modelKind != 1) {
            model->modelKind = 1;
            model->ResetModel();
        }
        if (model != nullptr && model->modelId != -1) {
            model->modelId = -1;
            model->ResetModel();
        }
        c->SetObjectId(-1);
        return ScriptStatus::Next;
    }
    const ItemDefinition& item = ItemOf(client, objectId);
    c->SetObjectId(objectId);
    c->SetObjectCount(count);
    if (model != nullptr) {
        model->usePlayerAppearance = PlayerLook;
        model->angleX = static_cast<int16_t>(item.spriteAngleA);
        model->angleY = static_cast<int16_t>(item.spriteAngleB);
        model->angleZ = static_cast<int16_t>(item.spriteAngleC);
        model->offsetX = item.spriteOffsetA;
        model->offsetY = item.spriteOffsetB;
        model->offsetZ = item.spriteExtra;
        model->zoom = FittedZoom(item, *model);
    } else if (GraphicComponentBase* graphic = Graphic(c)) {
        graphic->usePlayerAppearance = PlayerLook;
        graphic->countSet = 1;
        graphic->countMode = CountMode;
    }
    return ScriptStatus::Next;
}

#undef MYR_POP

const ScriptOps::PairedCommand kAppearanceCommands[] = {
    ScriptOps::Paired<SetOutline>(718, 198),
    ScriptOps::Paired<SetShadowColour>(714, 477),
    ScriptOps::Paired<SetImageFlag>(917, 180),
    ScriptOps::Paired<GetSpriteSize>(1228, 970),
    ScriptOps::Paired<GetTextCharPosition>(95, 374),
    ScriptOps::Paired<GetTextCharAt>(111, 991),
    ScriptOps::Paired<SetObject<0, 0>>(1281, 1128),
    ScriptOps::Paired<SetObject<0, 1>>(1402, 782),
    ScriptOps::Paired<SetObject<0, 2>>(240, 220),
    ScriptOps::Paired<SetObject<1, 0>>(129, 848),
    ScriptOps::Paired<SetObject<1, 1>>(224, 1196),
    ScriptOps::Paired<SetObject<1, 2>>(646, 882),
};

}  // namespace

void InstallComponentAppearanceCommands(ScriptOpcodeInstaller& installer) {
    ScriptOps::InstallPairs(installer, kAppearanceCommands);
}

}  // namespace kel

// Model component commands. Only the model getter and setter and the two
// slot commands look at the type; the others take the component for a model
// one and do nothing on another type. A change that needs a new model either
// keeps the drawn copy until the rebuilt one is ready (the model-state reset)
// or drops it at once (the cached model dropped).
#include "commands/component_model_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "commands/component_command_context.h"
#include "commands/component_script_ops.h"
#include "defs/types/npc_definition.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/instruction_support.h"
#include "ui/model_component.h"
#include "world/actors/player_entity.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// Change kinds handed to RecordScriptChange. A setter writes its fields first and records
// afterwards.
constexpr int32_t kModelKind = 4, kAnimationKind = 5, kZoomKind = 8, kViewKind = 10, kRetextureKind = 17,
                  kRecolourKind = 18;
constexpr size_t kSlots = 5;

using Ref = const ComponentRef&;
using Group = const InterfaceGroupRef&;

// Null for a component of another type, and also when the object behind type 6 is not a
// ModelComponent. Callers must test the result, and the setters do so after popping, so the script
// stack stays balanced either way.
ModelComponent* Model(Ref c) {
    return c->type == 6 ? dynamic_cast<ModelComponent*>(c.get()) : nullptr;
}

void Record(Ref c, Group g, int32_t kind) {
    ScriptOps::RecordScriptChange(*c, g.get(), kind, c->ComponentId());
}

// The slot commands' key: the slot goes into the id, an unset index gives -1.
void RecordSlot(Ref c, Group g, int32_t kind, int32_t slot) {
    const int32_t id = c->componentIndex == InterfaceComponent::kUnset ? -1 : c->ComponentId() | (slot * 5);
    ScriptOps::RecordScriptChange(*c, g.get(), kind, id);
}

void DropModel(ModelComponent& m) {
    m.ReleaseCachedResources();
}

// Model kind k, dropping what was drawn for another kind.
void SetKind(ModelComponent& m, int32_t kind) {
    // Setting the same kind again keeps the cached model, so a script may repeat the command
    // cheaply. The id is left alone here; callers follow up with SetId.
    if (m.modelKind == kind) return;
    DropModel(m);
    m.modelKind = kind;
}
void SetId(ModelComponent& m, int32_t id) {
    if (m.modelId == id) return;
    DropModel(m);
    m.modelId = id;
}

// Two process-wide serials: A for overrides of the head model list, B for
// those of the model list; the model builds key their caches on the stamp.
uint64_t NextStamp(bool head) {
    // The serial fills the high 32 bits and the low 32 are all ones: the first stamp of a list is
    // 0x00000000FFFFFFFF, the third 0x00000002FFFFFFFF. The serial is widened before the shift
    // because shifting a 32-bit value by 32 is undefined.
    static uint32_t serialA = 0, serialB = 0;
    const uint32_t serial = head ? serialA++ : serialB++;
    return uint64_t{serial} << 32 | 0xFFFFFFFFu;
}

// Returns from the enclosing handler when the pop fails, and expects a variable called state in
// scope.
#define MYR_POP(...) \
    if (!PopInts(state, __VA_ARGS__)) return ScriptErrorStatus()

// --- the model shown ---

ScriptStatus* GetModel(Ref c, Group, ScriptClient&, ScriptState& state) {
    const ModelComponent* m = Model(c);
    // One value is pushed in every case, as the script expects. The result is -1 both for a
    // component that is no model component and for one that shows something of another kind, such
    // as an NPC.
    return PushInt(state, m && m->modelKind == 1 ? m->modelId : -1);
}

ScriptStatus* SetModel(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    MYR_POP(id);
    ModelComponent* m = Model(c);
    if (m == nullptr) return ScriptStatus::Next;
    // Kind and id are compared separately, because the same number means different things under
    // different kinds. Going from NPC 100 to model 100 drops the cached model in SetKind, although
    // SetId then finds nothing to change.
    SetKind(*m, 1);
    SetId(*m, id);
    Record(c, g, kModelKind);
    return ScriptStatus::Next;
}

// Instantiated with kinds 2 and 6. Kind 6 is the one TakeOverride treats as showing the head model
// list.
template <int32_t Kind>
ScriptStatus* SetNpcModel(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    MYR_POP(id);
    ModelComponent* m = Model(c);
    if (m == nullptr) return ScriptStatus::Next;
    SetKind(*m, Kind);
    // The override belongs to the NPC shown before, even when it is the same one.
    if (m->npcOverride) {
        // With an unchanged id the reset alone makes the model rebuild without the override. With
        // a new id, SetId below drops the drawn copy as well.
        m->ResetModel();
        m->npcOverride.reset();
    }
    SetId(*m, id);
    Record(c, g, kModelKind);
    return ScriptStatus::Next;
}

// Shared by the player commands. When local is true the index argument is ignored and the local
// player's own index is used.
void ShowPlayer(Ref c, Group g, int32_t kind, bool local, int32_t index) {
    ModelComponent* m = Model(c);
    if (m == nullptr) return;
    SetKind(*m, kind);
    if (local) {
        ComponentCommandContext* context = ComponentCommands();
        const PlayerEntity* player = context ? context->LocalPlayerEntity() : nullptr;
        // With no command context or no local player the index falls back to 0; the command still
        // takes effect and is recorded.
        index = player ? player->index : 0;
    }
    SetId(*m, index);
    // A non-zero key forces the drop even when kind and index are the same as before, so the model
    // is built again rather than kept with the earlier appearance.
    if (m->appearanceKey != 0) {
        DropModel(*m);
        m->appearanceKey = 0;
    }
    Record(c, g, kModelKind);
}

template <int32_t Kind>
ScriptStatus* SetLocalPlayerModel(Ref c, Group g, ScriptClient&, ScriptState&) {
    ShowPlayer(c, g, Kind, true, 0);
    return ScriptStatus::Next;
}

ScriptStatus* SetPlayerOverrideModelByIndex(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    MYR_POP(index);
    // Kind 5 is also what one of the local player commands uses; the two differ just in where the
    // index comes from.
    ShowPlayer(c, g, 5, false, index);
    return ScriptStatus::Next;
}

// A new animation starts from its beginning; the drawn copy stays till then.
ScriptStatus* SetAnimation(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t id = 0;
    MYR_POP(id);
    ModelComponent* m = Model(c);
    if (m == nullptr) return ScriptStatus::Next;
    // Setting the animation that is already set does not restart it, but the change is recorded
    // all the same.
    if (m->animationId != id) {
        m->animationId = id;
        m->ResetModel();
        m->reapplyAnimation = 0;
    }
    Record(c, g, kAnimationKind);
    return ScriptStatus::Next;
}

// --- the view ---

// Stored through a 32-bit float, as the view keeps them.
int32_t ThroughFloat(int32_t v) {
    // A float holds integers exactly up to 16777216, so ordinary view values pass unchanged, while
    // 16777217 comes back as 16777216. Scripts that read a field back get the rounded number.
    return static_cast<int32_t>(static_cast<float>(v));
}

ScriptStatus* SetModelView(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t viewX = 0, viewY = 0, rotX = 0, rotY = 0, rotZ = 0, zoom = 0;
    MYR_POP(viewX, viewY, rotX, rotY, rotZ, zoom);
    ModelComponent* m = Model(c);
    if (m == nullptr) return ScriptStatus::Next;
    m->viewOffsetX = ThroughFloat(viewX);
    m->viewOffsetY = ThroughFloat(viewY);
    m->angleX = ThroughFloat(rotX);
    m->angleY = ThroughFloat(rotY);
    m->angleZ = ThroughFloat(rotZ);
    // Zoom is stored as given, without the float rounding the five values above it go through.
    m->zoom = zoom;
    m->thirdViewOffset = 0;
    // The command touches both the zoom and the rest of the view, so it records both kinds;
    // SetZoom records just the first.
    Record(c, g, kZoomKind);
    Record(c, g, kViewKind);
    return ScriptStatus::Next;
}

ScriptStatus* SetZoom(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t zoom = 0;
    MYR_POP(zoom);
    ModelComponent* m = Model(c);
    if (m == nullptr) return ScriptStatus::Next;
    m->zoom = zoom;
    Record(c, g, kZoomKind);
    return ScriptStatus::Next;
}

// One getter per field, chosen by the member pointer. Another component type reads as 0, so a
// script cannot tell that case from a field that holds 0.
template <int32_t ModelComponent::*Field>
ScriptStatus* GetField(Ref c, Group, ScriptClient&, ScriptState& state) {
    const ModelComponent* m = Model(c);
    return PushInt(state, m ? m->*Field : 0);
}

// Takes effect through the fields alone: no change is recorded and the model is not reset, unlike
// the view commands' recording or the animation's reset.
ScriptStatus* SetScreenOffset(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0;
    MYR_POP(x, y);
    ModelComponent* m = Model(c);
    if (m == nullptr) return ScriptStatus::Next;
    m->offsetX = x;
    m->offsetY = y;
    return ScriptStatus::Next;
}

ScriptStatus* SetExtraValues(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t a = 0, b = 0, cc = 0, d = 0;
    MYR_POP(a, b, cc, d);
    // The third value is called cc because c is already the component parameter.
    if (ModelComponent* m = Model(c)) m->extraValues = {a, b, cc, d};
    return ScriptStatus::Next;
}

ScriptStatus* SetOrthographic(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    MYR_POP(flag);
    // Just the value 1 turns the switch on; 2 or -1 turn it off like 0 does.
    if (ModelComponent* m = Model(c)) m->projectionSwitch = flag == 1;
    return ScriptStatus::Next;
}

// --- recolour and retexture slots ---

template <bool Recolour>
ScriptStatus* SetSlot(Ref c, Group g, ScriptClient&, ScriptState& state) {
    int32_t slot = 0, find = 0, replace = 0;
    MYR_POP(slot, find, replace);
    ModelComponent* m = Model(c);
    // The unsigned comparison rejects negative slots too: -1 becomes 4294967295, well above the
    // limit. Slots 0 to 4 pass; for others the command ends normally with nothing changed or
    // recorded.
    if (m == nullptr || static_cast<uint32_t>(slot) >= kSlots) return ScriptStatus::Next;
    if (Recolour)
        m->SetRecolourPair(slot, find, replace);
    else
        m->SetRetexturePair(slot, find, replace);
    RecordSlot(c, g, Recolour ? kRecolourKind : kRetextureKind, slot);
    return ScriptStatus::Next;
}

// --- the component's own changes to an NPC model ---

enum class OverrideEdit { kRecolour, kRetexture, kPart, kHeadPart, kHeadPartTransform };

// The override, made from the definition on first use and stamped anew.
NpcModelOverride& TakeOverride(ModelComponent& m, const NpcDefinition* def, OverrideEdit edit) {
    // Which model list an edit concerns. Part edits name their list themselves, while recolours
    // and retextures apply to whichever is shown, so they go by the model kind.
    bool head = false;
    switch (edit) {
        case OverrideEdit::kRecolour:
        case OverrideEdit::kRetexture:
            head = m.modelKind == 6;
            break;
        case OverrideEdit::kPart:
            head = false;
            break;
        case OverrideEdit::kHeadPart:
        case OverrideEdit::kHeadPartTransform:
            head = true;
            break;
    }
    // The definition is copied just when the override is made; later edits find it in place and
    // add to the earlier ones. Which list was copied, and whether there are transforms, is thus
    // settled by the first edit.
    if (!m.npcOverride) {
        auto made = std::make_unique<NpcModelOverride>();
        made->hasTransforms = edit == OverrideEdit::kHeadPart || edit == OverrideEdit::kHeadPartTransform;
        // Without a definition the lists start empty: replacement edits then find no entry to
        // write, while part edits can still grow the model list.
        if (def != nullptr) {
            const std::span<const int32_t> parts = head ? def->HeadModels() : def->Models();
            made->modelIds.assign(parts.begin(), parts.end());
            made->recolourReplace.assign(def->RecolourReplace().begin(), def->RecolourReplace().end());
            made->retextureReplace.assign(def->RetextureReplace().begin(), def->RetextureReplace().end());
        }
        // Must follow the copying of modelIds, whose size gives the length of these lists. The
        // defaults are scale 1 and zero vectors.
        if (made->hasTransforms) {
            made->partValues.assign(made->modelIds.size(), 1.0f);
            made->partVectorsA.assign(made->modelIds.size(), Float3{0, 0, 0});
            made->partVectorsB.assign(made->modelIds.size(), Float3{0, 0, 0});
        }
        m.npcOverride = std::move(made);
        m.ResetModel();
    }
    // Stamped on every call, not just on creation: builds cached under the old stamp would
    // otherwise still match after the override's contents change.
    m.npcOverride->key = NextStamp(head);
    return *m.npcOverride;
}

// Slot n of a replacement list, through the definition's slot map when it
// has one; false when it leads outside the list.
bool ReplacementIndex(int32_t slotNumber, std::span<const int32_t> map, size_t size, size_t& out) {
    // Slot numbers count from 1. With map {4, 0, 1} and a list of 3, slot 2 gives position 1,
    // which maps to index 0; slot 1 maps to 4, outside the list, and fails.
    int32_t i = slotNumber - 1;
    if (i < 0) return false;
    if (!map.empty()) {
        if (static_cast<size_t>(i) >= map.size()) return false;
        i = map[static_cast<size_t>(i)];
    }
    // Checked again after the mapping, since the map's value may itself be negative or too large.
    // On failure out is not written.
    if (i < 0 || static_cast<size_t>(i) >= size) return false;
    out = static_cast<size_t>(i);
    return true;
}

// The most parts an NPC's model list can hold.
constexpr int32_t kMaxModelParts = 255;

// Grows every per-part list to `parts` entries with their defaults.
void GrowParts(NpcModelOverride& o, size_t parts) {
    // Lists grow but never shrink. With 2 parts and a request for 5, entries 2 to 4 are filled
    // with -1, and SetPart then overwrites the last of them.
    if (o.modelIds.size() < parts) o.modelIds.resize(parts, -1);
    // Without transforms the other three lists stay empty, so code must test hasTransforms before
    // it indexes them.
    if (!o.hasTransforms) return;
    if (o.partValues.size() < parts) o.partValues.resize(parts, 1.0f);
    if (o.partVectorsA.size() < parts) o.partVectorsA.resize(parts, Float3{0, 0, 0});
    if (o.partVectorsB.size() < parts) o.partVectorsB.resize(parts, Float3{0, 0, 0});
}

template <bool Recolour>
ScriptStatus* SetNpcReplacement(Ref c, Group, ScriptClient& client, ScriptState& state) {
    int32_t slotNumber = 0, value = 0;
    MYR_POP(slotNumber, value);
    ModelComponent* model = Model(c);
    if (model == nullptr) return ScriptStatus::Next;
    ModelComponent& m = *model;
    const NpcDefinition* def = instructions::RecordOf<NpcDefinition>(client, m.modelId);
    // Called before the slot is checked, so even a slot that leads nowhere creates the override
    // and gives it a new stamp.
    NpcModelOverride& o = TakeOverride(m, def, Recolour ? OverrideEdit::kRecolour : OverrideEdit::kRetexture);
    // Both choices are lvalues of one type, so the reference binds to the override's own list and
    // not to a copy.
    auto& list = Recolour ? o.recolourReplace : o.retextureReplace;
    const std::span<const int32_t> map =
        def ? (Recolour ? def->RecolourSlots() : def->RetextureSlots()) : std::span<const int32_t>();
    size_t i = 0;
    // Keeps the low 16 bits of the value: 65537 is stored as 1 and -1 as 65535.
    if (ReplacementIndex(slotNumber, map, list.size(), i)) list[i] = static_cast<uint16_t>(value);
    m.ResetModel();
    return ScriptStatus::Next;
}

// Common body of the three part commands. transform is null or points to eight floats: dividend,
// divisor, then the three components of each vector.
void SetPart(Ref c, ScriptClient& client, OverrideEdit edit, int32_t partNumber, int32_t modelId,
             const float* transform) {
    ModelComponent* model = Model(c);
    if (model == nullptr) return;
    ModelComponent& m = *model;
    const NpcDefinition* def = instructions::RecordOf<NpcDefinition>(client, m.modelId);
    NpcModelOverride& o = TakeOverride(m, def, edit);
    // An NPC's model lists count their parts in one byte; a larger part
    // number names no part and must not grow the lists.
    if (partNumber >= 1 && partNumber <= kMaxModelParts) {
        const size_t i = static_cast<size_t>(partNumber - 1);
        // Growing comes before the write: part 3 is index 2 and needs at least three entries.
        GrowParts(o, i + 1);
        o.modelIds[i] = modelId;
        // An override first made by a recolour, retexture or plain part edit has no transform
        // lists. The model id is then still replaced, but the transform is skipped, since writing
        // it would index empty lists.
        if (transform != nullptr && o.hasTransforms) {
            // A divisor of 0 keeps the scale the part had.
            if (transform[1] != 0.0f) o.partValues[i] = transform[0] / transform[1];
            // The vectors are replaced even when a zero divisor left the scale alone.
            o.partVectorsA[i] = Float3{transform[2], transform[3], transform[4]};
            o.partVectorsB[i] = Float3{transform[5], transform[6], transform[7]};
        }
    }
    m.ResetModel();
}

ScriptStatus* SetNpcModelPart(Ref c, Group, ScriptClient& client, ScriptState& state) {
    int32_t part = 0, model = 0;
    MYR_POP(part, model);
    SetPart(c, client, OverrideEdit::kPart, part, model, nullptr);
    return ScriptStatus::Next;
}

ScriptStatus* SetNpcHeadModelPart(Ref c, Group, ScriptClient& client, ScriptState& state) {
    int32_t part = 0, model = 0;
    MYR_POP(part, model);
    // A null transform changes just the model id; the part keeps its scale and vectors, or gets
    // the defaults if it is new.
    SetPart(c, client, OverrideEdit::kHeadPart, part, model, nullptr);
    return ScriptStatus::Next;
}

ScriptStatus* SetNpcHeadModelPartTransform(Ref c, Group, ScriptClient& client, ScriptState& state) {
    int32_t part = 0, model = 0, dividend = 0, divisor = 0, rx = 0, ry = 0, rz = 0, tx = 0, ty = 0, tz = 0;
    MYR_POP(part, model, dividend, divisor, rx, ry, rz, tx, ty, tz);
    // The order must match the indices SetPart reads. For example, dividend 3 and divisor 2 give a
    // scale of 1.5; converting before the division keeps the fraction.
    const float values[8] = {static_cast<float>(dividend), static_cast<float>(divisor),
                             static_cast<float>(rx),       static_cast<float>(ry),
                             static_cast<float>(rz),       static_cast<float>(tx),
                             static_cast<float>(ty),       static_cast<float>(tz)};
    SetPart(c, client, OverrideEdit::kHeadPartTransform, part, model, values);
    return ScriptStatus::Next;
}

// --- light ---

ScriptStatus* ResetLight(Ref c, Group, ScriptClient&, ScriptState&) {
    if (ModelComponent* m = Model(c)) m->ResetLight();
    return ScriptStatus::Next;
}

// Multiplies by about 1/255 and clamps to 0..1: 128 gives about 0.502, 300 gives 1 and -5 gives 0.
float ColourPart(int32_t v) {
    return std::min(1.0f, std::max(0.0f, static_cast<float>(v) * 0.003921569f));
}

ScriptStatus* SetLight(Ref c, Group, ScriptClient&, ScriptState& state) {
    int32_t ambient = 0, sun = 0, third = 0, red = 0, green = 0, blue = 0, vx = 0, vy = 0, vz = 0, extra = 0;
    MYR_POP(ambient, sun, third, red, green, blue, vx, vy, vz, extra);
    ModelComponent* model = Model(c);
    if (model == nullptr) return ScriptStatus::Next;
    ModelComponent& m = *model;
    // Intensities are in 256ths, so 128 gives 0.5. They are not clamped, unlike the colour parts.
    m.ambientIntensity = static_cast<float>(ambient) / 256.0f;
    m.sunIntensity = static_cast<float>(sun) / 256.0f;
    m.thirdIntensity = static_cast<float>(third) / 256.0f;
    m.lightColour = {ColourPart(red), ColourPart(green), ColourPart(blue)};
    // The script's y axis is flipped before the vector is brought to length 1. For (3, 4, 0) the
    // length is 5 and the stored vector is (0.6, -0.8, 0).
    const float x = static_cast<float>(vx), y = -static_cast<float>(vy), z = static_cast<float>(vz);
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero vector names no direction: the light keeps the one it had.
    if (length > 0.0f) m.lightVector = {x / length, y / length, z / length};
    m.extraLight = extra;
    return ScriptStatus::Next;
}

#undef MYR_POP

// Each handler is written once for an already resolved component, and Paired makes both forms from
// it. The first number is the active opcode, the second the by-id one.
const ScriptOps::PairedCommand kModelCommands[] = {
    ScriptOps::Paired<GetModel>(242, 997),
    ScriptOps::Paired<SetModel>(542, 1053),
    ScriptOps::Paired<SetNpcModel<2>>(112, 176),
    ScriptOps::Paired<SetNpcModel<6>>(70, 812),
    ScriptOps::Paired<SetLocalPlayerModel<3>>(98, 954),
    ScriptOps::Paired<SetLocalPlayerModel<5>>(24, 1079),
    ScriptOps::Paired<SetPlayerOverrideModelByIndex>(266, 671),
    ScriptOps::Paired<SetAnimation>(519, 317),
    ScriptOps::Paired<SetModelView>(73, 998),
    ScriptOps::Paired<SetZoom>(796, 617),
    ScriptOps::Paired<GetField<&ModelComponent::zoom>>(1370, 473),
    ScriptOps::Paired<GetField<&ModelComponent::angleX>>(958, 547),
    ScriptOps::Paired<GetField<&ModelComponent::angleY>>(1085, 1376),
    ScriptOps::Paired<GetField<&ModelComponent::angleZ>>(983, 1061),
    ScriptOps::Paired<GetField<&ModelComponent::viewOffsetX>>(88, 445),
    ScriptOps::Paired<GetField<&ModelComponent::viewOffsetY>>(933, 489),
    ScriptOps::Paired<SetScreenOffset>(1131, 1288),
    ScriptOps::Paired<SetExtraValues>(1049, 737),
    ScriptOps::Paired<SetOrthographic>(287, 980),
    ScriptOps::Paired<SetSlot<true>>(948, 1155),
    ScriptOps::Paired<SetSlot<false>>(1232, 486),
    ScriptOps::Paired<SetNpcReplacement<true>>(399, 773),
    ScriptOps::Paired<SetNpcReplacement<false>>(1041, 852),
    ScriptOps::Paired<SetNpcModelPart>(843, 905),
    ScriptOps::Paired<SetNpcHeadModelPart>(623, 635),
    ScriptOps::Paired<SetNpcHeadModelPartTransform>(657, 394),
    ScriptOps::Paired<ResetLight>(145, 577),
    ScriptOps::Paired<SetLight>(527, 875),
};

}  // namespace

void InstallComponentModelCommands(ScriptOpcodeInstaller& installer) {
    ScriptOps::InstallPairs(installer, kModelCommands);
}

}  // namespace kel

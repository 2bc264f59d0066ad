// NPC types and names.
#include "world/actors/npc_entity.h"

#include "defs/registry/definition_registry.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/npc_model_override.h"
#include "defs/types/npc_definition.h"
#include "world/actors/actor_scene_entity.h"

namespace kel {

// Works out which record an NPC shows and takes its model, name, size, turn rate, icons and draw
// priority from it. Most lookups go through ShownId, where services->npcVariant may swap the type
// id for another, and then Type, whose null result stands for a record not known yet or a variant
// that shows nothing. SetNpcType changes the id and drops the display; ApplyType does the same
// when only the variant has moved. BuildModel comes here unless a part override exists, and
// kNotYet means the caller has to ask again.
LoadStatus BuildNpcModel(const ActorServices* services, int32_t typeId, AssetHandle<Model>& handle) {
    if (typeId < 0 || !services || !services->registry || !services->modelBuilds) return LoadStatus::kNotYet;
    DefinitionRegistry* registry = services->registry();
    ModelBuildService* models = services->modelBuilds();
    if (registry == nullptr || models == nullptr || !registry->IsReady()) return LoadStatus::kNotYet;
    const SharedRef<Definition>* ref = registry->GetNpcDefinition(typeId);
    const auto* d = ref != nullptr ? dynamic_cast<const NpcDefinition*>(ref->Get()) : nullptr;
    if (d == nullptr) return LoadStatus::kNotYet;
    return d->GetModel(models, handle, nullptr, nullptr, registry);
}

LoadStatus NpcEntity::BuildModel(AssetHandle<Model>& handle) {
    // The model of the record shown: a variant has its own parts.
    const int32_t shown = ShownId();
    if (!partOverride) return BuildNpcModel(services, shown, handle);
    if (shown < 0 || !services || !services->registry || !services->modelBuilds) return LoadStatus::kNotYet;
    DefinitionRegistry* registry = services->registry();
    ModelBuildService* models = services->modelBuilds();
    if (registry == nullptr || models == nullptr || !registry->IsReady()) return LoadStatus::kNotYet;
    const SharedRef<Definition>* ref = registry->GetNpcDefinition(shown);
    const auto* d = ref != nullptr ? dynamic_cast<const NpcDefinition*>(ref->Get()) : nullptr;
    if (d == nullptr) return LoadStatus::kNotYet;
    // NPC index 5 with serial 2 gives key 0x600000002: index + 1 in the upper 32 bits, the serial
    // in the lower, so the two cannot collide.
    NpcModelOverride o;
    // Each override of each NPC is a build of its own in the model caches.
    o.key = static_cast<uint64_t>(static_cast<uint32_t>(index) + 1) << 32 | partOverride->serial;
    // Entries of -1 are skipped, so the list handed on is packed and its positions no longer match
    // the override's slots.
    for (int32_t id : partOverride->modelIds)
        if (id != -1) o.modelIds.push_back(id);
    return d->GetModel(models, handle, &o, nullptr, registry);
}

// The first call copies the type's lists so that entries not named here keep the type's parts.
// Later calls change one entry and keep the rest.
bool NpcEntity::SetPartOverride(int32_t entry, int32_t modelId, int32_t value) {
    if (entry < 0 || entry >= NpcPartOverride::kEntries) return false;
    if (!partOverride) {
        partOverride = std::make_unique<NpcPartOverride>();
        if (const NpcTypeView* type = Type()) {
            for (size_t i = 0; i < type->models.size() && i < partOverride->modelIds.size(); ++i)
                partOverride->modelIds[i] = type->models[i];
            // The values start from the head model list, slot for slot. A shorter list leaves -1
            // in the slots past its end, a longer one is cut at eight.
            for (size_t i = 0; i < type->headModels.size() && i < partOverride->values.size(); ++i)
                partOverride->values[i] = type->headModels[i];
        } else {
            partOverride->withoutType = true;
        }
    }
    partOverride->modelIds[static_cast<size_t>(entry)] = modelId;
    partOverride->values[static_cast<size_t>(entry)] = value;
    // The serial is part of the build key, so it has to move with each change for BuildModel to
    // ask for a new model once the old display is gone.
    ++partOverride->serial;
    ReleaseDisplayState();
    return true;
}

int32_t NpcEntity::ShownId() const {
    if (typeId < 0 || services == nullptr) return -1;
    if (!services->npcVariant) return typeId;
    bool none = false;
    // When `none` comes back set, the returned id is ignored.
    const int32_t id = services->npcVariant(typeId, none);
    return none ? -1 : id;
}

const NpcTypeView* NpcEntity::Type() const {
    if (!services || !services->npcType) return nullptr;
    const int32_t id = ShownId();
    return id < 0 ? nullptr : services->npcType(id);
}

// The override wins, then the shown type's set, even if that is -1. The actor's own field counts
// only while the type is unknown.
int32_t NpcEntity::GetBaseAnimationSetId() const {
    if (animationSetOverride != -1) return animationSetOverride;
    const NpcTypeView* type = Type();
    return type ? type->animationSetId : animationSetId;
}

int32_t NpcEntity::GetOverheadHeight() const {
    const NpcTypeView* type = Type();
    if (type != nullptr && type->overheadHeight != -1) return type->overheadHeight;
    return Actor::GetOverheadHeight();
}

int32_t NpcEntity::HeadMarkerId() const {
    if (const NpcTypeView* type = Type(); type != nullptr && type->headMarkerId != -1) return type->headMarkerId;
    // Asks for typeId itself, past the variant, so a variant that shows nothing still yields the
    // base type's marker.
    const NpcTypeView* base = services && services->npcType && typeId >= 0 ? services->npcType(typeId) : nullptr;
    return base ? base->headMarkerId : -1;
}

// The weights rank the reasons: a target's 2047 outweighs everything else an unmarked NPC can
// collect, and marked adds one more than that. A visible size 1 NPC in mode 0 with only
// drawOrder[1] set gets 1 + 16 + 128 + 1 = 146. The closing + 1 keeps a known type above zero.
int16_t NpcEntity::GetDrawPriority(uint32_t tick, const DrawOrderRequest& request) const {
    const NpcTypeView* type = Type();
    if (type == nullptr) return display && display->instance ? crowdingPriority : int16_t{-1};
    int32_t p = 0;
    if (request.marked) p += 2048;
    if (!hidden) p += 1;
    if (OverlayDue(tick)) p += 2;
    if (size <= 4) p += (5 - size) * 4;
    if (request.mode == 0)
        p += type->drawOrder[2] ? 64 : 128;
    else if (request.mode == 1)
        p += type->drawOrder[2] ? 32 : 64;
    if (type->drawOrder[0])
        p += 1024;
    else if (!type->drawOrder[1])
        p += 256;
    if (request.target) p += 2047;
    return static_cast<int16_t>(p + 1);
}

void NpcEntity::SetNpcType(int32_t id) {
    iconOverride.reset();
    if (id == typeId) return;
    typeId = id;
    // Only the look goes: the spot effects and the name the same block may
    // have set stay. The new type's animation set is looked up again.
    ReleaseDisplayState();
    animationSet = nullptr;
    if (const NpcTypeView* type = Type()) {
        // Cleared before RefreshName, which returns early while the flag is set.
        nameFromServer = false;
        RefreshName();
        combatLevel = type->combatLevel;
        ApplyType();
    }
}

void NpcEntity::RefreshHeadIcons() {
    const NpcTypeView* type = Type();
    if (!iconOverride || type == nullptr) return;
    NpcIconOverride& o = *iconOverride;
    for (size_t i = 0; i < o.spriteIds.size(); ++i) {
        // Slots the override did fill are left alone. Sprite and frame are taken from the type
        // together, so a frame never pairs with another source's sprite.
        if (o.spriteIds[i] != -1) continue;
        o.spriteIds[i] = i < type->iconIds.size() ? type->iconIds[i] : -1;
        o.frames[i] = i < type->iconIndices.size() ? type->iconIndices[i] : -1;
    }
}

// With an override the result has eight entries; without one it is as long as the type's list, and
// empty while the type is unknown.
std::vector<int32_t> NpcEntity::HeadIconSprites() const {
    if (iconOverride) return {iconOverride->spriteIds.begin(), iconOverride->spriteIds.end()};
    const NpcTypeView* type = Type();
    return type ? type->iconIds : std::vector<int32_t>();
}

void NpcEntity::ApplyType() {
    // A change of the variable that picks the variant shows, hides or
    // switches the NPC on the next frame.
    const int32_t shown = ShownId();
    if (shown != shownId) {
        shownId = shown;
        ReleaseDisplayState();
        RefreshName();
    }
    const NpcTypeView* type = Type();
    if (type == nullptr) return;
    // A record size of 0 counts as one tile.
    SetSize(std::max(type->size, 1));
    turn.rate = type->turnRate;
}

// The product is made unsigned so that a large value wraps instead of overflowing. 1536 gives
// 12288, past the half turn of 8192, so it becomes -4096, or about -1.571 radians. 1024 lands on
// 8192 exactly and stays positive.
float NpcTurnRate(int32_t turnValue) {
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(turnValue) * 8u);
    int32_t u = t % 16384;
    if (u < 0) u += 16384;
    if (u > 8192) u -= 16384;
    return static_cast<float>(u) * 0.0003834952f;
}

void NpcEntity::RefreshName() {
    if (nameFromServer) return;
    const NpcTypeView* type = Type();
    displayName = type ? type->name : std::string();
}

}  // namespace kel

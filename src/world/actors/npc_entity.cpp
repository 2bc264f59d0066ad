// NPC types and names.
#include "world/actors/npc_entity.h"

#include "defs/registry/definition_registry.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/npc_definition.h"

namespace kel {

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
    return BuildNpcModel(services, typeId, handle);
}

const NpcTypeView* NpcEntity::Type() const {
    if (typeId < 0 || !services || !services->npcType) return nullptr;
    return services->npcType(typeId);
}

int32_t NpcEntity::GetBaseAnimationSetId() const {
    if (animationSetOverride != -1) return animationSetOverride;
    const NpcTypeView* type = Type();
    return type ? type->animationSetId : animationSetId;
}

void NpcEntity::SetNpcType(int32_t id) {
    iconOverride.reset();
    if (id == typeId) return;
    typeId = id;
    ResetDisplay();
    nameFromServer = false;
    RefreshName();
    if (const NpcTypeView* type = Type()) {
        combatLevel = type->combatLevel;
        SetSize(std::max(type->size, 1));
    }
}

void NpcEntity::RefreshName() {
    if (nameFromServer) return;
    const NpcTypeView* type = Type();
    displayName = type ? type->name : std::string();
}

}  // namespace kel

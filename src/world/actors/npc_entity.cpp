// NPC types and names.
#include "world/actors/npc_entity.h"

namespace kel {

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

// Players' names and looks.
#include "world/actors/player_entity.h"

#include "defs/types/models/asset_handle.h"
#include "gfx/scene/appearance_model.h"
#include "world/actors/npc_entity.h"
#include "world/actors/update/player_appearance.h"

namespace kel {

PlayerEntity::PlayerEntity(const ActorServices* services, int32_t index, int32_t level)
    : Actor(services, 2, index, level) {}

PlayerEntity::~PlayerEntity() = default;

LoadStatus PlayerEntity::BuildModel(AssetHandle<Model>& handle) {
    if (!kit) return LoadStatus::kNotYet;
    if (kit->npcFormId >= 0) return BuildNpcModel(services, kit->npcFormId, handle);
    if (!services || !services->registry || !services->modelBuilds) return LoadStatus::kNotYet;
    if (!appearanceModel) appearanceModel = std::make_unique<AppearanceModel>();
    AppearanceRequest request;
    request.bodyType = kit->bodyType;
    for (const AppearanceKit::SlotId& s : kit->slotIds) request.slots.push_back({s.kitId, s.itemId});
    request.coloursA.assign(kit->coloursA.begin(), kit->coloursA.end());
    request.coloursB.assign(kit->coloursB.begin(), kit->coloursB.end());
    for (const auto& c : kit->customisations) {
        if (!c) {
            request.overrides.push_back(nullptr);
            continue;
        }
        auto o = std::make_shared<SlotOverride>();
        for (int b = 0; b < 2; ++b) {
            for (int i = 0; i < 3; ++i) o->worn[b].bodyModels[i] = c->bodyModels[b][i];
            for (int i = 0; i < 2; ++i) o->worn[b].headModels[i] = c->headModels[b][i];
        }
        o->recolours = c->recolourTo;
        o->retextures = c->retextureTo;
        request.overrides.push_back(std::move(o));
    }
    appearanceModel->SetRequest(std::move(request));
    return appearanceModel->RefreshWithBounds(services->modelBuilds(), services->registry(), handle);
}

std::string PlayerEntity::GetDisplayName() const {
    if (titleText.empty()) return displayName;
    // A title without the marker has nowhere to put the name: it is shown as it stands.
    if (titleNamePos == std::string::npos || titleNamePos > titleText.size()) return titleText;
    std::string out = titleText;
    out.replace(titleNamePos, std::min<size_t>(6, out.size() - titleNamePos), displayName);
    return out;
}

void PlayerEntity::ApplyAppearanceUpdate(const std::shared_ptr<AppearanceKit>& newKit) {
    if (!newKit) return;
    if (!animationSet || animationSetId != newKit->animationSetId) {
        animationSetId = newKit->animationSetId;
        animationSet = nullptr;
    }
    teamId = newKit->teamId;
    npcFormId = newKit->npcFormId;
    kit = newKit;
    ++appearanceStamp;
    ReleaseDisplayState();
}

}  // namespace kel

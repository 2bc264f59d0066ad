// Players' names and looks.
#include "world/actors/player_entity.h"

#include "defs/registry/definition_registry.h"
#include "defs/types/models/appearance_configuration.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/npc_definition.h"
#include "gfx/scene/appearance_model.h"
#include "world/actors/npc_entity.h"
#include "world/actors/update/player_appearance.h"

namespace kel {

namespace {

// The hand value of a sequence that empties the hand.
constexpr int32_t kEmptyHand = 65535;

}  // namespace

PlayerEntity::PlayerEntity(const ActorServices* services, int32_t index, int32_t level)
    : Actor(services, 2, index, level) {}

PlayerEntity::~PlayerEntity() = default;

void PlayerEntity::FillLookRequest(AppearanceRequest& request) const {
    request = AppearanceRequest{};
    if (!kit) return;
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
    const AppearanceConfiguration* config = services ? services->appearance : nullptr;
    if (config == nullptr) return;
    auto empty = [&request](size_t slot, int32_t itemId) {
        request.slots[slot] = {-1, itemId};
        if (slot < request.overrides.size()) request.overrides[slot] = nullptr;
    };
    for (int hand = 0; hand < 2; ++hand) {
        const int32_t v = handParts[static_cast<size_t>(hand)];
        const int32_t slot = hand == 0 ? config->mainHandSlot : config->offHandSlot;
        if (v < 0 || slot < 0 || static_cast<size_t>(slot) >= request.slots.size()) continue;
        empty(static_cast<size_t>(slot), v == kEmptyHand ? -1 : v);
        for (uint32_t k : hand == 0 ? config->mainHandHidden : config->offHandHidden)
            if (k < request.slots.size()) empty(k, -1);
    }
}

LoadStatus PlayerEntity::BuildModel(AssetHandle<Model>& handle) {
    if (!kit) return LoadStatus::kNotYet;
    if (kit->npcFormId >= 0) return BuildNpcModel(services, kit->npcFormId, handle);
    if (!services || !services->registry || !services->modelBuilds) return LoadStatus::kNotYet;
    const bool held = handParts[0] >= 0 || handParts[1] >= 0;
    std::unique_ptr<AppearanceModel>& model = held ? actionAppearanceModel : appearanceModel;
    if (!model) model = std::make_unique<AppearanceModel>();
    model->configuration = services->appearance;
    AppearanceRequest request;
    FillLookRequest(request);
    model->SetRequest(std::move(request));
    return model->RefreshWithBounds(services->modelBuilds(), services->registry(), handle);
}

LoadStatus PlayerEntity::BuildHeadModel(AssetHandle<Model>& handle) {
    if (!kit) return LoadStatus::kNotYet;
    if (!services || !services->registry || !services->modelBuilds) return LoadStatus::kNotYet;
    if (kit->npcFormId >= 0) {
        DefinitionRegistry* registry = services->registry();
        ModelBuildService* models = services->modelBuilds();
        if (registry == nullptr || models == nullptr || !registry->IsReady()) return LoadStatus::kNotYet;
        const SharedRef<Definition>* ref = registry->GetNpcDefinition(kit->npcFormId);
        const auto* d = ref != nullptr ? dynamic_cast<const NpcDefinition*>(ref->Get()) : nullptr;
        if (d == nullptr) return LoadStatus::kNotYet;
        return d->GetHeadModel(models, handle, nullptr, nullptr, registry);
    }
    // The look itself: hand items a sequence holds do not reach the head.
    if (!appearanceModel) appearanceModel = std::make_unique<AppearanceModel>();
    appearanceModel->configuration = services->appearance;
    const bool held = handParts[0] >= 0 || handParts[1] >= 0;
    AppearanceRequest request;
    FillLookRequest(request);
    if (!held) appearanceModel->SetRequest(std::move(request));
    return appearanceModel->Refresh(services->modelBuilds(), services->registry(), handle);
}

uint64_t PlayerEntity::AppearanceVersion() const {
    return appearanceStamp + (appearanceModel ? appearanceModel->version : 0) +
           (actionAppearanceModel ? actionAppearanceModel->version : 0);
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

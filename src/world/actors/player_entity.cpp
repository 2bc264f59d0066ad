// Players' names and looks.
#include "world/actors/player_entity.h"

#include "defs/registry/definition_registry.h"
#include "defs/types/models/appearance_configuration.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/npc_definition.h"
#include "scene_draw/appearance_model.h"
#include "world/actors/npc_entity.h"
#include "world/actors/update/player_appearance.h"

namespace kel {

// Turns a player's kit into the models, name and draw order the rest of the program asks for.
// ApplyAppearanceUpdate stores a new kit and raises appearanceStamp; CurrentLook compares that
// with lookStamp and refills the appearance model when they differ. Both model builders go through
// CurrentLook unless the kit names an NPC form, and report kNotYet while something they need is
// absent. Temporary hand parts change the same appearance model in place.
PlayerEntity::PlayerEntity(const ActorServices* services, int32_t index, int32_t level)
    : Actor(services, 2, index, level) {}

PlayerEntity::~PlayerEntity() = default;

int16_t PlayerEntity::GetDrawPriority(uint32_t tick, const DrawOrderRequest& request) const {
    if (IsHidden()) return -1;
    if (request.localPlayer) return 0x7fff;
    // With a size of at least 1, the terms below other than the target's add up to at most 531, so
    // one marker outweighs them together. A plain size 1 player in mode 0 gets 1 + 16 + 288 + 1 =
    // 306.
    int32_t p = 2048 * request.markersHeld;
    if (!hidden) p += 1;
    if (OverlayDue(tick)) p += 2;
    // Smaller players rank higher: size 1 adds 16, size 5 adds nothing.
    p += (5 - size) * 4;
    if (statusValue != 0 || statusFlag != 0)
        p += 512;
    else
        p += 256 + (request.mode == 0 ? 32 : 128);
    if (request.target) p += 2047;
    return static_cast<int16_t>(p + 1);
}

void PlayerEntity::RefreshFriendFlag() {
    // The callbacks may be unset, so each is tested before it is called; without services the flag
    // ends up 0.
    const bool local =
        services != nullptr && services->localPlayerIndex && services->localPlayerIndex() == index;
    isFriend = local || (services != nullptr && services->onlineFriend && services->onlineFriend(playerName))
                   ? 1
                   : 0;
}

void PlayerEntity::FillLookRequest(AppearanceRequest& request) const {
    // Resetting first empties the lists that are appended to below, and leaves a default request
    // when there is no kit.
    request = AppearanceRequest{};
    if (!kit) return;
    request.bodyType = kit->bodyType;
    for (const AppearanceKit::SlotId& s : kit->slotIds) request.slots.push_back({s.kitId, s.itemId});
    request.coloursA.assign(kit->coloursA.begin(), kit->coloursA.end());
    request.coloursB.assign(kit->coloursB.begin(), kit->coloursB.end());
    for (const auto& c : kit->customisations) {
        if (!c) {
            // A null entry keeps the later overrides at the same positions as their
            // customisations.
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
}

AppearanceModel* PlayerEntity::CurrentLook() {
    if (!kit || !services) return nullptr;
    if (!appearanceModel) appearanceModel = std::make_unique<AppearanceModel>();
    appearanceModel->configuration = services->appearance;
    // The look goes in once per kit: a sequence's hands change it in place
    // and put it back, and the composites of both stay in its cache.
    if (lookStamp != appearanceStamp || appearanceModel->Request().slots.empty()) {
        // The empty-slots test also covers a kit present while both stamps are still 0. A kit
        // without slots is therefore filled in again on each call.
        AppearanceRequest request;
        FillLookRequest(request);
        appearanceModel->SetRequest(std::move(request));
        lookStamp = appearanceStamp;
    }
    return appearanceModel.get();
}

void PlayerEntity::ApplyTemporaryParts(int32_t mainHandPart, int32_t offHandPart) {
    const AppearanceConfiguration* config = services ? services->appearance : nullptr;
    AppearanceModel* look = CurrentLook();
    if (look == nullptr || config == nullptr) return;
    const int32_t values[2] = {mainHandPart, offHandPart};
    auto slotOf = [config](int hand) { return hand == 0 ? config->mainHandSlot : config->offHandSlot; };
    // Put back in the reverse order of setting: a hand that hides the other
    // hand's slot (a two-handed hold) saved that slot before the other hand
    // changed it, so its restore has to come last.
    for (int hand : {1, 0})
        if (values[hand] == -1) look->ApplyPendingSlot(hand == 0 ? 1 : 0, slotOf(hand));
    // Runs after both restores. With (-1, 500) the main hand is put back first, then 500 goes into
    // the off hand; values below -1 match neither loop.
    for (int hand : {0, 1})
        if (values[hand] >= 0 && slotOf(hand) >= 0)
            look->SetPart(hand == 0 ? 1 : 0, values[hand], slotOf(hand),
                          hand == 0 ? config->mainHandHidden : config->offHandHidden);
}

void PlayerEntity::ClearTemporaryParts() {
    // Two -1 values restore both hands, and the setting loop does nothing.
    ApplyTemporaryParts(-1, -1);
}

LoadStatus PlayerEntity::BuildModel(AssetHandle<Model>& handle) {
    if (!kit) return LoadStatus::kNotYet;
    // Comes before the service checks because this path does not use the player's own look.
    if (kit->npcFormId >= 0) return BuildNpcModel(services, kit->npcFormId, handle);
    if (!services || !services->registry || !services->modelBuilds) return LoadStatus::kNotYet;
    // Cannot be null here: the kit and services were both checked above.
    AppearanceModel* look = CurrentLook();
    return look->RefreshWithBounds(services->modelBuilds(), services->registry(), handle);
}

LoadStatus PlayerEntity::BuildHeadModel(AssetHandle<Model>& handle) {
    if (!kit) return LoadStatus::kNotYet;
    if (!services || !services->registry || !services->modelBuilds) return LoadStatus::kNotYet;
    if (kit->npcFormId >= 0) {
        DefinitionRegistry* registry = services->registry();
        ModelBuildService* models = services->modelBuilds();
        if (registry == nullptr || models == nullptr || !registry->IsReady()) return LoadStatus::kNotYet;
        const SharedRef<Definition>* ref = registry->GetNpcDefinition(kit->npcFormId);
        // The cast gives null for a definition of another type, which is then reported as not yet
        // available.
        const auto* d = ref != nullptr ? dynamic_cast<const NpcDefinition*>(ref->Get()) : nullptr;
        if (d == nullptr) return LoadStatus::kNotYet;
        return d->GetHeadModel(models, handle, nullptr, nullptr, registry);
    }
    AppearanceModel* look = CurrentLook();
    return look->Refresh(services->modelBuilds(), services->registry(), handle);
}

uint64_t PlayerEntity::AppearanceVersion() const {
    // A sum moves when either counter does, so a new kit and a rebuilt composite both show.
    return appearanceStamp + (appearanceModel ? appearanceModel->version : 0);
}

std::string PlayerEntity::GetDisplayName() const {
    if (titleText.empty()) return displayName;
    // A title without the marker has nowhere to put the name: it is shown as it stands.
    if (titleNamePos == std::string::npos || titleNamePos > titleText.size()) return titleText;
    std::string out = titleText;
    // Six is the length of the marker, cut short if the title ends sooner. "Sir <name>" with
    // position 4 and the name "Bob" becomes "Sir Bob".
    out.replace(titleNamePos, std::min<size_t>(6, out.size() - titleNamePos), displayName);
    return out;
}

void PlayerEntity::ApplyAppearanceUpdate(const std::shared_ptr<AppearanceKit>& newKit) {
    if (!newKit) return;
    // An unchanged id keeps the set already loaded; otherwise the pointer is dropped so that it
    // cannot stay paired with the new id.
    if (!animationSet || animationSetId != newKit->animationSetId) {
        animationSetId = newKit->animationSetId;
        animationSet = nullptr;
    }
    teamId = newKit->teamId;
    npcFormId = newKit->npcFormId;
    kit = newKit;
    // Marks the look as stale, so the next CurrentLook call fills its request from the new kit.
    ++appearanceStamp;
    ReleaseDisplayState();
}

}  // namespace kel

// Players' names and looks.
#include "world/actors/player_entity.h"

#include "world/actors/update/player_appearance.h"

namespace kel {

PlayerEntity::PlayerEntity(const ActorServices* services, int32_t index, int32_t level)
    : Actor(services, 2, index, level) {}

PlayerEntity::~PlayerEntity() = default;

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

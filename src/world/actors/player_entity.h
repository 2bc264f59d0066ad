// A player: what its appearance block made of it (name, title, kit, levels,
// ambient sounds), its status values and head icons, and the appearance that
// waits for its server cycle.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/actors/actor.h"

namespace kel {

struct PlayerAppearance;
struct AppearanceRequest;
class AppearanceModel;

// The worn look a kit record gives: kit or item per body slot, colours.
struct AppearanceKit {
    struct SlotId {
        int32_t kitId = -1, itemId = -1;
    };
    struct Customisation {
        int32_t bodyModels[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
        int32_t headModels[2][2] = {{-1, -1}, {-1, -1}};
        std::vector<uint16_t> recolourTo, retextureTo;
    };
    int32_t teamId = 0;
    int32_t animationSetId = -1;
    int32_t npcFormId = -1;
    int32_t bodyType = 0;
    std::vector<SlotId> slotIds;
    std::vector<std::shared_ptr<Customisation>> customisations;
    std::array<uint8_t, 10> coloursA{}, coloursB{};
};

class PlayerEntity final : public Actor {
public:
    PlayerEntity(const ActorServices* services, int32_t index, int32_t level);
    ~PlayerEntity() override;

    int32_t GetInteractionIndex() const override { return ~index; }
    // Display mode 1 keeps the player out of every view.
    bool IsHidden() const override { return displayMode == 1; }
    // The local player's key is above every other player's and NPC's.
    int16_t GetDrawPriority(uint32_t tick, const DrawOrderRequest& request) const override;
    // The name as menus, chat and the overhead label show it: the title with
    // its "<name>" marker replaced, or the name alone.
    std::string GetDisplayName() const;
    // Applies a decoded kit: animation set, team, NPC form, the worn look.
    void ApplyAppearanceUpdate(const std::shared_ptr<AppearanceKit>& kit);
    // The body composite of the kit's look; an NPC form is built as that NPC.
    LoadStatus BuildModel(AssetHandle<Model>& handle) override;
    // The head of the player's look, as interfaces show it; an NPC form
    // shows its NPC's head.
    LoadStatus BuildHeadModel(AssetHandle<Model>& handle);
    // Grows whenever the kit or a composite of the look changes, so that a
    // copy drawn elsewhere knows when to take the model again.
    uint64_t AppearanceVersion() const;
    // The hand items of the sequence whose model is being built: an item id,
    // 65535 an emptied hand, -1 the look's own, below -1 no change. They go
    // into the look's hand slots, hiding the slots each hand covers, as the
    // appearance configuration names them; clearing puts the look back.
    void ApplyTemporaryParts(int32_t mainHandPart, int32_t offHandPart) override;
    void ClearTemporaryParts() override;
    // The kit's look.
    void FillLookRequest(AppearanceRequest& out) const;
    // isFriend again: the local player, or a name (or former name) of an
    // online entry of the friends list.
    void RefreshFriendFlag();
    // The appearance model with the kit's look in it; null without a kit.
    AppearanceModel* CurrentLook();

    int32_t displayMode = 0;
    int32_t combatLevel = 0, combatLevelWithBonus = 0, levelRange = -1, skillLevel = 0;
    bool ambientSoundOn = false;
    std::array<int32_t, 4> ambientSounds{-1, -1, -1, -1};
    int32_t ambientSoundRange = 0, ambientSoundVolume = 255;
    int32_t teamId = 0;
    int32_t npcFormId = -1;
    uint8_t isFriend = 0;
    int32_t statusValue = 0;
    uint8_t statusFlag = 0;
    std::array<int32_t, 8> headIconSprites{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int32_t, 8> headIconFrames{-1, -1, -1, -1, -1, -1, -1, -1};
    std::shared_ptr<AppearanceKit> kit;
    // Counts the kits applied; the display rebuilds the model when it moves.
    uint32_t appearanceStamp = 0;
    std::shared_ptr<PlayerAppearance> pendingAppearance;
    std::unique_ptr<AppearanceModel> appearanceModel;
    // The kit stamp the appearance model was last given the look of.
    uint32_t lookStamp = 0;
};

}  // namespace kel

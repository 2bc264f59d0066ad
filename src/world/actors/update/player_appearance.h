// A player's appearance block: flags, title, display mode, the kit record,
// name, levels and ambient sounds. Decoding reads the block's own copy with
// bounds; a block that runs short throws and changes nothing. Applying it
// sets the player's look; a deferred one is applied once more when its server
// cycle is settled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/actors/player_entity.h"
#include "world/scene/cycle_ticket_registry.h"

namespace kel {

struct PlayerAppearance {
    PlayerAppearance(std::vector<uint8_t> bytes, bool deferred, uint32_t cycle);
    ~PlayerAppearance();
    PlayerAppearance(const PlayerAppearance&) = delete;
    PlayerAppearance& operator=(const PlayerAppearance&) = delete;

    // Reads the block; throws KelException on a block cut short.
    void Decode(const ActorServices* services);
    // Applies the decoded record to the player it was made for.
    void ApplyTo(PlayerEntity& player, const ActorServices* services) const;

    std::vector<uint8_t> bytes;
    int32_t flags = 0;
    int32_t titleId = -1;
    int32_t displayMode = 0;
    std::string name;
    int32_t level = 0, skillLevel = 0, levelWithBonus = 0, levelRange = -1;
    int32_t ambientSoundRange = 0;
    std::array<int32_t, 4> ambientSounds{-1, -1, -1, -1};
    int32_t ambientSoundVolume = -1;
    std::shared_ptr<AppearanceKit> kit;
    // Customisations the block named for slots that hold no known item.
    int32_t refusedCustomisations = 0;
    // Recolour or retexture overrides past an item's lists, ignored.
    int32_t refusedOverrides = 0;
    CycleTicket ticket;
    bool decoded = false, applied = false;
};

// Decodes the head-icon buffer into the player's eight slots.
void DecodeHeadIconBlock(PlayerEntity& player, const std::vector<uint8_t>& bytes);

}  // namespace kel

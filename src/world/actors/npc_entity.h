// An NPC: its type (resolved to what the client knows of it), the values its
// update blocks set, and its icon and model customisations.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/memory/pooled_ptr.h"
#include "world/actors/actor.h"

namespace kel {

// Body or head overrides of an NPC's models, replaced as a whole.
struct NpcModelCustomisation {
    uint32_t serial = 0;
    bool body = false;
    std::vector<int32_t> modelIds;
    struct ModelParameters {
        float parameter = 0;
        float first[3] = {0, 0, 0}, second[3] = {0, 0, 0};
    };
    std::vector<ModelParameters> parameters;  // body records only, when sent
    std::vector<uint16_t> recolours;
    std::vector<uint16_t> retextures;
};

struct NpcIconOverride {
    std::array<int32_t, 8> spriteIds{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int32_t, 8> frames{-1, -1, -1, -1, -1, -1, -1, -1};
    bool merge = false;
};

// Parts the server put on one NPC over its type's part list, one entry at a
// time: a model id and a value each.
struct NpcPartOverride {
    static constexpr int32_t kEntries = 8;
    std::array<int32_t, kEntries> modelIds{-1, -1, -1, -1, -1, -1, -1, -1};
    std::array<int32_t, kEntries> values{-1, -1, -1, -1, -1, -1, -1, -1};
    // Made before the type was known: the entries start empty.
    bool withoutType = false;
    uint32_t serial = 0;
};

// The turn an NPC type makes in a tick, in radians, from its record's turn
// value in 2048 units a turn: times 8 into 16384 units, taken into the half
// turn either way.
float NpcTurnRate(int32_t turnValue);

// The body model of an NPC type, as NPCs and players in an NPC's form show it.
LoadStatus BuildNpcModel(const ActorServices* services, int32_t typeId, AssetHandle<Model>& handle);

class NpcEntity final : public Actor {
public:
    NpcEntity(const ActorServices* services, int32_t index) : Actor(services, 1, index, -1) {}

    int32_t GetInteractionIndex() const override { return index + 1; }
    // False until the type is known to the client.
    bool IsVisible() const override { return Type() != nullptr; }
    int32_t GetBaseAnimationSetId() const override;
    // The shown type's own height comes before the actor's.
    int32_t GetOverheadHeight() const override;
    // The shown type's head marker sprite, else the base type's; -1 none.
    int32_t HeadMarkerId() const;
    // While the type is unknown the priority stays as it was when a model
    // is shown, else the NPC is not drawn.
    int16_t GetDrawPriority(uint32_t tick, const DrawOrderRequest& request) const override;

    // A new type resets what the old one showed; the icon override always goes.
    void SetNpcType(int32_t id);
    // Override slots without an icon take the type's icon for that slot.
    void RefreshHeadIcons();
    // The icons shown over the NPC, by slot: the override's where it has
    // one, else the type's; -1 shows none.
    std::vector<int32_t> HeadIconSprites() const;
    // The type's body model (its head and body overrides not yet applied).
    LoadStatus BuildModel(AssetHandle<Model>& handle) override;
    // What the client knows of the record it shows: the type's, or the
    // variant the player's variables pick; null while it is not loaded and
    // while the variables pick nothing.
    const NpcTypeView* Type() const;
    // The record shown now: the variant's id, or -1.
    int32_t ShownId() const;
    // The definition's name, once the type is known.
    void RefreshName();
    // Once a frame: the variant is picked again, a new one shown afresh;
    // and the known record gives the actor its size in tiles and its turn rate.
    void ApplyType();
    // One entry of the part override, made from the type's lists on first
    // use; false for an entry past the eight.
    bool SetPartOverride(int32_t entry, int32_t modelId, int32_t value);

    int32_t typeId = -1;
    // The record shown when the display was last built.
    int32_t shownId = -1;
    int32_t animationSetOverride = -1;
    int32_t combatLevel = -1;
    int32_t levelColour = 0;
    int64_t lastSeen = -1;
    std::array<std::pair<int32_t, int32_t>, 6> valuePairs{};
    std::optional<NpcIconOverride> iconOverride;
    std::unique_ptr<NpcModelCustomisation> headCustomisation, bodyCustomisation;
    std::unique_ptr<NpcPartOverride> partOverride;
    // Set by a name block: the definition's name no longer applies.
    bool nameFromServer = false;
};

struct NpcEntityPoolTag {};
using NpcEntityPool = OwningObjectPool<NpcEntity, 200, NpcEntityPoolTag>;

}  // namespace kel

// What the actors need of the client around them, wired by the application:
// ground heights, animation sets, NPC definitions and the frame clock. Any
// function may be empty (tests, a client without its data): the actors then
// stand at height 0, choose no animations and show no definitions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "world/actors/spot_effect_model.h"

namespace kel {

class AnimationAssetOwner;
struct AppearanceConfiguration;
class Definition;
class DefinitionRegistry;
struct StartupRecord3;
struct StartupRecord6;
class ModelBuildService;

// The movement animations and tilt footprint of an animation set; -1 is none.
struct AnimationSetView {
    int32_t stand = -1;
    std::vector<int32_t> idleSequences;
    std::vector<uint32_t> idleWeights;
    uint32_t idleTotalWeight = 0;
    int32_t turnNeg = -1, turnPos = -1;
    // forward, back, side negative, side positive, turn negative, turn positive
    int32_t walk[6] = {-1, -1, -1, -1, -1, -1};
    int32_t run[6] = {-1, -1, -1, -1, -1, -1};
    int32_t slow[6] = {-1, -1, -1, -1, -1, -1};
    int32_t tiltWidth = 0, tiltLength = 0;
    // In 1/16384 of a turn as the definition stores them; 0 is no limit.
    int32_t tiltPitchLimit = 0, tiltRollLimit = 0;
    // How far over the actor its overhead texts stand, -1 none.
    int32_t overheadHeight = -1;
};

// What the client knows of an NPC type.
struct NpcTypeView {
    std::string name;
    int32_t size = 1;
    int32_t combatLevel = -1;
    int32_t animationSetId = -1;
    // The height of its overhead texts and the sprite of its head marker, -1 none.
    int32_t overheadHeight = -1;
    int32_t headMarkerId = -1;
    bool smoothPath = true;
    // The three draw-order bytes: drawn high, not lowered, and a smaller
    // share of the draw-order mode.
    std::array<uint8_t, 3> drawOrder{};
    int32_t recolourCount = 0, retextureCount = 0;
    std::vector<int32_t> iconIds, iconIndices;
    // The type's body and head part lists, which a part override starts from.
    std::vector<int32_t> models, headModels;
    // The two pick settings: a type picked by its screen box alone gives
    // the first 1, or leaves it at -1 and gives the second 1.
    int32_t pickFirst = -1, pickSecond = 0;
    // Radians a tick, from the record's turn value (2048 units a turn).
    float turnRate = 0.0981748f;
    // The type's own box, which stands for its model's when it has one.
    struct Box {
        float min[3], max[3];
    };
    std::optional<Box> fixedBox;
    // The looping sound it makes: standing, in the slow (second) movement
    // group, doing anything else, in the run (first) group; -1 for none.
    bool ambientOn = false;
    std::array<int32_t, 4> ambientSounds{-1, -1, -1, -1};
    int32_t ambientRange = 0, ambientDistance = 0, ambientVolume = 255;  // tiles, tiles, 0..255
    bool PicksByBoxOnly() const { return pickFirst == 1 || (pickFirst == -1 && pickSecond == 1); }
};

// The body slots a player appearance sends and the colour palettes it picks
// from (only their lengths matter here).
struct PlayerKitConfig {
    // Per slot: 1 never sent, 0 sent and customisable, anything else sent only.
    std::vector<int32_t> slotKinds;
    std::vector<int32_t> paletteLengthsA, paletteLengthsB;
};

// The kit configuration the game data gives: the slot table of record 6, and
// per choice slot of record 3's colour and texture tables the number of
// choices its first palette holds.
PlayerKitConfig ReadPlayerKitConfig(const StartupRecord3& swaps, const StartupRecord6& slots);

// What a worn item gives an appearance: its models by body type, the
// replacement halves of its recolours and retextures, its team.
struct ItemLookView {
    int32_t bodyModels[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
    int32_t headModels[2][2] = {{-1, -1}, {-1, -1}};
    std::vector<uint16_t> recolourTo, retextureTo;
    int32_t team = 0;
};

struct ActorOverlayRules;

struct ActorServices {
    // Ground height of a level at a world point; false where no ground is loaded.
    std::function<bool(int32_t level, float x, float z, int32_t& height)> groundHeight;
    // The ground an actor of a level stands on at a world point: one level up
    // on a bridge tile, the water's surface over water. The height is given
    // whatever the square's state: -1 while it loads, 0 outside the world.
    std::function<float(int32_t level, float x, float z)> actorGround;
    // How much the objects on the tile under a point raise the floor one
    // stands on there (rugs, platforms); 0 without any.
    std::function<int32_t(int32_t level, float x, float z)> standOffset;
    // Whether the tile under a point carries the bridge flag on level 1.
    std::function<bool(float x, float z)> bridgeAt;
    // Null while the set is not loaded (asked again next tick).
    std::function<const AnimationSetView*(int32_t id)> animationSet;
    // Null while the type is not loaded.
    std::function<const NpcTypeView*(int32_t typeId)> npcType;
    // The record a multi-variant NPC type shows by the player's variables:
    // the type itself when it has no variants, -1 while the record is not
    // loaded, with `none` set when the variable picks nothing. Without it
    // every type shows itself.
    std::function<int32_t(int32_t typeId, bool& none)> npcVariant;
    // Null: every slot sent is a plain kit or item without customisation.
    const PlayerKitConfig* kitConfig = nullptr;
    // The colour swaps a player's colour choices pick; null: the kits' own colours.
    const AppearanceConfiguration* appearance = nullptr;
    // Null when the item is not known (its customisation is then refused).
    std::function<const ItemLookView*(int32_t itemId)> itemLook;
    // The title text of a title key for a body type; empty when there is none.
    std::function<std::string(int32_t bodyType, int32_t titleId)> titleText;
    // The frame clock in milliseconds; the speed ramps and the position
    // glide run on it.
    std::function<uint64_t()> nowMs;
    // The position glide lasts 2 ms for each unit; 0 draws every step at once.
    int32_t positionSmoothing = 0;
    // A random number below n for the idle picks.
    std::function<uint32_t(uint32_t n)> randomBelow;
    // Where the actors' models are built from; null while there is none
    // (the actors are then not drawn).
    std::function<DefinitionRegistry*()> registry;
    std::function<ModelBuildService*()> modelBuilds;
    // Where the sequences' frame sets come from; null: the actors stand in
    // their models' rest pose.
    std::function<AnimationAssetOwner*()> animationOwner;
    // How many hit marks and bars an actor keeps and what their definitions
    // say; null: the default counts, every hit lasting 70 ticks, no bars.
    const ActorOverlayRules* overlayRules = nullptr;
    // The clock the actors' animations play on, in client ticks; empty: the
    // actor's last step.
    std::function<uint32_t()> animationTick;
    // The local player's table index; empty or -1 while there is none.
    std::function<int32_t()> localPlayerIndex;
    // Whether the players' display modes are shown as 0: the live
    // environment with a local player whose login rights are above 1.
    std::function<bool()> plainDisplayModes;
    // The local player's name as its appearance gives it, for the local
    // reference and the stored display name.
    std::function<void(const std::string& name)> localPlayerNamed;
    // Whether an online entry of the friends list has the name (or had it
    // before a rename); empty: nobody is a friend.
    std::function<bool(const std::string& name)> onlineFriend;
    // A spot effect's definition and model; empty: no spot effect is shown.
    std::function<LoadStatus(int32_t effectId, SharedRef<Definition>& out)> spotEffectDefinition;
    SpotEffectModelSource spotEffectModel;
};

}  // namespace kel

// The update blocks the loopback server writes for players and NPCs: each
// block is a mask of one to four bytes and the fields its bits select, in the
// order the client tests the bits. A block record holds the fields to send;
// an absent field leaves its bit clear. The appearance block is here too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gameserver {

struct SpotEffectField {
    int32_t effectId = -1;  // -1 removes the slot's effect
    int32_t height = 0;     // units; sent divided by 4
    int32_t delay = 0;      // client ticks
    int32_t rotation = 0;   // eighths of a turn, 0..7
    bool flag = false;
};

struct ForcedMoveField {
    int32_t startX = 0, startZ = 0, endX = 0, endZ = 0;  // tiles from the base position
    int32_t startLevel = 0, endLevel = 0;                // level deltas
    int32_t startDelay = 0, endDelay = 0;                // client ticks
    int32_t direction = 0;                               // 14-bit angle, 16384 a turn
};

struct TintField {
    int32_t hue = 0, saturation = 0, lightness = 0;  // signed bytes
    int32_t amount = 0;                              // 0..128
    int32_t startDelay = 0, endDelay = 0;
};

struct HitMark {
    int32_t type1 = 0, value1 = 0, type2 = -1, value2 = -1;
    int32_t delay = 0;
    bool valueOnly = false;  // the 0x7FFE form: value1 alone, no type
};

struct Bar {
    int32_t id = 0;
    int32_t duration = 0;  // 0x7FFF removes the bar
    int32_t startDelay = 0;
    int32_t value = 0, target = 0;  // target is sent only when the duration is not 0
};

struct HitsAndBars {
    std::vector<HitMark> hits;
    std::vector<Bar> bars;
};

struct AnimationField {
    std::array<int32_t, 4> ids{-1, -1, -1, -1};  // one per move speed
    int32_t delay = 0;
};

// One entry of the variable-values blocks: kind 0 int, 1 long, 2 string, 3 vector.
struct VariableValue {
    int32_t kind = 0;
    int32_t key = 0;
    int64_t number = 0;
    std::string text;
    uint8_t vectorByte = 0;
    std::array<int32_t, 3> vector{};
};

struct TargetField {
    int32_t index = -1;  // -1: no target
    bool player = false;
};

// A player's look and name (the appearance block inside a player block).
struct Appearance {
    int32_t bodyType = 0;
    int32_t size = 1;      // tiles, 1..8
    int32_t titleId = -1;  // -1: none
    int32_t displayMode = 0;
    // One wire value per body slot of the kit table: 0 empty, kit + 256 or item + 2048.
    std::vector<int32_t> slots;
    std::array<uint8_t, 10> coloursA{}, coloursB{};
    int32_t animationSetId = -1;
    int32_t npcFormId = -1, npcFormTeam = 0;  // an NPC form replaces the slots
    std::string name;
    int32_t level = 3;
    int32_t skillLevel = -1;  // not -1: the skill form of the levels
    int32_t levelWithBonus = 3, levelRange = -1;
};

// The slot kinds of the default data's body slot table (start-up record 6):
// kind 1 slots are never sent.
extern const std::vector<int32_t> kDefaultBodySlotKinds;
// A plain figure of the default data: body kits 3..9 (or 10..16 for body
// type 1) in the slots their parts fill, animation set 3 (stand and walk).
Appearance DefaultFigure(const std::string& name, int32_t bodyType);
std::vector<uint8_t> EncodeAppearance(const Appearance& look,
                                      const std::vector<int32_t>& slotKinds = kDefaultBodySlotKinds);

struct PlayerBlock {
    std::optional<std::vector<uint8_t>> headIcons;  // the raw head-icon buffer
    std::optional<TargetField> target;
    std::optional<TintField> tint;
    std::optional<Appearance> appearance;
    std::optional<HitsAndBars> hits;
    std::optional<std::string> overheadText;
    std::optional<AnimationField> animation;
    std::optional<std::string> chatText;
    uint8_t chatFlags = 0;
    std::array<std::optional<SpotEffectField>, 5> spotEffects;
    std::optional<ForcedMoveField> forcedMove;
    std::optional<int32_t> facing;  // 14-bit angle
    std::optional<bool> statusFlag;
    std::optional<std::vector<VariableValue>> variablesReplace, variablesUpdate;
    std::optional<int32_t> statusValue;

    bool Empty() const;
    // The mask and fields, without the two bytes the packet puts before a block.
    std::vector<uint8_t> Encode() const;
};

struct NpcCustomisation {
    bool remove = false;
    std::optional<std::vector<int32_t>> models;
    std::optional<std::vector<int32_t>> recolours, retextures;
};

struct NpcBlock {
    std::array<std::optional<SpotEffectField>, 5> spotEffects;
    std::optional<ForcedMoveField> forcedMove;
    std::optional<std::array<std::pair<int32_t, int32_t>, 8>> headIcons;  // (sprite, frame), -1 none
    std::optional<int32_t> typeChange;
    std::optional<TintField> tint;
    std::optional<NpcCustomisation> headCustomisation, bodyCustomisation;
    std::optional<int32_t> animationSet;  // -1 clears the override
    std::optional<std::pair<int32_t, int32_t>> facePoint;  // tile x, z
    std::optional<int32_t> levelColour;
    std::optional<int32_t> combatLevel;
    std::optional<TargetField> target;
    std::optional<bool> flag;
    std::optional<AnimationField> animation;
    std::optional<std::vector<std::array<int32_t, 3>>> indexedValues;  // index, 32-bit, 24-bit
    std::optional<std::string> displayName;  // empty: back to the definition's name
    std::optional<std::vector<VariableValue>> variablesReplace, variablesUpdate;
    std::optional<std::string> overheadText;
    std::optional<HitsAndBars> hits;

    bool Empty() const;
    std::vector<uint8_t> Encode() const;
};

}  // namespace gameserver

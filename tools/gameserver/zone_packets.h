// The loopback server's zone packets: the payloads that name a zone and
// change what lies in it (scenery added, removed, turned or animated, a
// place or a whole zone cleared, ground items added, counted and removed),
// built from the protocol's field forms for the tests to send.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gameserver {

inline constexpr int32_t kZoneBatchOpcode = 58;
inline constexpr int32_t kZoneClearOpcode = 175;
inline constexpr int32_t kSetZoneBaseOpcode = 56;
inline constexpr int32_t kSceneryAddOpcode = 34;
inline constexpr int32_t kSceneryRemoveOpcode = 139;
inline constexpr int32_t kSceneryClearOpcode = 45;
inline constexpr int32_t kSceneryAnimationOpcode = 147;
inline constexpr int32_t kTileSceneryAnimationOpcode = 84;
inline constexpr int32_t kServerCycleEndOpcode = 83;
inline constexpr int32_t kGroundItemAddOpcode = 85;
inline constexpr int32_t kGroundItemAddForOthersOpcode = 118;
inline constexpr int32_t kGroundItemRemoveOpcode = 49;
inline constexpr int32_t kGroundItemCountOpcode = 73;
inline constexpr int32_t kTileTextOpcode = 113;

// Sub-packet kinds inside a zone batch.
enum ZoneSubKind : uint8_t {
    kSubGroundItemCount = 3,
    kSubSceneryAnimation = 4,
    kSubSceneryClear = 5,
    kSubGroundItemAddForOthers = 8,
    kSubGroundItemRemove = 9,
    kSubSceneryRemove = 10,
    kSubSceneryAdd = 11,
    kSubGroundItemAdd = 13,
};

// The zone: level and the absolute tile of its first tile; the client's
// scene base (tiles) the zone bytes are relative to.
struct Zone {
    int32_t sceneBaseX = 0, sceneBaseZ = 0;
    int32_t level = 0;
    int32_t x = 0, z = 0;
};

// A placement transform as the server sends it: raw 16-bit values.
struct WireTransform {
    std::optional<std::array<int16_t, 4>> rotation;  // the four values as sent
    std::optional<int16_t> offsetX, offsetY, offsetZ;
    std::optional<int16_t> uniformScale;
    std::optional<int16_t> scaleX, scaleY, scaleZ;
};

// Tile offsets inside the zone are 0 to 7.
struct SceneryAdd {
    int32_t id = 0;
    uint8_t shape = 10, rotation = 0;
    uint8_t dx = 0, dz = 0;
    std::optional<WireTransform> transform;
    std::vector<int32_t> models;
    std::vector<uint16_t> firstValues, secondValues;
    bool noLists = false;  // flag bit 0: nothing follows even when announced
};
struct SceneryRemove {
    int32_t id = 0;
    uint8_t shape = 10, rotation = 0;
    uint8_t dx = 0, dz = 0;
    std::optional<WireTransform> transform;
};
struct SceneryClear {
    uint8_t shape = 10, rotation = 0;
    uint8_t dx = 0, dz = 0;
};
struct SceneryAnimation {
    int32_t animation = 0;
    uint8_t shape = 10, rotation = 0;
    uint8_t dx = 0, dz = 0;
    uint8_t value = 0;
};

std::vector<uint8_t> EncodeTransform(const WireTransform& t);
std::vector<uint8_t> SceneryAddFields(const SceneryAdd& add);
std::vector<uint8_t> SceneryRemoveFields(const SceneryRemove& remove);
std::vector<uint8_t> SceneryClearFields(const SceneryClear& clear);
std::vector<uint8_t> SceneryAnimationFields(const SceneryAnimation& animation);
// An animation at an absolute packed tile (level << 28 | x << 14 | z).
std::vector<uint8_t> TileSceneryAnimationFields(uint8_t shape, uint8_t rotation, uint8_t value, int32_t packedTile,
                                                int32_t animation);
std::vector<uint8_t> GroundItemAddFields(uint8_t dx, uint8_t dz, int32_t id, int32_t count);
std::vector<uint8_t> GroundItemAddForOthersFields(uint8_t dx, uint8_t dz, int32_t id, int32_t count,
                                                  int32_t playerIndex);
std::vector<uint8_t> GroundItemRemoveFields(uint8_t dx, uint8_t dz, int32_t id);
std::vector<uint8_t> GroundItemCountFields(uint8_t dx, uint8_t dz, int32_t id, int32_t oldCount, int32_t newCount);
std::vector<uint8_t> TileTextFields(uint8_t dx, uint8_t dz, int32_t expiry, uint8_t height, uint32_t rgb,
                                    const std::string& text);

// One sub-packet of a batch: its kind and its fields.
struct ZoneSub {
    uint8_t kind;
    std::vector<uint8_t> fields;
};
std::vector<uint8_t> ZoneBatch(const Zone& zone, const std::vector<ZoneSub>& subs);
std::vector<uint8_t> ZoneClear(const Zone& zone);
std::vector<uint8_t> SetZoneBase(const Zone& zone);

}  // namespace gameserver

// The smaller packets that drive actors, effects and ground items: a spot
// effect on an actor or a tile, a moving effect (a projectile) between two
// points, an NPC's four animations, ground items added and removed at a
// tile of the zone named last, the spot effects put on tiles, and the tile path
// that marks a route.
// Payload builders only; the session frames them.
#pragma once

#include <cstdint>
#include <vector>

#include "gameserver/zone_packets.h"

namespace gameserver {

inline constexpr int32_t kSpotEffectOpcode = 178;
inline constexpr int32_t kMovingEffectOpcode = 4;
inline constexpr int32_t kNpcAnimationOpcode = 11;
inline constexpr int32_t kTilePathOpcode = 119;
inline constexpr int32_t kSetMarkerOpcode = 78;
inline constexpr int32_t kZoneTileSpotEffectOpcode = 193;

// Where a spot effect goes: a player or NPC by index, or a tile.
struct EffectTarget {
    enum Kind { kPlayer, kNpc, kTile } kind = kTile;
    int32_t index = 0;                        // kPlayer, kNpc
    int32_t level = 0, tileX = 0, tileZ = 0;  // kTile
};

struct SpotEffectRequest {
    EffectTarget target;
    int32_t slot = 0;       // the actor's slot, 0..4
    int32_t effectId = -1;  // -1 removes
    int32_t angle = 0;      // eighths of a turn
    bool flag = false;
    int32_t height = 0;
    int32_t delay = 0;  // client ticks
};
std::vector<uint8_t> SpotEffectPayload(const SpotEffectRequest& request);

// A moving effect in half tiles (256 units); the values A..G are carried as
// the client's moving-effect list takes them.
struct MovingEffectRequest {
    int32_t effectId = 0;
    int32_t level = 0;
    int32_t startX = 0, startZ = 0;  // half tiles
    int32_t endDx = 0, endDz = 0;    // half tiles from the start, -128..127
    int32_t valueA = 0, valueB = 0;  // uint16
    int32_t valueC = 0, valueD = 0;  // int16
    bool flag = false;
    int32_t valueE = 0;  // a multiple of 16 (or of 4 with fineE)
    bool fineE = false;
    int32_t valueF = 0;      // a multiple of 16
    int32_t valueG = 0;      // a multiple of 4
    int32_t angleCode = -1;  // 0..254, -1 none
};
std::vector<uint8_t> MovingEffectPayload(const MovingEffectRequest& request);

// An NPC's four animations with their start value.
std::vector<uint8_t> NpcAnimationPayload(int32_t npcIndex, const int32_t (&ids)[4], int32_t start);

// The zone of tile (tileX, tileZ) for the zone-relative packets that follow,
// given the client's scene base (the first tile of its loaded scene).
std::vector<uint8_t> SetZoneBasePayload(int32_t sceneBaseX, int32_t sceneBaseZ, int32_t level,
                                        int32_t zoneTileX, int32_t zoneTileZ);
// Ground items at (x, z) of the zone named last, 0..7 each.
std::vector<uint8_t> GroundItemAddPayload(int32_t x, int32_t z, int32_t itemId, int32_t count);
std::vector<uint8_t> GroundItemAddForOthersPayload(int32_t x, int32_t z, int32_t itemId, int32_t count,
                                                   int32_t ownerIndex);
std::vector<uint8_t> GroundItemRemovePayload(int32_t x, int32_t z, int32_t itemId);

// A spot effect at the centre of tile (x, z) of the zone named last, raised
// by a height over the ground, turned by eighths of a turn and started after
// a delay in client ticks; effect 0xFFFF takes away what stands there.
struct TileSpotEffectRequest {
    int32_t x = 0, z = 0;
    int32_t effectId = 0xFFFF;
    int32_t height = 0;
    int32_t delay = 0;
    int32_t rotation = 0;
};
std::vector<uint8_t> TileSpotEffectPayload(const TileSpotEffectRequest& request);

// A marker slot (0..7) pointing at an NPC (kind 1), a player (kind 10) or a
// tile (kinds 2..6: the anchor on the tile), or cleared (kind 0).
struct MarkerRequest {
    int32_t slot = 0;
    int32_t kind = 0;
    int32_t frame = 0;                                                   // of the marker sprite set
    int32_t entityIndex = 0, entityExtra = 0;                            // kinds 1, 10
    int32_t level = 0, tileX = 0, tileZ = 0, height = 0, tileExtra = 0;  // kinds 2..6
    uint32_t value = 0;
};
std::vector<uint8_t> MarkerPayload(const MarkerRequest& request);

struct PathTile {
    int32_t x = 0, z = 0;
    bool operator==(const PathTile&) const = default;
};
// A model along the line through the tiles of a path slot (0..7).
std::vector<uint8_t> TilePathPayload(int32_t slot, int32_t modelId, const std::vector<PathTile>& tiles);
// The same slot emptied.
std::vector<uint8_t> TilePathClearPayload(int32_t slot);
// The tiles a walk visits from `from` through each of `points` in turn, one
// step at a time, diagonal steps first; `from` itself is not in the list.
std::vector<PathTile> WalkTiles(PathTile from, const std::vector<PathTile>& points);

}  // namespace gameserver

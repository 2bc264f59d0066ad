// The server's zone packets: the zone base that names a zone of 8 x 8 tiles,
// the zone batch that carries a run of zone sub-packets for one zone, the
// ground item counts, tile texts, the zone clear and the scenery changes.
// Every field is read through the payload's bounds checks; a zone on no
// level of the world, an unknown sub-packet kind or a scenery id without a
// definition is logged and skipped, and the batch stays in step.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "net/protocol/server_packet_table.h"
#include "world/scene/zone_scenery_target.h"

namespace kel {

class CameraSystem;
class GroundItemStore;
class ZoneChangeList;

inline constexpr int32_t kZoneBatchOpcode = 58;
inline constexpr int32_t kZoneClearOpcode = 175;
inline constexpr int32_t kSetZoneBaseOpcode = 56;

// The zone the zone-relative packets refer to: the one named last.
struct ZoneBase {
    int32_t level = 0;
    int32_t x = 0, z = 0;  // absolute tiles of its first tile
    bool outsideScene = false;
};

// A text the server puts at a tile until the client tick passes its expiry.
// The list holds at most kMaxTileTexts; a text past them is refused.
inline constexpr size_t kMaxTileTexts = 1024;
struct TileTextRecord {
    std::string text;
    int32_t level = 0;
    float x = 0, height = 0, z = 0;  // the tile's corner, fine units
    int32_t expiry = 0;
    uint32_t colour = 0;  // 0xRRGGBBAA
};

// A zone sub-packet whose effect belongs to another part of the client
// (scenery model preloads, tile entities, sounds, moving effects) and
// which has no handler yet: its bytes, read whole, and the zone.
struct ZoneHandOff {
    int32_t zoneKind;
    ZoneBase base;
    std::vector<uint8_t> fields;
};

// Where the packets write. Null pointers and empty functions are parts of
// the client that are not there; the packets read their fields and skip them.
struct ZonePacketServices {
    ZoneBase* base = nullptr;
    const CameraSystem* camera = nullptr;  // the scene base and size
    GroundItemStore* groundItems = nullptr;
    ZoneChangeList* zoneChanges = nullptr;
    std::list<TileTextRecord>* tileTexts = nullptr;
    std::function<ZoneSceneryTarget*()> scenery;
    std::function<int32_t()> clientTick;
    std::function<int32_t()> localPlayerIndex;
    // False when the registry knows there is no scenery definition of the id.
    std::function<bool(int32_t)> sceneryDefined;
    // The server closed a cycle: the entity step hears it.
    std::function<void()> cycleEnded;
    std::function<void(const ZoneHandOff&)> handOff;
};

// The three bytes of the batch header, the clear and the base packet, each
// in its own form, over the scene base.
ZoneBase ReadZoneBatchBase(ByteBuffer& payload, int32_t sceneBaseX, int32_t sceneBaseZ);
ZoneBase ReadZoneClearBase(ByteBuffer& payload, int32_t sceneBaseX, int32_t sceneBaseZ);
ZoneBase ReadSetZoneBase(ByteBuffer& payload, int32_t sceneBaseX, int32_t sceneBaseZ);

// The client tick drops the texts whose expiry it passed.
void ExpireTileTexts(std::list<TileTextRecord>& texts, int32_t clientTick);

// Main thread only, like the packet step. The batch finds the handlers of
// its sub-packets in `handlers` when it runs, so kinds installed later by
// other parts of the client are reached too.
void InstallZonePackets(ServerPacketTable& handlers, ZonePacketServices services);

}  // namespace kel

// The server's markers: eight slots, each pointing the player at an NPC, a
// player or a spot on a tile. The packet fills the slot records; the minimap
// and the scene build and draw their objects from them, and read the
// minimap's mode beside them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "net/protocol/server_packet_table.h"

namespace kel {

struct MarkerSlot {
    int32_t slot = 0;
    int32_t kind = 0;  // 1 NPC, 10 player, 2 tile, other kinds as sent
    int32_t frame = 0;
    int32_t value = 0;
    int32_t entityIndex = -1;
    int32_t entityExtra = -1;
    int32_t level = -1;
    float x = 0.0f, height = 0.0f, z = 0.0f;  // fine units
    int32_t tileExtra = -1;
};

struct MarkerStore {
    static constexpr size_t kSlots = 8;
    std::array<MarkerSlot, kSlots> records;
    // Whether the slot's objects exist: false after kind 0 and until a
    // record is stored. Kind 0 leaves the record as it was.
    std::array<bool, kSlots> shown{};
    // Bumped on every change, so the drawing side knows to rebuild.
    uint32_t generation = 0;
};

struct MinimapServerState {
    int32_t mode = 0;  // 0 to 2
    MarkerStore markers;
};

struct MarkerPacketServices {
    MarkerStore* markers = nullptr;
    // The marker sprite set's frame count: 0 while it is not loaded, which
    // makes the packet wait; below 0 when no sprite set is configured, which
    // can never arrive, so the packet is dropped rather than block the link.
    std::function<int32_t()> markerFrames;
    // The scene's side of a slot: its object goes first, then a stored
    // record asks for a new one.
    std::function<void(int32_t slot)> removeMarker;
    std::function<void(const MarkerSlot& record)> requestMarker;
};

inline constexpr int32_t kSetMarkerOpcode = 78;

void InstallMarkerPacket(ServerPacketTable& handlers, MarkerPacketServices services);

}  // namespace kel

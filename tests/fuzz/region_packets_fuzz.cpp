// The server's region change packets, one after another with any bytes, with
// and without the player block. A packet that fails its checks or is cut
// short leaves the world as it was; one that applies leaves one scene, whose
// zone record (when it has one) holds references of 26 bits in rows of one
// length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "gl/device/gl_device.h"
#include "net/region_packets.h"
#include "world/scene/world_scene.h"

namespace {

struct Seen {
    const kel::WorldScene* scene;
    uint32_t scenesMade;
    int32_t baseX, baseZ, regionKind;
};

Seen Look(kel::WorldState& world, const kel::CameraSystem& camera) {
    return {world.ActiveScene(), world.scenesMade, camera.sceneBaseX, camera.sceneBaseZ, camera.regionKind};
}

bool Same(const Seen& a, const Seen& b) {
    return a.scene == b.scene && a.scenesMade == b.scenesMade && a.baseX == b.baseX && a.baseZ == b.baseZ &&
           a.regionKind == b.regionKind;
}

}  // namespace

// Input: packets of [flags][length, two bytes little-endian][payload]; flag
// bit 0 picks opcode 9 over 88, bit 1 sets the region-init flag first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    // The world state is a GL resource: a device without a context holds it.
    static kel::GlDevice device;
    kel::WorldState world(nullptr, nullptr, nullptr, nullptr, nullptr);
    kel::ActorList actors;
    kel::PlayerRef localPlayer;
    kel::CameraSystem camera;
    kel::GroundItemStore groundItems;
    kel::ZoneChangeList zoneChanges;
    bool regionInit = false;
    kel::ServerPacketTable handlers;
    kel::InstallRegionPackets(
        handlers, {[&] { return &world; }, &actors, &localPlayer, &camera, &groundItems, &zoneChanges,
                   &regionInit, [] { return 5; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t flags = data[at];
        size_t length = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        const int32_t opcode = flags & 1 ? kel::kZoneGridRegionOpcode : kel::kRegionChangeOpcode;
        if (flags & 2) regionInit = true;
        kel::ByteBuffer buffer(length);
        if (length > 0) buffer.WriteBytes(data + at, length);
        buffer.SetPosition(0);
        at += length;

        const Seen before = Look(world, camera);
        kel::PacketResult result = kel::PacketResult::Invalid;
        try {
            result = (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
        } catch (const kel::KelException&) {
            if (!Same(before, Look(world, camera))) __builtin_trap();
            continue;
        }
        if (result == kel::PacketResult::Invalid) {
            if (!Same(before, Look(world, camera))) __builtin_trap();
            continue;
        }
        if (result != kel::PacketResult::Done || regionInit || world.worlds.size() != 1) __builtin_trap();
        const kel::WorldScene* scene = world.ActiveScene();
        if (!scene || camera.regionKind < 3 || camera.regionKind > 7) __builtin_trap();
        if (const kel::ZoneRecord* record = scene->zoneRecord.Get()) {
            const size_t rows = record->levels[0].size();
            for (const auto& level : record->levels) {
                if (level.size() != rows) __builtin_trap();
                for (const auto& row : level) {
                    if (row.size() != level[0].size()) __builtin_trap();
                    for (int32_t cell : row)
                        if (cell < -1 || cell >= (1 << 26)) __builtin_trap();
                }
            }
        }
        const kel::PlayerSlot* slot = localPlayer.GetSlot();
        if (slot && (slot->regionX > 255 || slot->regionZ > 255)) __builtin_trap();
    }
    return 0;
}

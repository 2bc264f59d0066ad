// The zone packets, one after another with any bytes: batches, clears, zone
// bases, scenery changes and ground items. Whatever they say, the ground item
// store keeps only non-empty stacks inside its area, every pending change
// lies on a level the packets can name, and a packet cut short only throws
// the reader's bounds error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <list>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "packet_fuzz_support.h"
#include "net/zone_packets.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/zone_change_list.h"

namespace {

// The opcodes a packet's first byte picks among.
constexpr int32_t kOpcodes[] = {58, 175, 56, 34, 139, 45, 147, 84, 83, 73, 113, 118, 85, 49};

}  // namespace

// Input: packets of [opcode index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    kel::CameraSystem camera;
    camera.sceneBaseX = 3200;
    camera.sceneBaseZ = 3104;
    kel::GroundItemStore groundItems;
    kel::ZoneChangeList zoneChanges;
    groundItems.camera = &camera;
    zoneChanges.camera = &camera;
    groundItems.EvictOutsideArea();
    zoneChanges.EvictOutsideArea();
    kel::ZoneBase base;
    std::list<kel::TileTextRecord> texts;
    kel::ServerPacketTable handlers;
    kel::InstallZonePackets(handlers, {&base, &camera, &groundItems, &zoneChanges, &texts, nullptr,
                                       [] { return 10; }, [] { return 1; },
                                       [](int32_t id) { return id != 99; }, nullptr, nullptr});
    kel::fuzz::ForEachPacket(data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length,
                                                       const uint8_t*) {
        try {
            (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
        } catch (const kel::KelException&) {
            // A standalone packet cut short; a batch catches its sub-packets'
            // errors and can only be short of its header.
            if (opcode == 58 && length >= 3) __builtin_trap();
        }
        if (buffer.Position() > length) __builtin_trap();
        for (const auto& [key, stack] : groundItems.set) {
            if (stack->entries.empty() || stack->shown.size() > kel::ObjectStack::kShownMax) __builtin_trap();
            if (!groundItems.InArea(key.x, key.z)) __builtin_trap();
        }
        for (const auto& change : zoneChanges.pending)
            if (change->level < -1 || change->level > 255) __builtin_trap();
    });
    zoneChanges.Update();
    return 0;
}

// The actor, effect and camera packets with any bytes: nothing reads past its
// payload, the projectile list keeps its limit, the tile entities stay in
// their zone, a camera path's arc tables keep their bound, and a damaged
// packet leaves the tables for the next one.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "net/actor_effect_packets.h"
#include "net/protocol/var_entries.h"
#include "net/zone_packets.h"
#include "packet_fuzz_support.h"
#include "ui/change_tracker.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera_controllers.h"
#include "world/actors/camera/camera_path.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_ref.h"
#include "world/actors/projectile.h"

namespace {

constexpr int32_t kOpcodes[] = {4,   71, 13, 11,  178, 12, 33,  67,  105, 27,
                                125, 1,  81, 104, 5,   98, 164, 152, 87,  193};

void MeasurePath(const kel::CameraPath& path) {
    path.Length();
    for (const kel::PathSegment& segment : path.segments)
        if (segment.table.size() > static_cast<size_t>(kel::PathSegment::kMaxTableEntries)) __builtin_trap();
}

void MeasureCameraPaths(const kel::Camera& camera) {
    if (const auto* p = dynamic_cast<const kel::PathSetPositionController*>(camera.position.get()))
        for (const kel::CameraPath& path : p->set.paths) MeasurePath(path);
    if (const auto* p = dynamic_cast<const kel::PathPositionController*>(camera.position.get()))
        MeasurePath(p->path);
    if (const auto* l = dynamic_cast<const kel::PathSetLookAtController*>(camera.lookAt.get()))
        for (const kel::CameraPath& path : l->set.paths) MeasurePath(path);
}

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    // The default data's body slots, so appearance records decode in full.
    static const kel::PlayerKitConfig kit{
        std::vector<int32_t>{0, 1, 2, 2, 0, 3, 0, 0, 0, 0, 0, 0}, std::vector<int32_t>(5, 32), {}};
    kel::ActorList actors;
    actors.services.kitConfig = &kit;
    actors.projectiles.loadEffect = [](int32_t, int32_t& animation) {
        animation = -1;
        return kel::LoadStatus::kReady;
    };
    for (int32_t slot : {1, 2047}) {
        actors.players.slots[static_cast<size_t>(slot)] = std::make_unique<kel::PlayerSlot>();
        actors.players.slots[static_cast<size_t>(slot)]->player =
            std::make_shared<kel::PlayerEntity>(&actors.services, slot, 0);
        actors.players.localList.push_back(slot);
    }
    actors.npcs.map[5] = std::make_shared<kel::NpcEntity>(&actors.services, 5);
    actors.npcs.localList.push_back(5);
    kel::PlayerRef local;
    local.table = &actors.players;
    local.slotIndex = 1;
    kel::CameraSystem camera(nullptr, &actors, &local);
    kel::ZoneBase zone{0, 3200, 3200, false};
    kel::ChangeTracker changes;
    std::vector<kel::StatEntry> stats(25);
    kel::ActorEffectPacketServices s;
    s.actors = &actors;
    s.localPlayer = &local;
    s.camera = &camera;
    s.zoneBase = &zone;
    s.changes = &changes;
    s.clientTick = [] { return 10; };
    s.stat = [&stats](int32_t i) {
        return i >= 0 && i < static_cast<int32_t>(stats.size()) ? &stats[static_cast<size_t>(i)] : nullptr;
    };
    s.groundOnPlayerLevel = [](int32_t, int32_t, int32_t& h) {
        h = 0;
        return true;
    };
    kel::ServerPacketTable handlers;
    kel::InstallActorEffectPackets(handlers, s);
    uint32_t tick = 1;
    kel::fuzz::ForEachPacket(
        data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length, const uint8_t*) {
            try {
                (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
            } catch (const kel::KelException&) {
            }
            if (buffer.Position() > length) __builtin_trap();
            actors.projectiles.Step(tick, tick);
            ++tick;
            if (actors.projectiles.Size() > kel::ProjectileList::kLimit) __builtin_trap();
            actors.worldSpotEffects.Step();
            if (actors.worldSpotEffects.Records().size() > kel::WorldSpotEffects::kRecordLimit)
                __builtin_trap();
            // The paths a camera setup gave are measured as a camera update
            // would: the tables stay within their bound however far apart
            // the points lie.
            MeasureCameraPaths(camera.camera);
        });
    return 0;
}

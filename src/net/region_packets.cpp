// Reading the region change packets and applying them in their order: the
// player block, the NPC width, the scene, then the camera system's base.
#include "net/region_packets.h"

#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/records/world_area_definition.h"
#include "net/bit_reader.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/world_scene.h"
// The body of WorldScene::ApplyZoneRecord.
#include "world/scene/zone_rebuild.h"

namespace kel {

namespace {

// A byte sent plus 128.
int32_t ReadU8Plus128(ByteBuffer& payload) {
    return static_cast<uint8_t>(payload.ReadU8() - 128);
}

// The player block, when the region-init flag asks for it. The flag is
// cleared once the block is read, even when the rest of the packet turns out
// wrong: the block has been applied, and a later packet without one must not
// be read as if it had one.
std::optional<PlayerTable::Block> TakePlayerBlock(const RegionPacketServices& s, ByteBuffer& payload) {
    if (!s.regionInit || !*s.regionInit) return std::nullopt;
    return ReadPlayerBlock(payload, s.localPlayerIndex ? s.localPlayerIndex() : -1);
}

void ApplyPlayerBlock(const RegionPacketServices& s, const PlayerTable::Block& block) {
    if (s.regionInit) *s.regionInit = false;
    if (!s.actors) return;
    s.actors->players.CreateFromUpdate(block, s.clientTick ? s.clientTick() : 0);
    if (s.localPlayer) {
        s.localPlayer->table = &s.actors->players;
        s.localPlayer->slotIndex = block.localIndex;
    }
    // The players were made anew: a camera following one holds the old entity.
    if (s.camera) {
        s.camera->camera.RebindActors();
        s.camera->gameCamera.RebindActors();
    }
}

void Call(const std::function<void()>& f) {
    if (f) f();
}

// Step 7 of both packets: the camera system's base and the holders' region kind.
void MoveSceneBase(const RegionPacketServices& s, int32_t centreX, int32_t centreZ, int32_t regionKind) {
    if (s.camera) {
        s.camera->sceneBaseX = (centreX - s.camera->sceneSize / 16) * 8;
        s.camera->sceneBaseZ = (centreZ - s.camera->sceneSize / 16) * 8;
        s.camera->regionKind = regionKind;
        s.camera->baseChanged = true;
        s.camera->baseTime = s.frameTime ? s.frameTime() : 0;
        s.camera->defaultVector = CameraSystem::kDefaultVectorStart;
    }
    if (s.groundItems) {
        s.groundItems->regionKind = regionKind;
        s.groundItems->EvictOutsideArea();
    }
    if (s.zoneChanges) {
        s.zoneChanges->regionKind = regionKind;
        s.zoneChanges->EvictOutsideArea();
    }
    Call(s.areaMoved);
}

// Step 8 of both packets.
void FinishRegion(const RegionPacketServices& s) {
    if (s.regionInit) *s.regionInit = false;
    if (!s.camera || s.camera->gameCamera.GetMode() != 6) Call(s.applyControllerMode);
    Call(s.regionLoaded);
}

// What a new scene drops of the old one.
void ReleaseForNewScene(const RegionPacketServices& s) {
    Call(s.releaseWorldEntities);
    if (s.actors) s.actors->npcs.immediateRemoval = true;
}

int32_t SquareOfCorner(int32_t packed, int shift) {
    return packed == -1 ? 0 : ((static_cast<uint32_t>(packed) >> shift) & 0x3FFF) / 64;
}

PacketResult HandleRegionChange(const RegionPacketServices& s, ByteBuffer& payload) {
    const std::optional<PlayerTable::Block> block = TakePlayerBlock(s, payload);
    const RegionChangeFields f = ReadRegionChange(payload);
    if (block) ApplyPlayerBlock(s, *block);
    if (f.check != kRegionChangeCheck) return PacketResult::Invalid;
    if (s.actors) s.actors->npcs.coordinateWidth = f.npcWidth;
    WorldState* world = s.world ? s.world() : nullptr;
    WorldScene* active = world ? world->ActiveScene() : nullptr;
    // The scene keeps the id it was made for: a definition that was not
    // there yet still names the same region.
    if (!active || active->regionDefinitionId != f.definitionId) {
        ReleaseForNewScene(s);
        if (s.groundItems) s.groundItems->Clear();
        if (s.zoneChanges) s.zoneChanges->Clear();
        if (world) {
            const SharedRef<WorldAreaDefinition> definition =
                s.regionDefinition ? s.regionDefinition(f.definitionId) : SharedRef<WorldAreaDefinition>();
            WorldScene* scene =
                world->CreateScene(definition, SquareOfCorner(f.corner1, 14), SquareOfCorner(f.corner1, 0),
                                   SquareOfCorner(f.corner2, 14), SquareOfCorner(f.corner2, 0));
            if (scene) scene->regionDefinitionId = f.definitionId;
        }
        Call(s.setRendererDeadline);
        Call(s.refreshMinimap);
    }
    MoveSceneBase(s, f.centreX, f.centreZ, 3);
    FinishRegion(s);
    return PacketResult::Done;
}

PacketResult HandleZoneGridRegion(const RegionPacketServices& s, ByteBuffer& payload) {
    const std::optional<PlayerTable::Block> block = TakePlayerBlock(s, payload);
    const ZoneGridRegionFields f = ReadZoneGridRegion(payload);
    if (block) ApplyPlayerBlock(s, *block);
    const std::optional<ZoneGridKind> kind = ZoneGridKindOf(f.kind);
    if (!kind || f.check != kZoneGridRegionCheck) return PacketResult::Invalid;
    if (s.actors) s.actors->npcs.coordinateWidth = f.npcWidth;
    if (f.skippedCells > 0)
        Refusals().Log("Zone grid region: %d zone references placed outside the map skipped", f.skippedCells);
    WorldState* world = s.world ? s.world() : nullptr;
    WorldScene* active = world ? world->ActiveScene() : nullptr;
    bool changed = true;
    if (kind->sceneKind == 4 || !active) {
        ReleaseForNewScene(s);
        if (world) {
            const int32_t minX = f.record->baseZoneX / 8, minZ = f.record->baseZoneZ / 8;
            world->CreateScene(SharedRef<WorldAreaDefinition>(), minX, minZ, minX + f.width / 8,
                               minZ + f.depth / 8, kind->regionKind, f.record);
        }
    } else {
        changed = active->ApplyZoneRecord(f.record, kind->regionKind, false);
        // The rebuilt region shows its map's own scenery again: zones of 8
        // tiles from the base zone, every level.
        constexpr float kZoneUnits = 8.0f * 512.0f;
        SceneryBoxCorner lower, upper;
        lower.level = 0;
        upper.level = 3;
        lower.x = static_cast<float>(f.record->baseZoneX) * kZoneUnits;
        lower.z = static_cast<float>(f.record->baseZoneZ) * kZoneUnits;
        upper.x = static_cast<float>(f.record->baseZoneX + f.width) * kZoneUnits - 1.0f;
        upper.z = static_cast<float>(f.record->baseZoneZ + f.depth) * kZoneUnits - 1.0f;
        RestoreSceneryInBox(*active, upper, lower);
    }
    if (changed) Call(s.refreshMinimap);
    Call(s.setRendererDeadline);
    MoveSceneBase(s, f.centreX, f.centreZ, kind->regionKind);
    FinishRegion(s);
    return PacketResult::Done;
}

}  // namespace

// A new scene made by a kind code gets the region kind of the code (5 for 254,
// 7 for 252), as the packet's own table gives it; the scene kind only says
// whether a new scene is made.
std::optional<ZoneGridKind> ZoneGridKindOf(uint8_t kindCode) {
    switch (kindCode) {
        case 255:
            return ZoneGridKind{4, 4};
        case 254:
            return ZoneGridKind{5, 5};
        case 253:
            return ZoneGridKind{4, 6};
        case 252:
            return ZoneGridKind{5, 7};
        default:
            return std::nullopt;
    }
}

// The local slot takes the level and the square of the coordinate, the form
// every other slot has; the entity keeps the tile.
PlayerTable::Block ReadPlayerBlock(ByteBuffer& payload, int32_t localIndex) {
    PlayerTable::Block block;
    block.localIndex = localIndex;
    BitReader bits(payload);
    const uint32_t packed = bits.ReadBits(30);
    block.level = static_cast<int32_t>(packed >> 28);
    block.tileX = static_cast<int32_t>((packed >> 14) & 0x3FFF);
    block.tileZ = static_cast<int32_t>(packed & 0x3FFF);
    block.outside.reserve(PlayerTable::kSlotCount);
    for (int32_t index = 1; index < PlayerTable::kSlotCount; ++index) {
        if (index == localIndex) continue;
        const uint32_t v = bits.ReadBits(18);
        block.outside.push_back({index, static_cast<int32_t>(v >> 16), static_cast<int32_t>((v >> 8) & 0xFF),
                                 static_cast<int32_t>(v & 0xFF)});
    }
    bits.Finish();
    return block;
}

RegionChangeFields ReadRegionChange(ByteBuffer& payload) {
    RegionChangeFields f;
    payload.ReadU8();
    f.centreX = payload.ReadU16();
    payload.ReadU8();
    f.centreZ = payload.ReadU16();
    f.npcWidth = ReadU8Plus128(payload);
    f.check = payload.ReadU8();
    f.definitionId = payload.ReadU16();
    f.corner1 = static_cast<int32_t>(payload.ReadU32());
    f.corner2 = static_cast<int32_t>(payload.ReadU32());
    return f;
}

// The header as the packet's table lays it out: seven bytes before the base
// zone x (kind, width, check, two centres), the grid sizes after it.
ZoneGridRegionFields ReadZoneGridRegion(ByteBuffer& payload) {
    ZoneGridRegionFields f;
    f.kind = payload.ReadU8();
    f.npcWidth = payload.ReadU8();
    f.check = payload.ReadU8();
    if (!ZoneGridKindOf(f.kind) || f.check != kZoneGridRegionCheck) return f;
    const int32_t cx0 = ReadU8Plus128(payload);
    f.centreX = cx0 | payload.ReadU8() << 8;
    const int32_t cz0 = ReadU8Plus128(payload);
    f.centreZ = cz0 | payload.ReadU8() << 8;
    SharedRef<ZoneRecord> record = MakeShared<ZoneRecord>();
    record->baseZoneX = payload.ReadU16();
    record->baseZoneZ = payload.ReadU16();
    f.width = payload.ReadU8();
    f.depth = payload.ReadU8();
    // Rows along x of cells along z, as the record lays them out; a cell
    // placed outside the map stays empty and is never indexed by a square.
    BitReader bits(payload);
    for (auto& level : record->levels) {
        level.assign(static_cast<size_t>(f.width), std::vector<int32_t>(static_cast<size_t>(f.depth), -1));
        for (int32_t column = 0; column < f.width; ++column) {
            for (int32_t row = 0; row < f.depth; ++row) {
                if (bits.ReadBits(1) == 0) continue;
                const int32_t ref = static_cast<int32_t>(bits.ReadBits(26));
                if (record->baseZoneX + column >= kMapZonesX || record->baseZoneZ + row >= kMapZonesZ) {
                    ++f.skippedCells;
                    continue;
                }
                level[static_cast<size_t>(column)][static_cast<size_t>(row)] = ref;
            }
        }
    }
    bits.Finish();
    f.record = std::move(record);
    return f;
}

std::function<SharedRef<WorldAreaDefinition>(int32_t)> RegionDefinitionsOf(DefinitionRegistry* registry) {
    return [registry](int32_t id) {
        if (!registry || !registry->IsReady()) return SharedRef<WorldAreaDefinition>();
        const SharedRef<Definition>* handle = registry->Get(WorldAreaDefinition::kType, id, nullptr);
        if (!handle || !*handle) return SharedRef<WorldAreaDefinition>();
        // The type's list holds only world areas.
        ControlBlock* block = handle->Block();
        if (block != nullptr) block->AddRef();
        return SharedRef<WorldAreaDefinition>::Adopt(block, static_cast<WorldAreaDefinition*>(handle->Get()));
    };
}

void InstallRegionPackets(ServerPacketTable& handlers, RegionPacketServices services) {
    auto shared = std::make_shared<RegionPacketServices>(std::move(services));
    handlers.Install(kRegionChangeOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        return HandleRegionChange(*shared, payload);
    });
    handlers.Install(kZoneGridRegionOpcode, [shared](ByteBuffer& payload, int32_t, IsaacCipher*) {
        return HandleZoneGridRegion(*shared, payload);
    });
}

}  // namespace kel

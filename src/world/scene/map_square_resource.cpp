// Gathering a map square's terrain inputs stage by stage: the files, the ids
// they name, the tile definitions, the texture sets and the material maps.
// Each stage runs once its flag is clear and a stage that cannot finish ends
// the call with not yet; the next poll repeats it in full.
#include "world/scene/map_square_resource.h"

#include "asset/asset_manager.h"
#include "asset/asset_resources.h"
#include "asset/texture/texture_atlas_set.h"
#include "cache/kx9_client.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/type1_definition.h"
#include "render/material_records.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

constexpr int32_t kTileBaseType = 1;
constexpr int32_t kTileCoverType = 4;
// The texture-usage token of terrain texture sets.
constexpr int32_t kTerrainTextureUsage = 1;

int32_t GroupOf(int32_t x, int32_t z) {
    return z << 7 | x;
}

using LoadDataPool = SharedObjectPool<MapSquareLoadData, 32>;

// What the decode job reads of a tile definition, copied from the registry's.
std::shared_ptr<TileGroundDefinition> GroundDefinitionOf(const Definition& definition, int32_t id,
                                                         bool cover) {
    auto ground = std::make_shared<TileGroundDefinition>();
    ground->id = id;
    if (cover) {
        const auto& floor = static_cast<const FloorDefinition&>(definition);
        ground->materialId = floor.texture;
        ground->colour = floor.colour;
        ground->textureScale = floor.textureScale;
        ground->extra = floor.setting11;
        ground->valueByte = floor.flag12 ? 1 : 0;
    } else {
        const auto& base = static_cast<const Type1Definition&>(definition);
        ground->materialId = base.refId;
        ground->textureScale = base.scale;
    }
    return ground;
}

}  // namespace

TileBlendMaterial TileBlendOf(const MaterialRecord& record) {
    TileBlendMaterial m;
    m.coverageFromFloat = record.explicitTextures;
    m.copied = record.byteA;
    m.blend = record.defined ? 1 : 0;
    m.amount = record.tintWeight;
    m.brighten = record.brightnessBoost;
    m.coverage = record.tintFactor;
    return m;
}

MapSquareRequest::MapSquareRequest(const ArchiveDescriptor* mapArchive, const MapSquareRequestArgs& args,
                                   const MapSquareMaterials& materials)
    : mapArchive_(mapArchive), args_(args), materials_(materials) {
    loadData_ = MakePooledShared<LoadDataPool>();
    if (!loadData_) return;
    loadData_->squareX = args.squareX;
    loadData_->squareZ = args.squareZ;
    loadData_->target = args.targetByte;
    loadData_->zoneLayout = args.zoneLayout;
    loadData_->passThrough = args.passThrough;
    loadData_->passThroughFlag = args.passThroughFlag;
}

MapSquareRequest::~MapSquareRequest() = default;

int32_t MapSquareRequest::PriorityOf(bool selectorMatches, int32_t ringDistance, bool targetAboveBuilt) {
    int32_t priority = 0x10000;
    if (selectorMatches) priority += 8;
    if (ringDistance <= 1)
        priority += 4;
    else if (ringDistance <= 3)
        priority += 2;
    if (targetAboveBuilt) priority -= 2;
    return priority;
}

SharedRef<AssetResource> MapSquareRequest::Submit(AssetManager& assets, int32_t priority,
                                                  const ArchiveDescriptor* mapArchive,
                                                  const MapSquareRequestArgs& args,
                                                  const MapSquareMaterials& materials) {
    if (!assets.CanSubmit(priority)) return {};
    SharedRef<MapSquareRequest> request = MakePooledShared<MapSquareRequestPool>(mapArchive, args, materials);
    SharedRef<AssetResource> resource =
        MapSquareResource::Create(priority, AssetRefCast<MapSquareGather>(request));
    assets.Submit(resource);
    // A refused newcomer is dropped at once; a later frame asks again.
    if (resource->Cancelled()) return {};
    return resource;
}

LoadStatus MapSquareRequest::Poll(Kx9Client* cache, DefinitionRegistry* registry) {
    if (!loadData_) return LoadStatus::kFailed;
    if (!filesFetched_) {
        const LoadStatus fetched = Fetch(cache);
        if (fetched != LoadStatus::kReady) return fetched;
    }
    if (!filesScanned_ && !Scan()) return LoadStatus::kFailed;
    if (!coverDefinitionsReady_ || !baseDefinitionsReady_) {
        if (!registry || !registry->IsReady()) return LoadStatus::kNotYet;
        // Both stages run in the same call, whatever the first answers.
        if (!coverDefinitionsReady_) coverDefinitionsReady_ = GatherDefinitions(registry, true);
        if (!baseDefinitionsReady_) baseDefinitionsReady_ = GatherDefinitions(registry, false);
        if (!coverDefinitionsReady_ || !baseDefinitionsReady_) return LoadStatus::kNotYet;
    }
    if (!textureSetsRequested_) {
        if (!RequestTextureSets()) return LoadStatus::kNotYet;
        textureSetsRequested_ = true;
    }
    if (!materialMapsBuilt_) {
        BuildMaterialMaps();
        materialMapsBuilt_ = true;
    }
    return LoadStatus::kReady;
}

LoadStatus MapSquareRequest::Fetch(Kx9Client* cache) {
    if (!cache || !mapArchive_) return LoadStatus::kNotYet;
    std::vector<SourceSquare> sources;
    if (args_.zoneLayout)
        sources = args_.zoneLayout->sourceSquares;
    else
        sources.push_back({args_.squareX, args_.squareZ});
    pendingFiles_.resize(sources.size());
    bool waiting = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (pendingFiles_[i]) continue;
        const int32_t group = GroupOf(sources[i].x, sources[i].z);
        SharedRef<ByteBuffer> file;
        const LoadStatus status = cache->RequestGroup(file, *mapArchive_, static_cast<uint32_t>(group),
                                                      kMapSquareTerrainFile, 1, false, false);
        if (status == LoadStatus::kFailed) {
            Logger::Instance().Log("map square archive %d group %d: terrain file %d cannot be had",
                                   kMapSquareArchive, group, kMapSquareTerrainFile);
            return LoadStatus::kFailed;
        }
        if (status == LoadStatus::kNotYet || !file) {
            waiting = true;
            continue;
        }
        pendingFiles_[i] = file;
    }
    if (waiting) return LoadStatus::kNotYet;
    loadData_->files.clear();
    fileGroups_.clear();
    for (size_t i = 0; i < sources.size(); ++i) {
        const int32_t group = GroupOf(sources[i].x, sources[i].z);
        loadData_->files.push_back(MapSquareFile{group, *pendingFiles_[i]});
        fileGroups_.push_back(group);
    }
    pendingFiles_.clear();
    filesFetched_ = true;
    return LoadStatus::kReady;
}

// The ids come from the same reader the decode job uses, on a private copy
// of each file; a damaged file fails the square here with one log line.
bool MapSquareRequest::Scan() {
    for (const MapSquareFile& file : loadData_->files) {
        ByteBuffer copy = file.bytes;
        MapSquareFileIds ids;
        try {
            ScanTileFileIds(copy, ids, file.group);
        } catch (const KelException& error) {
            Logger::Instance().Log("%s", error.Message());
            return false;
        }
        for (int32_t level = 0; level < kMapSquareLevels; ++level) {
            coverIds_[level].insert(ids.coverIds[level].begin(), ids.coverIds[level].end());
            baseIds_[level].insert(ids.baseIds[level].begin(), ids.baseIds[level].end());
        }
    }
    filesScanned_ = true;
    return true;
}

bool MapSquareRequest::GatherDefinitions(DefinitionRegistry* registry, bool covers) {
    auto& sets = covers ? coverIds_ : baseIds_;
    auto& out = covers ? loadData_->coverDefinitions : loadData_->baseDefinitions;
    out.clear();
    bool complete = true;
    std::set<int32_t> stored;
    for (int32_t level = 0; level < kMapSquareLevels; ++level) {
        for (int32_t id : sets[level]) {
            LoadStatus status = LoadStatus::kNotYet;
            const SharedRef<Definition>* handle =
                registry->Get(covers ? kTileCoverType : kTileBaseType, id, &status);
            if (!handle || !*handle) {
                // An id the registry does not hold can never arrive: the
                // tile is decoded without it rather than waiting for ever.
                if (status != LoadStatus::kFailed) complete = false;
                continue;
            }
            std::shared_ptr<TileGroundDefinition> ground = GroundDefinitionOf(**handle, id, covers);
            if (ground->materialId != -1) {
                if (args_.zoneLayout) {
                    for (auto& materials : materialIds_) materials.insert(ground->materialId);
                } else {
                    materialIds_[level].insert(ground->materialId);
                }
            }
            if (stored.insert(id).second) out.push_back(std::move(ground));
        }
    }
    return complete;
}

bool MapSquareRequest::RequestTextureSets() {
    // No renderer yet: there is no texture to ask for, and every level's
    // material map stays empty.
    if (!materials_.records) return true;
    // A square that names no material needs none of the table: its maps
    // stay empty whenever it comes.
    bool named = false;
    for (const auto& ids : materialIds_) named = named || !ids.empty();
    if (!named) return true;
    if (!materials_.records->HasRecords()) return false;
    // Unknown ids take the default record, as the table answers them.
    loadData_->materials.clear();
    for (const auto& ids : materialIds_)
        for (int32_t id : ids) loadData_->materials[id] = TileBlendOf(materials_.records->Get(id));
    for (int32_t level = 0; level < kMapSquareLevels; ++level) {
        if (materialIds_[level].empty() || !materials_.atlases) continue;
        std::vector<MaterialRequest> entries;
        for (int32_t id : materialIds_[level]) {
            MaterialRequest entry;
            entry.materialId = id;
            entry.textures[0] = id == -1 ? -1 : materials_.records->Get(id).textureId;
            entries.push_back(entry);
        }
        textureSets_[level] = TextureSet::Request(*materials_.atlases, kTerrainTextureUsage, entries);
    }
    return true;
}

void MapSquareRequest::BuildMaterialMaps() {
    for (int32_t level = 0; level < kMapSquareLevels; ++level) {
        LevelMaterialMap map;
        if (materials_.records) {
            for (int32_t id : materialIds_[level]) {
                const MaterialRecord& record = materials_.records->Get(id);
                if (!record.defined) continue;
                uint32_t code = 0;
                const SharedRef<TextureSet>& set = textureSets_[level];
                if (!set || !set->atlas || !set->atlas->SlotCode(id, code)) code = 0;
                map[id] = {static_cast<uint16_t>(code), record.byteA, record.byteB};
            }
        }
        materialMaps_[level] = map;
        loadData_->levelMaterials[level] = MakeShared<LevelMaterialMap>(std::move(map));
    }
}

SharedRef<void> MapSquareRequest::LoadData() const {
    return AssetRefCast<void>(loadData_);
}

// Each meshed level keeps its texture set, so the atlas slots it was packed
// against stay while the terrain draws.
SharedRef<void> MapSquareRequest::Finish(const SharedRef<void>& result) {
    if (!result) return result;
    auto* decoded = static_cast<MapSquareDecodeResult*>(result.Get());
    for (int32_t level = 0; level < kMapSquareLevels; ++level)
        if (decoded->terrain[level]) decoded->terrain[level]->textureSet = textureSets_[level];
    return result;
}

SharedRef<AssetJob> MakeMapSquareDecodeJob() {
    return AssetRefCast<AssetJob>(MakePooledShared<MapSquareDecodeJobPool>());
}

}  // namespace kel

// The request side of a map square's terrain: what the streaming asks for
// (the square, its zone layout), the priority it is asked with, and the
// gathering the asset manager polls until file 5 of every source square, the
// tile definitions it names and their materials are present. The gathering
// hands the decode job one shared MapSquareLoadData.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "asset/map_square_hooks.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "world/scene/map_square_file.h"

namespace kel {

class AssetManager;
class AssetResource;
class SquareZoneMap;
class TextureAtlasSet;
class TextureSet;
struct ArchiveDescriptor;
struct MapSquareLoadData;
struct MaterialRecord;
struct MaterialRecordTable;
struct TileBlendMaterial;

// What the terrain object asks with.
struct MapSquareRequestArgs {
    int32_t squareX = 0;
    int32_t squareZ = 0;
    uint8_t targetByte = 0;
    // The square's zones when it is assembled from other squares, else empty.
    SharedRef<SquareZoneMap> zoneLayout;
    // Two values that travel unchanged to the decode job.
    SharedRef<void> passThrough;
    uint8_t passThroughFlag = 0;
};

// Where the gathering finds the materials; either may be null while the
// renderer is not there, and then no texture set is asked for.
struct MapSquareMaterials {
    const MaterialRecordTable* records = nullptr;
    TextureAtlasSet* atlases = nullptr;
};

// What a tile layer's colour blend reads of a material record: a valid
// record blends, by its tint weight (by its tint factor on the layout that
// names three textures) and its brightness boost.
TileBlendMaterial TileBlendOf(const MaterialRecord& record);

// The material id's texture slot and two bytes of its record, per level.
struct LevelMaterialEntry {
    uint16_t slotCode = 0;
    uint8_t byteA = 0;
    uint8_t byteB = 0;
};
using LevelMaterialMap = std::map<int32_t, LevelMaterialEntry>;

// Stepped by the asset manager on the thread that steps the resource, one
// thread at a time; the load data is shared with the job only after Poll
// answered ready.
class MapSquareRequest final : public MapSquareGather {
public:
    MapSquareRequest(const ArchiveDescriptor* mapArchive, const MapSquareRequestArgs& args,
                     const MapSquareMaterials& materials);
    ~MapSquareRequest() override;

    // Priority of a request: 65,536, +8 when the selector matches the one
    // the square's node was made with, +4 within ring 1 or +2 within ring 3,
    // -2 while the target band lies above the built one.
    static int32_t PriorityOf(bool selectorMatches, int32_t ringDistance, bool targetAboveBuilt);
    // Makes and submits the square's resource when the manager takes the
    // priority; the empty handle when it does not or refused it.
    static SharedRef<AssetResource> Submit(AssetManager& assets, int32_t priority,
                                           const ArchiveDescriptor* mapArchive,
                                           const MapSquareRequestArgs& args,
                                           const MapSquareMaterials& materials = {});

    LoadStatus Poll(Kx9Client* cache, DefinitionRegistry* registry) override;
    SharedRef<void> LoadData() const override;
    SharedRef<void> Finish(const SharedRef<void>& result) override;

    // The files fetched so far (tests).
    const SharedRef<MapSquareLoadData>& Data() const { return loadData_; }
    const std::array<std::set<int32_t>, kMapSquareLevels>& CoverIds() const { return coverIds_; }
    const std::array<std::set<int32_t>, kMapSquareLevels>& BaseIds() const { return baseIds_; }
    const std::array<std::set<int32_t>, kMapSquareLevels>& MaterialIds() const { return materialIds_; }
    const std::array<LevelMaterialMap, kMapSquareLevels>& MaterialMaps() const { return materialMaps_; }

private:
    LoadStatus Fetch(Kx9Client* cache);
    bool Scan();
    bool GatherDefinitions(DefinitionRegistry* registry, bool covers);
    bool RequestTextureSets();
    void BuildMaterialMaps();

    const ArchiveDescriptor* mapArchive_;
    MapSquareRequestArgs args_;
    MapSquareMaterials materials_;
    std::vector<SharedRef<ByteBuffer>> pendingFiles_;
    std::vector<int32_t> fileGroups_;
    bool filesFetched_ = false;
    bool filesScanned_ = false;
    std::array<std::set<int32_t>, kMapSquareLevels> coverIds_;
    std::array<std::set<int32_t>, kMapSquareLevels> baseIds_;
    bool coverDefinitionsReady_ = false;
    bool baseDefinitionsReady_ = false;
    std::array<std::set<int32_t>, kMapSquareLevels> materialIds_;
    bool textureSetsRequested_ = false;
    bool materialMapsBuilt_ = false;
    std::array<SharedRef<TextureSet>, kMapSquareLevels> textureSets_;
    std::array<LevelMaterialMap, kMapSquareLevels> materialMaps_;
    SharedRef<MapSquareLoadData> loadData_;
};

using MapSquareRequestPool = SharedObjectPool<MapSquareRequest, 32>;

// The job maker the application installs: the world's decode job.
SharedRef<AssetJob> MakeMapSquareDecodeJob();

}  // namespace kel

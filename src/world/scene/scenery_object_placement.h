// The list builder that turns a square's two scenery object files (its list
// and its under-water list) into its placements: defined, offset for wall
// decorations, given roof levels, moved zone by zone. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "world/scene/scenery_object_file.h"

namespace kel {

struct ArchiveDescriptor;
class ByteBuffer;
class Definition;
class DefinitionRegistry;
class Kx9Client;
struct MapSquareGrid;
class SceneryDefinition;
class SquareZoneMap;

// A scenery definition by id: ready with it, not yet, or failed for an id
// that never arrives.
using SceneryDefinitionLookup = std::function<LoadStatus(int32_t id, SharedRef<Definition>& out)>;
// The registry's answer, as the lookup gives it.
LoadStatus LookUpSceneryDefinition(DefinitionRegistry* registry, int32_t id, SharedRef<Definition>& out);

class SceneryObjectListBuilder {
public:
    static constexpr uint32_t kMapArchive = 5;

    SceneryObjectListBuilder(int32_t squareX, int32_t squareZ, const SharedRef<SquareZoneMap>& zoneMap);

    // Polled: true once the placements are in `out`.
    bool Build(SceneryPlacementList& out, Kx9Client* cache, DefinitionRegistry* definitions,
               const MapSquareGrid* grid);
    // Both files of square (x, z) into `list`; not yet while either is unknown.
    LoadStatus RequestSquare(SceneryPlacementList& list, Kx9Client* cache, int32_t x, int32_t z);
    // One file into `list`; a damaged file is logged once and adds nothing.
    void DecodeSceneryObjectFile(SceneryPlacementList& list, Kx9Client* cache, uint32_t group, uint32_t file,
                                 bool underwater);
    // A file's bytes into `list`, throwing on a damaged file as the reader
    // does. Into a source list still filled only this way the records come
    // with their definitions where known, and their walls and decorations
    // are taken on the way, so that Build need not walk them again.
    void ReadFile(SceneryPlacementList& list, ByteBuffer& bytes, bool underwater, const char* what);

    bool Done() const { return done != 0; }

    // Where the files are; set once at start-up.
    static void SetMapArchive(const ArchiveDescriptor* archive);

    int32_t squareX, squareZ;
    SharedRef<SquareZoneMap> zoneMap;
    uint8_t done = 0;
    uint8_t loaded = 0;
    std::vector<SceneryPlacementList> sourceLists;
    std::vector<uint8_t> sourceRequested;
    // In place of the registry when set.
    SceneryDefinitionLookup lookup;
    // Ids the registry answered failed for, each logged once.
    std::unordered_set<int32_t> missingIds;

private:
    // What the reads of one source list gathered: the tiles of its walls and
    // decorations, in list order, for its first `gathered` records, and
    // whether each of them has its definition (or was answered failed).
    struct SourceTiles {
        std::vector<SceneryTileRecord> walls, decorations;
        size_t gathered = 0;
        bool defined = true;
    };

    // The walk over a source list's records for what its reads did not
    // take: definitions still missing, and the tiles when not gathered.
    // True once every record has its definition or has been answered failed.
    bool WalkSource(size_t source, DefinitionRegistry* definitions);
    // Wall decorations take the offset of the first wall on their tile.
    void SetDecorationOffsets();
    // The lookup's or the registry's answer for one id; a failed id is
    // logged once and kept among the missing.
    LoadStatus LookUp(int32_t id, SharedRef<Definition>& out, DefinitionRegistry* definitions);

    std::vector<SourceTiles> tiles_;
    // The registry of the Build call under way, for the reads it makes.
    DefinitionRegistry* registry_ = nullptr;
};

}  // namespace kel

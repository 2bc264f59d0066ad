// A square's placements from its scenery object files or from the zones it
// copies.
#include "world/scene/scenery_object_placement.h"

#include <algorithm>
#include <atomic>

#include "cache/kx9_client.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/scenery_definition.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/terrain/stand_heights.h"
#include "world/scene/zone_record.h"

namespace kel {

namespace {

// Builds one square's scenery placements over repeated calls to Build, which returns false until
// every file and definition it waits for has been answered. RequestSquare fills one source list
// per square the placements come from, and ReadFile notes wall and decoration tiles while
// decoding. WalkSource then completes whatever the reads left open, SetDecorationOffsets joins
// decorations to walls, and Build moves the list out or copies it zone by zone. `sourceLists` and
// `tiles_` run in parallel by index, and `tiles_` holds raw pointers into the records, so it has
// to be emptied before any record is dropped. SetMapArchive must come first, or a square ends up
// with no scenery.
std::atomic<const ArchiveDescriptor*> mapArchive{nullptr};
constexpr uint8_t kFilePriority = 1;

// How far ahead the walks over a list's records ask for the next ones.
constexpr size_t kLookAhead = 8;

// A null definition yields the footprint's default sizes, so callers need no test of their own.
SceneryFootprintDefinition FootprintOf(const SceneryDefinition* d) {
    SceneryFootprintDefinition f;
    if (d != nullptr) {
        f.sizeX = d->value14;
        f.sizeZ = d->value15;
    }
    return f;
}

}  // namespace

const SceneryDefinition* SceneryObjectPlacement::Definition() const {
    // The cast is unchecked: it relies on `definition` holding nothing but scenery definitions,
    // whichever lookup supplied it.
    return static_cast<const SceneryDefinition*>(definition.Get());
}

void SceneryObjectListBuilder::SetMapArchive(const ArchiveDescriptor* archive) {
    // The release store pairs with the acquire loads below: whoever sees the pointer also sees the
    // descriptor's contents as written before this call.
    mapArchive.store(archive, std::memory_order_release);
}

SceneryObjectListBuilder::SceneryObjectListBuilder(int32_t squareX, int32_t squareZ,
                                                   const SharedRef<SquareZoneMap>& zoneMap)
    : squareX(squareX), squareZ(squareZ), zoneMap(zoneMap) {}

void SceneryObjectListBuilder::DecodeSceneryObjectFile(SceneryPlacementList& list, Kx9Client* cache,
                                                       uint32_t group, uint32_t file, bool underwater) {
    const ArchiveDescriptor* archive = mapArchive.load(std::memory_order_acquire);
    if (cache == nullptr || archive == nullptr) return;
    SharedRef<ByteBuffer> bytes;
    if (cache->RequestGroup(bytes, *archive, group, file, kFilePriority, false, false) !=
            LoadStatus::kReady ||
        !bytes)
        return;
    // Reading moves the buffer's position, so the decode runs on a copy and the fetched buffer
    // keeps its own.
    ByteBuffer copy = *bytes;
    copy.SetPosition(0);
    const std::string what =
        "map square group " + std::to_string(group) + " scenery file " + std::to_string(file);
    try {
        ReadFile(list, copy, underwater, what.c_str());
    } catch (const KelException& e) {
        // The other file and the rest of the square still build.
        Logger::Instance().Log("%s", e.Message());
    }
}

LoadStatus SceneryObjectListBuilder::RequestSquare(SceneryPlacementList& list, Kx9Client* cache, int32_t x,
                                                   int32_t z) {
    const ArchiveDescriptor* archive = mapArchive.load(std::memory_order_acquire);
    // Without an update client no file can ever come: the square has no scenery.
    if (cache == nullptr || archive == nullptr) {
        list.clear();
        return LoadStatus::kReady;
    }
    // x takes the low seven bits and z the bits above: square (50, 50) gives 50 | 6400 = 6450. An
    // x above 127 would run into z's bits.
    const uint32_t group = static_cast<uint32_t>(x) | static_cast<uint32_t>(z) << 7;
    // Both files are asked for before either answer is tested, so a pending first file does not
    // hold back the request for the second.
    const LoadStatus list0 = cache->RequestGroupStatus(*archive, group, 0, kFilePriority, false);
    const LoadStatus list1 = cache->RequestGroupStatus(*archive, group, 1, kFilePriority, false);
    if (list0 == LoadStatus::kNotYet || list1 == LoadStatus::kNotYet) return LoadStatus::kNotYet;
    // Cleared only once both answers are known. The empty list is also what tells ReadFile to
    // start this source's tiles afresh. A failed file is simply skipped, and the square still
    // counts as ready.
    list.clear();
    if (list0 == LoadStatus::kReady) DecodeSceneryObjectFile(list, cache, group, 0, false);
    if (list1 == LoadStatus::kReady) DecodeSceneryObjectFile(list, cache, group, 1, true);
    return LoadStatus::kReady;
}

LoadStatus LookUpSceneryDefinition(DefinitionRegistry* registry, int32_t id, SharedRef<Definition>& out) {
    // A registry that is not ready answers not yet rather than failed, because LookUp remembers a
    // failure for good.
    if (registry == nullptr || !registry->IsReady()) return LoadStatus::kNotYet;
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* d = registry->Get(kSceneryDefinitionType, id, &status);
    if (d != nullptr && *d) {
        out = *d;
        return LoadStatus::kReady;
    }
    // No definition together with any status but failed is reported as not yet, so ready is never
    // returned without a definition in `out`.
    return status == LoadStatus::kFailed ? LoadStatus::kFailed : LoadStatus::kNotYet;
}

void SceneryObjectListBuilder::ReadFile(SceneryPlacementList& list, ByteBuffer& bytes, bool underwater,
                                         const char* what) {
    // The source is recognised by the list's address: only an element of `sourceLists` has tiles
    // to gather into, and any other list gets a plain decode.
    size_t source = 0;
    while (source < sourceLists.size() && &sourceLists[source] != &list) ++source;
    if (source == sourceLists.size()) {
        DecodeSceneryObjectFileBytes(bytes, underwater, list, what);
        return;
    }
    if (tiles_.size() < sourceLists.size()) tiles_.resize(sourceLists.size());
    SourceTiles& tiles = tiles_[source];
    // An empty list means that nothing of this source is held yet. When the second file follows a
    // first one that had records, the test fails and its tiles are appended.
    if (list.empty()) {
        tiles.walls.clear();
        tiles.decorations.clear();
        tiles.gathered = 0;
        tiles.defined = true;
    }
    // Records put in by other means leave the whole list to Build's walk.
    if (tiles.gathered != list.size()) {
        DecodeSceneryObjectFileBytes(bytes, underwater, list, what);
        return;
    }
    struct Asking {
        SceneryObjectListBuilder* builder;
        bool waiting;
    } asking{this, false};
    SceneryFileGather gather;
    // The lambda captures nothing; its state comes in through `context`. A failed id does not
    // count as waiting, since no later call would change that answer.
    gather.definitionFor = [](void* context, int32_t id, SharedRef<Definition>& out) {
        Asking& a = *static_cast<Asking*>(context);
        // `registry_` is set only while Build requests files. In a read made outside it, with no
        // `lookup` set, the ids come back as not yet and Build's walk asks for them again.
        if (a.builder->LookUp(id, out, a.builder->registry_) == LoadStatus::kNotYet) a.waiting = true;
    };
    gather.context = &asking;
    gather.walls = &tiles.walls;
    gather.decorations = &tiles.decorations;
    DecodeSceneryObjectFileBytes(bytes, underwater, list, what, &gather);
    // A throw from the decode skips this line. If it left records in the list, the counts differ
    // and WalkSource gathers the source again.
    tiles.gathered = list.size();
    if (asking.waiting) tiles.defined = false;
}

LoadStatus SceneryObjectListBuilder::LookUp(int32_t id, SharedRef<Definition>& out,
                                            DefinitionRegistry* definitions) {
    // Tested before the lookup, so a failed id is neither asked for nor logged a second time,
    // whichever source it turns up in.
    if (missingIds.contains(id)) return LoadStatus::kFailed;
    const LoadStatus status = lookup ? lookup(id, out) : LookUpSceneryDefinition(definitions, id, out);
    if (status == LoadStatus::kFailed) {
        // A definition that never arrives would stall the square for ever:
        // the square goes on without the object.
        missingIds.insert(id);
        Logger::Instance().Log("square %d,%d: scenery object %d has no definition; left out of the square",
                               squareX, squareZ, id);
        out.Reset();
        return status;
    }
    // Ready with an empty handle is treated as not yet, so a caller never takes it for a usable
    // definition.
    return status == LoadStatus::kReady && out ? LoadStatus::kReady : LoadStatus::kNotYet;
}

bool SceneryObjectListBuilder::WalkSource(size_t source, DefinitionRegistry* definitions) {
    SourceTiles& tiles = tiles_[source];
    SceneryPlacementList& list = sourceLists[source];
    // The gathered tiles are valid only if they cover exactly the records now in the list;
    // otherwise they are thrown away and taken again in this walk.
    const bool gather = tiles.gathered != list.size();
    if (gather) {
        tiles.walls.clear();
        tiles.decorations.clear();
        tiles.defined = false;
    }
    if (tiles.defined) return true;
    bool complete = true;
    // A file lists an id's placements one after another: they share its
    // answer, and the handles of a run are counted in one change when the
    // run ends (or the walk throws).
    struct RunCount {
        // With five records of one id in a row, the first gets its handle from LookUp and the
        // other four adopt the same block. `handles` reaches 4, and one AddRefs(4) settles them.
        ControlBlock* block = nullptr;
        uint32_t handles = 0;
        void Start(ControlBlock* b) {
            if (block != nullptr) block->AddRefs(handles);
            block = b;
            handles = 0;
        }
        ~RunCount() { Start(nullptr); }
    } run;
    const SceneryObjectPlacement* previous = nullptr;
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i) {
        // The records lie apart from their handles: the walk asks for them a
        // few ahead, as the file's reader made them.
        if (i + kLookAhead < count) __builtin_prefetch(list[i + kLookAhead].Get(), 1);
        SceneryObjectPlacement& p = *list[i];
        if (!p.definition) {
            // Only a definition that has arrived is shared. While the previous record of the same
            // id is still waiting, this one asks for itself.
            if (previous != nullptr && previous->id == p.id && previous->definition) {
                const SharedRef<Definition>& d = previous->definition;
                if (d.Block() != run.block) run.Start(d.Block());
                // Adopt takes no reference of its own, so until Start runs the block's count is
                // short by `handles`. Nothing in between may release one of these handles.
                p.definition = SharedRef<Definition>::Adopt(d.Block(), d.Get());
                run.handles += d.Block() != nullptr;
            } else if (!missingIds.contains(p.id)) {
                // The lookup may drop handles of its own: the run is counted first.
                run.Start(nullptr);
                if (LookUp(p.id, p.definition, definitions) == LoadStatus::kNotYet) complete = false;
            }
        }
        if (gather) {
            // The pointer is borrowed: it stays good as long as the list keeps the record, which
            // Build ensures by setting the offsets before it erases anything.
            const SceneryTileRecord tile{SceneryTileOf(p.level, p.x, p.z), &p};
            if (SceneryShapeIn(kSceneryWallShapes, p.shape))
                tiles.walls.push_back(tile);
            else if (p.backFace != 0 || SceneryShapeIn(kSceneryDecorationShapes, p.shape))
                tiles.decorations.push_back(tile);
        }
        previous = &p;
    }
    // Noted even when definitions are missing, so the next poll keeps these tiles and only looks
    // for the definitions.
    tiles.gathered = count;
    tiles.defined = complete;
    return complete;
}

void SceneryObjectListBuilder::SetDecorationOffsets() {
    // Each source's first wall-like record of a tile, in list order, in a
    // table of every tile kept from square to square (empty between uses);
    // the records left without a definition are still in the lists here and
    // still take their tile.
    static thread_local std::vector<SceneryObjectPlacement*> firstWall(4 * 64 * 64, nullptr);
    for (const SourceTiles& t : tiles_) {
        // Without both kinds there is nothing to join, and the table has not been touched yet.
        if (t.walls.empty() || t.decorations.empty()) continue;
        for (const SceneryTileRecord& wall : t.walls) {
            SceneryObjectPlacement*& slot = firstWall[wall.tile];
            if (slot == nullptr) slot = wall.placement;
        }
        for (const SceneryTileRecord& decoration : t.decorations) {
            const SceneryObjectPlacement* wall = firstWall[decoration.tile];
            // If the tile's first wall has no definition the decoration keeps the offset it had; a
            // later wall on that tile is not tried instead.
            if (wall != nullptr && wall->definition && decoration.placement->definition)
                decoration.placement->decorationOffset = wall->Definition()->value28;
        }
        // Clearing just the used tiles avoids wiping all 16384 entries, and it must happen per
        // source, or one source's walls would offset the next one's decorations.
        for (const SceneryTileRecord& wall : t.walls) firstWall[wall.tile] = nullptr;
    }
    // Drops the raw pointers before Build removes or moves records.
    tiles_.clear();
}

bool SceneryObjectListBuilder::Build(SceneryPlacementList& out, Kx9Client* cache,
                                     DefinitionRegistry* definitions, const MapSquareGrid* grid) {
    if (done) return true;
    const size_t sources = zoneMap ? zoneMap->sourceSquares.size() : 1;
    if (!loaded) {
        // On later polls the sizes are unchanged, so lists already filled stay; `sourceRequested`
        // keeps them from being decoded twice.
        sourceLists.resize(sources);
        sourceRequested.resize(sources, 0);
        bool waiting = false;
        registry_ = definitions;
        for (size_t i = 0; i < sources; ++i) {
            if (sourceRequested[i]) continue;
            const int32_t x = zoneMap ? zoneMap->sourceSquares[i].x : squareX;
            const int32_t z = zoneMap ? zoneMap->sourceSquares[i].z : squareZ;
            // The loop goes on after a pending source, so every source's files are requested in
            // the same poll.
            if (RequestSquare(sourceLists[i], cache, x, z) == LoadStatus::kNotYet)
                waiting = true;
            else
                sourceRequested[i] = 1;
        }
        registry_ = nullptr;
        if (waiting) return false;
        loaded = 1;
    }
    tiles_.resize(sourceLists.size());
    bool complete = true;
    // WalkSource stands left of the && so that it runs for every source. The other way round, the
    // first incomplete source would hold back the lookups of those after it.
    for (size_t i = 0; i < sourceLists.size(); ++i) complete = WalkSource(i, definitions) && complete;
    if (!complete) return false;

    SetDecorationOffsets();
    // What never got a definition is left out from here on.
    if (!missingIds.empty())
        for (SceneryPlacementList& list : sourceLists)
            list.erase(
                std::remove_if(list.begin(), list.end(),
                               [](const SharedRef<SceneryObjectPlacement>& p) { return !p->definition; }),
                list.end());

    // Reads `grid` without a test, so both callers check it first. Tiles are in world terms:
    // square 50 with x 10 gives 50 * 64 + 10 = 3210.
    auto roofLevel = [&](const SceneryObjectPlacement& p) -> uint8_t {
        return SceneryObjectFootprintRoofLevel(FootprintOf(p.Definition()), *grid, p.level, squareX * 64 + p.x,
                                               squareZ * 64 + p.z, p.rotation);
    };
    auto bridge = [&](int32_t localX, int32_t localZ) {
        return grid != nullptr && grid->IsBridgeTile(squareX * 64 + localX, squareZ * 64 + localZ);
    };
    if (!zoneMap) {
        // One walk: the roof level is taken on the file's level, before a
        // bridge lowers it.
        out = std::move(sourceLists[0]);
        // Without a grid there is no roof: the records keep the none they
        // were made with.
        if (grid != nullptr) {
            for (SharedRef<SceneryObjectPlacement>& p : out) {
                p->roofLevel = roofLevel(*p);
                if (bridge(p->x, p->z)) p->level = static_cast<int8_t>(p->level - 1);
            }
        }
    } else {
        for (SceneryPlacementList& list : sourceLists)
            for (SharedRef<SceneryObjectPlacement>& p : list)
                p->roofLevel = grid == nullptr ? kNoRoofLevel : roofLevel(*p);
        for (int32_t level = 0; level < 4; ++level)
            for (int32_t cx = 0; cx < 8; ++cx)
                for (int32_t cz = 0; cz < 8; ++cz) {
                    // The map's zone coordinates run one ahead of the square's own: zone 0 here is
                    // 1 there.
                    const ZoneMapEntry* e = zoneMap->Find(level, cx + 1, cz + 1);
                    if (e == nullptr || e->level < 0 || e->sourceIndex < 0 ||
                        static_cast<size_t>(e->sourceIndex) >= sourceLists.size())
                        continue;
                    const int32_t u = e->rotation & 3;
                    // The low three bits pick the zone within its source square: zoneX 13 gives 5,
                    // so its tiles are 40 to 47.
                    const int32_t zx = (e->zoneX & 7) * 8, zz = (e->zoneZ & 7) * 8;
                    for (const SharedRef<SceneryObjectPlacement>& p :
                         sourceLists[static_cast<size_t>(e->sourceIndex)]) {
                        if (p->level != e->level || p->x < zx || p->x > zx + 7 || p->z < zz || p->z > zz + 7)
                            continue;
                        const int32_t h = p->x & 7, l = p->z & 7;
                        const SceneryDefinition* d = p->Definition();
                        int32_t wx = d ? d->value14 : 1, wz = d ? d->value15 : 1;
                        // An odd rotation lays the object sideways, so its extents along x and z
                        // change places before the zone is turned.
                        if (p->rotation & 1) std::swap(wx, wz);
                        int32_t th = h, tl = l;
                        // A placement is held by its lowest corner, so turning the zone has to
                        // subtract the size too. With u = 1, h = 2, l = 3 and wx = 2, the object
                        // covers h 2 to 3; th becomes 3 and tl becomes 8 - 2 - 2 = 4.
                        switch (u) {
                            case 1:
                                th = l, tl = 8 - h - wx;
                                break;
                            case 2:
                                th = 8 - h - wx, tl = 8 - l - wz;
                                break;
                            case 3:
                                th = 8 - l - wz, tl = h;
                                break;
                            default:
                                break;
                        }
                        // Shapes 10 and 11 are kept even when their turned corner leaves the zone:
                        // u = 2, h = 6, wx = 3 gives th = -1, which for cx = 0 is x = -1, outside
                        // the square. Other shapes are dropped there.
                        if (p->shape != 10 && p->shape != 11 && (th < 0 || th > 7 || tl < 0 || tl > 7))
                            continue;
                        // Several target zones may name the same source zone, so each gets a
                        // record of its own and the source stays as read.
                        SharedRef<SceneryObjectPlacement> moved = p->Copy();
                        if (!moved) continue;
                        moved->x = static_cast<int8_t>(8 * cx + th);
                        moved->z = static_cast<int8_t>(8 * cz + tl);
                        moved->rotation = static_cast<uint8_t>((u + p->rotation) & 3);
                        // The bridge is looked up at the target tile, and the level is counted
                        // from the target zone's level, not the file's.
                        moved->level = static_cast<int8_t>(bridge(moved->x, moved->z) ? level - 1 : level);
                        out.push_back(std::move(moved));
                    }
                }
    }
    // From here on Build returns at once and leaves `out` alone, so the source lists are no longer
    // needed.
    done = 1;
    sourceLists.clear();
    sourceRequested.clear();
    return true;
}

}  // namespace kel

// The square's environment file fetch and its environment builder.
#include "world/scene/environment_builder.h"

#include <algorithm>
#include <unordered_map>

#include "cache/kx9_client.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "world/scene/map_square_file.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/zone_record.h"

namespace kel {

namespace {

using SquareEnvironmentPool = SharedObjectPool<SquareEnvironment, SquareEnvironment::kPoolSlots>;

}  // namespace

// Gathers the environment records of a square and serves them by position or as a converted table.
// Build is meant to be called again until it returns true: without a zone map it fetches one
// record into `own`, otherwise it fetches every source square and fills `grid`. A missing or
// damaged file yields the default record, so an empty reference means only that loading is still
// under way. RecordAt and Table read whichever of the two was built, and Release drops everything.
SharedRef<SquareEnvironment> RequestSquareEnvironment(Kx9Client* cache, const ArchiveDescriptor* archive,
                                                      int32_t squareX, int32_t squareZ) {
    if (cache == nullptr || archive == nullptr) return DefaultSquareEnvironment();
    // The shift binds before the OR, so square (50, 53) gives 6784 | 50 = 6834. The numbers stay
    // distinct only while squareX is within 0 to 127.
    const int32_t group = squareX | squareZ << 7;
    SharedRef<ByteBuffer> file;
    const LoadStatus status = cache->RequestGroup(file, *archive, static_cast<uint32_t>(group),
                                                  kMapSquareEnvironmentFile, 1, false, false);
    if (status == LoadStatus::kNotYet) return SharedRef<SquareEnvironment>();
    if (status == LoadStatus::kFailed || !file) return DefaultSquareEnvironment();
    SharedRef<SquareEnvironment> record = MakePooledShared<SquareEnvironmentPool>();
    try {
        SquareEnvironment::Decode(*record, *file);
    } catch (const KelException&) {
        // The square shows the default environment; its other parts go on.
        Logger::Instance().Log("map square archive %d group %d: environment file cut short at offset %llu",
                               kMapSquareArchive, group, static_cast<unsigned long long>(file->Position()));
        // The partly decoded record is dropped here, so no caller sees half-filled values.
        return DefaultSquareEnvironment();
    }
    return record;
}

bool EnvironmentBuilder::Build(Kx9Client* cache) {
    return Build(cache, TerrainData::MapArchive());
}

bool EnvironmentBuilder::Build(Kx9Client* cache, const ArchiveDescriptor* archive) {
    if (!zoneMap) {
        own = RequestSquareEnvironment(cache, archive, squareX, squareZ);
        return static_cast<bool>(own);
    }
    const std::vector<SourceSquare>& sources = zoneMap->sourceSquares;
    std::vector<SharedRef<SquareEnvironment>> slots(sources.size());
    bool missing = false;
    // The loop goes on after a missing record so that every source is requested in the same call.
    // The slots are local, so records that were ready are fetched again on the next try.
    for (size_t i = 0; i < sources.size(); ++i) {
        slots[i] = RequestSquareEnvironment(cache, archive, sources[i].x, sources[i].z);
        if (!slots[i]) missing = true;
    }
    if (missing) return false;
    SharedRef<ZoneEnvironmentGrid> made = MakeShared<ZoneEnvironmentGrid>();
    for (int32_t level = 0; level < 4; ++level)
        for (int32_t r = 1; r <= 8; ++r)
            for (int32_t c = 1; c <= 8; ++c) {
                const ZoneMapEntry* e = zoneMap->Find(level, r, c);
                // A zone with no usable source gets the default record, which leaves no hole in
                // the grid. Find counts rows and columns from 1, the grid from 0.
                const bool empty = e == nullptr || e->level == -1 || e->sourceIndex < 0 ||
                                   static_cast<size_t>(e->sourceIndex) >= slots.size();
                made->levels[static_cast<size_t>(level)][static_cast<size_t>(r - 1)]
                            [static_cast<size_t>(c - 1)] =
                    empty ? DefaultSquareEnvironment() : slots[static_cast<size_t>(e->sourceIndex)];
            }
    // Assigned only when complete, because HoldsRecordOrProduct takes any grid as finished.
    grid = made;
    return true;
}

// The zone map goes too, so a later Build would take the single-record path.
void EnvironmentBuilder::Release() {
    zoneMap.Reset();
    own.Reset();
    grid.Reset();
    table.reset();
}

const ZoneEnvironmentTable* EnvironmentBuilder::Table() {
    // Once made, the table is returned unchanged until Release; building again does not refresh
    // it.
    if (table) return table.get();
    if (!HoldsRecordOrProduct()) return nullptr;
    auto made = std::make_unique<ZoneEnvironmentTable>();
    made->baseX = squareX;
    made->baseZ = squareZ;
    // Keyed by record address, so zones holding the same record get the same converted object. The
    // addresses stay valid because `grid` or `own` holds the records throughout.
    std::unordered_map<const SquareEnvironment*, SharedRef<ZoneEnvironment>> converted;
    auto convert = [&](const SharedRef<SquareEnvironment>& r) {
        SharedRef<ZoneEnvironment>& slot = converted[r.Get()];
        if (!slot && r) slot = MakeShared<ZoneEnvironment>(ToZoneEnvironment(*r));
        return slot;
    };
    if (grid) {
        // Zone x 2, zone z 5 is read from grid [2][5] and stored at 5 * 8 + 2 = 42.
        made->hasZones = true;
        made->levels.resize(grid->levels.size());
        // The grid runs zone x then zone z; the table row by z, column by x.
        for (size_t l = 0; l < grid->levels.size(); ++l)
            for (size_t zx = 0; zx < 8; ++zx)
                for (size_t zz = 0; zz < 8; ++zz)
                    made->levels[l][zz * 8 + zx] = convert(grid->levels[l][zx][zz]);
    } else {
        made->single = convert(own);
    }
    table = std::move(made);
    return table.get();
}

const SquareEnvironment* EnvironmentBuilder::RecordAt(int32_t level, int32_t x, int32_t z) const {
    if (grid) {
        // Levels outside 0 to 3 are clamped, and a zone spans 4096 units: x = 9000 gives zone 2.
        // The mask wraps positions beyond the square back into 0 to 7.
        const size_t l = static_cast<size_t>(std::clamp(level, 0, 3));
        return grid->levels[l][static_cast<size_t>((x >> 12) & 7)][static_cast<size_t>((z >> 12) & 7)].Get();
    }
    return own.Get();
}

}  // namespace kel

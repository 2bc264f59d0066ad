// The square's environment file fetch and its environment builder.
#include "world/scene/environment_builder.h"

#include <algorithm>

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

SharedRef<SquareEnvironment> RequestSquareEnvironment(Kx9Client* cache, const ArchiveDescriptor* archive,
                                                      int32_t squareX, int32_t squareZ) {
    if (cache == nullptr || archive == nullptr) return DefaultSquareEnvironment();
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
                const bool empty = e == nullptr || e->level == -1 || e->sourceIndex < 0 ||
                                   static_cast<size_t>(e->sourceIndex) >= slots.size();
                made->levels[static_cast<size_t>(level)][static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)] =
                    empty ? DefaultSquareEnvironment() : slots[static_cast<size_t>(e->sourceIndex)];
            }
    grid = made;
    return true;
}

void EnvironmentBuilder::Release() {
    zoneMap.Reset();
    own.Reset();
    grid.Reset();
}

const SquareEnvironment* EnvironmentBuilder::RecordAt(int32_t level, int32_t x, int32_t z) const {
    if (grid) {
        const size_t l = static_cast<size_t>(std::clamp(level, 0, 3));
        return grid->levels[l][static_cast<size_t>((x >> 12) & 7)][static_cast<size_t>((z >> 12) & 7)].Get();
    }
    return own.Get();
}

}  // namespace kel

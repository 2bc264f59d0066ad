// The square's light file fetch and its light builder.
#include "world/scene/square_light.h"

#include <algorithm>

#include "cache/kx9_client.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/zone_record.h"

namespace kel {

// Only kNotYet leaves the list as it was, which lets the caller ask again later. Both failure
// paths empty it, so a failed list holds no lights that an earlier load put there.
LoadStatus SquareLightList::Load(SquareLightList& list, Kx9Client* cache, const ArchiveDescriptor* archive,
                                 int32_t squareX, int32_t squareZ) {
    if (cache == nullptr || archive == nullptr) {
        list.lights.clear();
        return LoadStatus::kFailed;
    }
    // x fills the low 7 bits and z the bits above: square (50, 50) gives 6400 | 50 = 6450.
    const int32_t group = squareX | squareZ << 7;
    SharedRef<ByteBuffer> file;
    const LoadStatus status = cache->RequestGroup(file, *archive, static_cast<uint32_t>(group),
                                                  kMapSquareLightFile, 1, false, false);
    if (status == LoadStatus::kNotYet) return status;
    if (status == LoadStatus::kFailed || !file) {
        list.lights.clear();
        return LoadStatus::kFailed;
    }
    try {
        Decode(*file, list, group);
    } catch (const KelException& e) {
        // The square goes on without lights; its other files are unaffected.
        Logger::Instance().Log("%s", e.Message());
        list.lights.clear();
        return LoadStatus::kFailed;
    }
    return LoadStatus::kReady;
}

// Call again with the same builder until it answers true, then stop. Without a zone map the output
// shares its records with lists[0], so a further call would add the ground height to the same
// lights a second time.
bool SquareLights::Build(SquareLights& b, Kx9Client* cache, const ArchiveDescriptor* archive,
                         const MapSquareGrid* grid) {
    const size_t n = b.zoneMap ? b.zoneMap->sourceSquares.size() : 1;
    // The sizes differ on the first call, which makes one list per source square. Later calls keep
    // the lists and flags, so files already read are not fetched again.
    if (b.lists.size() != n) {
        b.lists.assign(n, SquareLightList{});
        b.loaded.assign(n, 0);
    }
    if (!b.zoneMap) {
        if (!b.loaded[0]) {
            if (SquareLightList::Load(b.lists[0], cache, archive, b.squareX, b.squareZ) ==
                LoadStatus::kNotYet)
                return false;
            // A failed load is marked as done too: its list is empty and the build goes on without
            // those lights.
            b.loaded[0] = 1;
        }
        b.output = b.lists[0].lights;
    } else {
        bool waiting = false;
        // The loop does not stop at the first file that has to wait, so one call asks for all the
        // outstanding files.
        for (size_t i = 0; i < n; ++i) {
            if (b.loaded[i]) continue;
            const SourceSquare& source = b.zoneMap->sourceSquares[i];
            if (SquareLightList::Load(b.lists[i], cache, archive, source.x, source.z) == LoadStatus::kNotYet)
                waiting = true;
            else
                b.loaded[i] = 1;
        }
        if (waiting) return false;
        b.output.clear();
        for (int32_t level = 0; level < 4; ++level)
            for (int32_t r = 1; r <= 8; ++r)
                for (int32_t c = 1; c <= 8; ++c) {
                    const ZoneMapEntry* e = b.zoneMap->Find(level, r, c);
                    if (e == nullptr || e->level == -1) continue;
                    if (e->sourceIndex < 0 || static_cast<size_t>(e->sourceIndex) >= n) continue;
                    // The zone's corner within its source square, in fine units: zoneX 13 is zone
                    // 5 of its square, so x runs from 20480 to 24575.
                    const int32_t x0 = (e->zoneX & 7) * 4096;
                    const int32_t z0 = (e->zoneZ & 7) * 4096;
                    for (const SharedRef<SquareLight>& light :
                         b.lists[static_cast<size_t>(e->sourceIndex)].lights) {
                        if (light->level != e->level) continue;
                        const int32_t lx = static_cast<int32_t>(light->x);
                        const int32_t lz = static_cast<int32_t>(light->z);
                        if (lx < x0 || lx > x0 + 4095 || lz < z0 || lz > z0 + 4095) continue;
                        int32_t tu = lx & 4095, tv = lz & 4095;
                        TurnInZone(e->rotation, 4095, tu, tv);
                        // Each placement gets a record of its own, because several zones may show
                        // the same source zone and each needs its own position and level.
                        SharedRef<SquareLight> placed = MakeSquareLight();
                        // The turned position is moved to the target zone: tu 100 in row 3 gives x
                        // = 100 + 2 * 4096 = 8292.
                        SquareLight::CopyPlaced(*placed, *light, static_cast<float>(tu + (r - 1) * 4096),
                                                light->y, static_cast<float>(tv + (c - 1) * 4096), level);
                        b.output.push_back(std::move(placed));
                    }
                }
    }
    if (grid != nullptr)
        for (SharedRef<SquareLight>& light : b.output) {
            int32_t height = 0;
            // The height is taken at the corner of the light's tile, not under the light itself: x
            // 1300 in square 50 is tile 2, so wx = (2 + 3200) * 512 = 1639424.
            const int32_t wx = ((static_cast<int32_t>(light->x) >> 9) + b.squareX * 64) * 512;
            const int32_t wz = ((static_cast<int32_t>(light->z) >> 9) + b.squareZ * 64) * 512;
            grid->GetGroundHeight(height, std::min(light->level, kHighestLitLevel), wx, wz, true, 0);
            light->y += static_cast<float>(height);
        }
    return true;
}

}  // namespace kel

// The scenery change list: the server's scenery changes wait here until the
// zone that holds their tile is loaded and can take them; the changes that
// replace scenery are remembered by place and applied again whenever the
// world scene rebuilds the area under them. Changes outside the area around
// the scene are dropped.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/memory/shared_ref.h"
#include "world/actors/area_object_list.h"
#include "world/actors/pending_scenery_changes.h"
#include "world/scene/zone_scenery_target.h"

namespace kel {

struct NewAreaRect;

// Main thread only.
class ZoneChangeList final : public AreaObjectList {
public:
    // Order of the applied set: layer, second-half flag, then level, x, z.
    struct PlaceKey {
        int32_t layer;
        bool secondHalf;
        int32_t level, x, z;
        auto operator<=>(const PlaceKey&) const = default;
        static PlaceKey Of(const SceneryObjectChange& c) {
            return {SceneryShapeLayer(c.shape), IsSecondHalfShape(c.shape), c.level, c.x, c.z};
        }
    };

    // What may wait at once, in all and on one tile: each change the server
    // sends waits while its square is not loaded, and there may be no scene
    // at all. A tile has a few places; 64 changes on one is a server
    // repeating itself.
    static constexpr size_t kMaxPending = 8192;
    static constexpr size_t kMaxPendingOnTile = 64;

    ZoneChangeList() = default;

    // Queues a change; an add drops the pending removals at its place.
    // False, and nothing queued, when the change would pass a bound.
    bool Add(const SharedRef<SceneryObjectChange>& change);
    // Before a clear is queued: the applied and pending changes at its place go.
    void DropAtPlace(const SceneryObjectChange& clear);
    // A zone's clear: the applied and pending changes on its level inside
    // tiles [x, x + 8) x [z, z + 8) go.
    void DropInZone(int32_t level, int32_t x, int32_t z);
    // A corner of a box of tiles; x and z compare unsigned.
    struct BoxCorner {
        int32_t level;
        uint32_t x, z;
    };
    // Resets and removes the applied changes on levels low..high (both
    // included) inside tiles [low.x, high.x) x [low.z, high.z).
    void ClearBox(const BoxCorner& low, const BoxCorner& high);

    // Resets every applied change and empties the set.
    void Clear() override;
    void EvictOutsideArea() override;

    // Once a tick: every pending change is applied, kept or dropped.
    void Update();
    // Once a tick after Update: marks the applied changes inside the areas
    // the scene rebuilt and applies the marked ones again.
    void Reapply(const std::vector<NewAreaRect>& rebuilt);

    bool CanApply(const ZoneSceneryState& zone, const SceneryObjectChange& change);

    // The scenery of the active scene; null while there is none.
    ZoneSceneryTarget* target = nullptr;
    PendingSceneryChanges pending;
    std::multimap<PlaceKey, SharedRef<SceneryObjectChange>> applied;
    // Changes applied and dropped since start-up (the tests and the log).
    uint64_t appliedCount = 0;
    uint64_t droppedCount = 0;

private:
    void Purge(const SceneryObjectChange& change);
    void Record(const SharedRef<SceneryObjectChange>& change);
    void ApplyToTarget(const SceneryObjectChange& change);
};

}  // namespace kel

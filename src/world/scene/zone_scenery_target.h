// What the server's scenery changes carry and the calls they make on the
// world's scenery: the change record with its placement transform, the
// shape layers that say when two changes are at one place, and the interface
// the scenery chunks answer. The change list decides when a change applies;
// the scenery owns how.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "world/scene/scenery_object_file.h"

namespace kel {

// Shapes 23 and 24 are the second halves of 2 and 8.
inline bool IsSecondHalfShape(int32_t shape) { return shape == 23 || shape == 24; }
inline bool IsWallDecorationShape(int32_t shape) { return (shape >= 4 && shape <= 8) || shape == 24; }

// Models and values a server add gives the object in place of its
// definition's; shared by a change and its companion half.
struct SceneryModelExtra {
    uint32_t serial = 0;
    std::vector<int32_t> models;
    std::vector<uint16_t> firstValues;
    std::vector<uint16_t> secondValues;
};

enum SceneryChangeKind : int32_t {
    kSceneryChangeAnimate = 1,
    kSceneryChangeRemove = 2,
    kSceneryChangeClear = 3,
    kSceneryChangeAdd = 4,
};

// One change of a scenery object at a place. The list code fills the
// bookkeeping fields after `kind`.
struct SceneryObjectChange {
    int32_t level = -1;
    int32_t x = 0, z = 0;  // absolute tiles
    uint8_t shape = 0, rotation = 0;
    SceneryObjectTransform transform;
    // False: the object keeps the transform of the one it replaces.
    bool hasTransform = false;
    // What the place shows: a scenery definition id, -1 for nothing.
    int32_t id = -1;
    SharedRef<SceneryModelExtra> extra;
    // Animation id, the value the packet gave, the client tick and the
    // server cycle at which it arrived.
    int32_t animation[4] = {-1, 0, 0, 0};
    int32_t kind = 0;
    uint8_t newFlag = 1;
    // The id of the object the change expects to find there (-1 none).
    int32_t expectedId = -1;
    bool reapply = false;

    // A new change: its place, shape and rotation, the object it shows (-1
    // none) and the animation it starts (-1 none); transform flag clear.
    static SharedRef<SceneryObjectChange> Create(int32_t kind, int32_t id, int32_t animation, int32_t level,
                                                 int32_t x, int32_t z, uint8_t shape, uint8_t rotation,
                                                 const SceneryObjectTransform& transform = {}) {
        SharedRef<SceneryObjectChange> change = MakeShared<SceneryObjectChange>();
        if (!change) return change;
        change->kind = kind;
        change->id = id;
        change->animation[0] = animation;
        change->level = level;
        change->x = x;
        change->z = z;
        change->shape = shape;
        change->rotation = rotation;
        change->transform = transform;
        return change;
    }

    // The place key: two changes with one key are at the same place.
    uint64_t Key() const {
        return (static_cast<uint64_t>(static_cast<uint32_t>(z)) & 0x3FFF) |
               (static_cast<uint64_t>(static_cast<uint32_t>(x)) & 0x3FFF) << 14 |
               static_cast<uint64_t>(level & 3) << 28 | static_cast<uint64_t>(SceneryShapeLayer(shape)) << 30 |
               static_cast<uint64_t>(IsSecondHalfShape(shape) ? 0 : 1) << 32;
    }
    // What a clear leaves of a change: nowhere, nothing; the shape stays.
    void Reset() {
        level = -1;
        x = z = 0;
        rotation = 0;
        id = -1;
        expectedId = -1;
        animation[0] = -1;
        extra.Reset();
    }
};

// What a zone's scenery is doing, for the change list's decision.
struct ZoneSceneryState {
    bool exists = false;          // the square is loaded and its scenery made
    bool building = false;        // its objects are still being built
    bool rebuildPending = false;  // a rebuild is queued: try again next tick
};

// The object at a change's place, as the scenery knows it.
struct FoundSceneryObject {
    bool found = false;
    int32_t id = -1;
    uint8_t shape = 0, rotation = 0;
    bool loaded = false;  // its model is built
};

// Answered by the world's scenery (the chunk of the change's tile). Main
// thread only. Every call names absolute tiles; a call for a place whose
// zone does not exist does nothing.
class ZoneSceneryTarget {
public:
    virtual ~ZoneSceneryTarget() = default;

    virtual ZoneSceneryState ZoneAt(int32_t level, int32_t tileX, int32_t tileZ) = 0;
    // The object at the change's place and layer (rotation not compared).
    virtual FoundSceneryObject FindSceneryObject(const SceneryObjectChange& change) = 0;
    // Puts the change's object at its place, replacing (or turning, or
    // changing) what stood there.
    virtual void AddSceneryObject(const SceneryObjectChange& change) = 0;
    // Hides the map's own object the change names by its place and shape.
    virtual void HideSceneryObject(const SceneryObjectChange& change) = 0;
    // Drops the objects added earlier at the change's place, so the map's
    // own object shows again.
    virtual void RemoveAddedSceneryObjects(const SceneryObjectChange& change) = 0;
    // Starts the change's animation on the object at its place.
    virtual void AnimateSceneryObject(const SceneryObjectChange& change) = 0;
    // Takes every dynamic object out of the zone of 8 x 8 tiles at
    // (level, tileX, tileZ) and switches its map objects back on.
    virtual void ClearZone(int32_t level, int32_t tileX, int32_t tileZ) = 0;
};

}  // namespace kel

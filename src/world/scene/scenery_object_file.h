// One placed scenery object of a square (its tile, shape, turn and
// transform, and what the list builder adds to it), the pool the records come
// from, and the reader of a square's scenery object files. Any thread may
// give a record back; reading is for the main thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"

namespace kel {

class ByteBuffer;
class Definition;
class SceneryDefinition;

// Rotation quaternion, translation and scale of a placed scenery object.
// Ten floats and no padding: a square's file makes thousands of records that
// hold one, and each float less is written that many times.
struct SceneryObjectTransform {
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};

    bool IsIdentity() const;
    bool operator==(const SceneryObjectTransform&) const = default;

    // Shape and rotation from the attribute byte, and the transform block
    // that follows it when its top bit is set. Throws past the end.
    static void Decode(uint8_t& shape, uint8_t& rotation, SceneryObjectTransform& out, uint8_t attributes,
                       ByteBuffer& in);
};

// Scenery object definitions are type 6 of the registry.
inline constexpr int32_t kSceneryDefinitionType = 6;
inline constexpr uint8_t kUnsetDetailClass = 6;

class SceneryObjectPlacement {
public:
    static constexpr int32_t kPoolSlots = 98304;

    // A pooled placement; corner for a file's shape-2 record, back face for a
    // shape-8 one, onWaterSurface 1 for file 0 and 0 for the under-water file.
    static SharedRef<SceneryObjectPlacement> Make(int32_t level, int32_t tileX, int32_t tileZ, int32_t id,
                                                  uint8_t shape, uint8_t rotation,
                                                  const SceneryObjectTransform& transform, uint8_t corner,
                                                  uint8_t onWaterSurface, uint8_t backFace);
    // The same record again, for a copy moved into another zone.
    SharedRef<SceneryObjectPlacement> Copy() const;

    SceneryObjectPlacement() = default;
    // Every field a file gives, set at once: the makers fill thousands of
    // records and nothing is written twice.
    SceneryObjectPlacement(int32_t id, int32_t level, int32_t tileX, int32_t tileZ, uint8_t shape,
                           uint8_t rotation, const SceneryObjectTransform& transform, uint8_t corner,
                           uint8_t onWaterSurface, uint8_t backFace)
        : id(id),
          level(static_cast<int8_t>(level)),
          x(static_cast<int8_t>(tileX)),
          z(static_cast<int8_t>(tileZ)),
          shape(shape),
          rotation(rotation),
          corner(corner),
          onWaterSurface(onWaterSurface),
          backFace(backFace),
          transform(transform) {}

    // A record as a file gives it, its tile as level << 12 | x << 6 | z;
    // corner and back face follow from the shape. Taken apart here, once the
    // record's slot is had, so that the reader keeps few values at hand.
    SceneryObjectPlacement(int32_t id, uint32_t tile, uint8_t shape, uint8_t rotation,
                           const SceneryObjectTransform& transform, uint8_t onWaterSurface)
        : id(id),
          level(static_cast<int8_t>(tile >> 12 & 3)),
          x(static_cast<int8_t>(tile >> 6 & 63)),
          z(static_cast<int8_t>(tile & 63)),
          shape(shape),
          rotation(rotation),
          corner(shape == 2),
          onWaterSurface(onWaterSurface),
          backFace(shape == 8),
          transform(transform) {}

    const SceneryDefinition* Definition() const;

    // What the list builder's walks read and write comes first, beside the
    // control block, and the transform last: those walks then touch one
    // cache line of a record in place of two or three.
    int32_t id = -1;
    int8_t level = 0;
    int8_t x = 0;
    int8_t z = 0;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    uint8_t corner = 0;
    uint8_t onWaterSurface = 1;
    uint8_t roofLevel = 255;
    uint8_t backFace = 0;
    uint8_t detailClass = kUnsetDetailClass;
    int16_t decorationOffset = 0;
    // The only member with a destructor: a list lets its records go without
    // running theirs (SceneryPlacementList::clear drops these handles itself).
    SharedRef<kel::Definition> definition;
    SceneryObjectTransform transform;
};
// A square's file makes thousands of records at once and drops them together:
// the slots move between the pool and each thread's stock 1,024 at a time, so
// a square's records dropped on the main thread serve the next square there
// without touching the pool.
using SceneryObjectPlacementPool =
    SharedObjectPool<SceneryObjectPlacement, SceneryObjectPlacement::kPoolSlots, SceneryObjectPlacement,
                     1024>;

// A list of placement handles that lets its records go all at once when it
// is cleared or dropped: a square's records are made and dropped together,
// mostly held by the list alone. Otherwise a plain vector of handles.
class SceneryPlacementList : public std::vector<SharedRef<SceneryObjectPlacement>> {
public:
    using Base = std::vector<SharedRef<SceneryObjectPlacement>>;
    using Base::Base;

    SceneryPlacementList() noexcept = default;
    SceneryPlacementList(const SceneryPlacementList&) = default;
    SceneryPlacementList(SceneryPlacementList&&) noexcept = default;
    SceneryPlacementList(Base&& other) noexcept : Base(std::move(other)) {}
    ~SceneryPlacementList() { clear(); }

    SceneryPlacementList& operator=(const SceneryPlacementList&) = default;
    SceneryPlacementList& operator=(SceneryPlacementList&& other) noexcept {
        if (this != &other) {
            clear();
            Base::operator=(std::move(other));
        }
        return *this;
    }

    // Drops every handle; the records held by nothing else go back to their
    // pool in batches.
    void clear() noexcept;
};

// A record of a square's lists with its tile (level << 12 | x << 6 | z);
// left unset when made.
struct SceneryTileRecord {
    SceneryTileRecord() noexcept {}
    SceneryTileRecord(uint32_t tile, SceneryObjectPlacement* placement) noexcept
        : tile(tile), placement(placement) {}
    uint32_t tile;
    SceneryObjectPlacement* placement;
};

inline uint32_t SceneryTileOf(int32_t level, int32_t x, int32_t z) {
    return static_cast<uint32_t>((level & 3) << 12 | (x & 63) << 6 | (z & 63));
}

// Shapes (0..31) as bit masks: those whose records stand for the wall of
// their tile, and those that take a wall's offset (8, the two-faced
// decoration, by its back face).
inline constexpr uint32_t kSceneryWallShapes = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 9 | 1u << 23;
inline constexpr uint32_t kSceneryDecorationShapes = 1u << 5 | 1u << 6 | 1u << 8;

inline bool SceneryShapeIn(uint32_t shapes, uint8_t shape) {
    return (shapes >> (shape & 31)) & 1;
}

// What a list builder takes from a file while it is read, so that no later
// walk over the records is needed: each id's definition, asked once for all
// of the id's records when its placements have been read (an empty handle
// leaves them without; an id the file is damaged inside is not asked for),
// and the tiles of the walls and of the wall decorations, appended in file
// order. A second record made for a corner or a two-faced decoration goes to
// neither.
struct SceneryFileGather {
    void (*definitionFor)(void* context, int32_t id, SharedRef<Definition>& out) = nullptr;
    void* context = nullptr;
    std::vector<SceneryTileRecord>* walls = nullptr;
    std::vector<SceneryTileRecord>* decorations = nullptr;
};

// The tile layer of a shape: 0 walls, 1 wall decorations, 2 objects, 3 ground decorations.
int32_t SceneryShapeLayer(uint8_t shape);

// Reads one scenery object file into `out`; throws kel::KelException naming
// the file and the offset when it is damaged (nothing is appended then, to
// `out` or to the gathered tiles).
void DecodeSceneryObjectFileBytes(ByteBuffer& in, bool underwater, SceneryPlacementList& out,
                                  const char* what, SceneryFileGather* gather = nullptr);

}  // namespace kel

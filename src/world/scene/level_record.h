// The decoded levels of a map square: per grid point the ground height, the
// tile flags and a tile record of four layer slots; level 0 also carries the
// water surface and mask. Each grid is shared on its own, so the terrain and
// the ground-height queries can keep single grids after the job ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/scene/map_square_file.h"

namespace kel {

// The material of one layer; the renderer's material fill adds the rest later.
struct TileLayerMaterial {
    int32_t materialId = -1;
    float textureScale = 1.0f;
    uint32_t colour = 0;
    uint32_t secondColour = 0;
    uint8_t flagByte = 1;
    int32_t extra = 0;
    // The blending material's bytes; 0 when it does not blend.
    uint8_t materialByte = 0;
    uint8_t blendAmount = 0;
    uint8_t brighten = 0;
};

struct TileLayer {
    TileLayerMaterial material;
    // Slot 0: the record's present flag.
    uint8_t enabled = 0;
    // Slot 0: 1 over a roofed tile of a lower level, else 0; later the draw group.
    int32_t group = -1;
    int32_t floodGroup = -1;
    int32_t height = 0;
    int32_t waterHeight = 0;
    uint8_t waterFlag = 0;
    // Slot 0: the rotation of a shaped tile, the triangle split of a full one.
    uint32_t turn = 0;
    int32_t baseId = -1;
    // A shape of the terrain tile table; never kNoTileShape on a present record.
    int8_t shape = 0;
    // What the meshers test: the layer has a material to draw, blends at
    // shared corners (the higher priority winning), and a fan edge draws it.
    uint8_t valid = 0;
    uint8_t blend = 0;
    int32_t blendPriority = -1;
    uint8_t drawFlag = 1;
    // The tile's own attribute word and float (slot 0), which the shaped
    // meshers copy into the tile's base and cover layers.
    uint32_t attributeWord = 0;
    float attributeFloat = 0.0f;
    uint8_t attributeBytes[2] = {0, 0};
};

// Slot 0 the whole tile, 1 the shaped part of a cover, 2 the rest, 3 water.
struct TileRecord {
    std::array<TileLayer, 4> slots;
    bool Present() const { return slots[0].enabled != 0; }
};

template <typename T>
using TileGrid = std::vector<std::vector<T>>;

struct LevelRecord {
    std::shared_ptr<TileGrid<TileRecord>> tileRecords;
    std::shared_ptr<TileGrid<int32_t>> groundHeights;
    std::shared_ptr<TileGrid<int32_t>> waterSurface;  // level 0 only
    std::shared_ptr<TileGrid<uint8_t>> tileFlags;
    std::shared_ptr<TileGrid<uint8_t>> waterMask;  // level 0 only
    bool hasData = false;
};

// The tile flag bits this subsystem tests (0x01 and 0x10 are carried only).
enum class TileFlag : uint8_t {
    Bridge = 0x02,  // on level 1
    Roof = 0x04,
    LowerLevel = 0x08,
};

inline bool HasTileFlag(uint8_t flags, TileFlag flag) {
    return (flags & static_cast<uint8_t>(flag)) != 0;
}

}  // namespace kel

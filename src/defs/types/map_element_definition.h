// Map element definitions (type 36): a marker or area on the minimap and the
// world map, with sprites, texts, colours, options, a filled polygon, two
// variable conditions deciding whether it shows, and a variant list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/types/record_fields.h"
#include "defs/types/variant_variables.h"

namespace kel {

inline constexpr int32_t kMapPolygonPool = 256;

// The optional polygon of a map element, from a pool of its own.
struct MapPolygon {
    struct Point {
        int32_t x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    std::vector<Point> points;  // world units
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;  // tiles
    uint32_t fillColour = 0;
    int32_t bytes23[3] = {-1, -1, -1};
    std::vector<uint32_t> colours;
    std::vector<int32_t> pointValues;
    std::vector<int32_t> triangles;  // point indices, three per triangle
};

// Ear clipping of a simple polygon: three point indices per triangle.
std::vector<int32_t> TriangulateMapPolygon(const std::vector<MapPolygon::Point>& points);

struct MapCondition {
    int32_t min = -1, max = -1, varpbit = -1, varp = -1;
};

class MapElementDefinition final : public Definition {
public:
    static constexpr int32_t kType = 36;
    static constexpr int32_t kPoolCapacity = 2048;

    using Definition::Definition;

    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // Folds the polygon's points into its tile bounds.
    void FinishDecode() override;

    // Whether the element shows for the store's values; failed when a
    // condition needs a variable and no store is given.
    LoadStatus IsVisible(bool& visible, const VariantVariables* store) const;
    // The record to draw; empty when the chosen entry is -1 or not loaded.
    void ResolveVariant(SharedRef<Definition>& out, const VariantVariables* store) const;
    // Variants of variants, at most kMaxVariantChain steps; false past that.
    bool ResolveVariantChain(SharedRef<Definition>& out, const VariantVariables* store) const;

    MapPolygon& Polygon();

    int32_t spriteId = -1;
    int32_t secondSpriteId = -1;
    std::string name;
    uint32_t colourA = 0;  // no opcode-4 value: transparent black
    uint32_t colourB = 0xFFFFFFFFu;
    int32_t value6 = 0;
    uint32_t colourC = 0;
    uint32_t colourD = 0;
    uint8_t flag7a = 1;
    uint8_t flag7b = 0;
    uint8_t flag8 = 1;
    std::vector<std::string> options;
    std::string textB;
    int32_t id18 = -1;
    MapCondition condition1;
    MapCondition condition2;
    std::vector<int32_t> variants;
    SharedRef<MapPolygon> polygon;
    int32_t position[2] = {0, 0};
    uint8_t flag16 = 1;
    int32_t value19 = -1;
    int32_t id25 = -1;
    int32_t value28 = -1;
    int32_t value29 = 1;
    int32_t value30 = 1;
};

}  // namespace kel

// The UV sphere two benchmark scenes draw: radius 1, y up, 60 segments and 59
// rings between the poles, 7080 triangles of 32-bit indices.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"

namespace kel {

struct SphereVertex {
    float position[3];
    float texCoord[2];
};

class SphereMesh {
public:
    static constexpr uint32_t kSegments = 60;
    static constexpr uint32_t kRings = 59;
    static constexpr uint32_t kVertexCount = 2 + kRings * kSegments;  // 3542
    static constexpr uint32_t kIndexCount = 3 * (2 * kSegments + 2 * (kRings - 1) * kSegments);  // 21240

    // North pole first, then ring by ring (vertex 1 + (r - 1) x 60 + s), south
    // pole last. Texture coordinates are the x-y projection.
    static void BuildVertices(Vector<SphereVertex>& out);
    static void BuildIndices(Vector<uint32_t>& out);
};

}  // namespace kel

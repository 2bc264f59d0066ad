// Vertex and index order of the benchmark sphere.
#include "gl/benchmark/sphere_mesh.h"

#include <cmath>

namespace kel {

namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Rings count from 1 because vertex 0 is the north pole; ring 0 would wrap the unsigned
// subtraction. The modulo closes a ring: segment 60 of ring 2 gives 1 + 60 + 0 = 61, the same
// vertex as its segment 0.
uint32_t RingVertex(uint32_t ring, uint32_t segment) {
    return 1 + (ring - 1) * SphereMesh::kSegments + segment % SphereMesh::kSegments;
}

}  // namespace

void SphereMesh::BuildVertices(Vector<SphereVertex>& out) {
    out.Clear();
    out.Reserve(kVertexCount);
    out.PushBack(SphereVertex{{0.0f, 1.0f, 0.0f}, {0.5f, 1.0f}});
    for (uint32_t r = 1; r <= kRings; ++r) {
        // Rings lie 3 degrees apart, from 3 to 177, so neither pole is repeated as a ring.
        const double polar = r * 3.0 * kDegrees;
        for (uint32_t s = 0; s < kSegments; ++s) {
            const double azimuth = s * 6.0 * kDegrees;
            SphereVertex v;
            v.position[0] = static_cast<float>(std::sin(polar) * std::cos(azimuth));
            v.position[1] = static_cast<float>(std::cos(polar));
            v.position[2] = static_cast<float>(std::sin(polar) * std::sin(azimuth));
            const float length = std::sqrt(v.position[0] * v.position[0] + v.position[1] * v.position[1] +
                                           v.position[2] * v.position[2]);
            // The x-y projection has no jump where the azimuth wraps, so a ring needs no doubled
            // seam vertex.
            v.texCoord[0] = (v.position[0] / length + 1.0f) * 0.5f;
            v.texCoord[1] = (v.position[1] / length + 1.0f) * 0.5f;
            out.PushBack(v);
        }
    }
    out.PushBack(SphereVertex{{0.0f, -1.0f, 0.0f}, {0.5f, 0.0f}});
}

// Triangles wind counter-clockwise seen from outside; the fans and bands must agree on this or
// face culling would drop some of them.
void SphereMesh::BuildIndices(Vector<uint32_t>& out) {
    out.Clear();
    out.Reserve(kIndexCount);
    auto triangle = [&out](uint32_t a, uint32_t b, uint32_t c) {
        out.PushBack(a);
        out.PushBack(b);
        out.PushBack(c);
    };
    for (uint32_t s = 0; s < kSegments; ++s) triangle(0, RingVertex(1, s + 1), RingVertex(1, s));
    // Stops at ring 58, because each band also reads ring k + 1.
    for (uint32_t k = 1; k < kRings; ++k) {
        for (uint32_t s = 0; s < kSegments; ++s) {
            const uint32_t a = RingVertex(k, s), b = RingVertex(k, s + 1);
            const uint32_t c = RingVertex(k + 1, s + 1), d = RingVertex(k + 1, s);
            triangle(a, b, c);
            triangle(a, c, d);
        }
    }
    const uint32_t south = kVertexCount - 1;
    // The south fan is offset by one segment against the north one.
    for (uint32_t s = 0; s < kSegments; ++s) triangle(south, RingVertex(kRings, s + 1), RingVertex(kRings, s + 2));
}

}  // namespace kel

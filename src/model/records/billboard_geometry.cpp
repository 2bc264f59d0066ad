// The billboard geometry record: construction, copying and release.
#include "model/records/billboard_geometry.h"

namespace kel {

// Creates billboard geometry records in pool slots and copies them. A copy takes over the CPU
// data, while its index buffer, vertex buffer and vertex array stay as newly constructed and need
// building.
BillboardGeometry::BillboardGeometry() = default;

// The GL objects go with their members, the vertex array first.
BillboardGeometry::~BillboardGeometry() = default;

SharedRef<BillboardGeometry> BillboardGeometry::Create() {
    return MakePooledShared<BillboardGeometryPool>();
}

SharedRef<BillboardGeometry> BillboardGeometry::CopyConstruct(const BillboardGeometry& source) {
    SharedRef<BillboardGeometry> made = Create();
    if (!made) return made;
    BillboardGeometry& g = *made;
    g.bounds = source.bounds;
    // The box carries over but the radius restarts at -1, as in `Model::CopyFrom`.
    g.bounds.radius = -1.0f;
    g.vertexDataChanged = source.vertexDataChanged;
    CopyGroupLabelMap(g.labelAMap, source.labelAMap);
    // The counter travels with its map; back at 1 it could hand out a dense index the map already
    // holds.
    g.nextLabelA = source.nextLabelA;
    CopyGroupLabelMap(g.labelBMap, source.labelBMap);
    g.nextLabelB = source.nextLabelB;
    CopyGroupVertexLists(g.groupVertices, source.groupVertices);
    CopyGroupLabelMap(g.labelCMap, source.labelCMap);
    g.nextLabelC = source.nextLabelC;
    g.indices = source.indices;
    g.quadColours = source.quadColours;
    g.quadAlpha = source.quadAlpha;
    g.vertices = source.vertices;
    g.fits16Bit = source.fits16Bit;
    return made;
}

}  // namespace kel

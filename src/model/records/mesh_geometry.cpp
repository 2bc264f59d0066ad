// The mesh geometry record: construction, copying and release.
#include "model/records/mesh_geometry.h"

#include "core/memory/memory_manager.h"

namespace kel {

// Creates, deep-copies and destroys mesh geometry records. `CopyConstruct` fills a fresh record
// from `Create` with the source's CPU data, using the two group copy helpers, which the billboard
// geometry uses as well. GPU objects are left out, so a copy needs its own buffers built; the
// packed positions are raw storage that each record owns and frees itself.
MeshGeometry::MeshGeometry() = default;

MeshGeometry::~MeshGeometry() {
    // The GL objects go with their members, the vertex array first.
    if (packedPositions != nullptr) MemFree(packedPositions);
    packedPositions = nullptr;
    packedCount = 0;
}

SharedRef<MeshGeometry> MeshGeometry::Create() {
    return MakePooledShared<MeshGeometryPool>();
}

// `out` must not be `source` itself: the clear would empty it before the loop reads any pair.
void CopyGroupLabelMap(GroupLabelMap& out, const GroupLabelMap& source) {
    out.Clear();
    for (const auto& node : source) out.FindOrInsert(node.key, node.value);
}

void CopyGroupVertexLists(GroupVertexLists& out, const GroupVertexLists& source) {
    out.Clear();
    for (const auto& node : source) out.FindOrInsert(node.key, node.value);
}

SharedRef<MeshGeometry> MeshGeometry::CopyConstruct(const MeshGeometry& source) {
    SharedRef<MeshGeometry> made = Create();
    if (!made) return made;
    MeshGeometry& g = *made;
    g.bounds = source.bounds;
    g.bounds.radius = -1.0f;
    g.nextVertexGroup = source.nextVertexGroup;
    g.vertexDataChanged = source.vertexDataChanged;
    g.hasFaceColours = source.hasFaceColours;
    g.hasFaceAlpha = source.hasFaceAlpha;
    g.smoothNormals = source.smoothNormals;
    g.cpuOnly = source.cpuOnly;
    // The copy owns no GPU objects and no quantisation until it is built.
    g.positionScale = 1.0f;
    // Both group counters are copied along with their maps, so numbering goes on after the indices
    // in use.
    g.nextFaceGroup = source.nextFaceGroup;
    CopyGroupLabelMap(g.faceGroupMap, source.faceGroupMap);
    CopyGroupLabelMap(g.vertexGroupMap, source.vertexGroupMap);
    CopyGroupVertexLists(g.groupVertices, source.groupVertices);
    g.indexListCount = source.indexListCount;
    // Copies all five lists whatever `indexListCount` says; unused ones are simply copied as they
    // are.
    for (uint32_t i = 0; i < kIndexLists; ++i) g.indexLists[i] = source.indexLists[i];
    g.faceColours = source.faceColours;
    g.faceAlpha = source.faceAlpha;
    g.attributes = source.attributes;
    g.positions = source.positions;
    // The destructor frees this array, so taking over the source's pointer would free it twice.
    // Without packed data the copy keeps null and zero.
    if (source.packedCount != 0 && source.packedPositions != nullptr) {
        g.packedPositions =
            static_cast<PackedPosition*>(MemAlloc(source.packedCount * sizeof(PackedPosition)));
        for (uint64_t i = 0; i < source.packedCount; ++i) g.packedPositions[i] = source.packedPositions[i];
        g.packedCount = source.packedCount;
    }
    return made;
}

}  // namespace kel

// The vertices and indices of a group of camera-facing quads, with their GPU
// buffers. Shared by billboard copies through its handle; pooled with its
// control block like the mesh geometry.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"
#include "core/math/scene_bounds.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "model/records/mesh_geometry.h"
#include "model/records/vertex_records.h"

namespace kel {

// Touched by one thread at a time: the one building or editing its model.
class BillboardGeometry {
public:
    BillboardGeometry();
    ~BillboardGeometry();
    BillboardGeometry(const BillboardGeometry&) = delete;
    BillboardGeometry& operator=(const BillboardGeometry&) = delete;

    static SharedRef<BillboardGeometry> Create();
    static SharedRef<BillboardGeometry> CopyConstruct(const BillboardGeometry& source);

    uint32_t QuadCount() const { return static_cast<uint32_t>(quadColours.Size()); }
    uint32_t VertexCount() const { return static_cast<uint32_t>(vertices.Size()); }

    // The geometry half of `BillboardMesh::MergeFrom` (model/merge).
    bool MergeFrom(const BillboardGeometry& source, bool keepGroups);
    void ReleaseGpuObjects();

    BoundingBox bounds = BoundingBox::Empty();
    uint8_t vertexDataChanged = 0;
    GroupLabelMap labelAMap;  // low byte of the file label -> dense index
    uint8_t nextLabelA = 1;
    GroupLabelMap labelBMap;  // low byte of the file label -> dense index
    uint8_t nextLabelB = 1;
    GroupVertexLists groupVertices;  // dense label-B index -> vertex numbers
    GroupLabelMap labelCMap;         // full file label -> dense index
    uint8_t nextLabelC = 1;
    Vector<uint16_t> indices;  // six per quad
    Vector<uint16_t> quadColours;
    Vector<uint8_t> quadAlpha;
    Vector<BillboardVertex> vertices;  // four per quad
    uint8_t fits16Bit = 0;
    IndexBuffer indexBuffer;
    VertexBuffer vertexBuffer;
    VertexArray vertexArray;
};

struct BillboardGeometryPoolTag {};
using BillboardGeometryPool = SharedObjectPool<BillboardGeometry, 512, BillboardGeometryPoolTag>;

}  // namespace kel

// The vertex and index data of one triangle mesh, with their GPU buffers.
// One record may be shared by several mesh copies through its handle; it
// lives in a slot of its pool together with its control block (the heap when
// the pool is full).
#pragma once

#include <cstdint>

#include "core/containers/ordered_map.h"
#include "core/containers/vector.h"
#include "core/math/scene_bounds.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "model/records/vertex_records.h"

namespace kel {

class ByteBuffer;
class ModelFileReader;
struct Quaternion;

// Format flag bits of a mesh record.
constexpr uint32_t kMeshHasFaceColours = 0x01;
constexpr uint32_t kMeshHasFaceAlpha = 0x02;
constexpr uint32_t kMeshHasFaceLabels = 0x04;
constexpr uint32_t kMeshHasVertexLabels = 0x08;
constexpr uint32_t kMeshCpuOnly = 0x10;

using GroupLabelMap = OrderedMap<uint16_t, uint16_t>;
using GroupVertexLists = OrderedMap<uint16_t, Vector<uint16_t>>;

// Touched by one thread at a time: the one building or editing its model.
class MeshGeometry {
public:
    static constexpr uint32_t kIndexLists = 5;
    static constexpr uint16_t kNoColour = 0xFFFF;
    static constexpr uint8_t kNoAlpha = 0xFF;

    MeshGeometry();
    ~MeshGeometry();
    MeshGeometry(const MeshGeometry&) = delete;
    MeshGeometry& operator=(const MeshGeometry&) = delete;

    // A new record holding a copy of `source`'s CPU data (no GPU objects).
    static SharedRef<MeshGeometry> CopyConstruct(const MeshGeometry& source);
    // A new empty record from the pool, or the heap when it is full.
    static SharedRef<MeshGeometry> Create();

    // Decodes one mesh body at the reader's position; false when an index
    // list is rejected (the reader then stands right after its length).
    bool Decode(ModelFileReader& reader, uint32_t formatFlags);

    // Turns positions, and with `normals` the normal and tangent bytes.
    void RotateVertices(const Quaternion& rotation, bool normals);

    // Packs the positions into 16 bits (a new scale when the box needs it)
    // and frees the float positions.
    void ComputePositionQuantisation();

    uint32_t VertexCount() const { return static_cast<uint32_t>(attributes.Size()); }

    // The geometry half of `ModelMesh::MergeFrom` (model/merge): appends the
    // source's indices (rebased), faces and vertices and, with `keepGroups`,
    // renumbers its groups into this record's maps. Nothing happens when both
    // are one record; false, with nothing changed, past the vertex limit.
    bool MergeFrom(const MeshGeometry& source, bool keepGroups);
    // Drops the vertex array, the counted index buffers and both vertex
    // buffers; the CPU data stays for a later rebuild.
    void ReleaseGpuObjects();

    BoundingBox bounds = BoundingBox::Empty();
    uint8_t nextVertexGroup = 1;  // above 1: the mesh has vertex groups
    uint8_t vertexDataChanged = 0;
    uint8_t hasFaceColours = 0;
    uint8_t hasFaceAlpha = 0;
    uint8_t smoothNormals = 0;
    uint8_t cpuOnly = 0;
    float positionScale = 1.0f;
    uint8_t nextFaceGroup = 1;
    GroupLabelMap faceGroupMap;      // file label -> dense index
    GroupLabelMap vertexGroupMap;    // file label -> dense index
    GroupVertexLists groupVertices;  // dense vertex-group index -> vertex numbers
    uint32_t indexListCount = 1;
    Vector<uint16_t> indexLists[kIndexLists];  // LOD 0 (full detail) to 4
    Vector<uint16_t> faceColours;              // one per triangle of LOD 0
    Vector<uint8_t> faceAlpha;                 // one per triangle of LOD 0
    Vector<VertexAttributes> attributes;
    Vector<GeometryVertex> positions;  // freed by quantisation
    uint64_t packedCount = 0;
    PackedPosition* packedPositions = nullptr;  // MemAlloc storage
    IndexBuffer indexBuffers[kIndexLists];
    VertexBuffer attributeBuffer;  // stream 1
    VertexBuffer positionBuffer;   // stream 0
    VertexArray vertexArray;
};

struct MeshGeometryPoolTag {};
using MeshGeometryPool = SharedObjectPool<MeshGeometry, 15360, MeshGeometryPoolTag>;

// Copies the pairs of one label map into an empty one.
void CopyGroupLabelMap(GroupLabelMap& out, const GroupLabelMap& source);
void CopyGroupVertexLists(GroupVertexLists& out, const GroupVertexLists& source);

}  // namespace kel

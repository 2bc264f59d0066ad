// The GPU side of a finished model: positions packed into 16 bits, levels of
// detail that save too little dropped, and the index buffers, vertex buffers
// and vertex arrays of every mesh and billboard. Main thread (GL objects).
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/memory/memory_manager.h"
#include "model/build/model_vertex_layouts.h"
#include "model/model.h"

namespace kel {
namespace {

// Feature 18: the billboard's vertices are the packed 28-byte form.
constexpr int kFeaturePackedBillboard = 18;

// The 28-byte billboard vertex of a billboard whose box fits 16 bits.
struct PackedBillboardVertex {
    int16_t centre[3];
    int16_t quadParameter;
    uint8_t colour[4];
    float cornerOffset[2];
    uint8_t materialSlot[2];
    uint8_t cornerU;
    uint8_t cornerV;
    uint8_t labelB;
    uint8_t labelA;
    uint8_t labelCTwice;
    uint8_t zero;
};
// The members fill bytes 0 to 27 without padding: cornerOffset starts at byte 12, materialSlot at
// 20 and the labels at 24. The buffer is uploaded as raw bytes, so a moved or resized member would
// no longer match the packed layout.
static_assert(sizeof(PackedBillboardVertex) == 28);

// Both comparisons are false for a NaN, so it counts as not fitting.
bool FitsShort(float v) {
    return v >= -32768.0f && v <= 32767.0f;
}

// False for a box whose minimum lies above its maximum on some axis, as in a box that no point has
// been added to.
bool BoxValid(const BoundingBox& box) {
    return box.min[0] <= box.max[0] && box.min[1] <= box.max[1] && box.min[2] <= box.max[2];
}

// From the last list down to list 1: a list stays, and the trimming stops,
// once it saves more than 2% and at least 200 indices over the list before it.
void TrimLevelsOfDetail(MeshGeometry& g) {
    // Trimming runs from the end and stops at the first list worth keeping, so a weak list in the
    // middle survives. With sizes 3000, 2950 and 1000, list 2 saves 1950 and stays, and list 1
    // stays with it. With 3000 and 2900, list 1 saves just 100 and goes. List 0 is never dropped.
    while (g.indexListCount > 1) {
        const uint32_t k = g.indexListCount - 1;
        const uint32_t m = static_cast<uint32_t>(g.indexLists[k].Size());
        const uint32_t o = static_cast<uint32_t>(g.indexLists[k - 1].Size());
        // Testing m > 0 and o > m first keeps the division away from zero and the unsigned o - m
        // from wrapping. An empty list fails the test and is dropped.
        if (m > 0 && o > m && static_cast<float>(m) / static_cast<float>(o) <= 0.98f && o - m > 199) break;
        g.indexLists[k] = Vector<uint16_t>();
        --g.indexListCount;
    }
}

// Keeps a list in storage of exactly its length.
void Compact(Vector<uint16_t>& list) {
    Vector<uint16_t> exact(list.begin(), list.end());
    list = std::move(exact);
}

void CreateMeshBuffers(MeshGeometry& g, const VertexLayout* layout) {
    // A mesh kept off the GPU gets no GL objects and no trimming. It loses its vertex data, packed
    // positions included, but keeps its index lists at every level.
    if (g.cpuOnly) {
        g.attributes = Vector<VertexAttributes>();
        g.positions = Vector<GeometryVertex>();
        if (g.packedPositions != nullptr) MemFree(g.packedPositions);
        g.packedPositions = nullptr;
        g.packedCount = 0;
        for (Vector<uint16_t>& list : g.indexLists) Compact(list);
        return;
    }
    TrimLevelsOfDetail(g);
    for (uint32_t i = 0; i < g.indexListCount; ++i) {
        const Vector<uint16_t>& list = g.indexLists[i];
        // A failed buffer keeps its unset type and count; drawing skips it.
        g.indexBuffers[i].Create(static_cast<uint32_t>(list.Size() * sizeof(uint16_t)), list.Data(),
                                 GL_UNSIGNED_SHORT);
    }
    // Only the full-detail list stays on this side, for picking and edits.
    for (uint32_t i = 1; i < MeshGeometry::kIndexLists; ++i) g.indexLists[i] = Vector<uint16_t>();
    const uint32_t vertices = g.VertexCount();
    g.positionBuffer.Create(vertices * static_cast<uint32_t>(sizeof(PackedPosition)), g.packedPositions);
    g.attributeBuffer.Create(vertices * static_cast<uint32_t>(sizeof(VertexAttributes)), g.attributes.Data());
    g.vertexArray.Create();
    // The order of the streams, positions then attributes, has to agree with the stream numbers in
    // the layout. Both buffers are created before Setup takes them.
    const VertexBuffer* const streams[2] = {&g.positionBuffer, &g.attributeBuffer};
    g.vertexArray.Setup(layout, 2, streams);
    g.vertexArray.AttachIndexBuffer(&g.indexBuffers[0]);
    // The attributes go only after their upload. Slot codes and vertex colours must therefore be
    // written before this call, as AssignMaterialSlots finds no vertices to write to afterwards.
    g.attributes = Vector<VertexAttributes>();
}

void CreateBillboardBuffers(BillboardGeometry& g, const ModelVertexLayouts& layouts) {
    const BoundingBox& box = g.bounds;
    bool fits = true;
    // A box that is not valid skips the range test, so such a billboard takes the packed form.
    if (BoxValid(box))
        for (int axis = 0; axis < 3; ++axis)
            if (!FitsShort(box.min[axis]) || !FitsShort(box.max[axis])) fits = false;
    // Kept on the geometry because CreateGpuBuffers picks the shader feature from it, also on
    // later calls that do not rebuild the buffers.
    g.fits16Bit = fits ? 1 : 0;
    g.indexBuffer.Create(static_cast<uint32_t>(g.indices.Size() * sizeof(uint16_t)), g.indices.Data(),
                         GL_UNSIGNED_SHORT);
    const uint32_t count = static_cast<uint32_t>(g.vertices.Size());
    g.vertexArray.Create();
    if (fits) {
        Vector<PackedBillboardVertex> packed;
        packed.Reserve(count);
        for (const BillboardVertex& v : g.vertices) {
            PackedBillboardVertex p{};
            // The cast drops the fraction towards zero, so 10.7 becomes 10 and -10.7 becomes -10.
            // The box test above keeps the centres in range as long as the bounds enclose them.
            for (int i = 0; i < 3; ++i) p.centre[i] = static_cast<int16_t>(v.centre[i]);
            p.quadParameter = static_cast<int16_t>(v.quadParameter);
            std::copy(v.colour, v.colour + 4, p.colour);
            p.cornerOffset[0] = v.cornerOffset[0];
            p.cornerOffset[1] = v.cornerOffset[1];
            p.materialSlot[0] = v.materialSlot[0];
            p.materialSlot[1] = v.materialSlot[1];
            p.cornerU = v.cornerU;
            p.cornerV = v.cornerV;
            p.labelB = v.labelB;
            p.labelA = v.labelA;
            p.labelCTwice = v.labelCTwice;
            packed.PushBack(p);
        }
        g.vertexBuffer.Create(count * static_cast<uint32_t>(sizeof(PackedBillboardVertex)), packed.Data());
        g.vertexArray.SetupSingleStream(layouts.billboardPacked, &g.vertexBuffer);
    } else {
        g.vertexBuffer.Create(count * static_cast<uint32_t>(sizeof(BillboardVertex)), g.vertices.Data());
        g.vertexArray.SetupSingleStream(layouts.billboard, &g.vertexBuffer);
    }
    g.vertexArray.AttachIndexBuffer(&g.indexBuffer);
}

}  // namespace

// Turns the float positions into 16-bit ones. The bounds must already enclose every position,
// since they alone decide the scaling. If the box fits, the factor is 1, fractions are cut off and
// positionScale is left as it was.
void MeshGeometry::ComputePositionQuantisation() {
    const BoundingBox& box = bounds;
    bool fits = true;
    for (int axis = 0; axis < 3; ++axis)
        if (!FitsShort(box.min[axis]) || !FitsShort(box.max[axis])) fits = false;
    float factor = 1.0f;
    if (!fits) {
        const float low = std::min(box.min[0], std::min(box.min[1], box.min[2]));
        const float high = std::max(box.max[0], std::max(box.max[1], box.max[2]));
        // The largest distance from zero on any axis sets one scale for all three, which keeps the
        // proportions. For a box from -40000 to 65534, e is 65534, the factor 0.5 and
        // positionScale about 2: 65534 packs to 32767 and -40000 to -20000.
        const float e = std::max(std::fabs(low), high);
        // The float nearest to 1 / 32767, so that the box's extreme packs to 32767.
        positionScale = e * 3.0518509e-05f;
        factor = 32767.0f / e;
    }
    const uint64_t count = positions.Size();
    // The packed array is reused when the count is unchanged; otherwise it is freed and allocated
    // anew, or left null for no positions.
    if (packedCount != count) {
        if (packedPositions != nullptr) MemFree(packedPositions);
        packedPositions = nullptr;
        packedCount = 0;
        if (count != 0) {
            packedPositions = static_cast<PackedPosition*>(MemAlloc(count * sizeof(PackedPosition)));
            packedCount = count;
        }
    }
    for (uint64_t i = 0; i < count; ++i) {
        const GeometryVertex& v = positions[i];
        PackedPosition& p = packedPositions[i];
        p.x = static_cast<int16_t>(v.x * factor);
        p.y = static_cast<int16_t>(v.y * factor);
        p.z = static_cast<int16_t>(v.z * factor);
        p.vertexGroup = v.vertexGroup;
        p.faceGroup = v.faceGroup;
    }
    // With the floats gone, a second call without new positions would see a count of 0 and free
    // the packed array.
    positions = Vector<GeometryVertex>();
}

void Model::QuantisePositions() {
    for (ModelMeshPtr& mesh : meshes) mesh->Geometry().ComputePositionQuantisation();
}

void Model::CreateGpuBuffers() {
    const ModelVertexLayouts& layouts = ModelVertexLayouts::Current();
    for (ModelMeshPtr& mesh : meshes) CreateMeshBuffers(mesh->Geometry(), layouts.mesh);
    for (BillboardMeshPtr& billboard : billboards) {
        BillboardGeometry& g = billboard->Geometry();
        // A billboard without indices, or whose index buffer is already live, gets no new buffers;
        // its requests are still updated below.
        if (!g.indices.Empty() && !g.indexBuffer.Live()) CreateBillboardBuffers(g, layouts);
        for (ProgramRequest& request : billboard->drawState.requests) {
            // The feature bit must follow the vertex form in the buffer, or the shader would read
            // the wrong layout. It is cleared as well as set, so an old choice does not linger in
            // the request.
            if (g.fits16Bit)
                request.requested.Set(kFeaturePackedBillboard);
            else
                request.requested.words[0] &= ~(uint64_t{1} << kFeaturePackedBillboard);
        }
    }
}

}  // namespace kel

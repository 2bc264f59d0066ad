// Model files from outside: any bytes either decode into a model whose index
// lists, batches and group indices stay inside its own arrays, or fail that
// model alone and leave it empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "model/decode/model_decoder.h"
#include "model/model.h"

namespace {

// Traps unless every index and range in a decoded mesh stays inside that mesh's own arrays.
void CheckMesh(const kel::ModelMesh& mesh) {
    const kel::MeshGeometry& g = mesh.Geometry();
    const uint32_t vertices = g.VertexCount();
    if (g.positions.Size() != vertices || g.indexListCount != kel::MeshGeometry::kIndexLists)
        __builtin_trap();
    if (g.faceColours.Size() != g.faceAlpha.Size()) __builtin_trap();
    for (const kel::Vector<uint16_t>& list : g.indexLists) {
        // Each list holds whole triangles, three indices apiece.
        if (list.Size() % 3 != 0) __builtin_trap();
        for (uint16_t index : list)
            if (index >= vertices) __builtin_trap();
    }
    for (const kel::DrawBatch& batch : mesh.drawBatches) {
        // Level i of a batch draws from index list i. The end is exclusive, so one equal to the
        // list's size passes.
        for (uint32_t i = 0; i < kel::DrawBatch::kLodCount; ++i)
            if (batch.lods[i].end > g.indexLists[i].Size()) __builtin_trap();
        if (batch.vertices.end > vertices) __builtin_trap();
    }
}

void CheckBillboard(const kel::BillboardMesh& billboard) {
    const kel::BillboardGeometry& g = billboard.Geometry();
    // Each quad owns four vertices and six indices: two quads need 8 and 12.
    if (g.vertices.Size() != 4u * g.QuadCount() || g.indices.Size() != 6u * g.QuadCount()) __builtin_trap();
    for (uint16_t index : g.indices)
        if (index >= g.vertices.Size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so the null device is opened once per process rather than once per input.
    static FILE* quiet = std::fopen("/dev/null", "w");
    kel::Logger::Instance().SetOutput(quiet);
    kel::ByteBuffer buffer(size);
    if (size > 0) buffer.WriteBytes(data, size);
    buffer.SetPosition(0);
    kel::Model model;
    model.modelId = 1;
    // No try surrounds this call: bad bytes must come back as false, and an escaping exception
    // ends the run.
    if (model.LoadFromData(buffer)) {
        if (model.State() != kel::kModelDecoded) __builtin_trap();
        for (const kel::ModelMeshPtr& mesh : model.meshes) CheckMesh(*mesh);
        for (const kel::BillboardMeshPtr& billboard : model.billboards) CheckBillboard(*billboard);
        // A successful decode may leave bytes unread but must not move past the input.
        if (buffer.Position() > size) __builtin_trap();
    } else if (model.State() != kel::kModelEmpty || !model.meshes.Empty() || !model.billboards.Empty() ||
               !model.triangleEmitters.Empty() || !model.pointEmitters.Empty()) {
        // A refused model must be back in its empty state, with no meshes, billboards or emitters
        // left over from a partial decode.
        __builtin_trap();
    }
    return 0;
}

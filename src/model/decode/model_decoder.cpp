// The model file decoder: the whole file into a model, and one mesh body into
// its geometry. Counts come from outside, so each is checked against the bytes
// left before anything is sized; a damaged file leaves its model empty and
// says so in one log line, other models decode on.
#include <cstring>
#include <new>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "model/decode/model_decoder.h"
#include "model/decode/model_file_reader.h"
#include "model/model.h"

namespace kel {

namespace {

// The smallest records of each kind, for the up-front check of the counts. A
// mesh can end at its first index length, which is rejected when it is not a
// multiple of 3.
constexpr uint64_t kMinMeshRecord = 4 + 1 + 2 + 2 + 1 + 2;
// Sort layer, two material numbers and the quad count: a group with no quads is these 7 bytes and
// nothing more.
constexpr uint64_t kMinBillboardGroup = 1 + 2 + 2 + 2;
// The emitter id, then three points of 14 bytes each: three floats and a 16-bit label, 44 bytes in
// all.
constexpr uint64_t kTriangleEmitterSize = 2 + 3 * 14;
constexpr uint64_t kPointEmitterSize = 2 + 14;
// Byte offsets in a quad record: centre at 0, 4 and 8, width 12, height 16, colour 20, alpha 22,
// labels A, B and C at 23, 25 and 27, quad parameter 29. The fields after alpha sit at odd
// offsets, so they are loaded byte by byte and not through a struct.
constexpr uint64_t kQuadRecordSize = 30;
// Marks a vertex, face or quad without a label. It is tested before DenseIndex, so it never takes
// up a dense number.
constexpr uint32_t kNoLabel = 0xFFFF;

template <typename T>
void FillVector(Vector<T>& out, size_t count, const T& value) {
    out.Clear();
    out.Reserve(count);
    for (size_t i = 0; i < count; ++i) out.PushBack(value);
}

// Does no bounds check of its own: `bytes` must come from a Take of count elements of 2 bytes.
void ReadU16Array(Vector<uint16_t>& out, const uint8_t* bytes, size_t count) {
    out.Clear();
    out.Reserve(count);
    for (size_t i = 0; i < count; ++i) out.PushBack(ModelFileReader::LoadU16(bytes + 2 * i));
}

// The dense index of a file label: found, or the map's next one.
uint16_t DenseIndex(GroupLabelMap& map, uint8_t& next, uint16_t key) {
    // The callers start with an empty map and next at 1, so labels are numbered in order of first
    // appearance and 0 stays free for "no label". Labels 40, 7, 40 give 1, 2, 1.
    auto found = map.FindOrInsert(key, static_cast<uint16_t>(next));
    if (found.inserted) ++next;
    return found.position->value;
}

// The four reads follow the field order in the file and move the reader by 14 bytes, so they
// cannot be reordered.
EmitterPoint ReadEmitterPoint(ModelFileReader& reader) {
    EmitterPoint point;
    point.x = reader.F32("emitter x");
    point.y = reader.F32("emitter y");
    point.z = reader.F32("emitter z");
    point.label = reader.I16("emitter label");
    return point;
}

}  // namespace

// Reads the streams in file order; the flags decide which optional ones are there. It returns
// false only for an index count that is not a multiple of 3, with the geometry half filled, and
// the caller must drop the mesh. Other damage throws through the reader and ends the whole file's
// decode.
bool MeshGeometry::Decode(ModelFileReader& reader, uint32_t formatFlags) {
    hasFaceColours = (formatFlags & kMeshHasFaceColours) != 0;
    hasFaceAlpha = (formatFlags & kMeshHasFaceAlpha) != 0;
    cpuOnly = (formatFlags & kMeshCpuOnly) != 0;
    vertexDataChanged = 0;

    const uint16_t faces = reader.U16("face count");
    if (hasFaceColours) ReadU16Array(faceColours, reader.Take(faces, 2, "face colours"), faces);
    if (hasFaceAlpha) {
        const uint8_t* alpha = reader.Take(faces, 1, "face alpha");
        faceAlpha.Assign(alpha, alpha + faces);
    }
    const bool faceLabelled = (formatFlags & kMeshHasFaceLabels) != 0;
    // Only the pointer is kept here. The labels come before the index lists and vertices in the
    // file, but can be applied only once both are decoded, at the end of this method.
    const uint8_t* faceLabels = faceLabelled ? reader.Take(faces, 2, "face labels") : nullptr;

    const uint8_t lists = reader.U8("index list count");
    if (lists == 0 || lists > kIndexLists) reader.Fail("index list count outside 1 to 5");
    indexListCount = lists;
    for (uint32_t i = 0; i < lists; ++i) {
        const uint16_t count = reader.U16("index count");
        if (count % 3 != 0) return false;
        ReadU16Array(indexLists[i], reader.Take(count, 2, "index list"), count);
    }
    // Missing lists repeat the last one read: with 2 in the file, every later slot is a copy of
    // list 1. Raising indexListCount afterwards lets later code index any slot without knowing how
    // many were stored.
    for (uint32_t i = lists; i < kIndexLists; ++i) indexLists[i] = indexLists[lists - 1];
    indexListCount = kIndexLists;
    // Face i belongs to triangle i of the full list; more faces than that
    // mean nothing, and absent colours would be sized by the count alone.
    if (faces > indexLists[0].Size() / 3) reader.Fail("more faces than the full list has triangles");
    // Runs after the check above, so a large face count with few triangles throws before these
    // arrays are sized.
    if (!hasFaceColours) FillVector(faceColours, faces, kNoColour);
    if (!hasFaceAlpha) FillVector(faceAlpha, faces, kNoAlpha);

    const uint16_t vertices = reader.U16("vertex count");
    // An index past the vertices would reach outside every vertex array
    // downstream; the file is damaged.
    for (uint32_t i = 0; i < lists; ++i)
        for (uint16_t index : indexLists[i])
            if (index >= vertices) reader.Fail("vertex number past the vertex count");
    const bool vertexLabelled = (formatFlags & kMeshHasVertexLabels) != 0;
    // 17 bytes a vertex, or 19 with labels: three 16-bit coordinates, 3 normal bytes, 4 tangent
    // bytes and two half floats.
    const uint64_t perVertex = 6 + 3 + 4 + 4 + (vertexLabelled ? 2 : 0);
    // Checks all the streams together before the vertex arrays are sized. A count of 65535 without
    // labels needs 1114095 bytes, so a short file throws here.
    reader.Require(vertices, perVertex, "vertex streams");

    FillVector(attributes, vertices, VertexAttributes{});
    FillVector(positions, vertices, GeometryVertex{});
    // Group 0 means unlabelled, so numbering starts at 1. The counters and the maps must be reset
    // together, or old labels would keep numbers that are handed out again.
    nextVertexGroup = 1;
    nextFaceGroup = 1;
    vertexGroupMap.Clear();
    faceGroupMap.Clear();
    groupVertices.Clear();
    // Nothing is skipped by leaving here: with no vertices any index would have failed above, so
    // the lists are empty, and the face check then allows no faces either.
    if (vertices == 0) return true;

    const uint8_t* pos = reader.Take(vertices, 6, "positions");
    const uint8_t* normals = reader.Take(vertices, 3, "normals");
    const uint8_t* tangents = reader.Take(vertices, 4, "tangents");
    const uint8_t* uvs = reader.Take(vertices, 4, "texture coordinates");
    for (uint32_t v = 0; v < vertices; ++v) {
        GeometryVertex& p = positions[v];
        // The cast restores the sign: bytes FE FF load as 65534 and become -2.
        p.x = static_cast<int16_t>(ModelFileReader::LoadU16(pos + 6 * v));
        p.y = static_cast<int16_t>(ModelFileReader::LoadU16(pos + 6 * v + 2));
        p.z = static_cast<int16_t>(ModelFileReader::LoadU16(pos + 6 * v + 4));
        VertexAttributes& a = attributes[v];
        a.u = TextureU(uvs + 4 * v);
        a.v = TextureV(uvs + 4 * v);
        std::memcpy(a.normal, normals + 3 * v, 3);
        std::memcpy(a.tangent, tangents + 4 * v, 4);
    }

    if (vertexLabelled) {
        const uint8_t* labels = reader.Take(vertices, 2, "vertex labels");
        // One counter for each possible 8-bit group number. They let the second pass reserve each
        // group's list once, at its final length.
        uint32_t counts[256] = {};
        for (uint32_t v = 0; v < vertices; ++v) {
            const uint16_t label = ModelFileReader::LoadU16(labels + 2 * v);
            uint8_t dense = 0;
            if (label != kNoLabel)
                dense = static_cast<uint8_t>(DenseIndex(vertexGroupMap, nextVertexGroup, label));
            positions[v].vertexGroup = dense;
            ++counts[dense];
        }
        // A second pass, as the counts are complete only now. Vertices are visited in order, so
        // each list is ascending; unlabelled ones are listed under group 0.
        for (uint32_t v = 0; v < vertices; ++v) {
            const uint8_t dense = positions[v].vertexGroup;
            auto list = groupVertices.FindOrInsert(dense);
            if (list.inserted) list.position->value.Reserve(counts[dense]);
            list.position->value.PushBack(static_cast<uint16_t>(v));
        }
    }

    if (faceLabelled) {
        const Vector<uint16_t>& full = indexLists[0];
        for (uint32_t f = 0; f < faces; ++f) {
            const uint16_t label = ModelFileReader::LoadU16(faceLabels + 2 * f);
            if (label == kNoLabel) continue;
            const uint8_t dense = static_cast<uint8_t>(DenseIndex(faceGroupMap, nextFaceGroup, label));
            // The group is stored on the triangle's three corners, so a vertex shared by
            // differently labelled faces keeps the label of the last one. Both lookups are in
            // range: faces was checked against the full list's triangles, and its indices against
            // the vertex count.
            for (uint32_t k = 0; k < 3; ++k) positions[full[3 * f + k]].faceGroup = dense;
        }
    }
    return true;
}

namespace {

// Reads one group and turns each quad record into four vertices and six indices, all under a
// single draw batch. The billboard joins the model only at the end, so an exception on the way
// leaves no partial one in the list.
void DecodeBillboard(Model& model, ModelFileReader& reader, uint16_t groups) {
    const uint8_t sortLayer = reader.U8("billboard sort layer");
    const uint16_t materialNumber = reader.U16("billboard material");
    const uint16_t secondNumber = reader.U16("billboard second material");
    BillboardMeshPtr billboard = MakePooled<BillboardMeshPool>(&model, groups);
    if (!billboard) throw std::bad_alloc();
    const uint16_t quads = reader.U16("quad count");
    const uint8_t* records = reader.Take(quads, kQuadRecordSize, "quad records");

    BillboardGeometry& g = billboard->Geometry();
    g.vertexDataChanged = 0;
    // All arrays are sized up front, as the loop below writes by position: quad q owns vertices 4q
    // to 4q + 3 and indices 6q to 6q + 5.
    FillVector(g.indices, 6u * quads, uint16_t{0});
    FillVector(g.vertices, 4u * quads, BillboardVertex{});
    FillVector(g.quadColours, quads, uint16_t{0});
    FillVector(g.quadAlpha, quads, uint8_t{0});
    g.nextLabelA = g.nextLabelB = g.nextLabelC = 1;
    g.labelAMap.Clear();
    g.labelBMap.Clear();
    g.labelCMap.Clear();
    g.groupVertices.Clear();

    // Corners in drawing order: (-w, -h), (+w, -h), (+w, +h), (-w, +h).
    static constexpr float kCornerSign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // Matches kCornerSign entry by entry: v is 1 on the -h side and 0 on the +h side.
    static constexpr uint8_t kCornerUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (uint32_t q = 0; q < quads; ++q) {
        const uint8_t* r = records + kQuadRecordSize * q;
        const float width = ModelFileReader::LoadF32(r + 12);
        const float height = ModelFileReader::LoadF32(r + 16);
        g.quadColours[q] = ModelFileReader::LoadU16(r + 20);
        g.quadAlpha[q] = r[22];
        // The no-label test looks at all 16 bits, before A and B are cut to a byte. So 0x00FF is a
        // real label with key 0xFF, and 0x0102 and 0x0202 share key 2 and one dense number.
        const uint16_t labelA = ModelFileReader::LoadU16(r + 23);
        const uint16_t labelB = ModelFileReader::LoadU16(r + 25);
        const uint16_t labelC = ModelFileReader::LoadU16(r + 27);
        // A and B are keyed by their low byte, C by the whole label.
        const uint8_t denseA =
            labelA == kNoLabel ? 0
                               : static_cast<uint8_t>(DenseIndex(g.labelAMap, g.nextLabelA, labelA & 0xFF));
        const uint8_t denseB =
            labelB == kNoLabel ? 0
                               : static_cast<uint8_t>(DenseIndex(g.labelBMap, g.nextLabelB, labelB & 0xFF));
        const uint8_t denseC =
            labelC == kNoLabel ? 0 : static_cast<uint8_t>(DenseIndex(g.labelCMap, g.nextLabelC, labelC));
        const uint32_t base = 4 * q;
        // Billboard vertices are grouped by label B alone. One lookup serves the four corners,
        // since nothing is inserted into the map while they are written.
        auto list = g.groupVertices.FindOrInsert(denseB);
        for (uint32_t c = 0; c < 4; ++c) {
            BillboardVertex& v = g.vertices[base + c];
            // All four corners repeat the quad's centre and differ only in offset and texture
            // corner. The offset is plus or minus the full value, so a width of 3 spans 6 units.
            v.centre[0] = ModelFileReader::LoadF32(r);
            v.centre[1] = ModelFileReader::LoadF32(r + 4);
            v.centre[2] = ModelFileReader::LoadF32(r + 8);
            v.quadParameter = static_cast<float>(r[29]);
            v.labelB = denseB;
            v.labelA = denseA;
            v.labelCTwice = static_cast<uint8_t>(denseC * 2);
            v.cornerOffset[0] = kCornerSign[c][0] * width;
            v.cornerOffset[1] = kCornerSign[c][1] * height;
            v.cornerU = kCornerUv[c][0];
            v.cornerV = kCornerUv[c][1];
            list.position->value.PushBack(static_cast<uint16_t>(base + c));
        }
        // Two triangles sharing the diagonal from corner 0 to corner 2. Quad 1 has base 4 and gets
        // 4, 6, 5 and 4, 7, 6.
        static constexpr uint32_t kQuadIndices[6] = {0, 2, 1, 0, 3, 2};
        for (uint32_t k = 0; k < 6; ++k) g.indices[6 * q + k] = static_cast<uint16_t>(base + kQuadIndices[k]);
    }

    billboard->drawBatches.Clear();
    DrawBatch batch;
    batch.modelId = model.modelId;
    batch.sortLayer = sortLayer;
    // Material numbers are stored one higher than the id, so 0 becomes -1. Widening to 32 signed
    // bits first keeps 65535 positive, as 65534.
    batch.materialId = static_cast<int32_t>(materialNumber) - 1;
    batch.secondMaterialId = static_cast<int32_t>(secondNumber) - 1;
    // Only the first level is filled; it is also the only one SortBillboard reads.
    batch.lods[0] = {0, 6u * quads};
    batch.vertices = {0, 4u * quads};
    billboard->drawBatches.PushBack(batch);
    model.billboards.PushBack(std::move(billboard));
}

}  // namespace

// Reads the header and counts, then meshes, billboards, triangle emitters and point emitters in
// file order. No section stores an offset, so each starts where the one before it ended. Parts are
// appended to the model's lists, which must be empty on entry.
void DecodeModelFile(Model& model, ModelFileReader& reader) {
    reader.Skip(3, "header");
    const uint16_t meshCount = reader.U16("mesh count");
    const uint8_t billboardCount = reader.U8("billboard count");
    const uint8_t triangleCount = reader.U8("triangle emitter count");
    const uint8_t pointCount = reader.U8("point emitter count");
    // Nothing is sized before the counts fit the bytes left, at their
    // smallest records.
    reader.Require(1,
                   meshCount * kMinMeshRecord + billboardCount * kMinBillboardGroup +
                       triangleCount * kTriangleEmitterSize + pointCount * kPointEmitterSize,
                   "records of the counts");

    model.meshes.Reserve(meshCount);
    for (uint32_t m = 0; m < meshCount; ++m) {
        const uint32_t flags = reader.U32("mesh format flags");
        const uint8_t sortLayer = reader.U8("mesh sort layer");
        const uint16_t materialNumber = reader.U16("mesh material");
        ModelMeshPtr mesh = MakePooled<ModelMeshPool>(&model, meshCount);
        if (!mesh) throw std::bad_alloc();
        MeshGeometry& g = mesh->Geometry();
        // The result is tested only after the CPU-only flag is written to the draw state, so that
        // flag follows the file whether or not the mesh is kept.
        const bool decoded = g.Decode(reader, flags);
        if (flags & kMeshCpuOnly)
            mesh->drawState.renderFlags |= kMeshFlagCpuOnly;
        else
            mesh->drawState.renderFlags &= ~kMeshFlagCpuOnly;
        // A rejected mesh is dropped; the next record starts where it stopped.
        if (!decoded) continue;
        // A CPU-only mesh is given no draw batch here. The others get one that covers the whole
        // mesh.
        if (!(flags & kMeshCpuOnly)) {
            mesh->drawBatches.Clear();
            DrawBatch batch;
            batch.modelId = model.modelId;
            batch.sortLayer = sortLayer;
            batch.materialId = static_cast<int32_t>(materialNumber) - 1;
            for (uint32_t i = 0; i < DrawBatch::kLodCount; ++i) {
                // Levels past the last index list reuse it. The subtraction needs at least one
                // list, which a successful Decode guarantees.
                const uint32_t list = i < g.indexListCount - 1 ? i : g.indexListCount - 1;
                batch.lods[i] = {0, static_cast<uint32_t>(g.indexLists[list].Size())};
            }
            batch.vertices = {0, g.VertexCount()};
            mesh->drawBatches.PushBack(batch);
        }
        model.meshes.PushBack(std::move(mesh));
    }

    // The first check used the smallest mesh records. The real ones may have taken more bytes, so
    // each later section is checked again before its list is sized.
    reader.Require(billboardCount, kMinBillboardGroup, "billboard groups");
    model.billboards.Reserve(billboardCount);
    for (uint32_t b = 0; b < billboardCount; ++b) DecodeBillboard(model, reader, billboardCount);

    reader.Require(triangleCount, kTriangleEmitterSize, "triangle emitters");
    model.triangleEmitters.Reserve(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint16_t id = reader.U16("emitter id");
        EmitterPoint points[3];
        for (EmitterPoint& p : points) p = ReadEmitterPoint(reader);
        SharedRef<ModelEmitter> emitter = ModelEmitter::CreateTriangle(id, points);
        if (!emitter) throw std::bad_alloc();
        model.triangleEmitters.PushBack(std::move(emitter));
    }

    reader.Require(pointCount, kPointEmitterSize, "point emitters");
    model.pointEmitters.Reserve(pointCount);
    for (uint32_t p = 0; p < pointCount; ++p) {
        const uint16_t id = reader.U16("emitter id");
        SharedRef<ModelEmitter> emitter = ModelEmitter::CreatePoint(id, ReadEmitterPoint(reader));
        if (!emitter) throw std::bad_alloc();
        model.pointEmitters.PushBack(std::move(emitter));
    }
}

// Starts at the buffer's position and moves it past the model on success, or to where reading
// stopped on damage. Only success gives the model a new revision.
bool Model::LoadFromData(ByteBuffer& buffer) {
    // The decoder appends, so parts of an earlier load must go first or they would stay beside the
    // new ones.
    ReleaseParts();
    ModelFileReader reader(buffer.Data(), buffer.Length(), buffer.Position(), modelId);
    try {
        DecodeModelFile(*this, reader);
    } catch (const KelException& error) {
        // This model alone is lost; the message names the model and the offset.
        ReleaseParts();
        SetState(kModelEmpty);
        buffer.SetPosition(reader.Position());
        Logger::Instance().Log("%s; the model is left empty", error.Message());
        return false;
    }
    buffer.SetPosition(reader.Position());
    revision = NextRevision();
    SetState(kModelDecoded);
    return true;
}

}  // namespace kel

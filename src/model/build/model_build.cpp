// Building a decoded model up to the ready state: bounds, materials, shader
// keys and the readiness tests, and the in-place build that runs all steps
// in one go. The jobs run the same steps in pieces and end with Finalise.
#include <algorithm>
#include <cmath>

#include "core/memory/memory_manager.h"
#include "core/text/byte_buffer.h"
#include "gl/device/gl_device.h"
#include "render/model_material.h"
#include "render/renderer.h"
#include "shader/shader_source.h"
#include "model/build/model_vertex_layouts.h"
#include "model/model.h"

namespace kel {
namespace {

// Takes a decoded model to the point where it can be drawn, and answers whether its programs and
// textures can be used yet. Bounds come from the geometry. Material records then set each part's
// alpha mode and render flags, and the shader keys are derived from those flags, so materials must
// be applied before keys are built. GPU buffers and the ready state come last. Tile footprints and
// group centres are separate calculations on the same model.
constexpr uint64_t Bit(int n) {
    return uint64_t{1} << n;
}

// Render flag bits 0 to 9 are the material's switches.
constexpr uint64_t kMaterialSwitchBits = 0x3FF;

// Fails for a box whose minimum lies above its maximum on some axis, which keeps parts without
// points out of the model's bounds.
bool BoxValid(const BoundingBox& box) {
    return box.min[0] <= box.max[0] && box.min[1] <= box.max[1] && box.min[2] <= box.max[2];
}

// Modes other than 1 and 2 count as opaque.
const AlphaMode* AlphaModeOf(uint8_t mode) {
    return mode == 1 ? &AlphaMode::Cutout : mode == 2 ? &AlphaMode::Blend : &AlphaMode::Opaque;
}

const MeshPassFilter* PassFilterOf(uint8_t value) {
    return value == 1   ? &MeshPassFilter::SkipWithFeature
           : value == 2 ? &MeshPassFilter::SkipWithoutFeature
                        : &MeshPassFilter::Any;
}

// The record of a part's first batch; `isDefault` tells whether the table's
// default record answered.
const MaterialRecord& LookUp(const MaterialRecordTable& table, const Vector<DrawBatch>& batches,
                             bool& isDefault) {
    // A part without batches gets -1, which leads to the default record.
    const int32_t id = batches.Empty() ? -1 : batches[0].materialId;
    // The range tests stand before the lookup because the id is used as an index. An id inside the
    // table whose record isn't defined also falls back to the default.
    isDefault = id < 0 || static_cast<uint64_t>(id) >= table.Count() ||
                !table.records[static_cast<size_t>(id)].defined;
    return isDefault ? table.defaultRecord : table.records[static_cast<size_t>(id)];
}

// The byte the shaders read beside the normal: switches 1 to 3, transparency,
// and the two second-texture switches.
uint8_t BatchFlagsByte(uint64_t f, const AlphaMode* alpha) {
    // Flag bits 1 to 3 move down to bits 0 to 2. With bits 1 and 3 set that gives 5; a blended
    // mesh adds 8, and flag bit 4 adds 0x10, for 0x1D in total.
    uint8_t b = static_cast<uint8_t>((f >> 1) & 7);
    if ((f & Bit(9)) || alpha == &AlphaMode::Cutout || alpha == &AlphaMode::Blend) b |= 8;
    if (f & Bit(4))
        b |= (f & Bit(5)) ? 0x30 : 0x10;
    else if (f & Bit(5))
        b |= 0x20;
    return b;
}

void WriteBatchFlags(ModelMesh& mesh) {
    // Reads both the render flags and the alpha mode, so call it after both are settled.
    const uint8_t flags = BatchFlagsByte(mesh.drawState.renderFlags, mesh.drawState.alphaMode);
    if (flags == 0) return;
    for (VertexAttributes& a : mesh.Geometry().attributes) a.batchFlags = flags;
}

ShaderFeatureSet Features(std::initializer_list<uint8_t> list) {
    return ShaderFeatureSet::FromIndices(list);
}

// Can also switch a feature off, which the callers need because their base sets already hold some
// of the features they decide on. Feature 72, for example, is bit 8 of word 1.
void SetFeature(ShaderFeatureKey& key, int feature, bool on) {
    if (on)
        key.Set(feature);
    else
        key.words[feature / 64] &= ~(uint64_t{1} << (feature % 64));
}

const ShaderFeatureSet& MainFeatures() {
    static const ShaderFeatureSet set =
        Features({0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 19, 20,
                  21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 37, 38, 41, 42, 43, 44,
                  45, 46, 47, 51, 52, 53, 54, 55, 58, 59, 65, 67, 68, 74, 75, 85, 87, 89, 94});
    return set;
}

const ShaderFeatureSet& SecondFeatures() {
    static const ShaderFeatureSet set = Features({65, 51, 58, 53, 25, 59, 94});
    return set;
}

const ShaderFeatureSet& ThirdFeatures() {
    static const ShaderFeatureSet set = Features({65, 55, 53});
    return set;
}

const ShaderFeatureSet& FourthFeatures() {
    static const ShaderFeatureSet set = Features({0,  1,  2,  3,  4,  6,  8,  10, 11, 12, 13, 15, 16, 17,
                                                  20, 21, 22, 23, 25, 27, 52, 53, 55, 59, 65, 67, 68});
    return set;
}

// Pass record 3 of a billboard: the billboard features, its own material
// layout (49) and its label-B groups (61, 62).
void SetBillboardPassRecord(BillboardMesh& billboard) {
    ShaderFeatureKey key = Features({27, 42, 47, 54, 59, 65});
    // Depends on render flag bit 0 and on the label-B groups, so the record has to be set again
    // when either changes.
    if (billboard.drawState.renderFlags & 1) key.Set(49);
    if (billboard.Geometry().nextLabelB > 1) {
        key.Set(61);
        key.Set(62);
    }
    billboard.drawState.requests[3].requested = key;
    billboard.drawState.passMask |= Bit(3);
}

}  // namespace

bool Model::Build(Renderer& renderer, ByteBuffer& file) {
    // A failed load stops here, before any later step runs and before the ready state is set.
    if (!LoadFromData(file)) return false;
    ComputeBounds();
    ApplyMaterials(renderer.materialTable, *renderer.atlases);
    AssignMaterialSlots(renderer.materialTable, *renderer.atlases, true);
    // The slot assignment recomputed switches 4, 5 and 9.
    for (ModelMeshPtr& mesh : meshes) WriteBatchFlags(*mesh);
    for (ModelMeshPtr& mesh : meshes) mesh->Geometry().ComputePositionQuantisation();
    // Reads the render flags and alpha modes set by the material steps above, so it can't move
    // ahead of them.
    BuildShaderKeys();
    ModelVertexLayouts::Use(renderer);
    CreateGpuBuffers();
    SetState(kModelReady);
    return true;
}

// Expects bounds, materials and the other build steps to be done already. The state changes last,
// so a model isn't marked ready before its keys and buffers have been made.
void Model::Finalise() {
    BuildShaderKeys();
    CreateGpuBuffers();
    SetState(kModelReady);
}

void Model::ComputeBounds() {
    bounds = BoundingBox::Empty();
    for (ModelMeshPtr& mesh : meshes) {
        MeshGeometry& g = mesh->Geometry();
        g.bounds = BoundingBox::Empty();
        // Packed positions take precedence: when they exist, the float positions aren't read.
        if (g.packedPositions != nullptr) {
            for (uint64_t i = 0; i < g.packedCount; ++i) {
                const PackedPosition& p = g.packedPositions[i];
                const float point[3] = {static_cast<float>(p.x), static_cast<float>(p.y),
                                        static_cast<float>(p.z)};
                BoundingBox::ExtendByPoint(g.bounds, point);
            }
            // Scaling the finished box costs six multiplications instead of one set per vertex.
            // The radius belonged to the unscaled corners, so it's overwritten with -1.
            if (g.positionScale != 1.0f) {
                for (int axis = 0; axis < 3; ++axis) {
                    g.bounds.min[axis] *= g.positionScale;
                    g.bounds.max[axis] *= g.positionScale;
                }
                g.bounds.radius = -1.0f;
            }
        } else {
            for (const GeometryVertex& v : g.positions) {
                const float point[3] = {v.x, v.y, v.z};
                BoundingBox::ExtendByPoint(g.bounds, point);
            }
        }
        if (BoxValid(g.bounds)) BoundingBox::Merge(bounds, g.bounds);
    }
    for (BillboardMeshPtr& billboard : billboards) {
        BillboardGeometry& g = billboard->Geometry();
        g.bounds = BoundingBox::Empty();
        for (const BillboardVertex& v : g.vertices) {
            // Half the larger corner offset is used along all three axes: offsets of 40 and 24
            // give a cube reaching 20 from the centre each way.
            const float d = std::max(v.cornerOffset[0], v.cornerOffset[1]) * 0.5f;
            const float low[3] = {v.centre[0] - d, v.centre[1] - d, v.centre[2] - d};
            const float high[3] = {v.centre[0] + d, v.centre[1] + d, v.centre[2] + d};
            BoundingBox::ExtendByPoint(g.bounds, low);
            BoundingBox::ExtendByPoint(g.bounds, high);
        }
        if (BoxValid(g.bounds)) BoundingBox::Merge(bounds, g.bounds);
    }
    // Emitter points extend just the model's box, since they belong to no mesh or billboard.
    for (const Vector<SharedRef<ModelEmitter>>* list : {&triangleEmitters, &pointEmitters})
        for (const SharedRef<ModelEmitter>& emitter : *list) {
            if (!emitter) continue;
            for (const EmitterPoint& p : emitter->points) {
                const float point[3] = {p.x, p.y, p.z};
                BoundingBox::ExtendByPoint(bounds, point);
            }
        }
}

void Model::ApplyMaterials(const MaterialRecordTable& table, TextureAtlasSet&) {
    for (ModelMeshPtr& mesh : meshes) {
        MeshDrawState& state = mesh->drawState;
        bool isDefault = false;
        const MaterialRecord& record = LookUp(table, mesh->drawBatches, isDefault);
        // Reached when the table's default record isn't defined either. The mesh then blends and
        // gets no record, flags or material entry from this call.
        if (isDefault && !record.defined) {
            state.alphaMode = &AlphaMode::Blend;
            continue;
        }
        // Alpha on single faces overrides the record's mode, as those faces could not fade in an
        // opaque or cutout mesh.
        state.alphaMode = mesh->Geometry().hasFaceAlpha ? &AlphaMode::Blend : AlphaModeOf(record.alphaMode);
        // Keeps the record's address, so the table must outlive the mesh's use of it and must not
        // move its records.
        state.materialRecord = &record;
        // Tests the record's mode, not the mesh's: a cutout record on a mesh with face alpha
        // blends but keeps its cutoff.
        state.alphaCutoff = record.alphaMode == 1 ? record.alphaCutoff : 0;
        const bool plain = record.explicitTextures == 0;
        uint64_t f = 0;
        if (!plain) f |= Bit(0);
        if (record.switch1) f |= Bit(1);
        if (record.switch2) f |= Bit(2);
        if (record.switch3 != 0) f |= Bit(3);
        // Bits 4 and 5 are set just for records without explicit textures. From bit 6 on, the bit
        // number is one above the switch number: switch5 is bit 6 and switch8 is bit 9.
        if (plain && record.switch4) f |= Bit(4);
        if (plain && record.textureBFlag) f |= Bit(5);
        if (record.switch5) f |= Bit(6);
        if (record.switch6) f |= Bit(7);
        if (record.switch7) f |= Bit(8);
        if (record.switch8) f |= Bit(9);
        // Replaces the ten material bits and keeps bit 10 and above, which other steps own;
        // BuildShaderKeys reads bit 11, for example.
        state.renderFlags = (state.renderFlags & ~kMaterialSwitchBits) | f;
        // Bits 7 and 8 are repeated in the lowest two bits of materialBits. With switch7 alone, f
        // >> 7 gives 2.
        mesh->materialBits = (mesh->materialBits & ~3) | static_cast<int32_t>((f >> 7) & 3);
        MeshMaterialFields& m = mesh->material;
        m.reflectionAmount = record.reflectionAmount;
        m.materialValue = record.materialValue;
        m.passFilter = PassFilterOf(record.passFilter);
        m.refractionRatio = 1.000293f / record.refractiveIndex;
        // A reflecting or valued surface is drawn solid.
        if ((m.reflectionAmount > 0.0f || m.materialValue > 0.0f) && state.alphaMode != &AlphaMode::Opaque)
            state.alphaMode = &AlphaMode::Opaque;
        mesh->materialEntries.PushBack(ModelMaterial::EntryFromRecord(record, 0));
        // Comes after the change to opaque above, because the transparency bit in the vertex data
        // follows the final alpha mode.
        WriteBatchFlags(*mesh);
    }
    for (BillboardMeshPtr& billboard : billboards) {
        BillboardDrawState& state = billboard->drawState;
        bool isDefault = false;
        const MaterialRecord& record = LookUp(table, billboard->drawBatches, isDefault);
        SetBillboardPassRecord(*billboard);
        const AlphaMode* mode = AlphaModeOf(record.alphaMode);
        // A billboard isn't drawn opaque: that mode turns into blending, while cutout stays as it
        // is.
        state.alphaMode = mode == &AlphaMode::Opaque ? &AlphaMode::Blend : mode;
        state.alphaCutoff = record.alphaMode == 1 ? record.alphaCutoff : 0;
        state.materialRecord = &record;
        billboard->materialWords[0] = record.billboardWords[0];
        billboard->materialWords[1] = record.billboardWords[1];
        state.renderFlags &= ~uint64_t{1};
        billboard->materialEntries.PushBack(ModelMaterial::EntryFromRecord(record, 0));
    }
    SetState(kModelMaterialsApplied);
}

void Model::BuildShaderKeys() {
    // With two or more entries, the parts take them in turn; a single entry is shared by every
    // part that asks.
    const bool several = materialList.Size() >= 2;
    size_t next = 0;
    // The order of calls decides who gets which entry: billboards first, then meshes. Two
    // billboards take entries 0 and 1, and the first drawn mesh takes entry 2. Parts beyond the
    // end of a longer list get an empty handle.
    auto takeEntry = [&](SharedRef<TextureSet>& handle) {
        if (several)
            handle = next < materialList.Size() ? materialList[next] : SharedRef<TextureSet>();
        else
            handle = materialList.Empty() ? SharedRef<TextureSet>() : materialList[0];
        ++next;
    };
    for (BillboardMeshPtr& billboard : billboards) {
        SetBillboardPassRecord(*billboard);
        takeEntry(billboard->drawState.materialEntry);
    }
    const GlDevice* device = GlDevice::Get();
    // Without a device the feature stays off.
    const bool highLevel = device != nullptr && device->shaderLevel > 2;
    for (ModelMeshPtr& mesh : meshes) {
        MeshGeometry& g = mesh->Geometry();
        // Skipped before takeEntry, so a mesh kept on the CPU uses up no entry and the next drawn
        // mesh gets it.
        if (g.cpuOnly) continue;
        MeshDrawState& state = mesh->drawState;
        takeEntry(state.materialEntry);
        const uint64_t f = state.renderFlags;
        const bool own = (f & 1) != 0;
        const bool grouped = g.nextVertexGroup > 1;
        const bool textured = static_cast<bool>(state.materialEntry);
        const bool seeThrough = state.alphaMode != &AlphaMode::Opaque;

        // A copy of the shared set, so the changes for this mesh don't reach the next one. The
        // same holds for the other three keys.
        ShaderFeatureKey main = MainFeatures();
        SetFeature(main, 49, own);
        SetFeature(main, 61, grouped);
        SetFeature(main, 53, textured);
        main.Set(24);
        SetFeature(main, 46, (f & Bit(11)) != 0);
        SetFeature(main, 45, highLevel);
        state.requests[3].requested = main;
        // Record 1 is the finished main key plus feature 72, so it must be copied after the last
        // change to main.
        ShaderFeatureKey withShadow = main;
        withShadow.Set(72);
        state.requests[1].requested = withShadow;

        ShaderFeatureKey second = SecondFeatures();
        SetFeature(second, 49, own);
        SetFeature(second, 61, grouped);
        SetFeature(second, 53, textured);
        SetFeature(second, 67, seeThrough);
        state.requests[2].requested = second;

        ShaderFeatureKey third = ThirdFeatures();
        SetFeature(third, 49, own);
        SetFeature(third, 61, grouped);
        // This key's base set contains feature 53, so an opaque mesh has it taken out here even
        // when it has a texture set.
        SetFeature(third, 53, textured && seeThrough);
        SetFeature(third, 67, seeThrough);
        state.requests[0].requested = third;

        ShaderFeatureKey fourth = FourthFeatures();
        SetFeature(fourth, 49, own);
        SetFeature(fourth, 53, textured);
        state.requests[4].requested = fourth;
        // Marks records 0 to 4, the five filled in above. Bits set earlier for further passes are
        // kept.
        state.passMask |= 0x1F;
    }
}

void Model::AssignMaterials(const InlineVectorBase<SharedRef<TextureSet>>& list) {
    // Assigning the list to itself must stop here, as Clear would empty the list about to be read.
    if (&list == &materialList) return;
    materialList.Clear();
    materialList.Reserve(list.Size());
    for (const SharedRef<TextureSet>& handle : list) materialList.PushBack(handle);
}

bool Model::IsReady() const {
    for (const ModelMeshPtr& mesh : meshes) {
        // Meshes kept on the CPU are not waited for. A request without an entry doesn't hold the
        // model back either; one whose entry isn't usable does.
        if (mesh->drawState.renderFlags & kMeshFlagCpuOnly) continue;
        for (const ProgramRequest& request : mesh->drawState.requests)
            if (request.entry && !request.entry->Usable()) return false;
    }
    return true;
}

bool Model::AreMaterialsReady() {
    bool ready = true;
    for (SharedRef<TextureSet>& set : materialList) {
        // Empty handles count as ready, and a set marked ready earlier isn't asked again.
        if (!set || set->ready) continue;
        // The loop goes on after a set that isn't usable, so that each call marks every set that
        // has become ready.
        if (set->Usable())
            set->ready = 1;
        else
            ready = false;
    }
    return ready;
}

void Model::SetTileFootprint(float x, float, float z, int32_t sizeX, int32_t sizeZ) {
    // Integer division truncates toward zero, as the tile code expects.
    const int32_t cx = static_cast<int32_t>(std::floor(x - 256.0f * static_cast<float>(sizeX)));
    const int32_t cz = static_cast<int32_t>(std::floor(z - 256.0f * static_cast<float>(sizeZ)));
    // For x = 1300 and sizeX = 2, the corner is 1300 - 512 = 788, which lies in tile 1. The
    // footprint then runs from 512 to 512 x 3 - 1 = 1535.
    const int32_t tx = cx / 512;
    const int32_t tz = cz / 512;
    tileFootprint[0] = static_cast<float>(512 * tx);
    tileFootprint[1] = static_cast<float>(512 * tz);
    // The upper edge is inclusive, hence the -1: it's the last unit before the next tile begins.
    tileFootprint[2] = static_cast<float>(512 * (tx + sizeX) - 1);
    tileFootprint[3] = static_cast<float>(512 * (tz + sizeZ) - 1);
}

void Model::ComputeGroupCentres() {
    // The array is indexed by label, so its size follows from the highest label among meshes and
    // billboards. Starting at -1 tells a model without groups apart from one whose highest label
    // is 0.
    int32_t largest = -1;
    for (const ModelMeshPtr& mesh : meshes) {
        const MeshGeometry& g = mesh->Geometry();
        if (g.nextVertexGroup <= 1) continue;
        for (const auto& node : g.vertexGroupMap) largest = std::max<int32_t>(largest, node.key);
    }
    for (const BillboardMeshPtr& billboard : billboards) {
        const BillboardGeometry& g = billboard->Geometry();
        if (g.nextLabelB <= 1) continue;
        for (const auto& node : g.labelBMap) largest = std::max<int32_t>(largest, node.key);
    }
    if (largest < 0) return;
    if (groupCentres != nullptr) MemFree(groupCentres);
    groupCentreCount = static_cast<uint64_t>(largest) + 1;
    groupCentres = static_cast<GroupCentre*>(MemAlloc(groupCentreCount * sizeof(GroupCentre)));
    // MemAlloc's memory is given its starting values here, before sums are added. Labels that no
    // part uses keep them.
    std::fill(groupCentres, groupCentres + groupCentreCount, GroupCentre{});
    // Centres are stored under the model-wide label, while a part's vertex lists are found by its
    // own dense number, so both are passed in. Sums are gathered across parts, because one label
    // may occur in several meshes and billboards.
    auto addGroup = [&](const GroupVertexLists& lists, uint16_t label, uint16_t dense, auto&& position) {
        const auto list = lists.Find(dense);
        if (list == lists.end()) return;
        GroupCentre& centre = groupCentres[label];
        for (uint16_t vertex : list->value) {
            float p[3];
            if (!position(vertex, p)) continue;
            centre.x += p[0];
            centre.y += p[1];
            centre.z += p[2];
        }
        centre.count += static_cast<int32_t>(list->value.Size());
    };
    for (const ModelMeshPtr& mesh : meshes) {
        const MeshGeometry& g = mesh->Geometry();
        if (g.nextVertexGroup <= 1) continue;
        for (const auto& node : g.vertexGroupMap)
            addGroup(g.groupVertices, node.key, node.value, [&](uint16_t v, float p[3]) {
                if (v >= g.positions.Size()) return false;
                p[0] = g.positions[v].x;
                p[1] = g.positions[v].y;
                p[2] = g.positions[v].z;
                return true;
            });
    }
    for (const BillboardMeshPtr& billboard : billboards) {
        const BillboardGeometry& g = billboard->Geometry();
        if (g.nextLabelB <= 1) continue;
        for (const auto& node : g.labelBMap)
            addGroup(g.groupVertices, node.key, node.value, [&](uint16_t v, float p[3]) {
                if (v >= g.vertices.Size()) return false;
                // A billboard vertex counts with its centre, not with its corners.
                std::copy(g.vertices[v].centre, g.vertices[v].centre + 3, p);
                return true;
            });
    }
    for (uint64_t i = 0; i < groupCentreCount; ++i) {
        GroupCentre& c = groupCentres[i];
        // Skips labels without vertices, which would divide by zero. Dividing once at the end
        // weights parts by their vertices: sums of 6 from three vertices and 10 from one give 16 /
        // 4 = 4.
        if (c.count <= 0) continue;
        const float n = static_cast<float>(c.count);
        c.x /= n;
        c.y /= n;
        c.z /= n;
    }
}

}  // namespace kel

// The composite build, step by step in the order the result depends on: each
// part is edited alone in the reused part model before it joins the result,
// and the whole-model steps (welding, materials, merging, colours, the final
// offset and the model id) run once on the result.
#include "model/jobs/composite_model_job.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/math/quaternion.h"
#include "defs/types/models/model_build_params.h"
#include "model/jobs/composite_steps.h"
#include "model/jobs/model_resource.h"
#include "model/model.h"

namespace kel {

namespace {

// Equal, with a NaN on either side counting as equal: a NaN component never
// makes a step run.
bool Same(float a, float b) {
    return std::isnan(a) || std::isnan(b) || a == b;
}
// A component that is NaN passes for zero here, so an offset or rotation of NaNs alone is skipped
// and one beside a real value is not.
bool IsZero(const Float3& v) {
    return Same(v.x, 0.0f) && Same(v.y, 0.0f) && Same(v.z, 0.0f);
}

// Reflects the part through the plane z = 0. A reflection turns triangles inside out, so the
// winding and the tangent handedness are reversed together with the z values.
void Mirror(Model& part) {
    for (ModelMeshPtr& mesh : part.meshes) {
        MeshGeometry& g = mesh->Geometry();
        // Swapping two corners restores the facing: triangle 4, 7, 9 becomes 4, 9, 7. One or two
        // indices left over at the end of a list form no triangle and stay put.
        for (Vector<uint16_t>& list : g.indexLists)
            for (size_t t = 0; t + 2 < list.Size(); t += 3) std::swap(list[t + 1], list[t + 2]);
        for (GeometryVertex& v : g.positions) v.z = -v.z;
        for (VertexAttributes& a : g.attributes) {
            a.normal[2] = static_cast<int8_t>(-a.normal[2]);
            a.tangent[2] = static_cast<int8_t>(-a.tangent[2]);
            // Handedness takes one of two values: 127 becomes -128 and everything else becomes
            // 127, so mirroring twice gives 127 back.
            a.tangent[3] = a.tangent[3] == 127 ? static_cast<int8_t>(-128) : static_cast<int8_t>(127);
        }
        g.vertexDataChanged = 1;
    }
    for (BillboardMeshPtr& billboard : part.billboards) {
        BillboardGeometry& g = billboard->Geometry();
        for (BillboardVertex& v : g.vertices) v.centre[2] = -v.centre[2];
        g.vertexDataChanged = 1;
    }
    // All the points of an emitter are reflected, for point emitters too, whereas ModelEmitter's
    // Translate and Rotate move only the first point of those.
    for (auto* list : {&part.triangleEmitters, &part.pointEmitters})
        for (SharedRef<ModelEmitter>& e : *list)
            for (EmitterPoint& p : e->points) p.z = -p.z;
}

// Every face colour of the meshes and every quad colour of the billboards.
template <typename F>
void ForEachColour(Model& part, F&& f) {
    for (ModelMeshPtr& mesh : part.meshes)
        for (uint16_t& c : mesh->Geometry().faceColours) f(c);
    for (BillboardMeshPtr& billboard : part.billboards)
        for (uint16_t& c : billboard->Geometry().quadColours) f(c);
}

// Every material id a kit texture set may replace.
template <typename F>
void ForEachMaterialId(Model& part, F&& f) {
    for (ModelMeshPtr& mesh : part.meshes)
        for (DrawBatch& b : mesh->drawBatches) f(b.materialId);
    for (BillboardMeshPtr& billboard : part.billboards)
        for (DrawBatch& b : billboard->drawBatches) {
            f(b.materialId);
            f(b.secondMaterialId);
        }
}

// 0xFFFF in a 16-bit list stands for no material, which the batches hold as -1; without this step
// it would be compared as id 65535.
int32_t MaterialOf(uint16_t v) {
    return v == 0xFFFF ? -1 : static_cast<int32_t>(v);
}

// A kit set: for slot s, each value j of its find list becomes entry k (the
// slot's chosen index) of palette j, when the palette has one. A later pair
// sees the replacements of the earlier ones.
template <typename Apply>
void ApplyKitSet(const ByteArray& indices, const U16ArrayList& find, const U16ArrayListList& palettes,
                 Apply&& apply) {
    // A requester fills all ten slots of a set; one that filled fewer (a
    // short appearance configuration) has its missing slots skipped.
    const size_t slots = std::min(
        {ModelBuildParams::kKitSlots, static_cast<size_t>(indices.Count()), find.Size(), palettes.Size()});
    // With index 3 in slot 2 and a find list of 10 and 20, 10 becomes palettes[2][0][3] and 20
    // becomes palettes[2][1][3]. An index past the end of a palette leaves that value unreplaced.
    for (size_t s = 0; s < slots; ++s) {
        const U16Array& f = find[s];
        const uint8_t k = indices[s];
        for (uint64_t j = 0; j < f.Count() && j < palettes[s].Size(); ++j) {
            const U16Array& palette = palettes[s][static_cast<size_t>(j)];
            if (k < palette.Count()) apply(f[j], palette[k]);
        }
    }
}

// Blends each packed colour (6 bits of hue, 3 of saturation, 7 of lightness) toward the tint, with
// the amount as a weight out of 128. A target of -1 leaves its component alone.
void Tint(Model& part, const ModelBuildParams& p) {
    const int32_t w = p.tintAmount;
    ForEachColour(part, [&](uint16_t& c) {
        int32_t h = c >> 10 & 63;
        int32_t s = c >> 7 & 7;
        int32_t l = c & 127;
        // Hue 10 toward 50 at weight 64 gives 10 + (64 * 40 >> 7) = 30. The mask keeps hue in 6
        // bits; saturation and lightness have none and stay in their fields as long as the weight
        // is 0 to 128 and the targets are in range.
        if (p.tintHue != -1) h = (h + ((w * (p.tintHue - h)) >> 7)) & 63;
        if (p.tintSaturation != -1) s = s + ((w * (p.tintSaturation - s)) >> 7);
        if (p.tintLightness != -1) l = l + ((w * (p.tintLightness - l)) >> 7);
        c = static_cast<uint16_t>(h << 10 | s << 7 | l);
    });
}

// The order of the moves is part of the result: a vertex at x = 10 with part scale 2 and offset 5
// lands at 25, but would land at 30 if the offset came first. The per-part lists may be shorter
// than the part count; a part past their end skips that step.
void EditPart(Model& part, size_t i, const ModelBuildParams& p) {
    if (i < p.partScales.size() && !Same(p.partScales[i], 1.0f)) {
        const float s = p.partScales[i];
        composite_steps::Scale(part, s, s, s);
    }
    if (i < p.partRotations.size() && !IsZero(p.partRotations[i])) {
        Quaternion q = Quaternion::Identity;
        Quaternion::FromEuler(q, p.partRotations[i].x, p.partRotations[i].y, p.partRotations[i].z);
        composite_steps::Rotate(part, q);
    }
    if (i < p.partOffsets.size() && !IsZero(p.partOffsets[i]))
        composite_steps::Translate(part, p.partOffsets[i].x, p.partOffsets[i].y, p.partOffsets[i].z);
    // Standing between the two offsets, the mirror reflects the first and not the second: a z
    // offset of 8 ends up as -8, a post offset of 8 remains 8.
    if (p.mirror) Mirror(part);
    if (i < p.partPostOffsets.size() && !IsZero(p.partPostOffsets[i]))
        composite_steps::Translate(part, p.partPostOffsets[i].x, p.partPostOffsets[i].y,
                                   p.partPostOffsets[i].z);
    // The whole-model scale runs after the offsets so that the gaps between parts shrink or grow
    // with the parts: at scale 0.5 an offset of 10 counts as 5.
    if (!(Same(p.scale.x, 1.0f) && Same(p.scale.y, 1.0f) && Same(p.scale.z, 1.0f)))
        composite_steps::Scale(part, p.scale.x, p.scale.y, p.scale.z);
    // A definition's colour palette overrules its own pairs, not an override's.
    if (!p.recolourFind.Empty() && !p.recolourReplace.Empty() &&
        (p.recolourOverride || p.recolourPalette.Empty()))
        composite_steps::Recolour(part, p.recolourFind, p.recolourReplace);
    if (!p.retextureFind.Empty()) composite_steps::Retexture(part, p.retextureFind, p.retextureReplace);
    // Kit pairs match exact colour values, so they must run before the tint and the lightness
    // change those values; they do see what the recolour pairs above produced.
    if (!p.kitColourIndices.Empty())
        ApplyKitSet(p.kitColourIndices, p.kitColourFind, p.kitColourPalettes,
                    [&](uint16_t from, uint16_t to) {
                        ForEachColour(part, [&](uint16_t& c) {
                            if (c == from) c = to;
                        });
                    });
    if (!p.kitTextureIndices.Empty())
        ApplyKitSet(p.kitTextureIndices, p.kitTextureFind, p.kitTexturePalettes,
                    [&](uint16_t from, uint16_t to) {
                        ForEachMaterialId(part, [&](int32_t& id) {
                            if (id == MaterialOf(from)) id = MaterialOf(to);
                        });
                    });
    if (p.tintAmount != 0) Tint(part, p);
    // A lightness of 0 normally means no change; lightnessAtZero makes it a real request to scale
    // by 0.
    if (p.lightness != 0 || p.lightnessAtZero) composite_steps::ScaleLightness(part, p.lightness);
    composite_steps::SetMeshDirtyFlag(part, 0);
    // Has to follow every move of the part, since AppendPart merges these bounds into the
    // result's.
    composite_steps::ComputeBounds(part);
}

// Makes a pooled mesh that belongs to the new owner and moves the buffers over instead of copying
// them, so the source is hollow afterwards and must not be used. A pool without room throws, which
// fails the whole build.
ModelMeshPtr MoveMesh(ModelMesh& source, Model& owner) {
    ModelMeshPtr mesh = MakePooled<ModelMeshPool>(&owner, 0);
    if (!mesh) KEL_THROW("Composite model: no room for a mesh");
    ModelMesh& m = *mesh;
    m.geometry = std::move(source.geometry);
    m.drawState.materialEntry = std::move(source.drawState.materialEntry);
    m.drawBatches = std::move(source.drawBatches);
    m.partSpans = std::move(source.partSpans);
    m.drawState.renderFlags = source.drawState.renderFlags;
    m.drawState.alphaMode = source.drawState.alphaMode;
    m.drawState.materialRecord = source.drawState.materialRecord;
    m.drawState.alphaCutoff = source.drawState.alphaCutoff;
    for (int32_t r = 0; r < PassDrawStates::kPassCount; ++r)
        m.drawState.requests[r] = source.drawState.requests[r];
    m.drawState.passMask = source.drawState.passMask;
    m.material = source.material;
    m.pose = source.pose;
    m.animationState = source.animationState;
    m.limitWord = source.limitWord;
    for (int32_t s = 0; s < ModelMesh::kLodSlots; ++s) m.lodSlots[s] = source.lodSlots[s];
    // The low two bits are replaced by bits 7 and 8 of the render flags, so flags of 0x100 give 2;
    // the higher bits come from the source. The flags must have been copied by then.
    m.materialBits = (source.materialBits & ~3) | static_cast<int32_t>(m.drawState.renderFlags >> 7 & 3);
    return mesh;
}

// Works like MoveMesh, except that the material bits are copied whole and the limit word starts at
// INT32_MAX instead of the source's value.
BillboardMeshPtr MoveBillboard(BillboardMesh& source, Model& owner) {
    BillboardMeshPtr billboard = MakePooled<BillboardMeshPool>(&owner, 0);
    if (!billboard) KEL_THROW("Composite model: no room for a billboard");
    BillboardMesh& b = *billboard;
    b.geometry = std::move(source.geometry);
    b.drawState.materialEntry = std::move(source.drawState.materialEntry);
    b.drawBatches = std::move(source.drawBatches);
    b.drawState.renderFlags = source.drawState.renderFlags;
    b.drawState.alphaMode = source.drawState.alphaMode;
    b.drawState.materialRecord = source.drawState.materialRecord;
    b.drawState.alphaCutoff = source.drawState.alphaCutoff;
    for (int32_t r = 0; r < PassDrawStates::kPassCount; ++r)
        b.drawState.requests[r] = source.drawState.requests[r];
    b.drawState.passMask = source.drawState.passMask;
    b.material = source.material;
    b.materialBits = source.materialBits;
    b.limitWord = INT32_MAX;
    return billboard;
}

// Moves the part's meshes and billboards into the result and shares its
// emitters, leaving the part empty for the next one.
void AppendPart(Model& result, Model& part) {
    const uint8_t partState = part.State();
    const uint8_t state = result.State();
    // The result takes the lowest state among its non-empty parts: states 2 and then 1 give 1. An
    // empty part does not pull it down.
    if (state == kModelEmpty || (partState != kModelEmpty && partState < state)) result.SetState(partState);
    const BoundingBox& box = part.bounds;
    // A box whose minimum exceeds its maximum on some axis encloses nothing, so it is left out of
    // the merge.
    if (box.min[0] <= box.max[0] && box.min[1] <= box.max[1] && box.min[2] <= box.max[2])
        BoundingBox::Merge(result.bounds, box);
    for (ModelMeshPtr& mesh : part.meshes) result.meshes.PushBack(MoveMesh(*mesh, result));
    for (BillboardMeshPtr& billboard : part.billboards)
        result.billboards.PushBack(MoveBillboard(*billboard, result));
    // Only the reference is copied; the part gives up its own below, so edits to the next part
    // cannot reach emitters already in the result.
    for (SharedRef<ModelEmitter>& e : part.triangleEmitters) result.triangleEmitters.PushBack(e);
    for (SharedRef<ModelEmitter>& e : part.pointEmitters) result.pointEmitters.PushBack(e);
    for (int32_t id : part.sourceIds) result.sourceIds.PushBack(id);
    part.meshes = Vector<ModelMeshPtr>();
    part.billboards = Vector<BillboardMeshPtr>();
    part.triangleEmitters = Vector<SharedRef<ModelEmitter>>();
    part.pointEmitters = Vector<SharedRef<ModelEmitter>>();
    part.sourceIds = Vector<int32_t>();
}

void ApplyMaterialsAndColours(Model& result, const ModelBuildParams& p) {
    for (ModelMeshPtr& mesh : result.meshes) mesh->Geometry().smoothNormals = p.meshFlag;
    result.prefersUncompressed = p.preferUncompressed;
    result.textureRequestFlag = p.textureRequestFlag;
    composite_steps::ApplyMaterials(result, p.materials, p.textures);
    if (p.mergeMeshes) composite_steps::MergeCompatibleMeshes(result, p.textures);
    // Sorting waits for the merge, which changes the set of meshes and batches to be ordered.
    composite_steps::SortDrawBatches(result);
    composite_steps::ExpandColours(result, p.materials);
}

// Batches that still carry the result's old id take the new one.
void SetModelId(Model& result, int32_t modelId) {
    // Batches are matched against the old id, so result.modelId may be overwritten only after both
    // loops. A batch with some other id keeps it.
    for (ModelMeshPtr& mesh : result.meshes)
        for (DrawBatch& b : mesh->drawBatches)
            if (b.modelId == result.modelId) b.modelId = modelId;
    for (BillboardMeshPtr& billboard : result.billboards)
        for (DrawBatch& b : billboard->drawBatches)
            if (b.modelId == result.modelId) b.modelId = modelId;
    result.modelId = modelId;
}

void EmptyModel(Model& model) {
    model.meshes = Vector<ModelMeshPtr>();
    model.billboards = Vector<BillboardMeshPtr>();
    model.triangleEmitters = Vector<SharedRef<ModelEmitter>>();
    model.pointEmitters = Vector<SharedRef<ModelEmitter>>();
    model.bounds = BoundingBox::Empty();
    model.SetState(kModelEmpty);
}

}  // namespace

// Throws when a part does not decode or a pool is full, leaving the result partly filled. The
// caller must then discard it: Run empties the model, BuildNow drops it.
void BuildCompositeModel(ModelBuildParams& p, Model& result) {
    Model part;
    const size_t parts = p.partFiles.size();
    for (size_t i = 0; i < parts; ++i) {
        // A part's file may be shared with another build on another worker:
        // read a copy, whose position is this job's alone.
        ByteBuffer file(*p.partFiles[i]);
        // Decoding must begin at the first byte, whatever position the copy starts with.
        file.SetPosition(0);
        if (!part.LoadFromData(file)) KEL_THROW("part %zu of %zu does not decode", i + 1, parts);
        EditPart(part, i, p);
        AppendPart(result, part);
    }
    if (parts >= 2) composite_steps::WeldVertexGroups(result);
    // A target level of 1 or lower stops at bare geometry, without materials, merging, sorting or
    // expanded colours.
    if (p.targetLevel > 1) ApplyMaterialsAndColours(result, p);
    const Float3& o = p.finalOffset;
    if (!IsZero(o)) composite_steps::Translate(result, o.x, o.y, o.z);
    composite_steps::SetMeshDirtyFlag(result, 0);
    // The centres are taken from the final positions; computed before the final offset, they would
    // be left behind by it.
    composite_steps::ComputeGroupCentres(result);
    SetModelId(result, p.modelId);
}

LoadStatus CompositeModelJob::Run(void*) {
    // Clears the result first, so the early returns and a failed build cannot hand out one from
    // before.
    SetResult(SharedRef<void>());
    if (!Input()) return LoadStatus::kReady;
    ModelBuildParams& p = *static_cast<ModelBuildParams*>(Input().Get());
    // Held until Run returns, so the parameters and the model are not changed under the build by
    // another holder of this lock.
    std::lock_guard<std::mutex> lock(p.lock);
    if (!p.model) return LoadStatus::kReady;
    Model& result = *p.model;
    try {
        BuildCompositeModel(p, result);
    } catch (const std::exception& e) {
        // A model half made is no model: it goes back to empty, and the
        // resource ends as failed instead of waiting for a result.
        EmptyModel(result);
        Logger::Instance().Log("Composite model %d (%zu parts): build failed: %s", p.modelId,
                               p.partFiles.size(), e.what());
        return LoadStatus::kFailed;
    }
    SharedRef<ModelResultHolder> holder = MakePooledShared<ModelResultHolderPool>();
    if (holder) holder->model = p.model;
    SetResult(SharedRef<void>(holder));
    return LoadStatus::kReady;
}

// The ready state is set only after the upload, so an exception there leaves the model short of
// ready, and FinishComposite and BuildNow report failure.
void FinishModel(Model& model, Renderer* renderer, uint8_t targetLevel) {
    composite_steps::AssignMaterialSlots(model, renderer);
    if (targetLevel > 3) {
        composite_steps::QuantiseAndUpload(model);
        model.SetState(kModelReady);
    }
}

}  // namespace kel

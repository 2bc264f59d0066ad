// A mesh's draw for one pass: program, uniforms, pose, atlas, index buffer.
#include "model/draw/model_draw_item.h"

#include <algorithm>
#include <span>
#include <vector>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/draw/multi_range_draw.h"
#include "model/draw/mesh_animation.h"
#include "model/draw/model_draw_submission.h"
#include "model/model.h"
#include "render/draw_execution.h"
#include "render/feature_handlers.h"
#include "render/pending_draw_contexts.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"

namespace kel {

namespace {

// Draws one queued mesh or billboard for one pass: it opens the program chosen at submission, sets
// the uniforms its feature bits ask for, uploads the pose and draws the visible index ranges. Draw
// checks the mesh, device and row and fetches the drawing context, then DrawWith does the work.
// Poses are sampled lazily: a refresh flag on the mesh triggers an evaluation, and later passes
// reuse the result. The evaluation functions may run on several threads, so their scratch lists
// are thread-local.
constexpr float kBlendShadowThreshold = 0.35490197f;
// Negative, so it lies below every alpha from 0 to 1.
constexpr float kNoAlphaTest = -0.0019607844f;

// The shaders' bone array holds this many.
constexpr uint64_t kMaxBones = 56;

// The pose's bones as the shaders read them: three rows per bone, the
// translation in w.
void UploadBones(ShaderProgram& program, const Pose& pose, uint64_t bones) {
    // A pose without matrices falls back to the shared default ones, so the shader's bone array is
    // still filled.
    const BoneMatrix* matrices = pose.matrices != nullptr ? pose.matrices : DefaultPoseMatrices();
    // Clamped before the loop because rows has room for 56 * 12 = 672 floats; bones past the limit
    // are not uploaded.
    bones = std::min<uint64_t>(bones, kMaxBones);
    // On the stack: this runs for every animated mesh drawn.
    float rows[kMaxBones * 12];
    for (uint64_t b = 0; b < bones; ++b) {
        const float* m = matrices[b].m;
        float* r = rows + b * 12;
        for (int axis = 0; axis < 3; ++axis) {
            // The source holds three floats per column, so row 0 gathers m[0], m[3], m[6] and the
            // translation m[9], and row 1 gathers m[1], m[4], m[7] and m[10].
            r[axis * 4 + 0] = m[0 + axis];
            r[axis * 4 + 1] = m[3 + axis];
            r[axis * 4 + 2] = m[6 + axis];
            r[axis * 4 + 3] = m[9 + axis];
        }
    }
    // The count is in vec4 rows, not bones: 20 bones upload 60.
    program.SetUniform4fvArray(Uniforms::uBoneTransforms, static_cast<int32_t>(bones * 3), rows, true);
}

// The (file label, dense index) pairs of a group map, written into `out`.
// Every animated mesh and billboard drawn asks for them, so each caller
// keeps its own list and reuses its room.
std::span<const PoseMapping> MappingOf(const GroupLabelMap& map, std::vector<PoseMapping>& out) {
    // The returned span points into this list, so it holds only until the list is filled again.
    // Clearing a vector keeps its capacity, which is what makes the reuse cheap.
    out.clear();
    for (auto it = map.begin(); it != map.end(); ++it) out.push_back(PoseMapping{it->key, it->value});
    return out;
}

// The lists of one thread's pose evaluations: poses are sampled on the main
// thread and on the animation update's tasks.
struct MappingLists {
    std::vector<PoseMapping> first, second, third;
};
// A set per thread lets poses be evaluated in parallel without a lock. A nested evaluation on the
// same thread would overwrite lists still in use.
MappingLists& ThreadMappingLists() {
    thread_local MappingLists lists;
    return lists;
}

}  // namespace

// The pose must already be reserved for this geometry, as ModelDrawItem::DrawWith does; unlike
// SampleBillboardPose, nothing here sizes it. The wait comes before the state is read.
void EvaluateMeshPose(AnimationState& state, const MeshGeometry& geometry, Pose& pose) {
    if (state.HasPending()) state.WaitPending();
    MappingLists& lists = ThreadMappingLists();
    state.EvaluatePose(pose, MappingOf(geometry.vertexGroupMap, lists.first));
    state.Sample(pose.colourValues, pose.colourCount, MappingOf(geometry.faceGroupMap, lists.second), 0);
}

// Four floats per colour label and eight per size label: two A labels and three C labels ask for 8
// and 24. At least one bone is reserved, matching the minimum of one that the billboard draw
// uploads.
void ReserveBillboardPose(const BillboardGeometry& geometry, Pose& pose) {
    pose.Reserve(std::max<uint64_t>(geometry.nextLabelB, 1), uint64_t{geometry.nextLabelA} * 4,
                 uint64_t{geometry.nextLabelC} * 8);
}

// The pose is sized first because the counts handed to Sample are read from it. Channel 0 fills
// the colours and channel 1 the texture transforms, each through its own label map.
void SampleBillboardPose(AnimationState& state, const BillboardGeometry& geometry, Pose& pose) {
    ReserveBillboardPose(geometry, pose);
    if (state.HasPending()) state.WaitPending();
    MappingLists& lists = ThreadMappingLists();
    state.EvaluatePose(pose, MappingOf(geometry.labelBMap, lists.first));
    state.Sample(pose.colourValues, pose.colourCount, MappingOf(geometry.labelAMap, lists.second), 0);
    state.Sample(pose.textureValues, pose.textureCount, MappingOf(geometry.labelCMap, lists.third), 1);
}

// Built on the first call and kept for the rest of the run, so callers may hold on to the
// reference.
const VertexLayout& ModelMeshLayout() {
    // The renderer's own mesh layout, which the model buffers are set up with.
    static const VertexLayout layout = WorldVertexLayouts::Build().mesh;
    return layout;
}

ModelDrawSettings& ModelDrawSettings::Instance() {
    static ModelDrawSettings settings;
    return settings;
}

// Steps by whole periods, so the cost grows with the distance from the range. 65540 becomes 5 and
// -1 becomes 65534.
float WrapTextureAnimationTime(float seconds) {
    while (seconds < 0.0f) seconds += 65535.0f;
    while (seconds >= 65535.0f) seconds -= 65535.0f;
    return seconds;
}

float MeshAlphaTestThreshold(bool alphaEnabled, float modelFade, int32_t alphaMode, uint8_t cutoff,
                             int32_t passId, bool animationPlaying) {
    // The half step puts the threshold between two 8-bit alphas: cutoff 128 gives 128.5 / 255,
    // about 0.504, with alpha 128 below it and 129 above.
    const float fromCutoff = (static_cast<float>(cutoff) + 0.5f) / 255.0f;
    if (alphaEnabled || modelFade < 0.0f || alphaMode != AlphaMode::Opaque.value) {
        // Blended meshes cast shadows where they are mostly covered.
        return passId == 0 && alphaMode == AlphaMode::Blend.value ? kBlendShadowThreshold : fromCutoff;
    }
    // Reached only by opaque meshes with the alpha bit off and a fade of zero or more. A playing
    // animation still gets the cutoff.
    return animationPlaying ? fromCutoff : kNoAlphaTest;
}

// Draw casts this pointer to MeshDrawContext with no runtime check, so the kind asked for here and
// that cast have to change together.
void* ModelDrawItem::GetDrawContext(Renderer& renderer) {
    return renderer.GetDrawContext(DrawContextKind::Meshes);
}

// The Models kind pairs with the ModelDrawContext cast in the billboard's Draw.
void* BillboardDrawItem::GetDrawContext(Renderer& renderer) {
    return renderer.GetDrawContext(DrawContextKind::Models);
}

void ModelDrawItem::Draw(Renderer& renderer, const RenderList& list, int32_t row,
                         RenderFeatureSet& features) {
    GlDevice* device = GlDevice::Get();
    // The row indexes the per-pass requests in DrawWith, which does not check it again, so direct
    // callers of DrawWith must pass a valid one.
    if (mesh == nullptr || device == nullptr || !device->mainContext || row < 0 ||
        row >= PassDrawStates::kPassCount)
        return;
    DrawWith(static_cast<MeshDrawContext*>(GetDrawContext(renderer)), *device->mainContext, list, row,
             features);
}

void ModelDrawItem::DrawWith(const MeshDrawContext* drawContext, GlContext& context, const RenderList& list,
                             int32_t passId, RenderFeatureSet& features) {
    ModelMesh& m = *mesh;
    MeshGeometry& geometry = m.Geometry();
    const Model& model = *m.owner;
    const ProgramRequest& record = m.drawState.requests[passId];
    ProgramDrawScope scope(context, record, features);
    ShaderProgram* program = scope.Program();
    // Leaving here keeps poseRefresh set, so a later pass that has a program still evaluates the
    // pose.
    if (program == nullptr) return;
    // These are the bits Model::SubmitDraws settled for this pass; they decide below which
    // uniforms are set.
    const ShaderFeatureKey& key = record.effective;
    const bool animates = AnimationAnimates(m.animationState);

    program->SetUniform1f(Uniforms::uFade, passId == 4 ? 0.0f : model.lighting.fade);
    program->SetUniform1f(Uniforms::uVertexScale, geometry.positionScale);

    // A mesh with a single vertex group and no animation skips the pose uniforms altogether.
    if (geometry.nextVertexGroup > 1 || animates) {
        m.pose.Reserve(geometry.nextVertexGroup, uint64_t{geometry.nextFaceGroup} * 4, 0);
        if (m.poseRefresh != 0 && m.animationState != nullptr) {
            EvaluateMeshPose(*m.animationState, geometry, m.pose);
            // Cleared so that the mesh's other passes reuse this pose. Without an animation state
            // the flag stays set, and the pose is evaluated once a state is there.
            m.poseRefresh = 0;
        }
        UploadBones(*program, m.pose, geometry.nextVertexGroup);
        const float* colours = m.pose.colourValues != nullptr ? m.pose.colourValues : DefaultPoseColours();
        // At most 32 labels are sent, one vec4 each, which is why the pose was reserved with four
        // floats per face group.
        const uint64_t labels = std::min<uint64_t>(geometry.nextFaceGroup, 32);
        program->SetUniform4fvArray(Uniforms::uLabelDeltas, static_cast<int32_t>(labels), colours, true);
    }

    const TextureSet* set = m.drawState.materialEntry.Get();
    if (set != nullptr && key.Has(53) && drawContext != nullptr)
        BindTextureAtlasPage(context, *program, set, drawContext->units.units[0],
                             drawContext->units.units[1]);

    const int32_t alphaMode = m.drawState.alphaMode->value;
    if (key.Has(55) || key.Has(67))
        program->SetUniform1f(
            Uniforms::uAlphaTestThreshold,
            MeshAlphaTestThreshold(key.Has(56), model.lighting.fade, alphaMode, m.drawState.alphaCutoff,
                                   passId, AnimationPlaying(m.animationState)));
    if (key.Has(68))
        program->SetUniform4f(Uniforms::uTint, model.tint[0], model.tint[1], model.tint[2], model.tint[3]);
    if (key.Has(24)) {
        // The square's lights, limited to the tiles the model stands on.
        if (PointLightBinding* lights = ModelPointLights(model.matrixA);
            lights != nullptr && lights->HasLights()) {
            // Range and unlit flag go in before Bind, so they are in place when the lights reach
            // the program.
            lights->SetRange(model.tileFootprint, model.lightLimit);
            lights->unlit = false;
            lights->Bind(context, *program);
        }
    }
    // Seven vec4s, 28 floats, are read in a row starting at the first coefficient, so the
    // coefficients must stay contiguous.
    if (key.Has(19) && program->GetUniformLocation(Uniforms::uIrradianceSHCoefs) != -1)
        program->SetUniform4fvArray(Uniforms::uIrradianceSHCoefs, 7,
                                    model.lighting.irradiance.coefficients[0].v, true);
    program->SetUniform1f(Uniforms::uTextureAnimationTime,
                          WrapTextureAnimationTime(ModelDrawSettings::Instance().textureAnimationTime));
    program->SetUniformMatrix4(Uniforms::uModelMatrix, model.matrixA.m, true);
    if (key.Has(87))
        program->SetUniform4f(Uniforms::uRefractionParams, m.material.reflectionAmount,
                              m.material.refractionRatio, m.material.materialValue,
                              m.material.refractionFourth);
    SetStippleClipParams(*program, list);

    const uint32_t lists = std::max<uint32_t>(geometry.indexListCount, 1);
    // A negative level is raised to 0 before the cast, which would otherwise make it huge and
    // select the last list. With three lists, level 4 becomes 2.
    const uint32_t level = std::min(static_cast<uint32_t>(std::max(lod, 0)), lists - 1);
    // While feature 77 is on, this function leaves the vertex array's index buffer as it is;
    // submission skips its level-of-detail update under the same bit.
    if (!features.Enabled(77))
        geometry.vertexArray.SetIndexBufferCached(context, &geometry.indexBuffers[level]);
    context.BindVertexArray(&geometry.vertexArray);
    LodMesh levels;
    levels.levelCount = static_cast<int32_t>(std::min<uint32_t>(lists, MeshGeometry::kIndexLists));
    for (int32_t i = 0; i < levels.levelCount; ++i) levels.levels[i] = &geometry.indexBuffers[i];
    DrawVisibleRangesLod(context, levels, static_cast<int32_t>(level),
                         PartSpanRecords(m.partSpans.Data(), m.partSpans.Size()),
                         visibility.Empty() ? nullptr : &visibility);
    context.ResetVertexArray();
}

void BillboardDrawItem::Draw(Renderer& renderer, const RenderList&, int32_t row, RenderFeatureSet& features) {
    GlDevice* device = GlDevice::Get();
    if (mesh == nullptr || device == nullptr || !device->mainContext || row < 0 ||
        row >= PassDrawStates::kPassCount)
        return;
    DrawWith(static_cast<ModelDrawContext*>(GetDrawContext(renderer)), *device->mainContext, row, features);
}

void BillboardDrawItem::DrawWith(const ModelDrawContext* drawContext, GlContext& context, int32_t passId,
                                 RenderFeatureSet& features) {
    BillboardMesh& b = *mesh;
    BillboardGeometry& geometry = b.Geometry();
    // Checked before the program scope opens, so a billboard with no indices or no owner leaves
    // the program state alone.
    if (geometry.indexBuffer.indexCount == 0 || b.owner == nullptr) return;
    const Model& model = *b.owner;
    const ProgramRequest& record = b.drawState.requests[passId];
    ProgramDrawScope scope(context, record, features);
    ShaderProgram* program = scope.Program();
    if (program == nullptr) return;
    const ShaderFeatureKey& key = record.effective;

    program->SetUniform1f(Uniforms::uFade, model.lighting.fade);
    program->SetUniformMatrix4(Uniforms::uModelMatrix, model.matrixA.m, true);
    if (key.Has(61) || key.Has(62)) {
        // The same minimum of one as in ReserveBillboardPose, so the upload never asks for more
        // bones than were reserved.
        const uint64_t groups = std::max<uint64_t>(geometry.nextLabelB, 1);
        ReserveBillboardPose(geometry, b.pose);
        // Sampled by the model's animation update, or here once its live pose
        // task is done; an unsampled pose is the rest pose: identity bones, no
        // colour shift, every size its own.
        if (b.poseRefresh && b.animationState != nullptr) {
            SampleBillboardPose(*b.animationState, geometry, b.pose);
            b.poseRefresh = false;
        }
        const bool sampled = b.poseSampled && b.animationState != nullptr;
        if (key.Has(61)) UploadBones(*program, b.pose, groups);
        if (key.Has(62)) {
            float deltas[32 * 4] = {};
            // Deltas past the sampled labels stay zero, and samples past 32 labels are cut off to
            // fit the array.
            if (sampled)
                std::copy(b.pose.colourValues,
                          b.pose.colourValues + std::min<uint64_t>(b.pose.colourCount, 32 * 4), deltas);
            program->SetUniform4fvArray(Uniforms::uLabelDeltas, 32, deltas, true);
            // Two vec4 a size label, the texture transform entry as sampled:
            // (u offset, v offset, u scale, v scale), then the rotation and
            // spares. Labels the billboard lacks keep the default entry.
            float sizing[20 * 4];
            for (int label = 0; label < 10; ++label) {
                const float rest[8] = {0, 0, 1, 1, 0, 0, 0, 0};
                std::copy(rest, rest + 8, sizing + label * 8);
            }
            // With three size labels the first 24 floats are overwritten and labels 3 to 9 keep
            // the rest entry. The cap of 80 floats, ten labels, keeps the copy inside the array.
            if (sampled)
                std::copy(b.pose.textureValues,
                          b.pose.textureValues + std::min<uint64_t>(b.pose.textureCount, 20 * 4), sizing);
            program->SetUniform4fvArray(Uniforms::uBillboardLabelTransforms, 20, sizing, true);
        }
    }
    const TextureSet* set = b.drawState.materialEntry.Get();
    if (set != nullptr && drawContext != nullptr)
        BindTextureAtlasPage(context, *program, set, drawContext->units.units[0],
                             drawContext->units.units[1]);
    const int32_t alphaMode = b.drawState.alphaMode->value;
    // No feature bit is consulted here; the alpha mode takes its place. With playing passed as
    // false, an opaque billboard whose fade is zero or more gets kNoAlphaTest.
    program->SetUniform1f(Uniforms::uAlphaTestThreshold,
                          MeshAlphaTestThreshold(alphaMode != AlphaMode::Opaque.value, model.lighting.fade,
                                                 alphaMode, b.drawState.alphaCutoff, passId, false));

    // A quad turned to the camera has no back to cull, whichever way the
    // model's matrix mirrors it.
    RenderStateScope kept(context);
    // Starting from the cached raster state carries the other raster settings over, so only
    // culling changes. The state scope above lives until the function returns, past the draw.
    RasterState twoSided = context.stateCache->raster;
    twoSided.cullFace = 0;
    context.ApplyRasterState(twoSided);
    context.BindVertexArray(&geometry.vertexArray);
    const IndexBuffer& indices = geometry.indexBuffer;
    DrawVisibleRanges(RangedMesh{indices.indexType, indices.size}, context,
                      DrawBatchRecords(b.drawBatches.Data(), b.drawBatches.Size()),
                      visibility.Empty() ? nullptr : &visibility);
    context.ResetVertexArray();
}

}  // namespace kel

// The model library's sky models.
#include "model/draw/model_sky_model.h"

#include "gl/device/gl_device.h"
#include "render/passes/render_pass.h"
#include "render/pending_draw_contexts.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "model/draw/model_draw_item.h"
#include "model/draw/model_draw_submission.h"
#include "model/model.h"

namespace kel {

namespace {

// What a sky never asks for: its depth is the far plane, so no fog,
// shadows, point lights, scattering or ambient occlusion of the scene.
constexpr int kSkyCleared[] = {7, 14, 19, 22, 24, 26, 28, 38, 42, 45, 47, 89};

}  // namespace

// Keys are pushed in mesh order, and a mesh without batches still takes its place, so a key's
// index is the mesh's index. A null model leaves the list empty.
ModelSkyModel::ModelSkyModel(const SharedRef<Model>& m) : model(m) {
    if (!model) return;
    for (const ModelMeshPtr& mesh : model->meshes)
        meshKeys.push_back(mesh->drawBatches.Size() > 0 ? int32_t{mesh->drawBatches[0].sortLayer} : -1);
}

bool ModelSkyModel::Loaded() const {
    return model && model->State() >= kModelReady;
}

void ModelSkyModel::PreparePrograms(Renderer& renderer, const RenderList& list, RenderFeatureSet& features,
                                    float exposure) {
    if (!Loaded() || !renderer.programs) return;
    Model& m = *model;
    // This writes into the model itself and is not put back, unlike the fade and matrix that
    // DrawImmediate borrows.
    for (float& t : m.tint) t = exposure;
    for (ModelMeshPtr& pointer : m.meshes) {
        ModelMesh& mesh = *pointer;
        // DrawImmediate skips meshes by the same bit, so what gets no program here is not drawn
        // there. Keep the two tests alike.
        if ((mesh.drawState.renderFlags & (uint64_t{1} << 10)) != 0) continue;
        for (RenderPass* pass : list.passes) {
            const int32_t row = pass->id;
            if (row != 1 && row != 3) continue;
            ProgramRequest& request = mesh.drawState.requests[row];
            // The order matters: the requested bits are settled before SetEffectiveKey runs, and
            // bit 55 goes straight into the effective key after it, in time for PreRender.
            for (int bit : kSkyCleared) SetFeatureBit(request.requested, bit, false);
            request.requested.Set(71);
            SetFeatureBit(request.requested, 68, exposure != 0.0f);
            request.SetEffectiveKey(features);
            const uint64_t flags = mesh.drawState.renderFlags;
            // Either source is enough: submitterFlags of 4 turns the bit on by itself, while
            // submitterFlags of 1 needs one of bits 1 to 3 in renderFlags.
            SetFeatureBit(
                request.effective, 55,
                (mesh.submitterFlags & 6u) != 0 || (flags & ((1u << 1) | (1u << 2) | (1u << 3))) != 0);
            request.PreRender(features, *renderer.programs, 0, ModelMeshLayout(), 3, 3);
        }
    }
}

void ModelSkyModel::DrawImmediate(Renderer& renderer, const RenderList& list, int32_t row,
                                  RenderFeatureSet& features, const float (&fade)[3],
                                  const MeshDrawOrder& order) {
    GlDevice* device = GlDevice::Get();
    // These tests come before the model is touched, so leaving here needs no restoring.
    if (!Loaded() || device == nullptr || !device->mainContext || row < 0 ||
        row >= PassDrawStates::kPassCount)
        return;
    Model& m = *model;
    // The fade and matrix belong to the model, not to this draw, so they are saved here and put
    // back after the loop. A return added in between would leave the model faded and sitting at
    // the eye.
    const float kept = m.lighting.fade;
    const Matrix4 placed = m.matrixA;
    m.lighting.fade = -fade[1];
    Matrix4::FromRotationAndPosition(m.matrixA, Matrix3::Identity, list.camera.eye);
    const auto* meshes = static_cast<MeshDrawContext*>(renderer.GetDrawContext(DrawContextKind::Meshes));
    for (const MeshDrawOrder::Entry& entry : order.entries) {
        // The order is the caller's and may name a mesh index this model does not have; such
        // entries are passed over.
        if (entry.mesh >= m.meshes.Size()) continue;
        ModelMesh& mesh = *m.meshes[entry.mesh];
        if ((mesh.drawState.renderFlags & (uint64_t{1} << 10)) != 0) continue;
        ModelDrawItem item;
        item.mesh = &mesh;
        item.flags = mesh.submitterFlags;
        // Level 0 is fixed, not chosen by distance, since the model is centred on the eye.
        item.lod = 0;
        item.DrawWith(meshes, *device->mainContext, list, row, features);
    }
    m.lighting.fade = kept;
    m.matrixA = placed;
}

bool ModelSkyModelMaker::MaterialsReady(Model& model) {
    return model.AreMaterialsReady();
}

SharedRef<SkyModel> ModelSkyModelMaker::Make(const SharedRef<Model>& model) {
    return MakeShared<ModelSkyModel>(model);
}

}  // namespace kel

// A model as the sky: the skybox's sky model made of a model of the model
// library. It prepares the mesh programs of the sky's passes (pushed to the
// far plane, without the lighting that depends on depth) and draws the meshes
// at once in the skybox's order with the cross-fade's values, centred on
// the eye so that it never comes nearer. Main thread.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "render/sky_drawable.h"
#include "render/skybox_model_step.h"

namespace kel {

class Model;

class ModelSkyModel final : public SkyModel {
public:
    // Takes the model's mesh sort bytes (its first batch's layer, -1 without one).
    explicit ModelSkyModel(const SharedRef<Model>& model);

    bool Loaded() const override;
    void PreparePrograms(Renderer& renderer, const RenderList& list, RenderFeatureSet& features,
                         float exposure) override;
    // The meshes drawn as their draw items would be, without the queue; the
    // model's fade is the part faded out (the second value, negated) while
    // they draw.
    void DrawImmediate(Renderer& renderer, const RenderList& list, int32_t row, RenderFeatureSet& features,
                       const float (&fade)[3], const MeshDrawOrder& order) override;
    const void* Source() const override { return model.Get(); }

    SharedRef<Model> model;
};

// The sky-box step's maker of model skies.
class ModelSkyModelMaker final : public SkyModelMaker {
public:
    bool MaterialsReady(Model& model) override;
    SharedRef<SkyModel> Make(const SharedRef<Model>& model) override;
};

}  // namespace kel

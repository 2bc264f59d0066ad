// The sky-box model step and the end of its fade; see skybox_model_step.h.
#include "render/skybox_model_step.h"

#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/records/lighting_definitions.h"
#include "render/zone_environment.h"

namespace kel {

namespace {

ModelBuildService* g_builds = nullptr;
SkyModelMaker* g_maker = nullptr;

// The drawable's own sky of `model` when it shows it already, so that a
// fade back to it turns the running fade round.
SharedRef<SkyModel> SkyOf(SkyboxDrawable& sky, const SharedRef<Model>& model) {
    if (sky.modelB && sky.modelB->Source() == model.Get()) return sky.modelB;
    if (sky.modelA && sky.modelA->Source() == model.Get()) return sky.modelA;
    return g_maker->Make(model);
}

}  // namespace

void SkyboxModelStep::SetServices(ModelBuildService* builds, SkyModelMaker* maker) {
    g_builds = builds;
    g_maker = maker;
}

void SkyboxModelStep::Request(SkyboxDrawable& sky, int32_t id, uint64_t durationMs, uint64_t now) {
    sky.requestedModel = id;
    sky.requestedDuration = durationMs;
    if (id == -1) SetNone(sky, now);
}

void SkyboxModelStep::SetNone(SkyboxDrawable& sky, uint64_t now) {
    // No sky into no sky is no change: a fade would measure every square's
    // light again each time a record without a sky is applied.
    const bool showing = sky.modelA || sky.modelB;
    sky.SetModel(SharedRef<SkyModel>(), sky.requestedDuration, now);
    if (showing) fading = true;
    instance.Reset();
}

void SkyboxModelStep::Run(SkyboxDrawable& sky, ZoneEnvironment& r, DefinitionRegistry* registry,
                          uint64_t now) {
    if (sky.requestedModel == -1) return;
    if (r.skyboxModelId == -1) {
        SetNone(sky, now);
        return;
    }
    if (!r.skyboxDefinition && registry != nullptr && registry->IsReady()) {
        DefinitionTypeList* list = registry->TypeList(kEnvironmentType);
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* found = list ? list->Get(r.skyboxModelId, &status) : nullptr;
        if (found != nullptr && *found) r.skyboxDefinition = *found;
        // A sky that names no definition shows none, as a missing model does.
        if (!r.skyboxDefinition && (list == nullptr || status == LoadStatus::kFailed)) {
            SetNone(sky, now);
            return;
        }
    }
    if (!r.skyboxDefinition || g_maker == nullptr) {
        instance.Reset();
        return;
    }
    const auto& definition = static_cast<const EnvironmentDefinition&>(*r.skyboxDefinition);
    const LoadStatus status = definition.GetModel(g_builds, r.skyboxModel);
    if (status == LoadStatus::kFailed) {
        SetNone(sky, now);
        return;
    }
    if (status != LoadStatus::kReady || !r.skyboxModel.value) return;
    const SharedRef<Model>& model = r.skyboxModel.value;
    // The sky in use stays until every texture of the new one is there.
    if (!g_maker->MaterialsReady(*model)) {
        instance.Reset();
        return;
    }
    instance = model;
    sky.SetModel(SkyOf(sky, model), sky.requestedDuration, now);
    fading = true;
}

bool SkyboxModelStep::FadeEnded(const SkyboxDrawable& sky, uint64_t now) {
    if (!fading) return false;
    // The frame step closes a window whose end has come before this check
    // runs, so a closed window is a fade that ended too.
    if (sky.fade.start != sky.fade.end && now < sky.fade.end && sky.fade.Progress(now) != 1.0f) return false;
    fading = false;
    return true;
}

}  // namespace kel

// The sky model of the environment in force: the step that resolves the
// record's sky definition, has its model built in the background and hands
// it to the skybox drawable with the environment's fade once its materials
// are ready, and the check that ends the fade. The drawable and the model
// are the scene's; the model library makes the sky models. Main thread.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "render/sky_drawable.h"

namespace kel {

class DefinitionRegistry;
class Model;
class ModelBuildService;
struct ZoneEnvironment;

// What the sky needs of the model library, which implements it.
class SkyModelMaker {
public:
    virtual ~SkyModelMaker() = default;
    // Whether every material of the built model has its textures.
    virtual bool MaterialsReady(Model& model) = 0;
    // The sky drawn from `model`.
    virtual SharedRef<SkyModel> Make(const SharedRef<Model>& model) = 0;
};

class SkyboxModelStep {
public:
    static constexpr int32_t kEnvironmentType = 29;

    // The model builds and the sky maker every scene's step uses; the
    // application sets them while the world's model builds exist.
    static void SetServices(ModelBuildService* builds, SkyModelMaker* maker);

    // Asks for record `id`'s sky, faded in over `durationMs`; -1 fades the
    // sky out at once in the same time.
    void Request(SkyboxDrawable& sky, int32_t id, uint64_t durationMs, uint64_t now);
    // Runs while a request is pending: one bounded step towards the sky of
    // `record` (the record in force).
    void Run(SkyboxDrawable& sky, ZoneEnvironment& record, DefinitionRegistry* registry, uint64_t now);
    // While a fade is flagged: true once it has run out (the flag is then
    // cleared and the caller measures the squares' light again).
    bool FadeEnded(const SkyboxDrawable& sky, uint64_t now);

    // The model in use and whether a fade was started.
    SharedRef<Model> instance;
    bool fading = false;

private:
    void SetNone(SkyboxDrawable& sky, uint64_t now);
};

}  // namespace kel

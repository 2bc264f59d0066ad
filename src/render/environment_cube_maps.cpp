// The environment update of a world scene and its global cube map; see
// environment_cube_maps.h.
#include "render/environment_cube_maps.h"

#include "asset/texture/texture_cache.h"
#include "asset/texture/texture_kind.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "render/environment_cube_blend.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"

namespace kel {

namespace {

// The fade's end makes B the new A: a cube that stays through a fade the
// sky models opened must be B too.
void KeepSkyCubeThroughFade(SkyboxDrawable& sky, int32_t cubeId) {
    if (sky.fade.start != sky.fade.end && cubeId != -1 && sky.cubeA && !sky.cubeB) sky.cubeB = sky.cubeA;
}

}  // namespace

EnvironmentCubeMaps::~EnvironmentCubeMaps() {
    for (Job& job : jobs)
        if (job.irradiance.valid()) job.irradiance.wait();
}

bool EnvironmentCubeMaps::RequestTexture(SharedRef<Texture>& handle, int32_t id) {
    if (id == -1) return false;
    const GlDevice* device = GlDevice::Get();
    if (renderer == nullptr || !renderer->textureCache || device == nullptr) return false;
    const bool compressed = renderer->atlases && renderer->atlases->textureCompression;
    uint32_t flags = TextureFlags::Rgba8;
    if (device->hasDxtCompression)
        flags = compressed ? TextureFlags::Bc1 : TextureFlags::Rgba8;
    else if (device->hasEtc2Compression)
        flags = compressed ? TextureFlags::Etc2 : TextureFlags::Rgba8;
    if (device->hasSrgbTextures) flags |= TextureFlags::Srgb;
    handle = renderer->textureCache->Get(TextureKind::Cube, id, flags, true, false);
    return static_cast<bool>(handle);
}

void EnvironmentCubeMaps::Update(float x, float z, float, float fogLimit, float background[4]) {
    if (renderer == nullptr) return;
    RenderFeatureSet& features = renderer->features;
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext) return;
    const uint64_t frameMs = FrameClock::Instance().currentMs;
    if (host != nullptr) {
        environment.override = host->ServerOverride();
        environment.reapply = host->EnvironmentChanged();
        environment.brightnessOffset = host->BrightnessOffset();
        PostEffectSettings* post = renderer->postSettings.Empty() ? nullptr : &renderer->postSettings.Top();
        if (EnvironmentTransitions::Update(environment, features, post, host->EnvironmentTable(), x, z,
                                           host->ViewerLevel(), fogLimit, frameMs)) {
            refreshDelay = environment.refreshDelay;
            recordTextureId = environment.current->environmentTextureId;
            // The squares are asked for under the record just applied: before
            // it is current their lookups find none and queue nothing.
            host->SetCurrentEnvironment(environment.current);
            host->ClearEnvironmentChanged();
            if (environment.requestAll && !busy) RequestAllCaptures();
            if (skybox != nullptr)
                skyStep.Request(*skybox, environment.skyboxRequest, environment.refreshDelay, frameMs);
        }
    }
    // Nothing of the environment is kept current before a record is in
    // force: the cube map, the sky and the lights wait for the first.
    if (!environment.current) return;
    UpdateCubeMap(background);
    if (skybox != nullptr) {
        FillSkyCubeMaps(frameMs);
        skyStep.Run(*skybox, *environment.current, definitions, frameMs);
        KeepSkyCubeThroughFade(*skybox, skyCubeId);
        // A new sky lights the squares differently once it is in.
        if (skyStep.FadeEnded(*skybox, frameMs) && features.Enabled(kFeatureIrradianceLighting) && !busy &&
            refreshDelay == 0)
            RequestAllCaptures();
    }
    EnvironmentTransitions::Evaluate(features, background, frameMs);
}

void EnvironmentCubeMaps::UpdateCubeMap(const float background[4]) {
    RenderFeatureSet& features = renderer->features;
    GlDevice* device = GlDevice::Get();
    // Without the handler the cube map keeps its last request and blend.
    if (!features.Enabled(kFeatureGlobalEnvironmentMapping) ||
        !features.handlers[kFeatureGlobalEnvironmentMapping])
        return;
    auto& binding = features.HandlerAs<EnvironmentMapBinding>(kFeatureGlobalEnvironmentMapping);
    if (!binding.blend.HasTarget()) return;
    GlContext& context = *device->mainContext;
    const uint64_t now = FrameClock::Instance().currentMs;
    if (defaultTextureId != nullptr && !defaultTexture) RequestTexture(defaultTexture, *defaultTextureId);
    int32_t id = recordTextureId;
    if (id == -1 && defaultTextureId != nullptr) id = *defaultTextureId;
    // A texture still loading is asked for again every frame, and each ask
    // starts the window again. Id -1 asks for nothing, so nothing is
    // loading: asked once, its window runs to its end.
    if ((!requestedTexture && id != -1) || id != requestedId) {
        requestedTexture.Reset();
        requestedId = id;
        RequestTexture(requestedTexture, id);
        binding.blend.Restart(requestedTexture, now, context);
    }
    binding.blend.Step(now, background, renderer->programs.get(), context);
}

void EnvironmentCubeMaps::FillSkyCubeMaps(uint64_t now) {
    SkyboxDrawable& sky = *skybox;
    int32_t id = recordTextureId;
    if (id == -1 && defaultTextureId != nullptr) id = *defaultTextureId;
    // A fade that opened and ended between two updates made its empty B
    // the new A: the cube in force is asked for again.
    if (id != -1 && !sky.cubeA && !sky.cubeB) skyCubeId = -1;
    if (id != skyCubeId) {
        SharedRef<Texture> cube;
        if (id == -1) {
            sky.cubeA.Reset();
            sky.cubeB.Reset();
            skyCubeId = -1;
        } else if (RequestTexture(cube, id)) {
            // Until the cache has it the sky in force stays and it is asked
            // for again next frame.
            skyCubeId = id;
            if (!sky.cubeA && !sky.cubeB) {
                sky.cubeA = cube;
            } else {
                if (sky.cubeB) sky.cubeA = sky.cubeB;
                sky.cubeB = cube;
                // One window serves the cubes and the models: a running one
                // is kept, else the cube comes in over the map's blend time,
                // the sky model staying as it is.
                if (sky.fade.start == sky.fade.end || now >= sky.fade.end) {
                    sky.fade.setTime = now;
                    sky.fade.start = now;
                    sky.fade.end = now + EnvironmentCubeBlend::kBlendMs;
                    if (sky.modelA && !sky.modelB) sky.modelB = sky.modelA;
                }
            }
        }
    }
    KeepSkyCubeThroughFade(sky, skyCubeId);
}

}  // namespace kel

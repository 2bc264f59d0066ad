// The environment cube maps of a world scene: each frame's environment
// update before the scene's main view is drawn, with the global environment
// cube map it keeps current (the requested cube texture and the cross-fade
// of the `GLOBAL_ENVIRONMENTMAPPING` handler), and the capture of every
// loaded square's ambient light: a 32 x 32 cube view rendered above the
// square one face a frame, read back, projected onto spherical harmonics on
// a worker and handed to the square, whose light moves to it in 750 ms.
// The zone record under the viewer is applied as timed ramps of the sun,
// fog, scattering and volumetric handlers and of the post settings in force
// (environment_transitions.h).
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vec3f.h"
#include "core/math/view_projection.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"
#include "gl/device/gl_state_cache.h"
#include "render/environment_transitions.h"
#include "render/lighting_params.h"
#include "render/skybox_model_step.h"
#include "render/zone_environment.h"

namespace kel {

class DefinitionRegistry;
class Renderer;
class RenderTarget;
class Texture;
class TextureReadback;
class WorldScene;

// Where a square's ambient light is measured from; the square owns it.
struct IrradianceProbe {
    IrradianceProbe() = default;
    // Gives the read-back it still holds back to the pool.
    ~IrradianceProbe();
    IrradianceProbe(const IrradianceProbe&) = delete;
    IrradianceProbe& operator=(const IrradianceProbe&) = delete;

    // Relative to the square's node; empty while a maximum is below its minimum.
    Vec3f boxMin{0.0f, 0.0f, 0.0f};
    Vec3f boxMax{-1.0f, -1.0f, -1.0f};
    // The world position of the square's node.
    Vec3f origin{0.0f, 0.0f, 0.0f};
    Vec3f capturePosition{0.0f, 0.0f, 0.0f};
    SharedRef<TextureReadback> readback;
    // The pool the read-back came from (the renderer's capture resources).
    std::vector<SharedRef<TextureReadback>>* pool = nullptr;

    bool Empty() const { return boxMax.x < boxMin.x || boxMax.y < boxMin.y || boxMax.z < boxMin.z; }
};

// What the captures read and drive of the world above the renderer; the
// world scene answers it. Main thread only.
class CaptureHost {
public:
    virtual ~CaptureHost() = default;
    // The probe of loaded square (x, z); null without a square or a probe.
    virtual std::shared_ptr<IrradianceProbe> Probe(int32_t x, int32_t z) = 0;
    // The square window: minimum x, minimum z, maximum x, maximum z.
    virtual std::array<int32_t, 4> SquareWindow() = 0;
    virtual bool HasSky() = 0;
    virtual void SetSkyExposure(float exposure) = 0;
    // The environment record in force; empty while there is none.
    virtual SharedRef<ZoneEnvironment> CurrentEnvironment() = 0;
    // Draws the active world from `camera` into the viewport of `target`;
    // false when there is no active world.
    virtual bool RenderCaptureView(RenderTarget& target, const ViewProjection& camera,
                                   const Viewport& viewport, const Vec3f& position, uint32_t viewNumber) = 0;
    // Moves the square's light from where it is at `now` to `to` by `end`.
    virtual void StartIrradianceTransition(int32_t x, int32_t z, const LightingParams& to, uint64_t now,
                                           uint64_t end) = 0;
    // The environment records of the square the viewer is on, and the
    // viewer's level; none while the squares carry no records.
    virtual const ZoneEnvironmentTable* EnvironmentTable() { return nullptr; }
    virtual int32_t ViewerLevel() { return 0; }
    // The record in force changed.
    virtual void SetCurrentEnvironment(const SharedRef<ZoneEnvironment>& record) { (void)record; }
    // The server's override of the records (null without one), whether it or
    // the brightness changed since the last application, and the brightness
    // added to the ambient light.
    virtual const ZoneOverride* ServerOverride() { return nullptr; }
    virtual bool EnvironmentChanged() { return false; }
    virtual void ClearEnvironmentChanged() {}
    virtual float BrightnessOffset() { return 0.0f; }
    // Whether what a capture would see has come in whole: every square of
    // the window built and its scenery drawable with its textures.
    virtual bool ContentSettled() { return true; }
};

struct CaptureFaceRequest {
    int32_t x = 0, z = 0;
    uint32_t face = 0;  // GL cube face enum, +x (0x8515) to -z (0x851A)
};

struct IrradianceResult {
    bool valid = false;
    uint32_t x = 0, z = 0;
    SharedRef<ZoneEnvironment> record;
    uint64_t hash = 0;
    LightingParams irradiance;

    uint64_t Key() const { return uint64_t{x} | uint64_t{z} << 32; }
};

// One read cube: six h x h faces side by side in a private copy of the strip.
struct CaptureFaceSet {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0, format = 0;
};

// The orientation of cube face i (0 to 5: +x, -x, +y, -y, +z, -z) under a
// base orientation; the captures use (0, -1, 0, 0).
void BuildCubeFaceOrientations(Quaternion out[6], const Quaternion& base);

class EnvironmentCubeMaps {
public:
    EnvironmentCubeMaps(Renderer* renderer, WorldScene* scene) : renderer(renderer), scene(scene) {
        requests.reserve(64);
    }
    // Waits for every outstanding projection before the scene goes.
    ~EnvironmentCubeMaps();

    static constexpr uint64_t kLightTransitionMs = 750;
    static constexpr size_t kCacheEntries = 24;
    static constexpr float kCaptureHeight = 5000.0f;

    // Empties the face requests, the pending captures, the jobs (after they
    // finish) and the result cache.
    void ClearRequests();
    // Gives the square its light from the cache, or queues its six faces.
    void SelectLighting(int32_t squareX, int32_t squareZ);
    // Every loaded square of the window, column by column.
    void RequestAllCaptures();
    // Counts the refresh delay down and renders at most one requested face.
    void RenderCaptureFace(uint32_t viewNumber);
    // Collects finished projections, reads back finished cubes, posts
    // their projections and queues again the squares measured unsettled.
    // Early in the frame, before anything is drawn.
    void RunCaptureTask();
    // Waits for every job and caches its result (the ground-blending change).
    void WaitForJobs();
    // The body of one job: the nine coefficients of each channel, packed.
    static bool ComputeIrradiance(const CaptureFaceSet& faces, LightingParams& out);
    // Into the result cache: an equal entry is replaced, the oldest evicted.
    void StoreResult(const IrradianceResult& result);

    // The frame's environment update at the viewer's (x, z), with the
    // scene's background colour as the cube target's clear colour. Main
    // thread; the renderer's context is current.
    void Update(float x, float z, float nearPlane, float fogLimit, float background[4]);
    // The cube texture of `id` from the renderer's texture cache into
    // `handle`: false (the handle untouched) for -1, else whether it holds
    // a texture now (false while it loads).
    bool RequestTexture(SharedRef<Texture>& handle, int32_t id);

    Renderer* renderer;
    WorldScene* scene;
    CaptureHost* host = nullptr;
    std::vector<CaptureFaceRequest> requests;
    uint64_t refreshDelay = 0;
    struct PendingCapture {
        std::weak_ptr<IrradianceProbe> probe;
        int32_t x = 0, z = 0;
        bool settled = true;
    };
    std::list<PendingCapture> pending;
    bool busy = false;
    struct Job {
        int32_t x = 0, z = 0;
        bool settled = true;
        WeakRef<ZoneEnvironment> record;
        std::future<std::pair<bool, LightingParams>> irradiance;
    };
    std::vector<Job> jobs;
    // Oldest first.
    std::list<IrradianceResult> cache;
    // Squares last measured while their surroundings still loaded or the
    // sky still faded: not lit by it, kept out of the cache, and measured
    // again once everything has settled.
    std::vector<std::pair<int32_t, int32_t>> unsettled;
    // Whether every face of the cube being drawn saw a settled scene.
    bool faceSettled = true;
    // How many faces were rendered and cubes projected, for the run's log.
    uint32_t facesRendered = 0;
    uint32_t cubesRead = 0;
    // The environment texture the cube map asked for last, and its id.
    SharedRef<Texture> requestedTexture;
    int32_t requestedId = -1;
    // The id of the record in force (-1: none); the default id when set.
    int32_t recordTextureId = -1;
    const int32_t* defaultTextureId = nullptr;
    SharedRef<Texture> defaultTexture;
    // The zone record under the viewer and the ramps it started.
    EnvironmentState environment;
    // The scene's sky, the model step that fills it from the record in
    // force, and the registry its definitions come from.
    SkyboxDrawable* skybox = nullptr;
    // The environment cube the sky shows or fades in (-1: none asked for).
    int32_t skyCubeId = -1;
    SkyboxModelStep skyStep;
    DefinitionRegistry* definitions = nullptr;

private:
    // The global environment cube map: the texture in force and its blend.
    void UpdateCubeMap(const float background[4]);
    // The sky's cube maps: the environment cube of the record in force (or
    // the default one), faded in over the one it replaces.
    void FillSkyCubeMaps(uint64_t now);
    IrradianceResult Collect(Job& job);
    // The probe's read-back to draw into, from the pool when it has none;
    // null while none is free.
    TextureReadback* ReadbackFor(IrradianceProbe& probe);
    void ReadCube(IrradianceProbe& probe, int32_t x, int32_t z, bool settled);
    // A finished measurement into the cache, or, when it saw an unsettled
    // scene, onto the list measured again.
    void Keep(const IrradianceResult& result, const Job& job);
    // What a capture sees now has settled: the host's content, the sky's
    // fade and the environment cube's blend.
    bool SceneSettled();
    // Once everything has settled, the squares measured before it are queued again.
    void MeasureUnsettledAgain();
};

}  // namespace kel

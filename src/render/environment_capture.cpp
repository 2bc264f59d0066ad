// The capture of each loaded square's ambient light; see
// environment_cube_maps.h.
#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "asset/texture/cube_image.h"
#include "core/threads/thread_pool.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "gl/textures/texture_format.h"
#include "gl/textures/texture_readback.h"
#include "render/canvas/canvas_2d.h"
#include "render/capture_resources.h"
#include "render/environment_cube_blend.h"
#include "render/environment_cube_maps.h"
#include "render/feature_handlers.h"
#include "render/fenced_buffer_set.h"
#include "render/irradiance_defaults.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"

namespace kel {
namespace {

// Draws six cube faces above a square, reads them back and reduces them to spherical-harmonic
// light. SelectLighting answers from the cache or queues six face requests. RenderCaptureFace
// draws at most one face a call and starts the read-back after the last. RunCaptureTask turns
// finished read-backs into thread-pool jobs and collects their results on a later call. Light
// measured in a settled scene is applied and cached; otherwise the square is noted and measured
// again once the scene has settled.
constexpr uint32_t kFirstFace = 0x8515;  // GL_TEXTURE_CUBE_MAP_POSITIVE_X
constexpr uint32_t kLastFace = 0x851A;   // GL_TEXTURE_CUBE_MAP_NEGATIVE_Z

// One clock for every manager: the delays count down by real frame time
// however many scenes draw.
uint64_t previousCaptureCall = 0;

uint64_t Now() {
    return FrameClock::Instance().currentMs;
}

}  // namespace

// The pool is held as a plain pointer to the list the read-back was taken from, so that list has
// to outlive the probe.
IrradianceProbe::~IrradianceProbe() {
    if (pool != nullptr) FencedBufferSet::Release(*pool, readback);
}

// Each result is base * a[i] * b[i], with w as the last component and faces in GL order from +X to
// -Z. The a table turns the view towards the face by quarter or half turns, and b adds a half turn
// about x or z. The second product reads and writes out[i], so QuaternionMultiply has to accept
// its output as its left operand.
void BuildCubeFaceOrientations(Quaternion out[6], const Quaternion& base) {
    constexpr float h = 0.70710677f;
    static const Quaternion a[6] = {{0, h, 0, h}, {0, -h, 0, h}, {-h, 0, 0, h},
                                    {h, 0, 0, h}, {0, 0, 0, 1},  {0, 1, 0, 0}};
    static const Quaternion b[6] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0},
                                    {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
    for (int i = 0; i < 6; ++i) {
        QuaternionMultiply(out[i], base, a[i]);
        QuaternionMultiply(out[i], out[i], b[i]);
    }
}

// Waits for running jobs but drops their results, unlike WaitForJobs, which collects them.
void EnvironmentCubeMaps::ClearRequests() {
    for (Job& job : jobs)
        if (job.irradiance.valid()) job.irradiance.wait();
    jobs.clear();
    requests.clear();
    pending.clear();
    cache.clear();
    unsettled.clear();
}

void EnvironmentCubeMaps::SelectLighting(int32_t x, int32_t z) {
    // A call made during a capture or a refresh delay is dropped, not remembered. The end of the
    // delay requests the whole window anyway.
    if (busy || refreshDelay != 0 || host == nullptr) return;
    const SharedRef<ZoneEnvironment> record = host->CurrentEnvironment();
    if (!record) return;
    const uint64_t k = CaptureKey(LightKey(ZoneEnvironment::Hash(*record), environment.brightnessOffset), x, z);
    // The casts to 32 bits keep a negative x from spreading its sign into the half that holds z: x
    // = -1, z = 2 gives 0x00000002FFFFFFFF.
    const uint64_t key = uint64_t{static_cast<uint32_t>(x)} | uint64_t{static_cast<uint32_t>(z)} << 32;
    for (const IrradianceResult& entry : cache) {
        // Equal hashes alone do not prove a match, so the square and the identity of the
        // environment record are compared as well.
        if (entry.hash != k || entry.Key() != key || entry.record.Get() != record.Get()) continue;
        if (host->Probe(x, z)) {
            const uint64_t now = Now();
            host->StartIrradianceTransition(x, z, entry.irradiance, now, now + kLightTransitionMs);
        }
        return;
    }
    // One face still queued is enough to know that the square is under way; queuing it again would
    // mix two sets of faces.
    for (const CaptureFaceRequest& r : requests)
        if (r.x == x && r.z == z) return;
    // The six faces go in together and in order. RenderCaptureFace relies on this: the first face
    // resets the settled flag and the last one starts the read-back.
    for (uint32_t face = kFirstFace; face <= kLastFace; ++face) requests.push_back({x, z, face});
}

void EnvironmentCubeMaps::RequestAllCaptures() {
    // Cleared first, since SelectLighting skips squares that still have a face queued. A
    // half-drawn square therefore starts over from its first face.
    requests.clear();
    if (host == nullptr) return;
    // The window is lowest x, lowest z, highest x, highest z, both ends included: {2, 3, 4, 5}
    // covers nine squares and queues up to 54 faces.
    const std::array<int32_t, 4> window = host->SquareWindow();
    for (int32_t x = window[0]; x <= window[2]; ++x)
        for (int32_t z = window[1]; z <= window[3]; ++z)
            if (host->Probe(x, z)) SelectLighting(x, z);
}

// A probe keeps its read-back for all six faces, because they share one target. Only a probe
// without a usable one takes another from the pool, and null means that none could be had.
TextureReadback* EnvironmentCubeMaps::ReadbackFor(IrradianceProbe& probe) {
    if (probe.readback && probe.readback->CurrentTarget() != nullptr) return probe.readback.Get();
    CaptureResources* resources = renderer != nullptr ? renderer->captures.get() : nullptr;
    if (resources == nullptr || resources->readbacks.empty()) return nullptr;
    SharedRef<TextureReadback> taken = std::move(resources->readbacks.back());
    resources->readbacks.pop_back();
    // A read-back that lost its targets with the context is made again.
    if (!taken || taken->CurrentTarget() == nullptr)
        if (!resources->CreateReadback(taken)) return nullptr;
    // The old read-back is given up only now that a replacement with a target is in hand.
    if (probe.pool != nullptr) FencedBufferSet::Release(*probe.pool, probe.readback);
    probe.readback = std::move(taken);
    probe.pool = &resources->readbacks;
    return probe.readback.Get();
}

void EnvironmentCubeMaps::RenderCaptureFace(uint32_t viewNumber) {
    const uint64_t now = Now();
    if (refreshDelay != 0) {
        const uint64_t dt = now - previousCaptureCall;
        // With a delay of 50 and frames of 16 ms the rest is 34, 18, 2 and then 0, so the fourth
        // call requests the captures. The comparison also keeps the unsigned subtraction from
        // wrapping.
        if (refreshDelay > dt) {
            refreshDelay -= dt;
        } else {
            // Zeroed before the requests are made, because SelectLighting returns at once while a
            // delay remains.
            refreshDelay = 0;
            if (!busy) RequestAllCaptures();
        }
    }
    previousCaptureCall = now;
    if (requests.empty() || host == nullptr || renderer == nullptr || !host->HasSky()) return;
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext) return;
    GlContext& context = *device->mainContext;

    // Until this is cleared SelectLighting does nothing, so drawing the scene cannot add to the
    // request list that the loop below works on.
    busy = true;
    // Flushed here so that the Discard at the end drops only what was added during the capture.
    if (renderer->canvas) renderer->canvas->Flush();
    host->SetSkyExposure(0.25f);
    // Irradiance lighting is off so that a measurement does not include light from an earlier one.
    // RestoreAll puts the switches back after the face.
    RenderFeatureScope scope(renderer->features, {{kFeatureReflection, false},
                                                  {kFeatureRefraction, false},
                                                  {kFeatureCaustics, false},
                                                  {kFeatureSunlightShadows, false},
                                                  {kFeatureDeferredShadows, false},
                                                  {kFeatureSsao, false},
                                                  {kFeatureHdrScale, false},
                                                  {kFeatureVolumetricScattering, false},
                                                  {kFeatureIrradianceLighting, false},
                                                  {kFeatureModelLod, true},
                                                  {kFeatureForceLowModelLod, true}});
    static Quaternion faces[6];
    static const bool built = (BuildCubeFaceOrientations(faces, Quaternion{0.0f, -1.0f, 0.0f, 0.0f}), true);
    (void)built;

    // The count is taken before the loop because passes erase requests. Requests of vanished or
    // empty probes are skipped over within one call, but the first face drawn ends the loop.
    const size_t n = requests.size();
    for (size_t attempt = 0; attempt < n && !requests.empty(); ++attempt) {
        const CaptureFaceRequest request = requests.front();
        const std::shared_ptr<IrradianceProbe> probe = host->Probe(request.x, request.z);
        if (!probe) {
            requests.erase(requests.begin());
            continue;
        }
        // No read-back free: the request stays in front for a later frame.
        TextureReadback* readback = ReadbackFor(*probe);
        if (readback == nullptr) continue;
        if (probe->Empty()) {
            if (probe->pool != nullptr) FencedBufferSet::Release(*probe->pool, probe->readback);
            requests.erase(requests.begin());
            continue;
        }
        // The eye sits over the middle of the box, kCaptureHeight above its top, moved by the
        // probe's origin: x from 0 to 100 with origin 200 gives 250.
        probe->capturePosition = {(probe->boxMin.x + probe->boxMax.x) * 0.5f + probe->origin.x,
                                  probe->boxMax.y + kCaptureHeight + probe->origin.y,
                                  (probe->boxMin.z + probe->boxMax.z) * 0.5f + probe->origin.z};
        RenderTarget& target = *readback->CurrentTarget();
        const int32_t faceIndex = static_cast<int32_t>(request.face - kFirstFace);
        // The target is a strip of six faces side by side. At 768 by 128 each face is 128 wide,
        // and the last one starts at x = 640.
        const int32_t faceWidth = readback->width / 6;
        CameraView camera;
        // A quarter turn, so that the six square views meet at their edges without gap or overlap.
        camera.fieldOfView = 1.5707964f;
        camera.nearPlane = 0.1f;
        camera.farPlane = 100000.0f;
        camera.aspect = static_cast<float>(faceWidth / readback->height);
        camera.position = probe->capturePosition;
        camera.orientation = faces[faceIndex];
        ViewProjection vp;
        MakeProjectionFromFov(vp, camera);
        const Viewport viewport{faceIndex * faceWidth, 0, faceWidth, readback->height, 0.0f, 1.0f};
        const bool settledNow = SceneSettled();
        // The first face starts the flag afresh and the others can only lower it, so one unsettled
        // face marks the whole cube as unsettled.
        faceSettled = request.face == kFirstFace ? settledNow : faceSettled && settledNow;
        if (!host->RenderCaptureView(target, vp, viewport, probe->capturePosition, viewNumber)) {
            static const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // When the host draws nothing, the face is cleared so that old pixels do not enter the
            // measurement. The scissor is needed because a clear ignores the viewport and would
            // wipe the neighbouring faces.
            BindRenderTarget(context, &target);
            context.SetViewport(viewport);
            context.SetScissor(true, viewport.x, viewport.y, viewport.width, viewport.height);
            context.ClearColour(clear);
            context.SetScissor(false, 0, 0, 0, 0);
        }
        ++facesRendered;
        if (request.face == kLastFace) {
            readback->Start(context);
            pending.push_back({probe, request.x, request.z, faceSettled});
        }
        requests.erase(requests.begin());
        break;
    }
    busy = false;
    host->SetSkyExposure(0.0f);
    if (renderer->canvas) renderer->canvas->Discard();
    scope.RestoreAll();
}

void EnvironmentCubeMaps::ReadCube(IrradianceProbe& probe, int32_t x, int32_t z, bool settled) {
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext) return;
    ReadbackView view;
    probe.readback->Read(view, *device->mainContext);
    if (view.data == nullptr || view.byteSize == 0) {
        // A failed map: the square is measured again.
        view.Release();
        SelectLighting(x, z);
        return;
    }
    auto faces = std::make_shared<CaptureFaceSet>();
    // The pixels are copied and the view released before the job is submitted, so the worker never
    // touches GL memory.
    faces->pixels.assign(view.data, view.data + view.byteSize);
    faces->width = view.width;
    faces->height = view.height;
    faces->format = view.format;
    view.Release();
    ++cubesRead;
    Job job;
    job.x = x;
    job.z = z;
    job.settled = settled;
    const SharedRef<ZoneEnvironment> record =
        host != nullptr ? host->CurrentEnvironment() : SharedRef<ZoneEnvironment>();
    // Held weakly: if the environment is gone when the job is collected, Collect finds no record
    // and returns an invalid result.
    job.record = record;
    // The worker sees only its copy of the pixels; what it makes goes back
    // through the future, and the main thread hands it to the square.
    job.irradiance = ThreadPool::Instance().Submit(
        [faces] {
            std::pair<bool, LightingParams> out;
            out.first = ComputeIrradiance(*faces, out.second);
            return out;
        },
        "", true);
    jobs.push_back(std::move(job));
}

bool EnvironmentCubeMaps::ComputeIrradiance(const CaptureFaceSet& faces, LightingParams& out) {
    CubeImage image;
    const uint32_t h = faces.height;
    // An unknown format gives zero bytes per pixel and so fails the check below, before any table
    // lookup with a bad index.
    const bool known = faces.format >= 1 && faces.format <= 32 && faces.format < TextureFormat::kCount;
    const uint32_t pixelBytes = known ? TextureFormat::GlFormatOf(faces.format).bitsPerPixel / 8 : 0;
    if (pixelBytes == 0 || faces.pixels.size() < size_t{faces.width} * h * pixelBytes) return false;
    for (uint32_t f = 0; f < 6; ++f) {
        CubeFaceImage face;
        // Faces lie side by side, so a face starts partway along the first row while its stride
        // spans the whole strip. At 768 by 128 with 4 bytes a pixel, face 2 starts at byte 1024
        // and its rows are 3072 bytes apart.
        face.data = faces.pixels.data() + size_t{f} * h * pixelBytes;
        face.rowStride = static_cast<int32_t>(faces.width * pixelBytes);
        face.width = face.height = h;
        face.format = static_cast<int32_t>(faces.format);
        image.faces.push_back(face);
    }
    float red[9], green[9], blue[9];
    if (CubeImage::ProjectToSH9(image, red, green, blue) != 0) return false;
    // Nine coefficients for each of three channels make 27 numbers, which fit the 28 places of
    // seven vectors.
    float packed[7][4];
    PackIrradianceSH(red, green, blue, packed);
    for (size_t i = 0; i < 7; ++i)
        for (size_t c = 0; c < 4; ++c) out.coefficients[i].v[c] = packed[i][c];
    return true;
}

IrradianceResult EnvironmentCubeMaps::Collect(Job& job) {
    IrradianceResult result;
    // Blocks until the job is done and empties the future, so a job can be collected once and must
    // then be removed.
    const std::pair<bool, LightingParams> out = job.irradiance.get();
    const SharedRef<ZoneEnvironment> record = job.record.Lock();
    if (!out.first || !record) return result;
    result.valid = true;
    result.x = static_cast<uint32_t>(job.x);
    result.z = static_cast<uint32_t>(job.z);
    result.record = record;
    // Built the same way as in SelectLighting, so that a later lookup can find this entry.
    result.hash =
        CaptureKey(LightKey(ZoneEnvironment::Hash(*record), environment.brightnessOffset), job.x, job.z);
    result.irradiance = out.second;
    if (host != nullptr)
        if (const std::shared_ptr<IrradianceProbe> probe = host->Probe(job.x, job.z)) {
            // What a capture saw of a scene still coming in (models not
            // drawn yet, a sky still fading in) lights nothing: the square
            // keeps its light until the settled measurement.
            if (job.settled) {
                const uint64_t now = Now();
                host->StartIrradianceTransition(job.x, job.z, out.second, now, now + kLightTransitionMs);
            }
            if (probe->pool != nullptr) FencedBufferSet::Release(*probe->pool, probe->readback);
        }
    return result;
}

void EnvironmentCubeMaps::StoreResult(const IrradianceResult& result) {
    // An entry for the same light and square is replaced and moves to the back. The front is
    // therefore the oldest stored entry, and it goes when the cache is full.
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->hash == result.hash && it->Key() == result.Key() && it->record.Get() == result.record.Get()) {
            cache.erase(it);
            break;
        }
    if (cache.size() >= kCacheEntries) cache.pop_front();
    cache.push_back(result);
}

void EnvironmentCubeMaps::RunCaptureTask() {
    // Jobs are polled before pending read-backs are turned into new ones, so a job is collected in
    // a later call than the one that submitted it.
    for (size_t i = 0; i < jobs.size();) {
        Job& job = jobs[i];
        if (job.irradiance.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++i;
            continue;
        }
        const IrradianceResult result = Collect(job);
        if (result.valid) Keep(result, job);
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (auto it = pending.begin(); it != pending.end();) {
        const std::shared_ptr<IrradianceProbe> probe = it->probe.lock();
        if (!probe) {
            it = pending.erase(it);
            continue;
        }
        // Its targets went with the context: wait until they are back.
        if (!probe->readback || probe->readback->CurrentTarget() == nullptr) {
            ++it;
            continue;
        }
        // Copied out first, because the erase destroys the entry.
        const int32_t x = it->x, z = it->z;
        const bool settled = it->settled;
        it = pending.erase(it);
        ReadCube(*probe, x, z, settled);
    }
    MeasureUnsettledAgain();
}

void EnvironmentCubeMaps::Keep(const IrradianceResult& result, const Job& job) {
    // Unsettled light stays out of the cache, where a lookup would return it instead of measuring
    // again. The square is noted once, however often it is measured.
    if (job.settled) {
        StoreResult(result);
        return;
    }
    const std::pair<int32_t, int32_t> square{job.x, job.z};
    if (std::find(unsettled.begin(), unsettled.end(), square) == unsettled.end()) unsettled.push_back(square);
}

bool EnvironmentCubeMaps::SceneSettled() {
    const uint64_t now = Now();
    // Equal start and end mean that no fade was set.
    if (skybox != nullptr && skybox->fade.start != skybox->fade.end && now < skybox->fade.end) return false;
    if (renderer != nullptr && renderer->features.handlers[kFeatureGlobalEnvironmentMapping] &&
        renderer->features.HandlerAs<EnvironmentMapBinding>(kFeatureGlobalEnvironmentMapping).blend.Blending())
        return false;
    return host == nullptr || host->ContentSettled();
}

void EnvironmentCubeMaps::MeasureUnsettledAgain() {
    // Every condition that makes SelectLighting ignore a call has to be excluded here, since the
    // list is emptied below and an ignored square would be forgotten.
    if (unsettled.empty() || busy || refreshDelay != 0 || !requests.empty() || !pending.empty() ||
        !jobs.empty() || !SceneSettled())
        return;
    const std::vector<std::pair<int32_t, int32_t>> squares = std::move(unsettled);
    unsettled.clear();
    for (const auto& [x, z] : squares) SelectLighting(x, z);
}

void EnvironmentCubeMaps::WaitForJobs() {
    // Collect blocks on each job in turn, and its result is then kept just as in RunCaptureTask.
    for (Job& job : jobs) {
        const IrradianceResult result = Collect(job);
        if (result.valid) Keep(result, job);
    }
    jobs.clear();
}

}  // namespace kel

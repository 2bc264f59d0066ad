// The capture of a square's ambient light on llvmpipe: one face a frame into
// a pooled read-back strip, the read-back a frame later, the projection on a
// worker and its result handed to the square on the main thread; the cache,
// the refresh delay, the pool running dry and squares that go away. A host
// stands in for the world: each face it "draws" is a clear of that face's
// part of the strip, so the expected light is known on the CPU.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "gl/device/gl_context.h"
#include "gl/frame_step.h"
#include "gl/targets/render_target.h"
#include "render/canvas/canvas_2d.h"
#include "render/capture_resources.h"
#include "render/environment_cube_maps.h"
#include "render/irradiance_defaults.h"
#include "render/render_feature_set.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

using Rgb = std::array<uint8_t, 3>;

class FakeWorld final : public CaptureHost {
public:
    std::shared_ptr<IrradianceProbe> Probe(int32_t x, int32_t z) override {
        auto it = probes.find({x, z});
        return it == probes.end() ? nullptr : it->second;
    }
    std::array<int32_t, 4> SquareWindow() override { return window; }
    bool HasSky() override { return sky; }
    void SetSkyExposure(float exposure) override { exposures.push_back(exposure); }
    SharedRef<ZoneEnvironment> CurrentEnvironment() override { return record; }
    bool RenderCaptureView(RenderTarget& target, const ViewProjection& camera, const Viewport& viewport,
                           const Vec3f& position, uint32_t) override {
        if (!world) return false;
        // Irradiance lighting is off while a face draws.
        irradianceDuringFace.push_back(features->Enabled(kFeatureIrradianceLighting));
        eyes.push_back(camera.eye);
        positions.push_back(position);
        const Rgb c = faceColour[static_cast<size_t>(viewport.x / viewport.width)];
        const float colour[4] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
        BindRenderTarget(*context, &target);
        context->SetViewport(viewport);
        context->SetScissor(true, viewport.x, viewport.y, viewport.width, viewport.height);
        context->ClearColour(colour);
        context->SetScissor(false, 0, 0, 0, 0);
        BindRenderTarget(*context, nullptr);
        // What the world's labels queue while a face draws.
        if (canvas != nullptr) canvas->FillRect(0, 0, 10, 10, 0xFFFF0000u);
        return true;
    }
    void StartIrradianceTransition(int32_t x, int32_t z, const LightingParams& to, uint64_t now,
                                   uint64_t end) override {
        transitions.push_back({x, z, to, now, end});
    }
    bool ContentSettled() override { return settled; }

    struct Transition {
        int32_t x, z;
        LightingParams to;
        uint64_t start, end;
    };
    std::map<std::pair<int32_t, int32_t>, std::shared_ptr<IrradianceProbe>> probes;
    std::array<int32_t, 4> window{0, 0, 1, 1};
    bool sky = true;
    bool world = true;
    bool settled = true;
    SharedRef<ZoneEnvironment> record = MakeShared<ZoneEnvironment>();
    std::array<Rgb, 6> faceColour{};
    std::vector<float> exposures;
    std::vector<bool> irradianceDuringFace;
    std::vector<Vec3f> eyes;
    std::vector<Vec3f> positions;
    std::vector<Transition> transitions;
    GlContext* context = nullptr;
    RenderFeatureSet* features = nullptr;
    Canvas2D* canvas = nullptr;
};

class EnvironmentCaptureTest : public RendererFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(initResult_);
        savedMs_ = FrameClock::Instance().currentMs;
        FrameClock::Instance().currentMs = 100000;
        host_.context = context_.Get();
        host_.features = &renderer_->features;
        renderer_->features.Enable(kFeatureIrradianceLighting);
        maps_ = std::make_unique<EnvironmentCubeMaps>(renderer_.get(), nullptr);
        maps_->host = &host_;
    }
    void TearDown() override {
        maps_.reset();
        host_.probes.clear();
        FrameClock::Instance().currentMs = savedMs_;
        RendererFixture::TearDown();
    }
    // A loaded square whose box spans [0, 1000] in x and z, [10, 20] in y.
    std::shared_ptr<IrradianceProbe> AddSquare(int32_t x, int32_t z) {
        auto probe = std::make_shared<IrradianceProbe>();
        probe->boxMin = {0.0f, 10.0f, 0.0f};
        probe->boxMax = {1000.0f, 20.0f, 1000.0f};
        probe->origin = {static_cast<float>(x) * 32768.0f, 0.0f, static_cast<float>(z) * 32768.0f};
        host_.probes[{x, z}] = probe;
        return probe;
    }
    size_t Pool() const { return renderer_->captures->readbacks.size(); }
    // The next frame: the clock moves on and the capture runs as the scene
    // step runs it.
    void Frame() {
        FrameClock::Instance().currentMs += 16;
        maps_->RunCaptureTask();
        maps_->RenderCaptureFace(1);
    }
    // Six faces, the read-back, and the projection waited for.
    void CaptureOne() {
        for (int i = 0; i < 6; ++i) Frame();
        maps_->RunCaptureTask();
        maps_->WaitForJobs();
    }

    FakeWorld host_;
    std::unique_ptr<EnvironmentCubeMaps> maps_;
    uint64_t savedMs_ = 0;
};

TEST_F(EnvironmentCaptureTest, AConstantSkyGivesOnlyTheConstantTerm) {
    AddSquare(0, 0);
    host_.faceColour.fill(Rgb{128, 64, 192});
    maps_->SelectLighting(0, 0);
    ASSERT_EQ(maps_->requests.size(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(maps_->requests[i].face, 0x8515u + i);

    for (int i = 0; i < 6; ++i) {
        Frame();
        EXPECT_EQ(maps_->facesRendered, static_cast<uint32_t>(i + 1)) << "one face a frame";
    }
    EXPECT_TRUE(maps_->requests.empty());
    ASSERT_EQ(maps_->pending.size(), 1u) << "the sixth face starts the read-back";
    EXPECT_EQ(Pool(), CaptureResources::kPoolCapacity - 1);
    maps_->RunCaptureTask();
    EXPECT_TRUE(maps_->pending.empty());
    ASSERT_EQ(maps_->jobs.size(), 1u);
    maps_->WaitForJobs();

    ASSERT_EQ(host_.transitions.size(), 1u);
    const FakeWorld::Transition& t = host_.transitions[0];
    EXPECT_EQ(t.end - t.start, 750u);
    // The constant term of each channel is its byte / 256; every direction
    // term is about 0.
    const float expected[3] = {128 / 256.0f, 64 / 256.0f, 192 / 256.0f};
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(t.to.coefficients[ch].v[3], expected[ch], 0.004f) << ch;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.to.coefficients[ch].v[i], 0.0f, 0.004f) << ch << "," << i;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(t.to.coefficients[3 + ch].v[i], 0.0f, 0.004f);
    }
    EXPECT_EQ(Pool(), CaptureResources::kPoolCapacity) << "the read-back is back in the pool";
    EXPECT_EQ(maps_->cache.size(), 1u);
    for (bool on : host_.irradianceDuringFace) EXPECT_FALSE(on);
    EXPECT_TRUE(renderer_->features.Enabled(kFeatureIrradianceLighting)) << "restored after the face";
    // The camera sits at the centre of the box, 5000 above its top.
    ASSERT_FALSE(host_.positions.empty());
    EXPECT_FLOAT_EQ(host_.positions[0].x, 500.0f);
    EXPECT_FLOAT_EQ(host_.positions[0].y, 5020.0f);
    EXPECT_FLOAT_EQ(host_.positions[0].z, 500.0f);
    EXPECT_NEAR(host_.eyes[0].y, 5020.0f, 0.05f);
}

// Each face lands in its own part of the strip: one lit face gives the
// direction term of its axis with its sign.
TEST_F(EnvironmentCaptureTest, EachLitFacePullsTheLightTowardsItsAxis) {
    struct Case {
        int face;
        int component;  // 0: x, 1: y, 2: z term of the packed vectors
        float sign;
    };
    // Faces 4 and 5 are -z and +z: the capture cameras and the projection
    // both take the world's z the other way round from the face names.
    const Case cases[] = {{0, 0, 1}, {1, 0, -1}, {2, 1, 1}, {3, 1, -1}, {4, 2, -1}, {5, 2, 1}};
    int32_t x = 0;
    for (const Case& c : cases) {
        AddSquare(x, 0);
        host_.faceColour.fill(Rgb{0, 0, 0});
        host_.faceColour[static_cast<size_t>(c.face)] = Rgb{255, 255, 255};
        host_.transitions.clear();
        maps_->SelectLighting(x, 0);
        CaptureOne();
        ASSERT_EQ(host_.transitions.size(), 1u) << c.face;
        const LightingParams& to = host_.transitions[0].to;
        for (int axis = 0; axis < 3; ++axis) {
            const float v = to.coefficients[0].v[axis];
            if (axis == c.component)
                EXPECT_GT(v * c.sign, 0.1f) << "face " << c.face;
            else
                EXPECT_NEAR(v, 0.0f, 0.01f) << "face " << c.face << " axis " << axis;
        }
        ++x;
    }
}

TEST_F(EnvironmentCaptureTest, ACachedSquareGetsItsLightWithoutACapture) {
    AddSquare(0, 0);
    host_.faceColour.fill(Rgb{40, 80, 120});
    maps_->SelectLighting(0, 0);
    CaptureOne();
    ASSERT_EQ(host_.transitions.size(), 1u);
    const uint32_t faces = maps_->facesRendered;

    FrameClock::Instance().currentMs += 1000;
    maps_->SelectLighting(0, 0);
    EXPECT_TRUE(maps_->requests.empty()) << "a hit queues nothing";
    ASSERT_EQ(host_.transitions.size(), 2u);
    EXPECT_EQ(host_.transitions[1].start, FrameClock::Instance().currentMs);
    EXPECT_EQ(host_.transitions[1].to, host_.transitions[0].to);
    EXPECT_EQ(maps_->facesRendered, faces);

    // Another record in force misses the cache.
    host_.record = MakeShared<ZoneEnvironment>();
    maps_->SelectLighting(0, 0);
    EXPECT_EQ(maps_->requests.size(), 6u);
    maps_->SelectLighting(0, 0);
    EXPECT_EQ(maps_->requests.size(), 6u) << "a queued square is not queued twice";
}

// The brightness adds to the record's ambient light: under another one the
// same record's measurement no longer serves.
TEST_F(EnvironmentCaptureTest, AnotherBrightnessMissesTheCache) {
    AddSquare(0, 0);
    host_.faceColour.fill(Rgb{40, 80, 120});
    maps_->SelectLighting(0, 0);
    CaptureOne();
    ASSERT_EQ(maps_->cache.size(), 1u);
    maps_->SelectLighting(0, 0);
    EXPECT_TRUE(maps_->requests.empty()) << "the same brightness hits";
    maps_->environment.brightnessOffset = 0.1f;
    maps_->SelectLighting(0, 0);
    EXPECT_EQ(maps_->requests.size(), 6u);
}

// A square measured while the scene still comes in keeps its light, the
// measurement stays out of the cache and the square is measured again once
// all has settled, so its light changes once, to the settled value;
// a scene that settles only halfway through the six faces counts as unsettled.
TEST_F(EnvironmentCaptureTest, ASquareMeasuredBeforeTheSceneSettledIsMeasuredAgainAfter) {
    for (const int settlesAtFace : {0, 3}) {
        SCOPED_TRACE(settlesAtFace);
        maps_->ClearRequests();
        host_.transitions.clear();
        AddSquare(0, 0);
        host_.faceColour.fill(Rgb{40, 80, 120});
        host_.settled = false;
        maps_->SelectLighting(0, 0);
        for (int i = 0; i < 6; ++i) {
            if (i == settlesAtFace && settlesAtFace != 0) host_.settled = true;
            Frame();
        }
        host_.settled = false;
        maps_->RunCaptureTask();
        maps_->WaitForJobs();
        EXPECT_TRUE(host_.transitions.empty()) << "lit by what it saw unsettled";
        EXPECT_TRUE(maps_->cache.empty());
        ASSERT_EQ(maps_->unsettled.size(), 1u);
        for (int i = 0; i < 3; ++i) Frame();
        EXPECT_TRUE(maps_->requests.empty()) << "nothing again until it has settled";
        host_.settled = true;
        maps_->RunCaptureTask();
        EXPECT_EQ(maps_->requests.size(), 6u);
        EXPECT_TRUE(maps_->unsettled.empty());
        CaptureOne();
        ASSERT_EQ(host_.transitions.size(), 1u) << "lit once, by the settled measurement";
        EXPECT_EQ(maps_->cache.size(), 1u) << "the settled measurement is kept";
        EXPECT_TRUE(maps_->unsettled.empty());
    }
}

TEST_F(EnvironmentCaptureTest, TheCacheKeepsTheNewestTwentyFour) {
    const SharedRef<ZoneEnvironment> record = host_.record;
    auto result = [&](uint32_t x) {
        IrradianceResult r;
        r.valid = true;
        r.x = x;
        r.record = record;
        r.hash = CaptureKey(ZoneEnvironment::Hash(*record), static_cast<int32_t>(x), 0);
        return r;
    };
    for (uint32_t x = 0; x < 25; ++x) maps_->StoreResult(result(x));
    ASSERT_EQ(maps_->cache.size(), EnvironmentCubeMaps::kCacheEntries);
    EXPECT_EQ(maps_->cache.front().x, 1u) << "the oldest went";
    maps_->StoreResult(result(5));
    EXPECT_EQ(maps_->cache.size(), EnvironmentCubeMaps::kCacheEntries) << "an equal entry is replaced";
    EXPECT_EQ(maps_->cache.back().x, 5u) << "and becomes the newest";
}

TEST_F(EnvironmentCaptureTest, TheRefreshDelayHoldsCapturesBackThenAsksForEverySquare) {
    AddSquare(0, 0);
    AddSquare(1, 1);
    maps_->RenderCaptureFace(1);  // takes the time of this call
    maps_->refreshDelay = 1000;
    maps_->SelectLighting(0, 0);
    EXPECT_TRUE(maps_->requests.empty()) << "nothing starts while the delay runs";
    FrameClock::Instance().currentMs += 400;
    maps_->RenderCaptureFace(1);
    EXPECT_EQ(maps_->refreshDelay, 600u);
    EXPECT_TRUE(maps_->requests.empty());
    FrameClock::Instance().currentMs += 600;
    maps_->RenderCaptureFace(1);
    EXPECT_EQ(maps_->refreshDelay, 0u);
    // Both loaded squares asked for (the window is 0..1 by 0..1); one face
    // of the first drawn already.
    EXPECT_EQ(maps_->requests.size(), 11u);
    EXPECT_EQ(maps_->facesRendered, 1u);
}

TEST_F(EnvironmentCaptureTest, SquaresWithoutAProbeOrWithAnEmptyBoxAreDropped) {
    std::shared_ptr<IrradianceProbe> empty = AddSquare(1, 0);
    empty->boxMax = {-1.0f, -1.0f, -1.0f};
    maps_->requests.push_back({7, 7, 0x8515});  // no such square
    maps_->SelectLighting(1, 0);
    maps_->RenderCaptureFace(1);
    EXPECT_EQ(maps_->facesRendered, 0u);
    EXPECT_EQ(maps_->requests.size(), 0u) << "all seven requests tried and dropped";
    EXPECT_FALSE(empty->readback);
    EXPECT_EQ(Pool(), CaptureResources::kPoolCapacity) << "the empty square gave its read-back back";
}

TEST_F(EnvironmentCaptureTest, AnEmptyPoolMakesTheRequestWait) {
    AddSquare(0, 0);
    std::vector<SharedRef<TextureReadback>> taken = std::move(renderer_->captures->readbacks);
    renderer_->captures->readbacks.clear();
    maps_->SelectLighting(0, 0);
    Frame();
    EXPECT_EQ(maps_->facesRendered, 0u);
    EXPECT_EQ(maps_->requests.size(), 6u) << "kept in front for a later frame";
    renderer_->captures->readbacks = std::move(taken);
    Frame();
    EXPECT_EQ(maps_->facesRendered, 1u);
    EXPECT_EQ(maps_->requests.size(), 5u);
}

TEST_F(EnvironmentCaptureTest, WithoutAWorldTheFacesAreClearedAndTheCaptureEnds) {
    AddSquare(0, 0);
    host_.world = false;
    maps_->SelectLighting(0, 0);
    CaptureOne();
    ASSERT_EQ(host_.transitions.size(), 1u);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(host_.transitions[0].to.coefficients[ch].v[3], 0.0f, 1e-4f);
}

TEST_F(EnvironmentCaptureTest, ASquareThatGoesTakesItsCaptureWithItAndFreesItsReadback) {
    AddSquare(0, 0);
    maps_->SelectLighting(0, 0);
    for (int i = 0; i < 6; ++i) Frame();
    ASSERT_EQ(maps_->pending.size(), 1u);
    host_.probes.clear();
    EXPECT_EQ(Pool(), CaptureResources::kPoolCapacity) << "the probe's end gives the read-back back";
    maps_->RunCaptureTask();
    EXPECT_TRUE(maps_->pending.empty());
    EXPECT_TRUE(maps_->jobs.empty());
}

TEST_F(EnvironmentCaptureTest, WhatAFaceQueuedOnTheCanvasNeverReachesTheWindow) {
    ASSERT_TRUE(renderer_->canvas);
    Canvas2D& canvas = *renderer_->canvas;
    host_.canvas = &canvas;
    AddSquare(0, 0);
    maps_->SelectLighting(0, 0);
    const int64_t drawn = canvas.batchesDrawn;
    Frame();
    EXPECT_EQ(maps_->facesRendered, 1u);
    EXPECT_EQ(canvas.primitiveCount, 0) << "the face's rectangle is dropped, not kept for the frame";
    EXPECT_EQ(canvas.quadStore.count, 0);
    EXPECT_EQ(canvas.batchesDrawn, drawn) << "nor drawn";
}

TEST_F(EnvironmentCaptureTest, NoSkyNoCapture) {
    AddSquare(0, 0);
    host_.sky = false;
    maps_->SelectLighting(0, 0);
    Frame();
    EXPECT_EQ(maps_->facesRendered, 0u);
    EXPECT_TRUE(host_.exposures.empty());
    host_.sky = true;
    Frame();
    ASSERT_EQ(host_.exposures.size(), 2u);
    EXPECT_FLOAT_EQ(host_.exposures[0], 0.25f) << "the sky is brighter while a face draws";
    EXPECT_FLOAT_EQ(host_.exposures[1], 0.0f);
}

// Face i of the capture looks along +x, -x, +y, -y, then -z and +z: the
// order the projection reads the strip in.
TEST(CubeFaceOrientations, EachFaceLooksAlongItsAxis) {
    Quaternion faces[6];
    BuildCubeFaceOrientations(faces, Quaternion{0.0f, -1.0f, 0.0f, 0.0f});
    const Vec3f axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        Vec3f forward{0.0f, 0.0f, 1.0f};
        Quat::RotateVector(forward, faces[i]);
        EXPECT_NEAR(forward.x, axes[i].x, 1e-5f) << i;
        EXPECT_NEAR(forward.y, axes[i].y, 1e-5f) << i;
        EXPECT_NEAR(forward.z, axes[i].z, 1e-5f) << i;
    }
}

// Before a record is in force the update stops: the cube map asks for no
// texture, not even the default one.
TEST_F(EnvironmentCaptureTest, NothingIsAskedForBeforeARecordIsInForce) {
    EnvironmentCubeMaps maps(renderer_.get(), nullptr);
    const int32_t defaultId = 7;
    maps.defaultTextureId = &defaultId;
    renderer_->features.Enable(kFeatureGlobalEnvironmentMapping);
    ASSERT_TRUE(renderer_->features.Enabled(kFeatureGlobalEnvironmentMapping));
    float background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    maps.Update(0.0f, 0.0f, 0.1f, 100000.0f, background);
    ASSERT_FALSE(maps.environment.current);
    EXPECT_EQ(maps.requestedId, -1);
    EXPECT_FALSE(maps.defaultTexture);
}

TEST(ZoneEnvironmentHash, EveryLightingFieldCountsAndSignedZeroDoesNot) {
    const ZoneEnvironment base;
    const uint64_t h = ZoneEnvironment::Hash(base);
    struct Case {
        const char* name;
        void (*change)(ZoneEnvironment&);
        bool same;
    };
    const Case cases[] = {
        {"sun colour", [](ZoneEnvironment& r) { r.sunColour ^= 0x100; }, false},
        {"fog distance", [](ZoneEnvironment& r) { r.fogDistance = 5.0f; }, false},
        {"texture id", [](ZoneEnvironment& r) { r.environmentTextureId = 3; }, false},
        {"lookup weight", [](ZoneEnvironment& r) { r.lookups[2].weight = 0.5f; }, false},
        {"volumetric", [](ZoneEnvironment& r) { r.volumetric[3] = 2.0f; }, true},
        {"second post flag", [](ZoneEnvironment& r) { r.postFlag2 = 0; }, true},
        {"-0.0", [](ZoneEnvironment& r) { r.fogDistance = -0.0f; }, true},
    };
    for (const Case& c : cases) {
        ZoneEnvironment r;
        c.change(r);
        EXPECT_EQ(ZoneEnvironment::Hash(r) == h, c.same) << c.name;
    }
    EXPECT_NE(CaptureKey(h, 1, 0), CaptureKey(h, 0, 1));
}

}  // namespace
}  // namespace kel::test

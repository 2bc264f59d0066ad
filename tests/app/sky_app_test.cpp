// The sky through the application: the default squares' records name cube
// texture 11, the day sky, which the sky's cube maps show behind the world; a record that
// names environment definition 3 gets its sky dome (model 4000), built on
// the asset workers and handed to the scene's skybox once its materials are
// ready, as the golden screenshots made on this Mesa show
// (MYR_UPDATE_GOLDEN=1 remakes them). A sky that names no model, or a model
// the archive lacks, shows none and holds nothing up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "gameserver/game_server.h"
#include "gl/frame_step.h"
#include "model/draw/model_sky_model.h"
#include "model/model.h"
#include "render/environment_cube_maps.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/sky_drawable.h"
#include "render/zone_environment.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Environment definitions of the default data: 3 the sky dome, 1 a model
// the archive lacks, 2 no model at all.
constexpr int32_t kSkyDome = 3;
constexpr int32_t kMissingModel = 1;
constexpr int32_t kNoModel = 2;
// The day sky's cube of the default textures (textures/textures.json).
constexpr int32_t kSkyCube = 11;
constexpr int32_t kTextureAlbedoGlobal = 25;

int64_t PixelsApart(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance) {
    int64_t n = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
        if (d > tolerance) ++n;
    }
    return n;
}

class SkyApp : public test::WorldLoopback {
public:
    SkyApp() { fullRenderSize_ = true; }

protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        GameCamera& camera = app->world.camera.gameCamera;
        Vec3d last{1e30, 0, 0};
        int still = 0;
        ASSERT_TRUE(RunUntil([&] {
            Vec3d eye{};
            camera.GetLookAtPoint(eye);
            const bool same = std::abs(eye.x - last.x) < 1e-3 && std::abs(eye.z - last.z) < 1e-3;
            last = eye;
            still = same && camera.yawRate == 0 && camera.pitchRate == 0 ? still + 1 : 0;
            return still >= 20;
        }));
    }
    EnvironmentCubeMaps& Maps() const { return *Scene()->environmentMaps; }
    SkyboxDrawable& Sky() const { return Scene()->skybox; }
    // The record in force made to name sky `id`, faded in over `durationMs`,
    // as a zone change asks for it. The environment update runs the step on
    // that record each frame too; the default squares name no sky model.
    // Unless `keepCube`, the record names no cube either: the cube quad is
    // drawn over the sky models, at the far plane as they are.
    void RequestSky(int32_t id, uint64_t durationMs, bool keepCube = false) {
        if (!keepCube) Maps().recordTextureId = -1;
        record_ = Maps().environment.current;
        if (!record_) record_ = MakeShared<ZoneEnvironment>();
        record_->skyboxModelId = id;
        record_->skyboxDefinition.Reset();
        record_->skyboxModel.Reset();
        Maps().skyStep.Request(Sky(), id, durationMs, FrameClock::Instance().currentMs);
    }
    void SkyStep() {
        Maps().skyStep.Run(Sky(), *record_, app->data.definitionRegistry.get(),
                           FrameClock::Instance().currentMs);
    }
    // Frames until `done`, the step before each.
    bool RunSkyUntil(const std::function<bool()>& done) {
        return RunUntil([&] {
            SkyStep();
            return done();
        });
    }
    bool SkyShown() const { return Sky().modelA && Sky().modelA->Loaded() && Scene()->HasSkyboxReference(0); }

    SharedRef<ZoneEnvironment> record_;
};

TEST_F(SkyApp, TheSkyDomeIsBuiltAndDrawnBehindTheWorldAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The squares' light measured and the default sky's cube blended in.
    ASSERT_TRUE(RunUntil([&] { return EnvironmentSettled(); }));
    // The sky is drawn where the albedo textures are on (texturing above 0).
    Scene()->renderer->featureSet->Enable(kTextureAlbedoGlobal);
    RequestSky(kSkyDome, 0);
    ASSERT_TRUE(RunSkyUntil([&] { return SkyShown(); })) << LogText();
    EXPECT_EQ(Sky().requestedModel, -1) << "the request is consumed";
    EXPECT_FALSE(Sky().modelB) << "an instant sky has nothing fading in";
    EXPECT_TRUE(Maps().skyStep.instance);
    const auto* dome = dynamic_cast<const ModelSkyModel*>(Sky().modelA.Get());
    ASSERT_NE(dome, nullptr);
    EXPECT_EQ(dome->model->meshes.Size(), 1u) << "the one mesh of models/4000-sky_dome.txt";
    EXPECT_EQ(Sky().orderA.entries.size(), 1u);
    // The record now names no cube: the environment map blends away from
    // the sky's cube over its own time, whatever the frames took.
    ASSERT_TRUE(RunUntil([&] { return EnvironmentSettled(); })) << EnvironmentState();
    for (int i = 0; i < 5; ++i) StepFrame();
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("world_sky_1280x720.png", "world_sky_actual.png", kWidth, kHeight));
    // The golden guards the dome only if a frame without it, cleared to the
    // black behind a sky, is outside its tolerance.
    const int64_t tolerated = int64_t{kWidth} * kHeight / 1000;
    const test::Rgba8Image with = test::ReadWindow(kWidth, kHeight);
    Sky().viewMask = 0;
    RedrawAtFixedClock();
    const test::Rgba8Image without = test::ReadWindow(kWidth, kHeight);
    Sky().viewMask = 0xFFFFFFFFu;
    EXPECT_GT(PixelsApart(with, without, 2), 50 * tolerated) << "the sky's pixels are the dome's";
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

TEST_F(SkyApp, TheDefaultSquaresNameTheirSkyAndItIsDrawnAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The squares' light measured and the default sky's cube blended in.
    ASSERT_TRUE(RunUntil([&] { return EnvironmentSettled(); }));
    Scene()->renderer->featureSet->Enable(kTextureAlbedoGlobal);
    // No request by hand: the record in force names the cube.
    ASSERT_TRUE(RunUntil([&] { return Sky().cubeA && Maps().skyCubeId == kSkyCube; })) << LogText();
    ASSERT_TRUE(Maps().environment.current);
    EXPECT_EQ(Maps().environment.current->skyboxModelId, -1);
    EXPECT_EQ(Maps().environment.current->environmentTextureId, kSkyCube);
    EXPECT_FALSE(Sky().modelA) << "no sky model";
    EXPECT_TRUE(Scene()->HasSkyboxReference(1)) << "the scene counts its sky";
    EXPECT_EQ(Sky().cubeA->target, 0x8513u) << "the sky's cube map is a cube texture";
    // Any fade the first record started is over before the shot.
    ASSERT_TRUE(RunUntil([&] { return Sky().fade.start == Sky().fade.end && !Sky().cubeB; }));
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("world_default_sky_1280x720.png",
                                                    "world_default_sky_actual.png", kWidth, kHeight));
    const int64_t tolerated = int64_t{kWidth} * kHeight / 1000;
    const test::Rgba8Image with = test::ReadWindow(kWidth, kHeight);
    Sky().viewMask = 0;
    RedrawAtFixedClock();
    const test::Rgba8Image without = test::ReadWindow(kWidth, kHeight);
    Sky().viewMask = 0xFFFFFFFFu;
    const int64_t apart = PixelsApart(with, without, 2);
    std::printf("default sky: %lld of %d pixels differ without it (%.1f %%)\n", static_cast<long long>(apart),
                kWidth * kHeight, 100.0 * static_cast<double>(apart) / (kWidth * kHeight));
    // The view's own field of view shows a narrower band of sky than the
    // doubled one did: still thirty times what a golden lets through.
    EXPECT_GT(apart, 30 * tolerated) << "the golden would not see the sky go";
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

TEST_F(SkyApp, ANewCubeFadesInOverTheOneInForceAndStaysThroughAModelFade) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(RunUntil([&] { return Sky().cubeA && Maps().skyCubeId == kSkyCube; })) << LogText();
    RequestSky(kSkyDome, 0, true);
    ASSERT_TRUE(RunSkyUntil([&] { return SkyShown(); })) << LogText();
    ASSERT_TRUE(RunUntil([&] { return Sky().fade.start == Sky().fade.end; }));
    // The sky made to show another cube, as a record naming none had left
    // it; the record in force then brings its cube back over it.
    const SharedRef<Texture> other = Maps().defaultTexture ? Maps().defaultTexture : Sky().cubeA;
    Sky().cubeA = other;
    Maps().skyCubeId = -1;
    const uint64_t now = FrameClock::Instance().currentMs;
    StepFrame();
    EXPECT_EQ(Sky().cubeA.Get(), other.Get()) << "the cube in force fades out";
    EXPECT_TRUE(Sky().cubeB) << "the record's cube fades in";
    EXPECT_GE(Sky().fade.start, now);
    EXPECT_EQ(Sky().fade.end - Sky().fade.start, 5000u);
    ASSERT_TRUE(RunUntil([&] { return Sky().fade.start == Sky().fade.end; }));
    EXPECT_TRUE(Sky().cubeA) << "B became A at the fade's end";
    EXPECT_FALSE(Sky().cubeB);
    EXPECT_TRUE(Sky().modelA) << "the dome stayed through the cube's fade";
    // A model fade leaves the cube where it is.
    RequestSky(-1, 500, true);
    ASSERT_TRUE(RunUntil([&] { return !Sky().modelA; }));
    EXPECT_TRUE(Sky().cubeA) << "the cube outlives the dome's fade";
}

TEST_F(SkyApp, ASkyFadesOutOverItsTimeAndIsGoneAtItsEnd) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    RequestSky(kSkyDome, 0);
    ASSERT_TRUE(RunSkyUntil([&] { return SkyShown(); })) << LogText();
    const uint64_t now = FrameClock::Instance().currentMs;
    RequestSky(-1, 1000);
    EXPECT_EQ(Sky().requestedModel, -1);
    EXPECT_TRUE(Sky().modelA) << "the dome fades out";
    EXPECT_FALSE(Sky().modelB) << "into no sky";
    EXPECT_EQ(Sky().fade.end - Sky().fade.start, 1000u);
    EXPECT_GE(Sky().fade.start, now);
    // The scene step completes the fade once the clock passes its end.
    ASSERT_TRUE(RunUntil([&] { return !Sky().modelA; }));
    EXPECT_EQ(Sky().fade.start, 0u);
    EXPECT_EQ(Sky().fade.end, 0u);
    EXPECT_FALSE(Scene()->HasSkyboxReference(0));
    // The frame step closed the window before the environment update's end
    // check looked at it, and the check still saw the fade end.
    EXPECT_FALSE(Maps().skyStep.fading);
}

TEST_F(SkyApp, ASkyWithoutAModelShowsNoneAndConsumesItsRequest) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    for (int32_t id : {kNoModel, kMissingModel}) {
        SCOPED_TRACE(id);
        RequestSky(id, 0);
        ASSERT_TRUE(RunSkyUntil([&] { return Sky().requestedModel == -1; })) << LogText();
        EXPECT_FALSE(Sky().modelA);
        EXPECT_FALSE(Sky().modelB);
        EXPECT_FALSE(Maps().skyStep.instance);
    }
}

// Nothing of the test's own drives the sky here: the server's world settings
// name the sky dome, the environment update applies them over the squares'
// record, its sky-box step builds the dome and the skybox orders its meshes.
TEST_F(SkyApp, TheServersWorldSettingsBringTheSkyDomeIn) {
    std::shared_ptr<::gameserver::GameSession> session;
    std::mutex m;
    StartGameServer([&](::gameserver::GameSession& s) {
        SendDefaultRegion(s);
        std::lock_guard<std::mutex> lock(m);
        session = s.shared_from_this();
    });
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && Maps().environment.current; })) << Describe();
    EXPECT_FALSE(Sky().modelA) << "the default squares name no sky model";
    std::shared_ptr<::gameserver::GameSession> link;
    {
        std::lock_guard<std::mutex> lock(m);
        link = session;
    }
    ASSERT_TRUE(link);
    // WorldSettings: bit 15 alone, the sky box model id, then no duration.
    ASSERT_TRUE(link->SendPacket(1, {0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00, uint8_t(kSkyDome), 0x00, 0x00}));
    ASSERT_TRUE(RunUntil([&] { return Sky().modelA && Sky().modelA->Loaded(); })) << LogText();
    EXPECT_EQ(Maps().environment.current->skyboxModelId, kSkyDome);
    const auto* dome = dynamic_cast<const ModelSkyModel*>(Sky().modelA.Get());
    ASSERT_NE(dome, nullptr);
    ASSERT_EQ(Sky().orderA.entries.size(), dome->model->meshes.Size());
    EXPECT_EQ(Sky().orderA.entries[0].mesh, 0u);
}

}  // namespace
}  // namespace kel

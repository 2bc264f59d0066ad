// Live poses through the application against the loopback servers' world:
// a villager that walks up and down waving its right arm (a masked action
// over the walk, blended per transform on the thread pool), and a spot
// effect whose colour pulses on a model without bones. Every animation is
// restarted at one phase before a shot, and the shots are compared with
// goldens made on this Mesa (MYR_UPDATE_GOLDEN=1 remakes them).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "gameserver/effect_packets.h"
#include "gl/frame_step.h"
#include "model/anim/animation_state.h"
#include "model/model.h"
#include "world/actors/actor_model_set.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"
#include "world/actors/spot_effect_entity.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int32_t kWalkSequence = 4;
constexpr int32_t kWaveSequence = 8;
// The default data's beacon, whose sequence 9 pulses its colour.
constexpr int32_t kBeaconEffect = 4;

class LivePoseApp : public test::WorldLoopback {
public:
    LivePoseApp() { fullRenderSize_ = true; }
protected:
    void EnterWorld() {
        ::gameserver::WorldOptions options;
        options.wavingWalker = true;
        StartWorldServer(options);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        clock.Hold();
        ASSERT_TRUE(Until([&] { return WindowBuilt() && (world_ = World()) != nullptr; }))
            << Describe() << "\n"
            << LogText();
        ASSERT_TRUE(SettleEnvironment());
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
    }
    Actor* Waver() const {
        auto npc = app->world.actors.npcs.Find(::gameserver::kWavingWalkerIndex);
        return npc.get();
    }
    // Where a world point lies in window pixels, y from the top.
    bool OnScreen(float x, float y, float z, int& wx, int& wy) {
        const CameraFrame frame = app->world.camera.Frame(
            static_cast<float>(app->world.camera.ActiveCamera().distanceSetting), 98304.0f);
        if (!frame.valid) return false;
        const Matrix4& m = frame.matrices.viewProjection;
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = x * m.At(0, k) + y * m.At(1, k) + z * m.At(2, k) + m.At(3, k);
        if (c[3] <= 0) return false;
        wx = static_cast<int>(kWidth * 0.5f * (c[0] / c[3] + 1.0f));
        wy = kHeight - static_cast<int>(kHeight * 0.5f * (c[1] / c[3] + 1.0f));
        return true;
    }
    // The side x side part of the window round (x, y), kept inside it.
    static test::Rgba8Image Around(int x, int y, int side) {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        const int x0 = std::clamp(x - side / 2, 0, kWidth - side),
                  y0 = std::clamp(y - side / 2, 0, kHeight - side);
        test::Rgba8Image shot{side, side, std::vector<uint8_t>(size_t(side) * side * 4)};
        for (int row = 0; row < side; ++row)
            std::copy_n(window.pixels.begin() + std::ptrdiff_t((size_t(y0 + row) * kWidth + x0) * 4),
                        size_t(side) * 4, shot.pixels.begin() + std::ptrdiff_t(size_t(row) * side * 4));
        return shot;
    }
    void CompareShot(const std::string& name, const test::Rgba8Image& shot) {
        const std::string golden = GoldenPath(name + ".png");
        if (test::UpdatingGoldens()) {
            ASSERT_TRUE(test::WritePng(golden, shot)) << golden;
            return;
        }
        test::Rgba8Image expected;
        ASSERT_TRUE(test::ReadPng(golden, expected)) << golden << " is missing; run with MYR_UPDATE_GOLDEN=1";
        const int64_t outside = test::PixelsOutside(shot, expected, 2);
        ASSERT_GE(outside, 0) << "size " << expected.width << "x" << expected.height;
        const int64_t allowed = int64_t{shot.width} * shot.height / 1000;
        const std::string actual = test::MismatchPath(::testing::TempDir(), name + "_actual.png");
        if (outside > allowed) test::WritePng(actual, shot);
        EXPECT_LE(outside, allowed) << "pixels outside; this frame is in " << actual;
    }
    std::string Situation() const override {
        Actor* a = Waver();
        if (a == nullptr) return "no waving villager";
        ActorModelSet* set = a->Models();
        if (set == nullptr) return "the waving villager has no model set";
        std::string ids;
        for (int32_t id : a->speedAnimations) ids += " " + std::to_string(id);
        return "base " + std::to_string(set->base.current.animationId) + " action " +
               std::to_string(set->action.current.animationId) + " pending " +
               std::to_string(set->action.pending.animationId) + " speeds" + ids + " at " +
               std::to_string(a->position[0]) + "," + std::to_string(a->position[2]) +
               (a->pathQueue.Empty() ? "" : " walking");
    }
};

// Half a step on, with both the walk and the wave mid-swing: the legs stride
// (the base layer keeps every transform the wave's mask leaves it) while the
// right arm is raised over the head. Blended from the baked frames instead,
// the wave's layer would overwrite the whole figure and the legs stand still.
TEST_F(LivePoseApp, AVillagerWalksOnWhileItWavesAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    Actor* waver = Waver();
    ASSERT_NE(waver, nullptr) << Situation();
    // The wave comes with the villager's first step and loops on.
    const auto waving = [&] {
        ActorModelSet* set = waver->Models();
        return set != nullptr && set->base.current.animationId == kWalkSequence &&
               set->action.current.animationId == kWaveSequence && set->ShownModel() &&
               set->ShownModel().Get() == waver->display->instance.Get();
    };
    ASSERT_TRUE(world_->Cycle());
    ASSERT_TRUE(Until([&] { return waver->pathQueue.Empty() && waving(); })) << Situation();
    // The shot's step starts from a standstill, as the other actors' do.
    ASSERT_TRUE(world_->Cycle());
    ASSERT_TRUE(Until([&] { return !waver->pathQueue.Empty(); })) << Situation();
    for (int i = 0; i < 6; ++i) Frame();
    ASSERT_FALSE(waver->pathQueue.Empty()) << "still walking";

    AnimationState& state = waver->Models()->State();
    EXPECT_TRUE(state.layers[1].active && state.layers[1].boneMask != nullptr) << "the wave is masked";
    EXPECT_TRUE(state.UsesLivePose());
    RestartAnimations(18);
    Frame();
    EXPECT_FALSE(state.poseStale) << "the frame posted its live pose";
    EXPECT_NE(state.requestedStamp, AnimationState::kNoStamp);
    RedrawAtFixedClock();
    int sx = 0, sy = 0;
    ASSERT_TRUE(OnScreen(waver->position[0], waver->position[1] + 400, waver->position[2], sx, sy));
    ASSERT_NO_FATAL_FAILURE(CompareShot("live_pose_waving_walker", Around(sx, sy, 200)));
}

// The beacon has face labels and no bones: only its state's colour frames
// (colour mode 0) change it, through the colour-animation feature.
TEST_F(LivePoseApp, ASpotEffectsColourPulsesOnAModelWithoutBonesAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    LoadStatus effect = LoadStatus::kNotYet;
    ASSERT_TRUE(Until([&] {
        SharedRef<Model> m;
        effect = app->world.actors.services.spotEffectModel(kBeaconEffect, m);
        return effect == LoadStatus::kReady;
    })) << static_cast<int>(effect)
        << "\n"
        << LogText();
    const ::gameserver::PathTile at = world_->With([](::gameserver::ServerWorld& w) { return w.Local().at; });
    const int32_t tileX = at.x + 1, tileZ = at.z - 2;
    ASSERT_TRUE(::gameserver::RunWorldCommand(*world_, "tileeffect " + std::to_string(tileX) + " " +
                                                           std::to_string(tileZ) + " " +
                                                           std::to_string(kBeaconEffect)));
    ASSERT_TRUE(world_->Cycle());
    const WorldSpotEffects& effects = app->world.actors.worldSpotEffects;
    SpotEffectEntity* shown = nullptr;
    ASSERT_TRUE(Until([&] {
        shown = effects.Effects().empty() ? nullptr : effects.Effects().front().Get();
        return shown != nullptr && shown->IsReadyToDraw() && shown->Player() != nullptr;
    })) << effects.Effects().size()
        << " effects\n"
        << LogText();
    ASSERT_TRUE(shown->modelInstance);
    const Vec3f where = shown->GetWorldPosition();
    int sx = 0, sy = 0;
    ASSERT_TRUE(OnScreen(where.x, where.y + 150, where.z, sx, sy));
    // Two phases: warmed to red (a frame in), and cooled to blue (three in).
    struct Phase {
        const char* golden;
        int32_t ticks;
    };
    for (const Phase& p : {Phase{"live_pose_beacon_warm", 20}, Phase{"live_pose_beacon_cool", 60}}) {
        const int32_t now = static_cast<int32_t>(FrameClock::Instance().currentMs / 20);
        shown->Player()->Restart(now + 1 - p.ticks, 0);
        // The actors nearby as well, each at one phase.
        RestartAnimations(20);
        Frame();
        const ModelMesh& mesh = *shown->modelInstance->meshes[0];
        ASSERT_NE(mesh.animationState, nullptr) << "colour frames bind a mesh without bones";
        EXPECT_EQ(mesh.animationState->colourMode, 0);
        EXPECT_TRUE(mesh.drawState.requests[3].requested.Has(63));
        RedrawAtFixedClock();
        ASSERT_NO_FATAL_FAILURE(CompareShot(p.golden, Around(sx, sy, 96)));
    }
}

}  // namespace
}  // namespace kel

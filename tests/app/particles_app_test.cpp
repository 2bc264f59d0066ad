// The chimney by the village's first house through the application: its
// model's emitter point gets a particle system once the particle archive is
// read, the manager updates it every frame, and its smoke is drawn. The
// smoke at a fixed seed and time is compared with a golden screenshot made
// on this Mesa (MYR_UPDATE_GOLDEN=1 remakes it), which fails without it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "app/assembled_script.h"
#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "render/pending_draw_contexts.h"
#include "render/renderer.h"
#include "scene_draw/particle_system.h"
#include "scene_draw/scene_node.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int32_t kVillageSquare = 50;
constexpr int32_t kChimney = 7;

class ParticlesApp : public test::WorldLoopback {
public:
    ParticlesApp() { fullRenderSize_ = true; }
protected:
    SceneryObjectEntity* Chimney() const {
        MapSquare* s =
            Scene() ? Scene()->GetSquareCell(kVillageSquare, kVillageSquare).square.Get() : nullptr;
        if (s == nullptr) return nullptr;
        for (auto& row : s->sceneryChunks)
            for (SceneryChunk* c : row)
                if (c != nullptr)
                    for (auto& e : c->sceneryObjects)
                        if (e->sceneryObjectId == kChimney && e->tileX == kVillageSquare * 64 + 43 &&
                            e->tileZ == kVillageSquare * 64 + 38)
                            return e.Get();
        return nullptr;
    }
    bool Smoking() const {
        SceneryObjectEntity* c = Chimney();
        return c != nullptr && c->particles != nullptr && !c->particles->emitters.empty() &&
               c->particles->particleCount > 0;
    }
    ParticleVertexStream& Stream() {
        return *static_cast<ParticleVertexStream*>(
            app->render.renderer->drawContexts[int(DrawContextKind::Particles)].get());
    }
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && Smoking(); })) << Describe() << "\n" << LogText();
        // The view's 45 degrees from the player leave the stack's top out:
        // the script's camera faces it from eight tiles south, above the roofs.
        const int32_t chimneyX = kVillageSquare * 64 + 43, chimneyZ = kVillageSquare * 64 + 38;
        const auto constant = [](int32_t v) { return "    PushConstant int " + std::to_string(v) + "\n"; };
        ASSERT_NO_FATAL_FAILURE(test::RunScript(
            *app, 905,
            constant(chimneyX << 14 | chimneyZ) + constant(1200) + constant(0) + constant(100) + "    op676\n" +
                constant(chimneyX << 14 | (chimneyZ - 8)) + constant(900) + constant(0) + constant(100) +
                "    op166\n"));
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
};

TEST_F(ParticlesApp, TheChimneySmokesAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ParticleManager& manager = *app->render.renderer->particles;
    EXPECT_TRUE(manager.TablesFilled()) << "the particle archive was read";
    ParticleSystem& smoke = *Chimney()->particles;
    ASSERT_EQ(smoke.emitters.size(), 1u) << "the chimney model's one emitter point";
    const float* top = Chimney()->node->GetWorldPosition();
    // The emitter's triangle lies over the stack's open top, in world space.
    EXPECT_NEAR(smoke.emitters[0].centre[0], top[0] - 70.0f / 3.0f, 1.0f);
    const uint64_t updates = manager.UpdateNumber();
    for (int i = 0; i < 5; ++i) StepFrame();
    EXPECT_GE(manager.UpdateNumber(), updates + 5) << "the manager updates once a frame";

    Stream().draws = 0;
    Stream().quadsDrawn = 0;
    ASSERT_TRUE(PinParticles());
    RedrawAtFixedClock();
    EXPECT_GT(Stream().draws, 0u) << "the smoke is drawn through the stream";
    EXPECT_EQ(Stream().quadsDrawn, smoke.particleCount);
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("chimney_smoke_1280x720.png", "chimney_smoke_actual.png", kWidth, kHeight));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";

    // The same frame without the smoke is far from the golden: the golden
    // holds the particles.
    smoke.ClearParticles();
    manager.held = true;
    StepFrame();
    const test::Rgba8Image shot = test::ReadWindow(kWidth, kHeight);
    test::Rgba8Image expected;
    ASSERT_TRUE(test::ReadPng(GoldenPath("chimney_smoke_1280x720.png"), expected));
    EXPECT_GT(test::PixelsOutside(shot, expected, 2), int64_t{kWidth} * kHeight / 1000)
        << "without its smoke the frame would pass the golden";
    manager.held = false;
}

}  // namespace
}  // namespace kel

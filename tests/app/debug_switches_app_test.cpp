// The console's debug switches in the running client against the loopback
// servers: "360camera" draws the world from the camera into a cube and shows
// it unrolled all around, as the golden made on this Mesa shows
// (MYR_UPDATE_GOLDEN=1 remakes it), and gives everything back when switched
// off; "toggleoverlays" hides the players' and NPCs' overlays; "clientdrop"
// sets the game link's socket aside, so the client reacts as to a lost link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/entity_overlay_wiring.h"
#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "console/client_console.h"
#include "render/environment_capture_target.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/view_uniform_blocks.h"
#include "shader/post/cube_to_equirect_effect.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/server_connection.h"
#include "platform/client_state_listener.h"
#include "ui/entity_overlays.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Box {
    int x0, y0, x1, y1;
};

// Pixels more than `tolerance` apart in a channel, outside `skip`.
int64_t PixelsApart(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance,
                    Box skip = {0, 0, 0, 0}) {
    int64_t n = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
        const int x = static_cast<int>((i / 4) % kWidth), y = static_cast<int>((i / 4) / kWidth);
        if (x >= skip.x0 && x < skip.x1 && y >= skip.y0 && y < skip.y1) continue;
        int d = 0;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
        if (d > tolerance) ++n;
    }
    return n;
}

// Where the chimney's smoke stands in the settled view: its particles, drawn
// again from every cube face while the capture is on, come back a little
// changed, which the comparison with the view before leaves out.
constexpr Box kChimneySmoke{880, 170, 1000, 280};

class DebugSwitchesApp : public test::WorldLoopback {
public:
    DebugSwitchesApp() { fullRenderSize_ = true; }
protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && TerrainFadedIn(); })) << Describe() << "\n"
                                                                                 << LogText();
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    void Run(const char* line) {
        ClientConsole& console = *app->console.console;
        // The local environment registers the client set's debug commands.
        ASSERT_NE(console.FindCommand(line), nullptr) << line;
        console.Execute(line, false, nullptr, -1);
    }
    EnvironmentCaptureTarget& Capture() const { return *app->world.worldState->captureTarget; }
    Renderer& TheRenderer() const { return *app->render.renderer; }
    CubeToEquirectEffect* Unrolling() const {
        return static_cast<CubeToEquirectEffect*>(
            TheRenderer().postChain.FindEffect(kPostEffectCubeToEquirect));
    }
};

TEST_F(DebugSwitchesApp, ThreeSixtyCameraShowsTheWorldAllAroundAndGivesEverythingBack) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // From here on time moves by the frames alone; the smoke is held still.
    clock.Hold();
    TheRenderer().particles->held = true;
    RenderFeatureSet& features = TheRenderer().features;
    // Both switched on, so that the capture's turning them off shows.
    features.Enable(kFeatureRefraction);
    features.Enable(kFeatureSsao);
    const bool refraction = features.IsEnabled(kFeatureRefraction);
    const bool ssao = features.IsEnabled(kFeatureSsao);
    // The turning sign starts its turn again on the held clock, halfway into
    // its first quarter turn, so that it stands where the golden took it
    // whatever the machine's load (its pose is its real start time's
    // otherwise).
    RedrawAtFixedClock();
    RestartSceneryAnimations(12);
    RedrawAtFixedClock();
    const test::Rgba8Image before = test::ReadWindow(kWidth, kHeight);
    auto* shadows = dynamic_cast<SunlightShadows*>(features.handlers[kFeatureSunlightShadows].get());
    ASSERT_NE(shadows, nullptr);
    const float distance = shadows->ShadowDistance();

    ASSERT_NO_FATAL_FAILURE(Run("360camera"));
    EnvironmentCaptureTarget& capture = Capture();
    ASSERT_EQ(capture.renderer, &TheRenderer());
    EXPECT_EQ(capture.on, 1);
    EXPECT_EQ(capture.edge, kWidth / 2) << "half the larger side";
    ASSERT_TRUE(capture.HasTargets());
    EXPECT_FALSE(features.IsEnabled(kFeatureRefraction));
    EXPECT_FALSE(features.IsEnabled(kFeatureSsao));
    EXPECT_FALSE(ResolveTargetPassesOn()) << "the half-resolution passes rest while capturing";
    EXPECT_EQ(shadows->ShadowDistance(), EnvironmentCaptureTarget::kCaptureShadowDistance);
    for (int i = 0; i < 5; ++i) StepFrame();
    RedrawAtFixedClock();
    ASSERT_NE(Unrolling(), nullptr);
    EXPECT_TRUE(Unrolling()->IsEnabled()) << "the chain unrolls the captured cube";
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("world_panorama_1280x720.png", "world_panorama_actual.png", kWidth, kHeight));
    const test::Rgba8Image panorama = test::ReadWindow(kWidth, kHeight);
    // The golden guards the capture only if the plain view is far outside
    // its tolerance.
    const int64_t tolerated = int64_t{kWidth} * kHeight / 1000;
    EXPECT_GT(PixelsApart(panorama, before, 2), 50 * tolerated);
    // Straight down (the bottom rows) is the ground, straight up the sky:
    // the two ends of the image are not one colour.
    int64_t topBottomApart = 0;
    const size_t row = size_t{kWidth} * 4;
    for (size_t x = 0; x < row; x += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c)
            d = std::max(
                d, std::abs(int{panorama.pixels[x + c]} - int{panorama.pixels[(kHeight - 1) * row + x + c]}));
        if (d > 8) ++topBottomApart;
    }
    EXPECT_GT(topBottomApart, kWidth / 2);

    ASSERT_NO_FATAL_FAILURE(Run("360camera"));
    EXPECT_EQ(capture.on, 0);
    EXPECT_FALSE(capture.HasTargets()) << "the cube and its depth are released";
    EXPECT_TRUE(capture.pendingFaces.empty());
    EXPECT_EQ(features.IsEnabled(kFeatureRefraction), refraction);
    EXPECT_EQ(features.IsEnabled(kFeatureSsao), ssao);
    EXPECT_TRUE(ResolveTargetPassesOn());
    EXPECT_EQ(shadows->ShadowDistance(), distance) << "the quality level's own distance";
    EXPECT_FALSE(Unrolling()->IsEnabled());
    // Refraction's copy of the scene is made again by the frames after.
    for (int i = 0; i < 5; ++i) StepFrame();
    RedrawAtFixedClock();
    const test::Rgba8Image after = test::ReadWindow(kWidth, kHeight);
    // The sign has turned on meanwhile: the plain view is back but for it.
    EXPECT_LE(PixelsApart(after, before, 2, kChimneySmoke), 10 * tolerated) << "the plain view is back";
    clock.Release();
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

TEST_F(DebugSwitchesApp, ToggleOverlaysHidesThePeoplesOverlaysAndShowsThemAgain) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    AppEntityOverlays& overlays = *app->scene.EntityOverlayWiring();
    StepFrame();
    ASSERT_TRUE(overlays.overlays) << "the game view drew its overlays";
    EXPECT_TRUE(overlays.overlays->Enabled);
    ASSERT_NO_FATAL_FAILURE(Run("toggleoverlays"));
    StepFrame();
    EXPECT_FALSE(overlays.overlays->Enabled) << "the game view draws no player's or NPC's overlay";
    ASSERT_NO_FATAL_FAILURE(Run("toggleoverlays"));
    StepFrame();
    EXPECT_TRUE(overlays.overlays->Enabled);
}

TEST_F(DebugSwitchesApp, ClientDropSetsTheSocketAsideAndTheClientTakesTheLinkAsLost) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ServerConnection& link = *app->connection.packetHandlers->gameConnection;
    ASSERT_NE(link.Socket(), nullptr);
    ASSERT_NO_FATAL_FAILURE(Run("clientdrop"));
    EXPECT_EQ(link.Socket(), nullptr) << "the live slot is empty";
    EXPECT_FALSE(link.IsConnected());
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kLinkLost; }))
        << "state " << app->GetState();
}

}  // namespace
}  // namespace kel

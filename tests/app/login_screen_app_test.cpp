// The login screen of the default game data, started as the program does
// against the project's own update server: the interface manager attaches
// the login root once the definitions are ready, lays it out at the window's
// size and draws it every frame; the window is compared with a golden
// screenshot made on this machine's Mesa (MYR_UPDATE_GOLDEN=1 remakes it).
#include <gtest/gtest.h>

#include <memory>

#include "app/assembled_script.h"
#include "app/loopback_app_fixture.h"
#include "app/windowed_loopback_fixture.h"
#include "platform/graphics_settings.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "shader/post/post_effect.h"
#include "ui/interface_manager.h"
#include "ui/sub_interfaces.h"

namespace kel {
namespace {

class LoginScreenAppTest : public test::WindowedLoopbackFixture {};

TEST_F(LoginScreenAppTest, TheLoginScreenIsLaidOutAndDrawnAsTheGoldenShows) {
    ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_))) << app->StartupError();
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    EXPECT_EQ(interfaces.rootId, -1) << "no root before the login screen";
    ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << "state " << app->GetState();
    EXPECT_EQ(app->GetState(), client_state::kLoginScreen);
    EXPECT_EQ(interfaces.rootId, 10);
    EXPECT_FALSE(app->Frames().tickOnly) << "the attached root ends the start-up phase";

    ResizeWindow(1280, 720);
    // The first frame after the resize lays out again on the next tick.
    ASSERT_TRUE(RunUntil([&] { return interfaces.canvasWidth == 1280 && interfaces.canvasHeight == 720; }));
    const ComponentRef& title = interfaces.FindComponent(10 << 16 | 2);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->computedX, (1280 - 400) / 2);
    EXPECT_EQ(title->computedY, 60);
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_GT(interfaces.drawnCount, 5u);

    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("login_screen_1280x720.png", "login_screen_actual.png", 1280, 720));
    if (test::UpdatingGoldens())
        GTEST_SKIP() << "golden written: " << GoldenPath("login_screen_1280x720.png");
}

TEST_F(LoginScreenAppTest, ThePointerOverTheButtonIsTheWalksHover) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    const ComponentRef& button = interfaces.FindComponent(10 << 16 | 8);
    ASSERT_TRUE(button);
    auto moveTo = [&](int x, int y) {
        MovePointerTo(x, y);
        ++tick_;
        app->TickClient(tick_, tick_, true);
    };
    // The button lies at (580, 260), 120 x 30.
    moveTo(600, 270);
    ASSERT_TRUE(interfaces.HoveredComponent());
    EXPECT_EQ(interfaces.HoveredComponent()->ComponentId(), 10 << 16 | 8);
    EXPECT_EQ(interfaces.cursor, button->hoverCursor);
    moveTo(10, 10);
    ASSERT_TRUE(interfaces.HoveredComponent());
    EXPECT_EQ(interfaces.HoveredComponent()->ComponentId(), 10 << 16 | 0)
        << "only the root container is there";
    EXPECT_EQ(interfaces.cursor, -1);
}

// A script sets the interface scale to 200 through its setting: the canvas
// halves, the login root is laid out on it and drawn twice as large, and the
// pointer finds the button where it is drawn.
TEST_F(LoginScreenAppTest, AnInterfaceScaleOfTwoDrawsTheLoginScreenTwiceAsLargeAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    test::RunScript(*app, 930, "    PushConstant int 200\n    op1014\n");
    ASSERT_EQ(app->render.graphicsSettings->interfaceScale->value, 200);
    ASSERT_TRUE(RunUntil([&] { return interfaces.canvasWidth == 640 && interfaces.canvasHeight == 360; }))
        << interfaces.canvasWidth << "x" << interfaces.canvasHeight;
    EXPECT_EQ(app->interfaces.canvas2D->width, 640);
    EXPECT_EQ(app->interfaces.canvas2D->height, 360);
    const ComponentRef& title = interfaces.FindComponent(10 << 16 | 2);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->computedX, (640 - 400) / 2);
    EXPECT_EQ(title->computedY, 60);

    // The button is drawn at twice its canvas place: a window point just
    // inside that corner lies on it.
    const ComponentRef& button = interfaces.FindComponent(10 << 16 | 8);
    ASSERT_TRUE(button);
    MovePointerTo(2 * button->computedX + 10, 2 * button->computedY + 10);
    ++tick_;
    app->TickClient(tick_, tick_, true);
    ASSERT_TRUE(interfaces.HoveredComponent());
    EXPECT_EQ(interfaces.HoveredComponent()->ComponentId(), 10 << 16 | 8);
    MovePointerTo(10, 10);
    ++tick_;
    app->TickClient(tick_, tick_, true);

    for (int i = 0; i < 3; ++i) StepFrame();
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("login_screen_scale2_1280x720.png",
                                                    "login_screen_scale2_actual.png", 1280, 720));
    if (test::UpdatingGoldens())
        GTEST_SKIP() << "golden written: " << GoldenPath("login_screen_scale2_1280x720.png");
}
}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST_F(LoginScreenAppTest, ASubInterfaceOnTheNewsHostIsLaidOutWalkedAndDrawn) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    StepFrame();
    const uint32_t drawnAlone = interfaces.drawnCount;
    ASSERT_NE(app->interfaces.subInterfaces, nullptr);
    // Interface 11 inside the news host (component 10 of the login root).
    const uint32_t host = 10 << 16 | 10;
    ASSERT_TRUE(app->interfaces.subInterfaces->Open(
        std::make_shared<SubInterface>(11, host, SubInterface::kScriptKind), true));
    const ComponentRef& welcome = interfaces.FindComponent(11 << 16 | 1);
    ASSERT_TRUE(welcome);
    // A layout of the root reaches into the host's sub-interface.
    interfaces.relayout = 1;
    StepFrame();
    const ComponentRef& newsHost = interfaces.FindComponent(host);
    ASSERT_TRUE(newsHost);
    EXPECT_GT(welcome->computedWidth, 0);
    EXPECT_LE(welcome->computedWidth, newsHost->computedWidth);
    EXPECT_GT(interfaces.drawnCount, drawnAlone) << "the sub-interface's components are drawn";
    // Closing the login screen's state closes it again.
    interfaces.OnStateChanged(client_state::kLoginScreen, client_state::kLoginScreen);
    EXPECT_EQ(app->interfaces.subInterfaces->Count(), 0u);
}

// The running client's post-processing stack holds the one record the
// renderer pushed at its start, and the graphics settings write into it.
TEST_F(LoginScreenAppTest, ThePostProcessingStackHoldsTheOneRecordPushedAtTheStart) {
    ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_))) << app->StartupError();
    ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << "state " << app->GetState();
    Renderer& renderer = *app->render.renderer;
    ASSERT_EQ(renderer.postSettings.records.size(), 1u);
    EXPECT_EQ(renderer.postSettings.Top().valid, 1);
    EXPECT_TRUE(renderer.postChain.FindEffect(kPostEffectHdr)->enabled);
    // The default record: auto-exposed tone mapping from the adapted
    // luminance, sRGB output and the colour remaps, all on (the operator is
    // the bloom setting's).
    ASSERT_NE(renderer.postChain.eyeAdaptation, nullptr);
    const PostEffectSettings& top = renderer.postSettings.Top();
    EXPECT_EQ(top.hdr.toneMapping, 1);
    EXPECT_EQ(top.hdr.outputSrgb, 1);
    EXPECT_EQ(top.hdr.colourCorrection, 1);
    EXPECT_EQ(top.adaptationOn, 1);
    EXPECT_NE(renderer.postChain.FindEffect(kPostEffectHdr)->RequiredInputs() & 16u, 0u)
        << "the chain does not measure the luminance the tone mapping reads";
    GraphicsSetting& dof = *app->render.graphicsSettings->dof;
    EXPECT_EQ(renderer.postSettings.Top().depthOfField.enabled, dof.value == 1 ? 1 : 0);
    dof.value = dof.value == 1 ? 0 : 1;
    dof.Apply(renderer, renderer.SettingsFeatures());
    ASSERT_EQ(renderer.postSettings.records.size(), 1u);
    EXPECT_EQ(renderer.postSettings.Top().depthOfField.enabled, dof.value == 1 ? 1 : 0);
}

}  // namespace
}  // namespace kel

// The login screen's button under a real SDL pointer, in the program as it
// starts against the project's own update server: the walk raises the
// button's enter hook, whose script sets its colour through the component
// commands (held in the change log), and the leave hook puts it back. The
// lit screen is compared with its own golden (MYR_UPDATE_GOLDEN=1 remakes it).
#include <gtest/gtest.h>

#include "app/app_script_client.h"
#include "app/windowed_loopback_fixture.h"
#include "ui/interface_manager.h"

namespace kel {
namespace {

class LoginHoverAppTest : public test::WindowedLoopbackFixture {};

constexpr uint32_t kLit = 16750848;  // the enter hook script's colour
constexpr uint32_t kOwn = 3170464;   // the button's own colour
constexpr int32_t kButton = 10 << 16 | 8;

TEST_F(LoginHoverAppTest, TheButtonLightsUpUnderThePointerAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    const ComponentRef button = interfaces.FindComponent(kButton);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->colour, kOwn);
    auto moveTo = [&](int x, int y) { MovePointerTo(x, y); };
    // The button lies at (580, 260), 120 x 30.
    moveTo(600, 270);
    ASSERT_TRUE(RunUntil([&] { return button->colour == kLit; })) << "colour " << button->colour;
    EXPECT_EQ(button->hoverState, 1);
    EXPECT_TRUE(app->Scripts()->changeLog.IsPending(6, kButton)) << "held against server values on their way";
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_EQ(button->colour, kLit) << "the hover hook alone does not change it back";

    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("login_screen_hover_1280x720.png", "login_screen_hover_actual.png", 1280, 720));

    moveTo(10, 10);
    ASSERT_TRUE(RunUntil([&] { return button->colour == kOwn; })) << "colour " << button->colour;
    EXPECT_EQ(button->hoverState, 0);
}

}  // namespace
}  // namespace kel

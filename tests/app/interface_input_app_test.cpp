// The login screen's button under real SDL pointer events, in the program as
// it starts against the project's own update server: a click whose press and
// release both come between two ticks still presses the button; an opaque
// dialog laid over the button takes the pointer, so the button's hooks never
// run; target mode shows its own cursor over the button and ends when the
// client state changes; the open console keeps
// the base cursor; a window size event lays the screen out again, running the
// button's resize hook though no size changed. The button's hooks run script
// 7, which lights up the component it runs on.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/pointer_events.h"
#include "app/windowed_loopback_fixture.h"
#include "console/client_console.h"
#include "platform/main_window.h"
#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"

namespace kel {
namespace {

constexpr uint32_t kLit = 16750848;  // what script 7 sets
constexpr uint32_t kOwn = 3170464;   // the button's own colour
constexpr int32_t kLightUp = 7;
constexpr int32_t kAbsent = -2;  // a hook of this script counts as absent
constexpr int32_t kButton = 10 << 16 | 8;
constexpr int32_t kLoginRoot = 10 << 16 | 0;
// The button lies at (580, 260), 120 x 30, in a 1280 x 720 window.
constexpr int kOnButtonX = 600, kOnButtonY = 270;

class InterfaceInputAppTest : public test::WindowedLoopbackFixture {
protected:
    void SetUp() override {
        WindowedLoopbackFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
        button = app->interfaces.interfaceManager->FindComponent(kButton);
        ASSERT_TRUE(button);
        ASSERT_EQ(button->colour, kOwn);
        ASSERT_TRUE(button->hooks);
    }
    // A window event of the client's window, polled and dispatched as the
    // program does.
    void PushWindowEvent(uint8_t kind) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = kind;
        e.window.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        SDL_GetWindowSize(app->Window()->sdlWindow, &e.window.data1, &e.window.data2);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        DispatchPending();
    }
    void DispatchPending() {
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    }
    // A press and a release both dispatched before the next tick.
    void ClickBetweenTicks(int x, int y) { test::ClickBetweenTicks(*app, x, y); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) StepFrame();
    }

    ComponentRef button;
};

TEST_F(InterfaceInputAppTest, AClickShorterThanATickPressesTheButton) {
    // Only the press lights it: no enter hook.
    button->hooks->Set(4, kAbsent, {});
    button->hooks->Set(0, kLightUp, {});
    MovePointerTo(kOnButtonX, kOnButtonY);
    Frames(3);
    ASSERT_EQ(button->colour, kOwn) << "hovering alone lights nothing";
    ClickBetweenTicks(kOnButtonX, kOnButtonY);
    ASSERT_TRUE(RunUntil([&] { return button->colour == kLit; })) << "colour " << button->colour;
    EXPECT_EQ(button->heldState, 0) << "released in the same tick";
}

TEST_F(InterfaceInputAppTest, AnOpaqueDialogOverTheButtonTakesItsPressAndItsHover) {
    // A dialog drawn after the button (later in its list) and over it, that
    // lights up when pressed; the button keeps its enter hook and gets a
    // press hook.
    button->hooks->Set(0, kLightUp, {});
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    const ComponentRef& root = interfaces.FindComponent(kLoginRoot);
    auto* rootList = root ? root->AsScrollable() : nullptr;
    ASSERT_NE(rootList, nullptr);
    const ComponentRef dialog = CreateComponent(&interfaces, nullptr, 3, 0);
    dialog->interfaceId = 10;
    dialog->xMode = 1;
    dialog->yValue = 230;
    dialog->widthValue = 300;
    dialog->heightValue = 100;
    dialog->opaque = 1;
    dialog->colour = 1;
    dialog->hooks = std::make_unique<ComponentHookTable>();
    dialog->hooks->Set(0, kLightUp, {});
    rootList->staticChildren.push_back(ComponentEntry{0, dialog});
    interfaces.relayout = 1;
    Frames(1);
    ASSERT_EQ(dialog->computedX, 490);

    MovePointerTo(kOnButtonX, kOnButtonY);
    Frames(3);
    EXPECT_EQ(button->hoverState, 0) << "the dialog covers it";
    ClickBetweenTicks(kOnButtonX, kOnButtonY);
    ASSERT_TRUE(RunUntil([&] { return dialog->colour == kLit; })) << "the dialog never saw its press";
    Frames(3);
    EXPECT_EQ(button->colour, kOwn) << "the button under the dialog was entered or pressed";

    // Without the dialog the same pointer reaches the button.
    rootList->staticChildren.pop_back();
    ASSERT_TRUE(RunUntil([&] { return button->colour == kLit; })) << "colour " << button->colour;
}

TEST_F(InterfaceInputAppTest, TargetModeShowsItsCursorAndEndsWithTheClientState) {
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    InterfaceInputSystem* input = app->InterfaceInput();
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(button->hoverCursor, 3);
    button->targetModeCursor = 4;
    button->hooks->Set(4, kAbsent, {});
    button->hooks->Set(16, kLightUp, {});
    MovePointerTo(kOnButtonX, kOnButtonY);
    ASSERT_TRUE(RunUntil([&] { return interfaces.appliedCursor == 3; })) << "the hover cursor";

    input->input.EnterTargetMode(button, &button->menuName);
    Frames(3);
    EXPECT_EQ(interfaces.appliedCursor, 4) << "over the button, target mode's cursor wins";
    EXPECT_EQ(interfaces.targetMode.name, "Log in");

    // The lobby closes the login screen, the source's group with it, and
    // shows the configuration's lobby root: the login screen's group again,
    // decoded afresh. Target mode ends with the change; its source is gone,
    // so no leave hook runs.
    app->SetState(20);
    EXPECT_EQ(interfaces.targetMode.active, 0);
    EXPECT_EQ(interfaces.targetMode.objectId, -1);
    ASSERT_TRUE(RunUntil([&] { return interfaces.RootGroup() != nullptr; }));
    const ComponentRef& shown = interfaces.FindComponent(kButton);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown, button) << "the login screen was not closed";
    EXPECT_EQ(button->colour, kOwn) << "a leave hook ran on a closed source";
    Frames(3);
    EXPECT_EQ(interfaces.appliedCursor, 3) << "the hover cursor is back";
}

TEST_F(InterfaceInputAppTest, TheOpenConsoleKeepsTheBaseCursor) {
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    MovePointerTo(kOnButtonX, kOnButtonY);
    ASSERT_TRUE(RunUntil([&] { return interfaces.appliedCursor == 3; })) << "the hover cursor";
    ASSERT_NE(app->console.console, nullptr);
    app->console.console->open = true;
    Frames(2);
    EXPECT_EQ(interfaces.appliedCursor, interfaces.baseCursor);
    app->console.console->open = false;
    Frames(2);
    EXPECT_EQ(interfaces.appliedCursor, 3);
}

TEST_F(InterfaceInputAppTest, AWindowSizeEventLaysTheScreenOutAgainAndRunsItsResizeHooks) {
    ASSERT_TRUE(app->Window()->changeNotification) << "the interface does not listen to the window";
    button->hooks->Set(InterfaceManager::kHookResize, kLightUp, {});
    // What the window server still had to say about the fixture's resize is
    // heard, and laid out, before the button is put back.
    DispatchPending();
    Frames(3);
    button->colour = kOwn;
    PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    Frames(3);
    ASSERT_EQ(button->colour, kOwn) << "a layout ran with nothing asking for it";

    // The same size: only the window's notification asks for the layout.
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    ASSERT_TRUE(RunUntil([&] { return button->colour == kLit; })) << "the resize hook never ran";
    EXPECT_EQ(app->interfaces.interfaceManager->canvasWidth, 1280);
    EXPECT_EQ(app->interfaces.interfaceManager->relayout, 0);
}

}  // namespace
}  // namespace kel

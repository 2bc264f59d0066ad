// The sprite cursor of the login screen, started as the program does against
// the project's own update server: a real pointer motion over the login
// button makes the window's cursor that button's cursor definition's sprite
// (the 5 x 5 arrow of the default sprites, with its hot spot), and moving off
// it gives the system arrow back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "app/windowed_loopback_fixture.h"
#include "platform/main_window.h"
#include "ui/interface_manager.h"

namespace kel {
namespace {

class CursorAppTest : public test::WindowedLoopbackFixture {
protected:
    // RGBA bytes of the cursor surface's pixel.
    static uint32_t PixelAt(const SDL_Surface& surface, int x, int y) {
        uint32_t value = 0;
        std::memcpy(&value, static_cast<const uint8_t*>(surface.pixels) + y * surface.pitch + x * 4, 4);
        return value;
    }
};

TEST_F(CursorAppTest, TheButtonsHoverCursorIsItsSpriteAndLeavingGivesTheArrowBack) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    MainWindow& window = *app->Window();
    StepFrame();
    EXPECT_EQ(window.cursor, nullptr) << "the system arrow before the pointer reaches the button";

    const ComponentRef& button = interfaces.FindComponent(10 << 16 | 8);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->hoverCursor, 3);
    // The button lies at (580, 260), 120 x 30; the sprite file may still be
    // on its way, so frames go on until the cursor is made.
    MovePointerTo(600, 270);
    ASSERT_TRUE(RunUntil([&] { return window.cursor != nullptr; })) << "applied " << interfaces.appliedCursor;
    EXPECT_EQ(interfaces.appliedCursor, 3);
    EXPECT_EQ(SDL_GetCursor(), window.cursor);
    ASSERT_NE(window.cursorSurface, nullptr);
    const SDL_Surface& surface = *window.cursorSurface;
    EXPECT_EQ(surface.w, 5);
    EXPECT_EQ(surface.h, 5);
    // Hot spot (2, 3) of the definition less the frame's place (1, 1) on its canvas.
    EXPECT_EQ(window.cursorHotSpot[0], 1);
    EXPECT_EQ(window.cursorHotSpot[1], 2);
    // Rows "k....", "kk...", "kwk..": black tip, white inside, clear outside.
    EXPECT_EQ(PixelAt(surface, 0, 0) >> 24, 0xFFu);
    EXPECT_EQ(PixelAt(surface, 1, 0) >> 24, 0u);
    EXPECT_EQ(PixelAt(surface, 1, 2), 0xFFFFFFFFu);

    // Staying on the button keeps the same cursor.
    SDL_Cursor* sprite = window.cursor;
    StepFrame();
    EXPECT_EQ(window.cursor, sprite);

    MovePointerTo(10, 10);
    StepFrame();
    EXPECT_EQ(interfaces.appliedCursor, -1);
    EXPECT_EQ(window.cursor, nullptr);
    EXPECT_EQ(window.cursorSurface, nullptr);
    EXPECT_EQ(window.cursorHotSpot[0], 0);
    EXPECT_NE(SDL_GetCursor(), nullptr) << "a system arrow is set";
}

}  // namespace
}  // namespace kel

// The offered display modes: the desktop size and its half, nothing else.
#include "platform/display_modes.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(DisplayModesTest, DesktopAndHalfAreOffered) {
    std::vector<DisplayMode> list;
    AppendOfferedModes(2560, 1440, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (DisplayMode{2560, 1440}));
    EXPECT_EQ(list[1], (DisplayMode{1280, 720}));
    struct Case {
        int32_t w, h;
        int want;
    } finds[] = {{2560, 1440, 0}, {1280, 720, 1}, {1024, 768, -1}, {1440, 2560, -1}};
    for (Case c : finds) EXPECT_EQ(FindDisplayModeIndex(list, c.w, c.h), c.want) << c.w << "x" << c.h;
    struct At {
        int index;
        DisplayMode want;
    } ats[] = {{0, {2560, 1440}}, {1, {1280, 720}}, {2, {0, 0}}, {-1, {0, 0}}};
    for (At a : ats) EXPECT_EQ(DisplayModeAt(list, a.index), a.want) << "index " << a.index;
}

TEST(DisplayModesTest, OddSizesHalveDownward) {
    std::vector<DisplayMode> list;
    AppendOfferedModes(1366, 767, list);
    EXPECT_EQ(list[1], (DisplayMode{683, 383}));
}

TEST(DisplayModesTest, RealDisplayOffersItsModeAndHalf) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("modes", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window), &mode), 0);
    std::vector<DisplayMode> list;
    Display::GetCurrentMode(window, list);
    EXPECT_EQ(list, (std::vector<DisplayMode>{{mode.w, mode.h}, {mode.w / 2, mode.h / 2}}));
    EXPECT_EQ(FindDisplayModeIndex(mode.w / 2, mode.h / 2, window), 1);
    int32_t w = -1, h = -1;
    GetDisplayModeAt(w, h, 0, window);
    EXPECT_EQ(w, mode.w);
    EXPECT_EQ(h, mode.h);
    GetDisplayModeAt(w, h, 2, window);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    SDL_DestroyWindow(window);
    // Without a window there is nothing to ask.
    list.clear();
    Display::GetCurrentMode(nullptr, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(FindDisplayModeIndex(mode.w, mode.h, nullptr), -1);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace kel

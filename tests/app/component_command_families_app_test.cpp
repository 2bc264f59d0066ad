// Scripts drive the game interface through the application in the
// loopback servers' world: the model commands relight the sword's model
// sprite (read back from the window), the drag commands set what the
// interface's gestures read, the menu commands restyle and fence the
// application's menu, and the pointer commands switch the game view off
// and name the one the walk stepped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app_script_client.h"
#include "app/assembled_script.h"
#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "ui/interface_change_replay.h"
#include "ui/mini_menu.h"
#include "ui/model_component.h"
#include "ui/model_sprite_renderer.h"

namespace kel {
namespace {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr int32_t kGameRoot = 13;
constexpr int32_t kSwordSprite = kGameRoot << 16 | 7;
// The blade alone within the 200 x 200 sprite at (1040, 60): the sky around
// it would outweigh the sword's own colour.
constexpr int kBladeX = 1040 + 96, kBladeY = 60 + 45, kBladeWidth = 6, kBladeHeight = 80;

std::string Ints(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) out += "    PushConstant int " + std::to_string(v) + "\n";
    return out;
}

class ComponentCommandFamiliesApp : public test::WorldLoopback {
protected:
    void EnterWorld() {
        StartWorldServer();
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWindowWidth, kWindowHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && World() != nullptr; })) << Describe() << "\n"
                                                                                   << LogText();
    }
    ComponentRef Show(int32_t id) {
        InterfaceManager& interfaces = *app->interfaces.interfaceManager;
        const ComponentRef& c = interfaces.FindComponent(id);
        if (!c) return {};
        LoadStatus status;
        const InterfaceGroupRef& group = interfaces.cache->GetGroup(status, id >> 16, 0);
        SetComponentHiddenInLists(group.get(), *c, 0);
        interfaces.relayout = 1;
        return c;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) StepFrame();
    }
    // Sums of the red and green light over the sword's rectangle: the
    // sprite's picture is written in sRGB, so each channel is taken back to
    // linear light (0..255) before it counts.
    void SwordChannels(int64_t& red, int64_t& green) {
        const test::Rgba8Image window = test::ReadWindow(kWindowWidth, kWindowHeight);
        red = green = 0;
        const auto linear = [](uint8_t v) {
            const double c = v / 255.0;
            return static_cast<int64_t>(255.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)));
        };
        for (int y = kBladeY; y < kBladeY + kBladeHeight; ++y)
            for (int x = kBladeX; x < kBladeX + kBladeWidth; ++x) {
                const uint8_t* p = &window.pixels[(size_t(y) * kWindowWidth + size_t(x)) * 4];
                red += linear(p[0]);
                green += linear(p[1]);
            }
    }
};

TEST_F(ComponentCommandFamiliesApp, ScriptsRelightTheSwordAndSetTheInterfacesPointerState) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const ComponentRef c = Show(kSwordSprite);
    ASSERT_TRUE(c) << "no sword sprite on the game interface";
    auto* sword = static_cast<ModelComponent*>(c.get());
    ModelSpriteRenderer* renderer = ModelComponent::SpriteRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(RunUntil([&] { return sword->drawnModel && renderer->drawsRendered > 3; }));
    Frames(3);
    int64_t whiteRed = 0, whiteGreen = 0;
    SwordChannels(whiteRed, whiteGreen);

    // A red light only: the sword's green falls and its red leads. Not all the
    // green goes: the sprite's irradiance is not the component's light.
    test::RunScript(*app, 910,
                    Ints({512, 256, 0, 255, 0, 0, -5, 1, -5, 3, kSwordSprite}) + "    op875\n" +
                        Ints({kSwordSprite}) + "    op997\n" + Ints({kSwordSprite}) + "    op473\n");
    EXPECT_FLOAT_EQ(sword->lightColour[1], 0.0f);
    Frames(3);
    int64_t red = 0, green = 0;
    SwordChannels(red, green);
    ASSERT_GT(whiteGreen, 0);
    // The squares' records light the sprite's scene more than the old
    // built-in light did, so its irradiance keeps about half the green.
    EXPECT_LT(green * 10, whiteGreen * 8) << "the green of the white light stays: " << green << " of "
                                      << whiteGreen;
    EXPECT_GT(red * 4, green * 5) << "no red light on the sword";

    // Drag settings and the pointer state the interface reads.
    InterfaceManager& interfaces = *app->interfaces.interfaceManager;
    test::RunScript(*app, 911,
                    Ints({300, kSwordSprite}) + "    op1344\n" + Ints({5, kSwordSprite}) + "    op53\n" +
                        Ints({17, 41}) + "    op724\n" + Ints({100, 50, 200, 80}) + "    op608\n" +
                        Ints({0x202020, 0, 0x404040, 0, -1, -1, -1, -1, -1, 0xFFFFFF, 0xFFFF00, -1}) +
                        "    op1397\n" + Ints({0}) + "    op175\n");
    EXPECT_EQ(sword->dragDeadZone, 44);
    EXPECT_EQ(sword->scrollDirections, 5);
    EXPECT_EQ(interfaces.baseCursor, 17);
    EXPECT_EQ(interfaces.fallbackEntryIcon, 41);
    EXPECT_EQ(interfaces.menuClickArea[2], 200);
    MiniMenu& menu = *app->interfaces.miniMenu;
    ASSERT_EQ(menu.activeLook, menu.skinnedLook.get());
    EXPECT_EQ(menu.skinnedLook->boxColour, 0x202020FFu);

    // The game view draws nothing while it is off, and the walk still names it.
    Frames(3);
    EXPECT_EQ(interfaces.gameViewDrawnLastFrame, 0) << "the world was drawn with the game view off";
    ASSERT_NE(interfaces.currentGameView, nullptr) << "the walk stepped no game view";
    const int32_t viewId = interfaces.currentGameView->ComponentId();
    test::RunScript(*app, 912, "    op383\n    op1114\n" + Ints({1}) + "    op175\n");
    Frames(3);
    EXPECT_EQ(interfaces.gameViewDrawnLastFrame, 1);
    EXPECT_EQ(viewId >> 16, kGameRoot);
}

}  // namespace
}  // namespace kel

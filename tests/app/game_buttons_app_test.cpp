// The game screen's buttons through the application against the loopback
// servers, clicked with real pointer events: "World map" opens the valley's
// map centred on the player and closes it again, "Settings" opens the panel
// whose rows choose a detail level (the graphics preset of the row, shown
// on the panel), and "Log out" asks the game server, which ends the
// session, and the client is back on its login screen.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "app/menu_app_fixture.h"
#include "gameserver/server_world.h"
#include "platform/client_state_listener.h"
#include "platform/graphics_settings.h"
#include "ui/interface_manager.h"
#include "ui/special/world_map.h"
#include "ui/text_component.h"
#include "world/scene/world_map_data.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

constexpr int32_t kGame = 13;
constexpr int32_t kWorldMap = kGame << 16 | 8;
constexpr int32_t kWorldMapButton = kGame << 16 | 36, kSettingsButton = kGame << 16 | 37;
constexpr int32_t kLogoutButton = kGame << 16 | gs::kLogoutButton;
constexpr int32_t kSettingsPanel = kGame << 16 | 48, kSettingsDetail = kGame << 16 | 52;
// The panel's rows of detail levels 1 to 5, then its "Close".
constexpr int32_t kSettingsLowest = kGame << 16 | 53, kSettingsClose = kGame << 16 | 58;
constexpr int32_t kComponentOp1 = 111;

class GameButtonsApp : public MenuAppFixture {
protected:
    InterfaceManager& Manager() { return *app->interfaces.interfaceManager; }
    bool Hidden(int32_t id) {
        const ComponentRef& c = Manager().FindComponent(id);
        return !c || c->hidden != 0;
    }
    std::string TextOf(int32_t id) {
        auto* text = dynamic_cast<TextComponent*>(Manager().FindComponent(id).get());
        return text ? text->text : "<no text component>";
    }
    // A left click on a component of the game screen (or of a panel on it):
    // the pointer over its middle shows its first op as the left-click
    // entry, which the click runs.
    void ClickOp(int32_t id, const std::string& option) {
        const ComponentRef& c = Manager().FindComponent(id);
        ASSERT_TRUE(c) << "no component " << (id >> 16) << ":" << (id & 0xFFFF);
        int x = c->computedX + c->computedWidth / 2, y = c->computedY + c->computedHeight / 2;
        // Laid out from its parent's corner, and that from its own parent's.
        for (const InterfaceComponent* p = c.get(); p->parentIndex != InterfaceComponent::kUnset;) {
            const ComponentRef& parent = Manager().FindComponent((id >> 16) << 16 | p->parentIndex);
            ASSERT_TRUE(parent);
            x += parent->computedX;
            y += parent->computedY;
            p = parent.get();
        }
        ASSERT_NO_FATAL_FAILURE(MoveTo(x, y));
        ASSERT_TRUE(RunUntil([&] {
            return Menu().leftClickEntry != nullptr && Menu().leftClickEntry->optionText == option;
        })) << Entries();
        EXPECT_EQ(Menu().leftClickEntry->action->id, menu_action::kComponentOp) << Entries();
        Click(x, y, SDL_BUTTON_LEFT);
    }
};

// The map opens on area 0, "Myr Valley", with its view on the map point of
// the player's tile, is drawn, and the same button closes it.
TEST_F(GameButtonsApp, TheWorldMapButtonOpensTheValleysMapOnThePlayerAndClosesIt) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ASSERT_TRUE(Hidden(kWorldMap)) << "the map starts closed";
    ASSERT_NO_FATAL_FAILURE(ClickOp(kWorldMapButton, "Open"));
    ASSERT_TRUE(RunUntil([&] { return !Hidden(kWorldMap); })) << "the map opened";
    WorldMapSystem* system = WorldMapSystem::Get();
    ASSERT_TRUE(system && system->state) << "the world map component made no state";
    WorldMapState& state = *system->state;
    EXPECT_EQ(state.areaId, 0);
    ASSERT_TRUE(RunUntil([&] { return state.loadState == 8 && state.visibleWidth > 0; }))
        << "load state " << state.loadState << ", visible width " << state.visibleWidth;
    const std::shared_ptr<PlayerEntity> local = Local();
    ASSERT_TRUE(local && state.area);
    int32_t mapX = 0, mapZ = 0;
    ASSERT_TRUE(state.area->GameToMap(0, static_cast<int32_t>(local->position[0]) >> 9,
                                      static_cast<int32_t>(local->position[2]) >> 9, mapX, mapZ));
    EXPECT_EQ(state.positionX, mapX - state.originX) << "centred on the player's tile";
    EXPECT_EQ(state.positionZ, mapZ - state.originZ);
    EXPECT_FALSE(state.centreOnPending) << "the pending point was used";

    ASSERT_NO_FATAL_FAILURE(ClickOp(kWorldMapButton, "Open"));
    ASSERT_TRUE(RunUntil([&] { return Hidden(kWorldMap); })) << "the second click closes it";
}

// A detail row applies its preset: "Lowest" is preset 1, whose table turns
// shadows, texturing and ground decoration off and records level 1, and the
// panel says so; "Medium" (preset 3) turns shadows on again, and the window
// with the panel open is compared with its golden; "Close" hides the panel.
TEST_F(GameButtonsApp, TheSettingsPanelsRowsChooseTheDetailLevelAndCloseHidesIt) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Hidden(kSettingsPanel)) << "the panel starts closed";
    GraphicsSettings& settings = *app->render.graphicsSettings;
    ASSERT_EQ(settings.autoSetup->value, 0) << "no preset chosen yet";
    ASSERT_NO_FATAL_FAILURE(ClickOp(kSettingsButton, "Open"));
    ASSERT_TRUE(RunUntil([&] { return !Hidden(kSettingsPanel); })) << "the panel opened";
    EXPECT_EQ(TextOf(kSettingsDetail), "Detail: Custom");
    StepFrame();

    ASSERT_NO_FATAL_FAILURE(ClickOp(kSettingsLowest, "Choose"));
    ASSERT_TRUE(RunUntil([&] { return settings.autoSetup->value == 1; })) << settings.autoSetup->value;
    EXPECT_EQ(settings.shadows->value, 0);
    EXPECT_EQ(settings.texturing->value, 0);
    EXPECT_EQ(settings.groundDecor->value, 0);
    EXPECT_EQ(TextOf(kSettingsDetail), "Detail: Lowest");
    ASSERT_NO_FATAL_FAILURE(ClickOp(kSettingsLowest + 2, "Choose"));
    ASSERT_TRUE(RunUntil([&] { return settings.autoSetup->value == 3; })) << settings.autoSetup->value;
    EXPECT_EQ(settings.shadows->value, 1) << "preset 3";
    EXPECT_EQ(TextOf(kSettingsDetail), "Detail: Medium");
    ASSERT_NO_FATAL_FAILURE(Golden("settings_panel"));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";

    ASSERT_NO_FATAL_FAILURE(ClickOp(kSettingsClose, "Close"));
    ASSERT_TRUE(RunUntil([&] { return Hidden(kSettingsPanel); })) << "its close row closes it";
}

// "Log out" reaches the game server as the button's op, the server ends
// the session with its logout packet and its link, and the client is back
// on the login screen.
TEST_F(GameButtonsApp, LogOutEndsTheSessionAtTheServerAndShowsTheLoginScreen) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ASSERT_EQ(app->GetState(), client_state::kInGame);
    ASSERT_NO_FATAL_FAILURE(ClickOp(kLogoutButton, "Log out"));
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kLoginScreen; }))
        << "client state " << app->GetState();
    bool asked = false;
    for (const std::vector<uint8_t>& op : Received(kComponentOp1))
        asked = asked || (op.size() == 8 && static_cast<int32_t>(op[4] << 24 | op[5] << 16 | op[6] << 8 |
                                                                 op[7]) == kLogoutButton);
    EXPECT_TRUE(asked) << "the button's op 1 reached the server";
    EXPECT_TRUE(world_->With([](gs::ServerWorld& w) { return w.LoggedOut(); }));
    bool ended = false;
    for (const auto& session : game_->Sessions()) ended = ended || session->Ended();
    EXPECT_TRUE(ended) << "the server ended the session";
    ASSERT_TRUE(RunUntil([&] { return Manager().rootId == 10; })) << "root interface " << Manager().rootId;
}

}  // namespace
}  // namespace kel

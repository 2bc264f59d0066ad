// A component's op keys in the program as it starts against the project's
// own update server: a real SDL key press, and then a typed character, held
// by the login button's op key table start target mode from it, named by
// the button's menu name from its interface record.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/key_events.h"
#include "app/session_input_state.h"
#include "app/windowed_loopback_fixture.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"

namespace kel {
namespace {

class OpKeysAppTest : public test::WindowedLoopbackFixture {
protected:
    void Key(uint32_t type, SDL_Keycode key) { test::SendKey(*app, type, key); }
    void Type(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        SDL_strlcpy(e.text.text, text, sizeof e.text.text);
        test::SendEvent(*app, e);
    }
};

constexpr int32_t kButton = 10 << 16 | 8;

TEST_F(OpKeysAppTest, AHeldKeyAndATypedCharacterStartTargetModeFromTheButton) {
    ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_))) << app->StartupError();
    ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << "state " << app->GetState();
    InterfaceInputSystem* interfaceInput = app->InterfaceInput();
    ASSERT_NE(interfaceInput, nullptr);
    ComponentInput& input = interfaceInput->input;
    const ComponentRef button = app->interfaces.interfaceManager->FindComponent(kButton);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->menuName, "Log in");

    const int32_t key = SessionInputState::GameKeyCode(SDLK_F5);
    ASSERT_GT(key, 0);
    button->keyTable = std::make_unique<OpKeyTable>();
    button->keyTable->SetKeys(OpKeyTable::kTargetSlot, {key}, {0});
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_EQ(app->interfaces.interfaceManager->targetMode.active, 0) << "no key down, nothing fires";

    Key(SDL_KEYDOWN, SDLK_F5);
    ASSERT_TRUE(RunUntil([&] { return app->interfaces.interfaceManager->targetMode.active == 1; }));
    EXPECT_EQ(app->interfaces.interfaceManager->targetMode.name, "Log in");
    EXPECT_EQ(app->interfaces.interfaceManager->targetMode.sourceId, kButton);
    input.RaiseTargetHook();
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_EQ(app->interfaces.interfaceManager->targetMode.active, 0)
        << "a held key without repeat fires once";
    Key(SDL_KEYUP, SDLK_F5);
    StepFrame();
    EXPECT_EQ(button->keyTable->nextAllowedTicks[OpKeyTable::kTargetSlot], 0) << "released";

    button->keyTable->SetKeys(OpKeyTable::kTargetSlot, {}, {});
    button->keyTable->SetCharKey(OpKeyTable::kTargetSlot, 'z');
    Type("z");
    ASSERT_TRUE(RunUntil([&] { return app->interfaces.interfaceManager->targetMode.active == 1; }));
    EXPECT_EQ(app->interfaces.interfaceManager->targetMode.name, "Log in");
}

}  // namespace
}  // namespace kel

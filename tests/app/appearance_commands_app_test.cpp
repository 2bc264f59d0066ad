// The appearance commands in the running client: a script measures a text
// of the default login screen with the font the application loaded, and
// shows an object on it, all through the objects MyrApp made.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/assembled_script.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "defs/registry/definition_registry.h"
#include "script/script_manager.h"
#include "script_asm/script_assembler.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"
#include "ui/text/font.h"
#include "ui/text_component.h"

namespace kel {
namespace {

using test::RunScript;

constexpr int32_t kLoginRoot = 10;
constexpr int32_t kUsername = kLoginRoot << 16 | 5;   // a text in font 0
constexpr int32_t kUsernameBox = kLoginRoot << 16 | 4;  // a rectangle

using AppearanceCommandsApp = test::LoopbackAppTest;

std::string Int(int32_t v) { return "    PushConstant int " + std::to_string(v) + "\n"; }

TEST_F(AppearanceCommandsApp, AScriptMeasuresALoginTextWithTheLoadedFont) {
    std::unique_ptr<MyrApp> started;
    uint32_t tick = 0;
    ASSERT_NO_FATAL_FAILURE(StartReady(started, tick));
    MyrApp& app = *started;
    ASSERT_NE(app.script.scriptManager, nullptr);
    InterfaceManager& interfaces = *app.interfaces.interfaceManager;
    ASSERT_NO_FATAL_FAILURE(AttachLoginRoot(interfaces, kLoginRoot));
    const SharedRef<FontMetrics>* font = app.data.definitionRegistry->fonts.Find(0);
    ASSERT_TRUE(font != nullptr && *font) << "the default data's font 0";
    const int32_t advance = GlyphAdvance(**font, 'a');
    ASSERT_GT(advance, 0);

    // The caret after "a" goes into the rectangle's position, the character
    // at that point into its transparency.
    RunScript(app, 900,
              "    PushConstant string \"ab\"\n" + Int(kUsername) + "    op1202\n" + Int(1) + Int(kUsername) +
                  "    op374\n" + Int(0) + Int(0) + Int(kUsernameBox) + "    op1409\n" + Int(advance) + Int(0) +
                  Int(kUsername) + "    op991\n" + Int(kUsernameBox) + "    op639\n" + Int(3) + Int(4) +
                  Int(kUsername) + "    op782\n");
    LoadStatus status = LoadStatus::kNotYet;
    const ComponentRef box = interfaces.cache->GetComponent(status, kUsernameBox);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->xValue, advance);
    EXPECT_EQ(box->yValue, FontMaxAscent(**font)) << "the first line's caret offset";
    EXPECT_EQ(box->opacity, 255 - 1) << "character 1 is at the caret after the first";
    const ComponentRef text = interfaces.cache->GetComponent(status, kUsername);
    ASSERT_TRUE(text);
    EXPECT_EQ(dynamic_cast<TextComponent&>(*text).text, "ab");
    EXPECT_EQ(text->GetObjectId(), 3);
    EXPECT_EQ(text->GetObjectCount(), 4);
    app.Shutdown();
}

}  // namespace
}  // namespace kel

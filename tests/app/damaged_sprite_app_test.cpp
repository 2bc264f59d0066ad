// A damaged sprite in the game data, served by the project's own update
// server and drawn by the running client: the login background as a palette
// sprite whose canvas is 0 x 0, so its right and bottom margins are minus its
// size. The login screen must draw as it does with the sound picture.
#include <gtest/gtest.h>
#include <json/json.h>
#include "gamedata/game_data_source.h"

#include <fstream>

#include "app/loopback_app_fixture.h"
#include "app/windowed_loopback_fixture.h"
#include "asset/texture/texture_manager.h"
#include "ui/interface_manager.h"

namespace kel {
namespace {

constexpr uint32_t kSpriteArchive = 8;
constexpr uint32_t kBackgroundGroup = 20;

class DamagedSpriteAppTest : public test::WindowedLoopbackFixture {
protected:
    void SetUp() override {
        WindowedLoopbackFixture::SetUp();
        if (IsSkipped()) return;
        // The same texels, stored in the palette form with no canvas room.
        std::ifstream source(std::string(kel::gamedata::kDefaultDataDir) + "/8.json");
        Json::Value sprites;
        source >> sprites;
        Json::Value background;
        for (const Json::Value& g : sprites["groups"])
            if (g.isMember("id") && g["id"].asUInt() == kBackgroundGroup) background = g;
        ASSERT_TRUE(background.isMember("sprite")) << "no background sprite in the source";
        background["sprite"].removeMember("form");
        background["sprite"].removeMember("alpha");
        background["sprite"]["canvas"] = Json::Value(Json::arrayValue);
        background["sprite"]["canvas"].append(0);
        background["sprite"]["canvas"].append(0);
        std::vector<kx9peer::SourceArchive> archives = gamedata::DefaultGameData();
        bool replaced = false;
        for (kx9peer::SourceArchive& archive : archives)
            for (kx9peer::SourceGroup& group : archive.groups)
                if (archive.id == kSpriteArchive && group.id == kBackgroundGroup) {
                    group.files[0] = gamedata::EncodeFile(background, kSpriteArchive, kBackgroundGroup);
                    replaced = true;
                }
        ASSERT_TRUE(replaced);
        server_->Stop();
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(
            kx9peer::BuildData(archives, test::SizedBuild(), key_.get()));
        server_->Start();
    }
};

TEST_F(DamagedSpriteAppTest, ABackgroundWithNoCanvasDrawsAsTheLoginScreenGoldenShows) {
    if (test::UpdatingGoldens()) GTEST_SKIP() << "reads the login screen's golden; its own test writes it";
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    SharedRef<TextureEntry> background = app->interfaces.textureManager->Acquire(kBackgroundGroup);
    ASSERT_TRUE(RunUntil([&] { return background->IsValid(); })) << "the damaged sprite never loaded";
    const TextureSlot& slot = background->page->slots[static_cast<size_t>(background->slot)];
    ASSERT_LT(slot.margins[2], 0) << "the served sprite is not the damaged one";
    ASSERT_LT(slot.margins[3], 0);
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_GT(app->interfaces.interfaceManager->drawnCount, 5u);
    // A canvas with no extent is no canvas: the picture fills its component.
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("login_screen_1280x720.png", "damaged_background_actual.png", 1280, 720));
}

}  // namespace
}  // namespace kel

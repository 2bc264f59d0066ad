// Sprites of the default game data through the running client: fetched from
// the project's own update server, placed in page textures by the frame
// step's pending step and read back from GL, compared with the pictures of
// the readable game-data source.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/launcher_key_preferences.h"
#include "app/loopback_app_fixture.h"
#include "app/windowed_app_fixture.h"
#include "asset/image/sprite_cache.h"
#include "asset/image/sprite_store.h"
#include "asset/texture/texture_manager.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore_test_support.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "gamedata/game_data_source.h"
#include "gamedata/image_encoders.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"
#include "platform/user_folder.h"

namespace kel {
namespace {

class SpriteLoopback : public test::WindowedAppFixture {
protected:
    void SetUp() override {
        WindowedAppFixture::SetUp();
        if (IsSkipped()) return;
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        key_.reset(kx9peer::GenerateRsaKey(1024));
        std::ifstream source(std::string(kel::gamedata::kDefaultDataDir) + "/8.json");
        Json::Value json;
        source >> json;
        sprites_ = json;
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(
            kx9peer::BuildData(gamedata::ReadGameDataSource(kel::gamedata::kDefaultDataDir),
                               kx9peer::BuildOptions{}, key_.get()));
        server_->Start();
        launcherFolder_ = test::WriteLauncherKeyPreferences(temp_, key_.get());
        ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_)))
            << app->StartupError();
        app->LeaveTickOnlyMode();
    }
    void TearDown() override {
        WindowedAppFixture::TearDown();
        std::remove((launcherFolder_ + "/preferences.cfg").c_str());
        if (server_) server_->Stop();
    }
    // Client ticks and frames until `done`, at most 60 s.
    template <typename Done>
    bool RunUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            if (DiskCache* disk = app->data.kx9Client->Disk()) disk->SetClock(&test::FastClock);
            ++tick_;
            app->TickClient(tick_, tick_, true);
            app->FrameStep(0.016f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Frame `frame` of sprite group `group` as the source describes it.
    std::vector<uint8_t> SourcePixels(uint32_t group, Json::ArrayIndex frame, uint32_t& w, uint32_t& h) {
        for (const Json::Value& g : sprites_["groups"])
            if (g.isMember("id") && g["id"].asUInt() == group)
                return gamedata::PicturePixels(g["sprite"]["frames"][frame], w, h);
        ADD_FAILURE() << "no group " << group << " in the source";
        return {};
    }
    // An entry's rectangle of its page texture, `inset` texels in from each side.
    static std::vector<uint8_t> ReadBack(const TextureEntry& entry, int32_t inset) {
        const TexturePage& page = *entry.page;
        const TextureSlot& slot = page.slots[static_cast<size_t>(entry.slot)];
        std::vector<uint8_t> all(static_cast<size_t>(page.size) * page.size * 4);
        glBindTexture(GL_TEXTURE_2D, page.texture->Name());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<uint8_t> out;
        for (int32_t y = slot.y + inset; y < slot.y + slot.height - inset; ++y)
            out.insert(out.end(), &all[(static_cast<size_t>(y) * page.size + slot.x + inset) * 4],
                       &all[(static_cast<size_t>(y) * page.size + slot.x + slot.width - inset) * 4]);
        return out;
    }

    kvtest::TempFolder temp_;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
    std::string launcherFolder_;
    Json::Value sprites_;
    uint32_t tick_ = 0;
};

TEST_F(SpriteLoopback, TheLoginBackgroundReachesItsPageTexture) {
    ASSERT_NE(app->interfaces.textureManager, nullptr);
    SharedRef<TextureEntry> background = app->interfaces.textureManager->Acquire(20);
    ASSERT_TRUE(background);
    ASSERT_TRUE(RunUntil([&] { return background->IsValid(); })) << "the pending step never placed it";
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> expected = SourcePixels(20, 0, w, h);
    const TextureSlot& slot = background->page->slots[static_cast<size_t>(background->slot)];
    EXPECT_EQ(slot.imageWidth, static_cast<int32_t>(w));
    EXPECT_EQ(slot.imageHeight, static_cast<int32_t>(h));
    EXPECT_EQ(ReadBack(*background, 1), expected) << "the texels inside the border";
}

TEST_F(SpriteLoopback, TheStoreAndTheCacheServeSpritesByIdFromTheServer) {
    ASSERT_NE(app->interfaces.spriteStore, nullptr);
    SharedRef<SpriteFrameList> icons;
    ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(icons = app->interfaces.spriteStore->Load(23, true)); }));
    ASSERT_EQ(icons->frames.size(), 3u);
    EXPECT_FALSE(icons->frames[1].texture) << "the empty frame has no texture";
    for (Json::ArrayIndex f : {0u, 2u}) {
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> expected = SourcePixels(23, f, w, h);
        ASSERT_TRUE(icons->frames[f].texture && icons->frames[f].texture->IsValid()) << "frame " << f;
        EXPECT_EQ(ReadBack(*icons->frames[f].texture, 0), expected) << "frame " << f;
    }
    ASSERT_NE(app->interfaces.spriteCache, nullptr);
    ASSERT_TRUE(RunUntil([&] { return static_cast<bool>(app->interfaces.spriteCache->Get(21)); }));
    const SharedRef<SpriteCacheItem>& button = app->interfaces.spriteCache->Get(21);
    Json::Value source;
    for (const Json::Value& g : sprites_["groups"])
        if (g.isMember("id") && g["id"].asUInt() == 21) source = g["sprite"];
    const std::vector<uint8_t> written = gamedata::EncodeSpriteSource(source);
    ASSERT_EQ(button->data->Length(), written.size());
    EXPECT_EQ(std::memcmp(button->data->Data(), written.data(), written.size()), 0)
        << "the file as the server sent it";
}

}  // namespace
}  // namespace kel

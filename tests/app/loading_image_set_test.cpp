// The loading images: ready only when all three textures are placed and the
// sprite is there; the textures are asked for once, a missing sprite again.
// The texture manager and the sprite cache are the real ones on a GL context.
#include "app/loading_image_set.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "asset/image/sprite_file_table.h"
#include "gamedata/image_encoders.h"
#include "gfx/gl/gl_checked_context.h"

namespace kel {
namespace {

// The tests feed these same bytes in both as texture files and as sprite files.
std::vector<uint8_t> OnePixelSprite() {
    gamedata::PaletteSpriteFrame frame;
    frame.width = frame.height = 1;
    frame.indices = {1};
    return gamedata::EncodePaletteSprite(1, 1, {0x808080}, {frame});
}

class LoadingImageSetTest : public test::GlCheckedContext {
protected:
    // SDL's video subsystem comes up before the base class's set-up, and the manager and cache are
    // made after it. A failed SDL start returns early and leaves both pointers null.
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        test::GlCheckedContext::SetUp();
        textures = std::make_unique<TextureManager>(&files, 64);
        sprites = std::make_unique<SpriteCache>(textures.get(), &files);
    }
    void TearDown() override {
        test::GlCheckedContext::TearDown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The cache holds a raw pointer to the texture manager, so it goes first, and both go while
    // the GL context still exists.
    void BeforeContextGoes() override {
        sprites.reset();
        textures.reset();
    }

    // Declared first and so destroyed last, because the manager and the cache both keep its
    // address.
    testing::SpriteFileTable files;
    std::unique_ptr<TextureManager> textures;
    std::unique_ptr<SpriteCache> sprites;
};

TEST_F(LoadingImageSetTest, ReadyOnlyWithEveryTexturePlacedAndTheSprite) {
    LoadingImageSet set;
    set.textureIds = {11, 12, 13};
    set.spriteId = 40;

    // This first call itself sends the requests, and a missing first texture does not keep the
    // third from being asked for.
    EXPECT_FALSE(set.Ready(*textures, *sprites)) << "nothing arrived yet";
    EXPECT_EQ(files.requests[11], 1);
    EXPECT_EQ(files.requests[13], 1);
    files.Arrive(11, OnePixelSprite());
    files.Arrive(12, OnePixelSprite());
    files.Arrive(40, OnePixelSprite());
    textures->RunPendingStep();
    EXPECT_FALSE(set.Ready(*textures, *sprites)) << "the third texture is not placed";
    files.Arrive(13, OnePixelSprite());
    textures->RunPendingStep();
    EXPECT_TRUE(set.Ready(*textures, *sprites));
    // Three calls have made two asks: the first found no file, the second took the sprite that had
    // arrived, and the third already had it.
    EXPECT_EQ(files.ensures[40], 2) << "the sprite is asked for again only while missing";
    EXPECT_TRUE(set.Ready(*textures, *sprites));
    EXPECT_EQ(files.ensures[40], 2);

    textures->ResetPages();
    EXPECT_FALSE(set.Ready(*textures, *sprites)) << "the check is made afresh each time";
}

TEST_F(LoadingImageSetTest, WithoutTheSpriteItIsNotReady) {
    LoadingImageSet set;
    set.textureIds = {1, 2, 3};
    set.spriteId = 9;
    for (uint32_t g : {1u, 2u, 3u}) files.Arrive(g, OnePixelSprite());
    EXPECT_FALSE(set.Ready(*textures, *sprites));
    EXPECT_FALSE(set.Ready(*textures, *sprites));
    // Sprite 9 never arrives, so each of the two calls asks for it again.
    EXPECT_EQ(files.ensures[9], 2);
}

}  // namespace
}  // namespace kel

// The running client's texture paths against the project's own update
// server serving the default game data: material textures fetched through
// the update client into the renderer's texture cache and its atlases by the
// frame step, and read back from GL texel for texel.
#include <openssl/evp.h>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher_key_preferences.h"
#include "app/loopback_app_fixture.h"
#include "app/windowed_loopback_fixture.h"
#include "asset/texture/texture_atlas_set.h"
#include "cache/kvstore_test_support.h"
#include "gamedata/game_data_source.h"
#include "gamedata/texture_encoders.h"
#include "render/renderer.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"
#include "platform/user_folder.h"

namespace kel {
namespace {

gamedata::RgbaImage SourceImage(const char* name) {
    // Appended in steps: GCC 12 warns falsely on a chain of string +.
    std::string path(kel::gamedata::kDefaultDataDir);
    path += "/textures/";
    path += name;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return gamedata::ReadPlainImage(text.str());
}

std::vector<uint8_t> ReadLevel(uint32_t name, int level, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    GLint width = 0, height = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> all(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<uint8_t> out;
    for (uint32_t row = y; row < y + h; ++row)
        out.insert(out.end(), all.begin() + (row * static_cast<uint32_t>(width) + x) * 4,
                   all.begin() + (row * static_cast<uint32_t>(width) + x + w) * 4);
    return out;
}

class TextureLoopbackAppTest : public test::WindowedLoopbackFixture {
protected:
    void SetUp() override {
        WindowedLoopbackFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_)))
            << app->StartupError();
        app->LeaveTickOnlyMode();
        ASSERT_NE(app->render.renderer, nullptr);
    }
};

TEST_F(TextureLoopbackAppTest, MaterialTexturesComeFromTheServerIntoGl) {
    TextureCache& cache = *app->render.renderer->textureCache;
    SharedRef<Texture> brick;
    ASSERT_TRUE(RunUntil([&] {
        brick = cache.Get(TextureKind::Plain, 1, TextureFlags::Rgba8, false, false);
        return static_cast<bool>(brick);
    })) << "texture 1 never arrived";
    const auto chain = gamedata::MipChain(SourceImage("brick.ppm"));
    ASSERT_EQ(brick->desc.width, 16u);
    for (size_t l = 0; l < chain.size(); ++l)
        EXPECT_EQ(ReadLevel(brick->Name(), static_cast<int>(l), 0, 0, chain[l].width, chain[l].height),
                  chain[l].texels)
            << "level " << l;

    // A material on texture 2 through the renderer's atlases, usable once
    // the frame step has uploaded it and let it settle.
    MaterialRequest grass;
    grass.materialId = 5;
    grass.textures[0] = 2;
    grass.sizes[0] = 16;
    SharedRef<TextureSet> set = TextureSet::Request(*app->render.renderer->atlases, 1, {grass});
    ASSERT_TRUE(set);
    ASSERT_TRUE(RunUntil([&] { return set->Usable(); })) << "the atlas never settled";
    ASSERT_TRUE(RunUntil([&] { return set->atlas->pendingBlocks.empty(); }));
    glFinish();
    const TextureAtlas& atlas = *set->atlas;
    const AtlasTextureRecord& record = atlas.textures.at(2);
    const uint32_t cell = atlas.parameters.cellSize;
    const gamedata::RgbaImage source = SourceImage("grass.ppm");
    EXPECT_EQ(ReadLevel(atlas.atlasTexture_->Name(), 0, static_cast<uint32_t>(record.column) * cell,
                        static_cast<uint32_t>(record.row) * cell, 16, 16),
              source.texels);

    // Ageing in the frame step: held by nobody, the texture leaves the cache.
    brick.Reset();
    const uint64_t key = TextureCache::TextureKey(TextureKind::Plain, 1, TextureFlags::Rgba8, false);
    EXPECT_TRUE(cache.TextureEntries().Contains(key));
    for (int frame = 0; frame < 101; ++frame) app->FrameStep(0.016f);
    EXPECT_FALSE(cache.TextureEntries().Contains(key));
}

}  // namespace
}  // namespace kel

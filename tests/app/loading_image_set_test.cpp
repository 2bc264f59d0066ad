// The loading images: ready only when all three textures are ready and the
// sprite is there; the textures are asked for once, a missing sprite again.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "app/loading_image_set.h"
#include "asset/sprite_cache.h"
#include "core/memory/shared_block.h"

namespace kel {
namespace {

// Entries a test makes ready by hand, as the upload would.
class TestTextures final : public TextureManager {
public:
    SharedRef<TextureEntry> Acquire(uint64_t key) override {
        asked.push_back(key);
        SharedRef<TextureEntry>& entry = entries[key];
        if (!entry) entry = MakeShared<TextureEntry>(TextureEntry{key, 0, false});
        return entry;
    }
    std::map<uint64_t, SharedRef<TextureEntry>> entries;
    std::vector<uint64_t> asked;
};

class TestSprites final : public SpriteCache {
public:
    SharedRef<void> Get(int32_t id) override {
        asked.push_back(id);
        return present ? SharedRef<void>(MakeShared<int>(id)) : SharedRef<void>();
    }
    bool present = false;
    std::vector<int32_t> asked;
};

TEST(LoadingImageSet, ReadyOnlyWithEveryTextureReadyAndTheSprite) {
    LoadingImageSet set;
    set.textureIds = {11, 12, 13};
    set.spriteId = 40;
    TestTextures textures;
    TestSprites sprites;

    EXPECT_FALSE(set.Ready(textures, sprites)) << "nothing ready yet";
    EXPECT_EQ(textures.asked, (std::vector<uint64_t>{11, 12, 13}));
    textures.entries[11]->ready = true;
    textures.entries[12]->ready = true;
    sprites.present = true;
    EXPECT_FALSE(set.Ready(textures, sprites)) << "the third texture is not ready";
    textures.entries[13]->ready = true;
    EXPECT_TRUE(set.Ready(textures, sprites));
    EXPECT_EQ(textures.asked.size(), 3u) << "the textures are asked for only once";
    EXPECT_EQ(sprites.asked, (std::vector<int32_t>{40, 40})) << "asked again only while missing";

    textures.entries[12]->ready = false;
    EXPECT_FALSE(set.Ready(textures, sprites)) << "the check is made afresh each time";
}

TEST(LoadingImageSet, WithoutTheSpriteItIsNotReady) {
    LoadingImageSet set;
    TestTextures textures;
    TestSprites sprites;
    set.Ready(textures, sprites);
    for (auto& [key, entry] : textures.entries) entry->ready = true;
    EXPECT_FALSE(set.Ready(textures, sprites));
    EXPECT_EQ(sprites.asked.size(), 2u);
}

}  // namespace
}  // namespace kel

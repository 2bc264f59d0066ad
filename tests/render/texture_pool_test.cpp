// The renderer tick's release of pooled textures: what holds a texture back,
// the delay, the release at once, and what a released slot gives back.
#include <gtest/gtest.h>

#include <chrono>

#include "core/memory/shared_block.h"
#include "render/renderer.h"
#include "render/texture_pool.h"

namespace kel {
namespace {

using Clock = TexturePool::Clock;
using std::chrono::milliseconds;

SharedRef<PooledTexture> Pooled(bool atOnce = false) {
    SharedRef<PooledTexture> entry = MakeShared<PooledTexture>();
    entry->texture = MakeShared<Texture2D>();
    entry->releaseAtOnce = atOnce;
    return entry;
}

TEST(TexturePoolTest, ATextureGoesOnlyOnceNothingHoldsItForTheDelay) {
    const Clock::time_point t0 = Clock::now();
    TexturePool pool(500);
    SharedRef<PooledTexture> held = Pooled();
    const SharedRef<Texture> texture = held->texture;
    const int32_t slot = pool.Add(held, {0, 0, 64, 32});
    held->users = 1;
    struct Step {
        int32_t atMs;
        int32_t users;
        bool keepHandle;
        bool released;
    } steps[] = {
        {0, 1, true, false},     // in use
        {100, 0, true, false},   // someone else still holds it
        {200, 0, false, false},  // nothing holds it: the countdown starts
        {600, 1, false, false},  // taken up again before the delay ran out
        {700, 0, false, false},  // free again: a new countdown
        {1100, 0, false, false}, {1200, 0, false, true},
    };
    for (const Step& s : steps) {
        if (!s.keepHandle) held.Reset();
        pool.slots[size_t(slot)].entry->users = s.users;
        pool.ReleaseUnused(t0 + milliseconds(s.atMs));
        EXPECT_EQ(pool.Empty(), s.released) << s.atMs;
    }
    EXPECT_EQ(texture.UseCount(), 1) << "the pool let go of its texture";
    EXPECT_FALSE(pool.slots[size_t(slot)].entry);
    ASSERT_EQ(pool.freeSlots.size(), 1u);
    EXPECT_EQ(pool.freeRects[TexturePool::SizeKey(64, 32)].size(), 1u);
    EXPECT_EQ(pool.freedArea, 64 * 32);
    EXPECT_TRUE(pool.sizeMap.empty());
    // The slot given back is the next one filled.
    EXPECT_EQ(pool.Add(Pooled(), {64, 0, 8, 8}), slot);
}

TEST(TexturePoolTest, AReleaseAtOnceGoesOnTheTickAfterNothingHoldsIt) {
    const Clock::time_point t0 = Clock::now();
    TexturePool pool(60000);
    pool.Add(Pooled(true), {0, 0, 4, 4});
    pool.Add(Pooled(false), {4, 0, 4, 4});
    pool.ReleaseUnused(t0);
    EXPECT_EQ(pool.used.size(), 2u);
    pool.ReleaseUnused(t0);
    ASSERT_EQ(pool.used.size(), 1u);
    EXPECT_EQ(pool.used[0], 1);
    EXPECT_EQ(pool.sizeMap.size(), 1u);
}

TEST(TexturePoolTest, TheTickDropsAPoolLeftEmpty) {
    Renderer renderer;
    SharedRef<TexturePool> pool = MakeShared<TexturePool>(0);
    pool->Add(Pooled(true), {0, 0, 2, 2});
    renderer.texturePools.push_back(pool);
    renderer.Tick();
    EXPECT_EQ(renderer.texturePools.size(), 1u);
    renderer.Tick();
    EXPECT_TRUE(renderer.texturePools.empty());
    EXPECT_TRUE(pool->Empty());
}

}  // namespace
}  // namespace kel

// The water drawable's texture readiness, its local-to-world box and its
// draw-item pool, without a GL context.
#include "scene_draw/water_body_drawable.h"

#include "core/memory/shared_block.h"
#include "gl/textures/texture.h"

#include <gtest/gtest.h>

#include <vector>

namespace kel {
namespace {

TEST(WaterTexturesTest, ReadyOnlyWhenEverySetTextureIsThere) {
    struct Case {
        int32_t ids[4];
        bool held[4];
        int32_t tier;
        bool ready;
    };
    const Case cases[] = {
        {{-1, -1, -1, -1}, {false, false, false, false}, 3, true},  // nothing to ask for
        {{5, -1, -1, -1}, {false, false, false, false}, 3, false},  // still loading
        {{5, 6, -1, 7}, {true, true, false, true}, 3, true},        // all there
        {{5, 6, 8, -1}, {true, true, false, false}, 3, false},      // the foam is missing
        {{5, 6, 8, 9}, {false, false, false, false}, 2, true},      // low tiers draw without them
    };
    for (const Case& c : cases) {
        WaterTextures t;
        for (int i = 0; i < 4; ++i) {
            t.ids[i] = c.ids[i];
            if (c.held[i]) t.handles[i] = MakeShared<Texture2D>();
        }
        EXPECT_EQ(t.Request(nullptr, c.tier, false), c.ready) << c.ids[0] << " " << c.ids[2] << " tier " << c.tier;
    }
}

// Flags 2 (BC3) for the first compressed family, 4 (ETC2) for the second,
// each only while compression is allowed; else 32 (RGBA8).
TEST(WaterTexturesTest, FormatFlagsFollowTheDeviceAndTheCompressionSetting) {
    struct Case {
        bool dxt, etc2, allowed;
        uint32_t flags;
    };
    const Case cases[] = {
        {true, false, true, 2u},  {false, true, true, 4u},   {true, true, true, 2u},
        {true, false, false, 32u}, {false, true, false, 32u}, {false, false, true, 32u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaterTextures::Flags(c.dxt, c.etc2, c.allowed), c.flags)
            << c.dxt << " " << c.etc2 << " " << c.allowed;
}

TEST(WaterBodyDrawableTest, WorldBoxFollowsTheOwnersMatrix) {
    WaterBodyDrawable drawable;
    drawable.bounds.min[0] = 100.0f;
    drawable.bounds.max[0] = 200.0f;
    drawable.bounds.min[1] = drawable.bounds.max[1] = 96.0f;
    drawable.bounds.min[2] = 300.0f;
    drawable.bounds.max[2] = 400.0f;
    EXPECT_FLOAT_EQ(drawable.WorldBox().min[0], 100.0f) << "no owner: the identity";
    Matrix4 square = Matrix4::Identity;
    square.m[12] = 50 * 32768.0f;
    square.m[14] = 49 * 32768.0f;
    drawable.transform = square.m;
    const BoundingBox box = drawable.WorldBox();
    EXPECT_FLOAT_EQ(box.min[0], 50 * 32768.0f + 100.0f);
    EXPECT_FLOAT_EQ(box.max[2], 49 * 32768.0f + 400.0f);
    EXPECT_FLOAT_EQ(box.max[1], 96.0f);
    EXPECT_EQ(drawable.TriangleCount(), 0u);
    EXPECT_FALSE(drawable.HasGpuData());
}

#if !MYR_POOL_PASSTHROUGH
// Only where the pools are real: a passthrough build makes every item a heap block.
TEST(WaterDrawItemTest, TheItemPastThePoolComesFromTheHeap) {
    std::vector<DrawItemRef> items;
    for (int i = 0; i < 257; ++i) items.push_back(WaterDrawItem::Make());
    int pooled = 0;
    for (const DrawItemRef& item : items) pooled += static_cast<WaterDrawItem*>(item.Get())->InPool() ? 1 : 0;
    EXPECT_EQ(pooled, 256);
    EXPECT_FALSE(static_cast<WaterDrawItem*>(items.back().Get())->InPool());
    items.clear();
    // Released, the pool hands its slots out again.
    DrawItemRef again = WaterDrawItem::Make();
    EXPECT_TRUE(static_cast<WaterDrawItem*>(again.Get())->InPool());
}
#endif

}  // namespace
}  // namespace kel

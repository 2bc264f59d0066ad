// The object sprite's key and item camera: which bits the key carries, how
// far the camera stands for the outline modes and the small render, where
// the turns and offsets put the model, and the clip planes around its box.
#include <gtest/gtest.h>

#include <cmath>

#include "defs/types/item_definition.h"
#include "scene_draw/object_sprite_renderer.h"

namespace kel {
namespace {

TEST(ObjectSpriteKey, CarriesTheItemTheOutlineTheColoursAndTheShadow) {
    EXPECT_EQ(ObjectSpriteKey(4, 0, false, 0), (uint64_t{1} << 17) | 4u);
    EXPECT_EQ(ObjectSpriteKey(-1, 0, false, 0), ~uint64_t{0}) << "no item: no small-page bit to add";
    EXPECT_EQ(ObjectSpriteKey(4, 2, true, 0x102030), (uint64_t{0x102030} << 21) | (uint64_t{1} << 20) |
                                                         (uint64_t{2} << 18) | (uint64_t{1} << 17) | 4u);
    EXPECT_NE(ObjectSpriteKey(4, 0, false, 1), ObjectSpriteKey(4, 0, false, 0)) << "a shadow makes a new key";
}

struct CameraCase {
    uint32_t outline;
    bool small;
    float distance;
};

TEST(ObjectSpriteCamera, StandsFartherForWideOutlinesAndSmallRenders) {
    ItemDefinition item(nullptr, 4);
    item.spriteZoom = 1001;
    const float lo[3] = {-10, 0, -10}, hi[3] = {10, 100, 10};
    for (const CameraCase& c : {CameraCase{0, false, 4004.0f}, CameraCase{1, false, 4004.0f},
                                CameraCase{2, false, 4324.0f}, CameraCase{3, true, 6004.0f}}) {
        const ObjectSpriteCamera camera = MakeObjectSpriteCamera(item, lo, hi, c.outline, c.small);
        // Unturned: offsets and distance only; the model's middle height at 0.
        EXPECT_FLOAT_EQ(camera.placement.m[12], -6.0f) << c.outline;
        EXPECT_FLOAT_EQ(camera.placement.m[13], -50.0f) << c.outline;
        EXPECT_FLOAT_EQ(camera.placement.m[14], c.distance) << c.outline << " small " << c.small;
        EXPECT_FLOAT_EQ(camera.nearPlane, c.distance - 10.0f - 1.0f);
        EXPECT_FLOAT_EQ(camera.farPlane, c.distance + 10.0f + 1.0f);
    }
}

TEST(ObjectSpriteCamera, TurnsAboutZThenYThenOffsetsThenTurnsAboutX) {
    ItemDefinition item(nullptr, 4);
    item.spriteZoom = 0;
    item.spriteAngleB = 512;  // a quarter turn about y
    item.spriteOffsetA = 2;
    item.spriteOffsetB = 3;
    const float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    ObjectSpriteCamera camera = MakeObjectSpriteCamera(item, lo, hi, 0, false);
    const Matrix4& m = camera.placement;
    // +x goes to -z, +z to +x.
    EXPECT_NEAR(m.m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[2], -1.0f, 1e-6f);
    EXPECT_NEAR(m.m[8], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.m[12], 2.0f);
    EXPECT_FLOAT_EQ(m.m[13], -12.0f);
    EXPECT_FLOAT_EQ(m.m[14], 12.0f);
    EXPECT_FLOAT_EQ(camera.nearPlane, 11.0f);
    EXPECT_FLOAT_EQ(camera.farPlane, 13.0f);

    // A quarter turn about x after the offsets: y goes to z.
    item.spriteAngleB = 0;
    item.spriteAngleA = 512;
    camera = MakeObjectSpriteCamera(item, lo, hi, 0, false);
    EXPECT_NEAR(camera.placement.m[13], 12.0f, 1e-4f);
    EXPECT_NEAR(camera.placement.m[14], 12.0f, 1e-4f);
    // The box at the camera: the near plane stays just in front of it.
    EXPECT_FLOAT_EQ(MakeObjectSpriteCamera(ItemDefinition(nullptr, 1), hi, hi, 0, false).nearPlane, 7999.0f);
}

TEST(ObjectSpriteCamera, ProjectsWithA512PixelFocalLengthShiftedLeft) {
    ItemDefinition item(nullptr, 4);
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const ObjectSpriteCamera camera = MakeObjectSpriteCamera(item, lo, hi, 0, false);
    const Matrix4& p = camera.projection;
    // A point 512 units away and 18 to the right lands on the picture's right edge.
    const float x = 18.0f, z = 512.0f;
    const float ndcX = (p.m[0] * x + p.m[8] * z) / z;
    EXPECT_NEAR(ndcX, 1.0f - 4.0f / 36.0f, 1e-5f) << "two pixels to the left";
    EXPECT_NEAR(p.m[5] * 16.0f / z, 1.0f, 1e-6f);
    const float n = camera.nearPlane, f = camera.farPlane;
    EXPECT_NEAR((p.m[10] * n + p.m[14]) / n, -1.0f, 1e-3f);
    EXPECT_NEAR((p.m[10] * f + p.m[14]) / f, 1.0f, 1e-3f);
}

}  // namespace
}  // namespace kel

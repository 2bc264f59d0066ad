// The shadow-caster test of the cascade gathering: the sphere swept along the
// sun to the ground against the main view's planes, and the rule that keeps a
// far cascade from drawing what a cascade two nearer held whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/math/matrix4.h"
#include "render/shadow_caster_visibility.h"

namespace kel {
namespace {

Bounds Box(Vec3f centre, Vec3f half) {
    Bounds b;
    b.centre = centre;
    b.halfExtents = half;
    b.axes = Matrix3::Identity;
    return b;
}

// A frustum whose six planes bound x in [-100, 100], y in [-100, 100] and z
// in [-100, 100] (inward normals).
Frustum CubeView() {
    Frustum f;
    const float n[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 3; ++k) f.planes[i].n[k] = n[i][k];
        f.planes[i].d = 100.0f;
    }
    return f;
}

// Every plane far away: holds anything near the origin.
Frustum Everything() {
    Frustum f = CubeView();
    for (Plane& p : f.planes) p.d = 1.0e6f;
    return f;
}

TEST(ShadowCasterVisibility, TheSweepReachesTheViewFromOutsideIt) {
    const Frustum view = CubeView();
    const Frustum cascade = Everything();
    // Sun straight down the slope (1, -1, 0)/sqrt(2).
    const float s = std::sqrt(0.5f);
    const Vec3f sun{s, -s, 0};
    struct Case {
        const char* what;
        Vec3f centre;
        Vec3f half;
        bool kept;
    };
    // For a sphere at height c.y = 400 the sweep runs |400 / s| x 1.175 along
    // the sun: to c + (470, -470, 0). Half extents (10, 10, 10) give
    // r' = 0.825 x sqrt(300 + 100 + 100) = 18.45.
    const Case cases[] = {
        // From x = -500 the sweep ends at x = -30, y = -70: inside the view.
        {"its shadow end inside", {-500, 400, 0}, {10, 10, 10}, true},
        // From x = -700 it ends at x = -230, more than r' beyond x = -100,
        // while the centre lies beyond it too.
        {"both ends beyond the left plane", {-700, 400, 0}, {10, 10, 10}, false},
        // From x = -590 it ends at x = -120: 20 beyond the plane, over r'.
        {"the end 20 beyond the plane", {-590, 400, 0}, {10, 10, 10}, false},
        // From x = -585 it ends at x = -115: 15 beyond, within r'.
        {"the end 15 beyond the plane", {-585, 400, 0}, {10, 10, 10}, true},
        // Away on the far side in z: both ends beyond z = 100.
        {"beside the view in z", {-500, 400, 300}, {10, 10, 10}, false},
        // Larger half extents widen the sweep: (40, 40, 40) gives
        // r' = 0.825 x sqrt(4800 + 1600 + 1600) = 73.8, reaching z = 100
        // from a centre line 170 away.
        {"a wide object beside the view in z", {-500, 400, 170}, {40, 40, 40}, true},
        {"a narrow object beside the view in z", {-500, 400, 170}, {10, 10, 10}, false},
    };
    for (const Case& c : cases) {
        uint8_t results[9] = {};
        const ShadowCasterView data{&view, 2, sun};
        EXPECT_EQ(ShadowCasterVisible(data, results, cascade, 2, Box(c.centre, c.half)), c.kept) << c.what;
        EXPECT_EQ(results[2], 1) << c.what << ": the cascade's classification is stored first";
    }
}

TEST(ShadowCasterVisibility, TheSweepRunsAlongTheSunFromBelowTheGroundToo) {
    // c.y = -200 under a downward sun: the distance is |-200 / s| x 1.175,
    // taken along the sun, so the sweep goes deeper, never back up.
    const Frustum view = CubeView();
    const float s = std::sqrt(0.5f);
    uint8_t results[9] = {};
    const ShadowCasterView data{&view, 2, Vec3f{s, -s, 0}};
    // From (-300, -200, 0) the end is (-65, -435, 0): y beyond -100 as the centre is.
    EXPECT_FALSE(ShadowCasterVisible(data, results, Everything(), 2, Box({-300, -200, 0}, {10, 10, 10})));
}

TEST(ShadowCasterVisibility, OutsideTheCascadeItIsNeverKept) {
    const Frustum view = CubeView();
    const Frustum cascade = CubeView();
    uint8_t results[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    const ShadowCasterView data{&view, 4, Vec3f{0, -1, 0}};
    EXPECT_FALSE(ShadowCasterVisible(data, results, cascade, 4, Box({0, 0, 500}, {10, 10, 10})));
    EXPECT_EQ(results[4], 0);
    // Crossing the cascade's edge is 2, wholly inside 1.
    EXPECT_TRUE(ShadowCasterVisible(data, results, cascade, 4, Box({0, 0, 95}, {10, 10, 10})));
    EXPECT_EQ(results[4], 2);
    EXPECT_EQ(results[3], 7) << "only the entry of the call's index is written";
}

TEST(ShadowCasterVisibility, AFarCascadeLeavesOutWhatOneTwoNearerHeldWhole) {
    const Frustum view = Everything();
    const Frustum cascade = Everything();  // classifies as 1, wholly inside
    struct Case {
        int32_t slot;
        uint8_t earlier[4];  // entries 2 to 5 before the call
        bool kept;
    };
    const Case cases[] = {
        // Slot 2 (cascade 0): below 3, always kept.
        {2, {0, 0, 0, 0}, true},
        // Slot 3: entries 1 down to 2 is an empty range.
        {3, {1, 0, 0, 0}, true},
        // Slot 4: entry 2 held it whole and entry 4 is 1: left out.
        {4, {1, 0, 0, 0}, false},
        // Entry 3 (the cascade just nearer) does not count.
        {4, {0, 1, 0, 0}, true},
        // Entry 2 crossing its edge (2) does not count either.
        {4, {2, 0, 0, 0}, true},
        // Slot 5: entries 3 and 2.
        {5, {0, 1, 0, 0}, false},
        {5, {1, 0, 0, 0}, false},
        {5, {0, 0, 1, 0}, true},
        {5, {2, 2, 1, 0}, true},
    };
    for (const Case& c : cases) {
        uint8_t results[9] = {};
        for (int k = 0; k < 4; ++k) results[2 + k] = c.earlier[k];
        const ShadowCasterView data{&view, c.slot, Vec3f{0, -1, 0}};
        EXPECT_EQ(ShadowCasterVisible(data, results, cascade, c.slot, Box({0, 50, 0}, {10, 10, 10})), c.kept)
            << "slot " << c.slot;
        EXPECT_EQ(results[c.slot], 1);
    }
    // Crossing this cascade's edge (entry i = 2) keeps it whatever the nearer held.
    Frustum tight = CubeView();
    uint8_t results[9] = {0, 0, 1, 1, 0, 0, 0, 0, 0};
    const ShadowCasterView data{&view, 4, Vec3f{0, -1, 0}};
    EXPECT_TRUE(ShadowCasterVisible(data, results, tight, 4, Box({0, 95, 0}, {10, 10, 10})));
    EXPECT_EQ(results[4], 2);
}

}  // namespace
}  // namespace kel

// The game view's pick on hand-made meshes: scenery where a triangle itself
// holds the point; an NPC where a triangle's box does, or, for a type picked
// by its box, anywhere in its model's screen box; the ray-box step keeps every model the triangles cover and
// drops those it misses.
#include <gtest/gtest.h>

#include <vector>

#include "model/records/vertex_records.h"
#include "ui/game_view_entries.h"

namespace kel {
namespace {

// One slanted triangle in a 100 x 100 view under the identity projection:
// screen x = 50 (x + 1), y = 50 (y + 1), from the bottom.
struct Triangle {
    PackedPosition vertices[3];
    uint16_t indices[3] = {0, 1, 2};
    Triangle() {
        vertices[0].x = -80, vertices[0].y = -80;
        vertices[1].x = 80, vertices[1].y = -60;
        vertices[2].x = 60, vertices[2].y = 80;
    }
    std::vector<PickMesh> Parts() const {
        PickMesh part;
        part.vertices = vertices;
        part.vertexCount = 3;
        part.indices = indices;
        part.indexCount = 3;
        part.scale = 0.01f;
        return {part};
    }
};

bool Covers(const Triangle& t, int32_t x, int32_t y) {
    PickQuery q;
    q.viewWidth = q.viewHeight = 100;
    q.pointX = x;
    q.pointY = y;
    return ModelCoversPoint(q, Matrix4::Identity, t.Parts());
}

// The scenery and the players are picked where the pointer's ray meets a
// triangle: a point in a slanted triangle's box but beside it misses.
TEST(GameViewPick, OnlyTheTrianglesOwnPixelsAreCovered) {
    const Triangle t;
    struct Case {
        int32_t x, y;
        bool covered;
    } const cases[] = {
        {60, 50, true},   // inside
        {12, 12, true},   // near a corner
        {15, 85, false},  // in its box, beside its left edge
        {88, 88, false},  // in its box, past its right edge
        {5, 50, false},   // outside the box
    };
    for (const Case& c : cases) EXPECT_EQ(Covers(t, c.x, c.y), c.covered) << c.x << ", " << c.y;
}

// A square of two triangles in a 100 x 100 view under the identity
// projection: screen x = 50 (x + 1), y = 50 (y + 1) from the bottom, so it
// covers 10..90 on both axes. Its triangles' boxes are the square itself.
struct Square {
    PackedPosition vertices[4];
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    Square() {
        vertices[0].x = -80, vertices[0].y = -80;
        vertices[1].x = 80, vertices[1].y = -80;
        vertices[2].x = 80, vertices[2].y = 80;
        vertices[3].x = -80, vertices[3].y = 80;
    }
    std::vector<PickMesh> Parts() const {
        PickMesh part;
        part.vertices = vertices;
        part.vertexCount = 4;
        part.indices = indices;
        part.indexCount = 6;
        part.scale = 0.01f;
        return {part};
    }
};

// Candidates of the square moved along x by `offsets` (view units, 50 pixels
// each), their boxes from the square's bounds.
std::vector<PickCandidate> Squares(const std::vector<float>& offsets) {
    static const Square square;  // the candidates point into it
    std::vector<PickCandidate> candidates(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        PickCandidate& c = candidates[i];
        c.meshes = square.Parts();
        c.modelMatrix = Matrix4::Identity;
        c.modelMatrix.At(3, 0) = offsets[i];
        c.SetWorldBox(BoundingBox{{-0.8f, -0.8f, -0.01f, 0.0f}, {0.8f, 0.8f, 0.01f}, -1.0f});
    }
    return candidates;
}

// Two small triangles in opposite corners of the view, in one mesh: the
// mesh's screen box spans 10..90, their own boxes 10..20 and 80..90. A point
// in the middle lies in the mesh's box alone: only a type picked by its box
// is hit there.
TEST(GameViewPick, ATypePickedByItsBoxIsHitAnywhereInItAndOthersOnlyInATrianglesBox) {
    PackedPosition vertices[6];
    const int16_t xy[6][2] = {{-80, -80}, {-60, -80}, {-80, -60}, {60, 60}, {80, 60}, {80, 80}};
    for (int i = 0; i < 6; ++i) vertices[i].x = xy[i][0], vertices[i].y = xy[i][1];
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    PickMesh part;
    part.vertices = vertices;
    part.vertexCount = 6;
    part.indices = indices;
    part.indexCount = 6;
    part.scale = 0.01f;
    std::vector<PickCandidate> candidates(2);
    for (size_t i = 0; i < 2; ++i) {
        candidates[i].meshes = {part};
        candidates[i].boxOnly = i == 1;
        candidates[i].SetWorldBox(BoundingBox{{-0.8f, -0.8f, -0.01f, 0.0f}, {0.8f, 0.8f, 0.01f}, -1.0f});
    }
    // Window points, y from the top.
    const struct {
        int32_t x, y;
        std::vector<size_t> hits;
    } cases[] = {
        {50, 50, {1}},     // between the triangles
        {12, 88, {0, 1}},  // in the first triangle's box
        {82, 12, {0, 1}},  // in the second's box, beside the triangle itself
        {95, 50, {}},      // outside the mesh's box
    };
    for (const auto& c : cases)
        EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, c.x, c.y), c.hits)
            << c.x << ", " << c.y;
}

TEST(GameViewPick, TheRayBoxStepKeepsWhatTheTrianglesCover) {
    // Two squares side by side in depth, the second 25 pixels right.
    const std::vector<PickCandidate> candidates = Squares({0.0f, 0.5f});
    for (const auto& [x, y] : {std::pair{20, 50}, std::pair{85, 50}, std::pair{98, 2}}) {
        EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, x, y),
                  PickSceneObjectsSerial(candidates, Matrix4::Identity, 100, 100, x, y))
            << x << ", " << y;
    }
    EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 20, 50), (std::vector<size_t>{0}));
    EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 85, 50), (std::vector<size_t>{0, 1}));
    EXPECT_TRUE(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 98, 2).empty());
}

TEST(GameViewPick, ManyCandidatesSplitOverThePoolGiveTheSerialHits) {
    // Enough boxes on the ray that the triangles go to the pool's tasks
    // (run under ThreadSanitizer by the test script).
    std::vector<float> offsets;
    for (size_t i = 0; i < 64; ++i) offsets.push_back(static_cast<float>(i % 8) * 0.05f);
    const std::vector<PickCandidate> candidates = Squares(offsets);
    for (int32_t x = 5; x < 100; x += 10) {
        const std::vector<size_t> serial =
            PickSceneObjectsSerial(candidates, Matrix4::Identity, 100, 100, x, 50);
        EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, x, 50), serial) << x;
    }
    EXPECT_GT(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 60, 50).size(), 24u)
        << "through the pool";
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// With a tolerance, an object beside the point that a probe around it meets
// is listed after those under the point; without one, or with one too
// short to reach it, it is not. A negative tolerance is refused.
TEST(GameViewPick, ATolerancePicksWhatLiesThatCloseAfterWhatLiesUnder) {
    // The first square's right edge passes 5 pixels left of (95, 50); the
    // second, 15 pixels further right, covers the point.
    const std::vector<PickCandidate> candidates = Squares({0.0f, 0.3f});
    const struct {
        int32_t tolerance;
        std::vector<size_t> hits;
    } cases[] = {{0, {1}}, {3, {1}}, {6, {1, 0}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetPickTolerance(c.tolerance));
        EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 95, 50), c.hits) << c.tolerance;
    }
    // 5 pixels left of the first only: it comes once, found by several probes.
    EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 5, 50), (std::vector<size_t>{0}));
    EXPECT_FALSE(SetPickTolerance(-1));
    EXPECT_EQ(PickTolerance(), 6);
    ASSERT_TRUE(SetPickTolerance(0));
    EXPECT_TRUE(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 5, 50).empty());
}

// Many near misses: their probes go to the pool's tasks (under
// ThreadSanitizer in the test script), and what they meet follows the
// objects under the point in candidate order, each once. The counts are
// the objects the coarse test let through, and of those the ones the point
// missed plus one for each a probe found.
TEST(GameViewPick, ProbesOverThePoolListWhatTheyMeetAfterThePointsHitsAndCountIt) {
    // Every eighth covers (40, 50); the other odd ones' left edges pass 5
    // pixels right of it, the rest 15.
    std::vector<float> offsets;
    std::vector<size_t> covering, near;
    for (size_t i = 0; i < 64; ++i) {
        offsets.push_back(i % 8 == 0 ? 0.0f : i % 2 == 1 ? 0.7f : 0.9f);
        if (i % 8 == 0) covering.push_back(i);
        if (i % 2 == 1) near.push_back(i);
    }
    const std::vector<PickCandidate> candidates = Squares(offsets);
    std::vector<size_t> coveringThenNear = covering;
    coveringThenNear.insert(coveringThenNear.end(), near.begin(), near.end());
    const struct {
        int32_t tolerance;
        std::vector<size_t> hits;
        int32_t passed, missed;
    } cases[] = {
        {0, covering, 64, 56},
        {3, covering, 64, 56},
        {6, coveringThenNear, 64, 56 + 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tolerance);
        ASSERT_TRUE(SetPickTolerance(c.tolerance));
        PickCounters counters;
        EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 40, 50, &counters), c.hits);
        EXPECT_EQ(counters.passed, c.passed);
        EXPECT_EQ(counters.missed, c.missed);
    }
    ASSERT_TRUE(SetPickTolerance(0));
    PickCounters none{5, 5};
    EXPECT_TRUE(PickSceneObjects({}, Matrix4::Identity, 100, 100, 40, 50, &none).empty());
    EXPECT_EQ(none.passed, 0) << "no candidates: both counts 0";
    EXPECT_EQ(none.missed, 0);
}

}  // namespace
}  // namespace kel

// The game view's pick on hand-made meshes: a point in a slanted triangle's
// box but beside the triangle is not covered, one inside is; the ray-box
// step keeps every model the triangles cover and drops those it misses.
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

TEST(GameViewPick, TheRayBoxStepKeepsWhatTheTrianglesCover) {
    const Triangle t;
    // Two copies side by side in depth 0.5; boxes from the mesh bounds.
    std::vector<PickCandidate> candidates(2);
    for (size_t i = 0; i < 2; ++i) {
        PickCandidate& c = candidates[i];
        c.meshes = t.Parts();
        c.modelMatrix = Matrix4::Identity;
        c.modelMatrix.At(3, 0) = i == 0 ? 0.0f : 0.5f;
        BoundingBox local{{-0.8f, -0.8f, -0.01f, 0.0f}, {0.8f, 0.8f, 0.01f}, -1.0f};
        c.SetWorldBox(local);
    }
    // (50, 50) from the top is over the first only; (85, 50) over both.
    for (const auto& [x, y] : {std::pair{50, 50}, std::pair{85, 50}, std::pair{98, 2}}) {
        EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, x, y),
                  PickSceneObjectsSerial(candidates, Matrix4::Identity, 100, 100, x, y))
            << x << ", " << y;
    }
    EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 50, 50), (std::vector<size_t>{0}));
    EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 85, 50), (std::vector<size_t>{0, 1}));
}

TEST(GameViewPick, ManyCandidatesSplitOverThePoolGiveTheSerialHits) {
    // Enough boxes on the ray that the triangles go to the pool's tasks
    // (run under ThreadSanitizer by the test script).
    const Triangle t;
    std::vector<PickCandidate> candidates(64);
    for (size_t i = 0; i < candidates.size(); ++i) {
        PickCandidate& c = candidates[i];
        c.meshes = t.Parts();
        c.modelMatrix = Matrix4::Identity;
        c.modelMatrix.At(3, 0) = static_cast<float>(i % 8) * 0.05f;
        c.SetWorldBox(BoundingBox{{-0.8f, -0.8f, -0.01f, 0.0f}, {0.8f, 0.8f, 0.01f}, -1.0f});
    }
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
    const Triangle t;
    // The first triangle's left edge passes 5 pixels right of (40, 50); the
    // second, 15 pixels further left, covers the point.
    std::vector<PickCandidate> candidates(2);
    for (size_t i = 0; i < 2; ++i) {
        PickCandidate& c = candidates[i];
        c.meshes = t.Parts();
        c.modelMatrix = Matrix4::Identity;
        c.modelMatrix.At(3, 0) = i == 0 ? 0.0f : -0.3f;
        c.SetWorldBox(BoundingBox{{-0.8f, -0.8f, -0.01f, 0.0f}, {0.8f, 0.8f, 0.01f}, -1.0f});
    }
    const struct {
        int32_t tolerance;
        std::vector<size_t> hits;
    } cases[] = {{0, {1}}, {3, {1}}, {6, {1, 0}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SetPickTolerance(c.tolerance));
        EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 40, 50), c.hits) << c.tolerance;
    }
    // Beside the first only: it comes once, found by a probe.
    EXPECT_EQ(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 88, 40), (std::vector<size_t>{0}));
    EXPECT_FALSE(SetPickTolerance(-1));
    EXPECT_EQ(PickTolerance(), 6);
    ASSERT_TRUE(SetPickTolerance(0));
    EXPECT_TRUE(PickSceneObjects(candidates, Matrix4::Identity, 100, 100, 88, 40).empty());
}

// Many near misses: their probes go to the pool's tasks (under
// ThreadSanitizer in the test script), and what they meet follows the
// objects under the point in candidate order, each once. The counts are
// the objects the coarse test let through, and of those the ones the point
// missed plus one for each a probe found.
TEST(GameViewPick, ProbesOverThePoolListWhatTheyMeetAfterThePointsHitsAndCountIt) {
    const Triangle t;
    // Every eighth covers (40, 50); the other odd ones pass 5 pixels right
    // of it, the rest 15.
    std::vector<PickCandidate> candidates(64);
    std::vector<size_t> covering, near;
    for (size_t i = 0; i < candidates.size(); ++i) {
        PickCandidate& c = candidates[i];
        c.meshes = t.Parts();
        c.modelMatrix = Matrix4::Identity;
        c.modelMatrix.At(3, 0) = i % 8 == 0 ? -0.3f : i % 2 == 1 ? 0.0f : 0.2f;
        c.SetWorldBox(BoundingBox{{-0.8f, -0.8f, -0.01f, 0.0f}, {0.8f, 0.8f, 0.01f}, -1.0f});
        if (i % 8 == 0) covering.push_back(i);
        if (i % 2 == 1) near.push_back(i);
    }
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

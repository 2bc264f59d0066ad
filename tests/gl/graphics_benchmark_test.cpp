// The graphics benchmark's bookkeeping: frame accounting with its slow-frame
// rule, result records kept sorted by id, the progress figure, the scores,
// the benchmark sphere's vertices and indices, and a start that cannot make
// its tests leaving the benchmark idle on a real context.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl/benchmark/benchmark_host.h"
#include "gl/benchmark/benchmark_scenes.h"
#include "gl/benchmark/graphics_benchmark.h"
#include "gl/benchmark/sphere_mesh.h"
#include "gl/device/gl_device.h"
#include "gl_checked_context.h"

namespace kel {
namespace {

// The tests write the context and frame directly and read the counters and lists back. The context
// stays null unless a fixture sets it, so the accounting tests run without any GL context.
class CountingHost : public BenchmarkHost {
public:
    GlContext* BenchmarkContext() override { return context; }
    float FrameCounter() override { return frame; }
    void ResetFrameStatistics() override { ++statisticsResets; }
    void SetDrawingSwitches(bool on) override { switches.push_back(on); }
    // Stores the derived scores rather than the records, so a test can check them after the
    // benchmark has dropped its result list.
    void ApplyBenchmarkResults(const BenchmarkResultList& r) override {
        applied.push_back(ScoresFromResults(r));
    }
    // Answering false leaves both strings unfilled. The failed start test depends on this, because
    // without sources the shader test cannot be created.
    bool ArithmeticTestSources(String&, String&) override { return false; }

    GlContext* context = nullptr;
    float frame = 0.0f;
    int statisticsResets = 0;
    std::vector<bool> switches;
    std::vector<BenchmarkScores> applied;
};

// A scene that draws nothing, for the accounting alone.
class IdleTest final : public BenchmarkTest {
public:
    // The id is the only thing that tells one idle test from another. The host is passed on
    // because the accounting reads its frame counter.
    IdleTest(int32_t id, BenchmarkHost* host) : BenchmarkTest(id, host) {}
    void Draw() override {}
    bool CreateGlObjects() override { return true; }
    void ReleaseGlObjects() override {}
};

TEST(BenchmarkAccumulate, ReportsDoneOnTheFirstFramePastTheDuration) {
    GlDevice device;
    CountingHost host;
    IdleTest test(256, &host);
    BenchmarkResult result;
    int frame = 0;
    int32_t answer = 0;
    // The limit of 100 frames ends the loop if the answer 2 never comes, so a broken duration
    // check shows up as a failed expectation and not as a hang.
    while (answer != 2 && frame < 100) {
        ++frame;
        // The fraction of 0.75 tells truncation from rounding: on frame 21 the counter reads
        // 21.75, which must be stored as 21 and not 22.
        host.frame = static_cast<float>(frame) + 0.75f;
        answer = test.Accumulate(result, 0.1f, 0.002f);
    }
    // Twenty frames of 0.1 s fill the two seconds; the one after them is
    // still drawn and counted, and reports the end.
    EXPECT_EQ(frame, 21) << "elapsed " << result.elapsed;
    EXPECT_EQ(result.state, 2);
    EXPECT_EQ(test.state, 2);
    // The record points at the id inside the test object, so the test has to outlive any use of
    // that pointer.
    EXPECT_EQ(result.test, &test.id);
    EXPECT_EQ(result.frameNumber, 21) << "the frame counter is truncated";
    EXPECT_EQ(result.countedFrames, 21);
    // The draw time is a sum of 21 float additions, so it is compared with a tolerance.
    EXPECT_NEAR(result.drawTime, 21 * 0.002f, 1e-5f);
    EXPECT_EQ(result.slowFrames, 0);
}

TEST(BenchmarkAccumulate, SkipsTheFirstFiveSlowFramesAndCountsTheRest) {
    GlDevice device;
    CountingHost host;
    IdleTest test(259, &host);
    BenchmarkResult result;
    // Each row gives one frame's length and the totals expected after it. The rows build on each
    // other because they all feed the same result, so their order matters.
    struct Step {
        float seconds;
        int slowAfter;
        float elapsedAfter;
    };
    // A frame longer than 0.5 s is slow, and the first five such frames add to slowFrames but not
    // to the elapsed time. The sixth, at index 6, is counted like any other: 0.2 + 0.6 = 0.8, and
    // the last frame brings it to 1.3. The sum stays below the two second duration, so the end of
    // the test plays no part here.
    const Step steps[] = {
        {0.6f, 1, 0.0f}, {0.6f, 2, 0.0f}, {0.2f, 2, 0.2f}, {0.6f, 3, 0.2f},
        {0.6f, 4, 0.2f}, {0.6f, 5, 0.2f}, {0.6f, 5, 0.8f}, {0.5f, 5, 1.3f},  // 0.5 is not slow
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        test.Accumulate(result, steps[i].seconds, 0.0f);
        EXPECT_EQ(result.slowFrames, steps[i].slowAfter) << "after frame " << i;
        EXPECT_NEAR(result.elapsed, steps[i].elapsedAfter, 1e-6f) << "after frame " << i;
    }
    // Only the 0.2 s frame, the sixth slow frame and the 0.5 s frame are counted; the five skipped
    // ones are missing here as well as in the elapsed time.
    EXPECT_EQ(result.countedFrames, 3);
}

TEST(BenchmarkResults, KeepsOneRecordPerIdSortedById) {
    BenchmarkResultList list;
    // The ids arrive out of order, with 256 and 261 given twice. A count of 2 shows that the
    // second lookup returned the existing record, and a count of 1 shows that a new record starts
    // from frame number 0.
    for (int32_t id : {261, 256, 259, 256, 258, 260, 261}) list.FindOrInsert(id).frameNumber += 1;
    std::string order;
    for (const BenchmarkResult& r : list.results)
        order += std::to_string(r.id) + ":" + std::to_string(r.frameNumber) + " ";
    EXPECT_EQ(order, "256:2 258:1 259:1 260:1 261:2 ");
}

TEST(BenchmarkResults, ScoreIsCountedFramesPerSecond) {
    BenchmarkResultList list;
    // Each record is filled completely before the next insert, so the test does not rely on a
    // reference staying valid while the list grows.
    BenchmarkResult& fill = list.FindOrInsert(256);
    fill.countedFrames = 45;
    // 45 / 2.05 is 21.95, and the expected score of 21 shows that the fraction is cut off and not
    // rounded.
    fill.elapsed = 2.05f;  // 21.95 frames a second
    BenchmarkResult& none = list.FindOrInsert(259);
    none.countedFrames = 3;
    // Zero elapsed time must give a score of 0 despite the three counted frames, instead of a
    // division by zero.
    none.elapsed = 0.0f;
    BenchmarkResult& skipped = list.FindOrInsert(261);
    skipped.countedFrames = 500;
    skipped.elapsed = 2.0f;
    skipped.frameNumber = 10;
    // With this flag the score is the frame number, 10. Without it the same record would score 500
    // / 2.0 = 250.
    skipped.drewNothing = true;
    const BenchmarkScores scores = ScoresFromResults(list);
    ASSERT_EQ(scores.entries.size(), 3u);
    EXPECT_EQ(scores.entries[0].testId, 256);
    EXPECT_EQ(scores.entries[0].score, 21);
    EXPECT_EQ(scores.entries[1].score, 0) << "no counted time scores nothing";
    EXPECT_EQ(scores.entries[2].score, 10) << "a scene the device could not run scores its marked frame";
    // Adds the scores of the ids asked for, 21 + 10; the entry for 259 is not requested.
    EXPECT_EQ(scores.SumScores({256, 261}), 31);
}

TEST(BenchmarkProgress, CountsTheTestsThatLeftTheQueue) {
    GlDevice device;
    CountingHost host;
    GraphicsBenchmark benchmark(&host);
    EXPECT_EQ(benchmark.Progress().percent, 100) << "no tests";
    EXPECT_EQ(benchmark.Progress().state, kBenchmarkIdle);
    for (int32_t id : {256, 260, 259, 258, 261})
        benchmark.tests.push_back(std::make_unique<IdleTest>(id, &host));
    // With n tests and q queued, m = n - q - 1 tests are done, since the running one has left the
    // queue but is not finished. Three queued out of five gives m = 1 and 20 percent; an empty
    // queue gives m = 4 and 80 percent.
    struct Case {
        size_t queued;
        int32_t percent;
    };
    // Five tests: 4 queued while the first runs, none while the last runs;
    // all five queued makes m negative, which reads as done.
    for (const Case& c : {Case{4, 0}, Case{3, 20}, Case{2, 40}, Case{1, 60}, Case{0, 80}, Case{5, 100}}) {
        benchmark.queue.clear();
        // Only the queue's length matters to the figure, so the first tests in the list serve for
        // every case. The queue holds plain pointers, while the tests list owns the objects.
        for (size_t i = 0; i < c.queued; ++i) benchmark.queue.push_back(benchmark.tests[i].get());
        EXPECT_EQ(benchmark.Progress().percent, c.percent) << c.queued << " queued";
    }
    // The queue was filled by hand without a run, so it is emptied before the benchmark and its
    // tests are destroyed.
    benchmark.queue.clear();
}

TEST(BenchmarkProgress, ThePercentIsUnroundedAndTheRunningTestIsNotDone) {
    GlDevice device;
    CountingHost host;
    GraphicsBenchmark benchmark(&host);
    EXPECT_FLOAT_EQ(benchmark.ProgressPercent(), 100.0f) << "no tests";
    for (int32_t id : {256, 260, 259, 258}) benchmark.tests.push_back(std::make_unique<IdleTest>(id, &host));
    struct Case {
        size_t queued;
        float percent;
    };
    // The same count with four tests, as a float: one queued leaves two done, 2 / 4 = 50, and none
    // queued leaves three done, 75. All four queued gives minus one, which reads as 100.
    for (const Case& c : {Case{3, 0.0f}, Case{1, 50.0f}, Case{0, 75.0f}, Case{4, 100.0f}}) {
        benchmark.queue.clear();
        for (size_t i = 0; i < c.queued; ++i) benchmark.queue.push_back(benchmark.tests[i].get());
        EXPECT_FLOAT_EQ(benchmark.ProgressPercent(), c.percent) << c.queued << " queued";
    }
    benchmark.queue.clear();
}

TEST(BenchmarkSphere, VerticesRunPoleRingsPole) {
    Vector<SphereVertex> v;
    SphereMesh::BuildVertices(v);
    // Two poles plus 59 rings of 60 vertices: 2 + 59 * 60 = 3542. The index test relies on the
    // same numbering, with ring r starting at 1 + (r - 1) * 60.
    ASSERT_EQ(v.Size(), 3542u);
    // Texture coordinates follow from the position as (x + 1) / 2 and (y + 1) / 2, so the north
    // pole at (0, 1, 0) gets (0.5, 1).
    EXPECT_EQ(v[0].position[1], 1.0f);
    EXPECT_EQ(v[0].texCoord[0], 0.5f);
    EXPECT_EQ(v[0].texCoord[1], 1.0f);
    EXPECT_EQ(v[3541].position[1], -1.0f);
    EXPECT_EQ(v[3541].texCoord[1], 0.0f);
    // Ring 30 (polar 90 degrees), segment 15 (azimuth 90 degrees): (0, 0, 1).
    const SphereVertex& equator = v[1 + 29 * 60 + 15];
    EXPECT_NEAR(equator.position[0], 0.0f, 1e-6f);
    EXPECT_NEAR(equator.position[1], 0.0f, 1e-6f);
    EXPECT_NEAR(equator.position[2], 1.0f, 1e-6f);
    EXPECT_NEAR(equator.texCoord[0], 0.5f, 1e-6f);
    EXPECT_NEAR(equator.texCoord[1], 0.5f, 1e-6f);
    // Ring 1, segment 0: polar 3 degrees, azimuth 0.
    EXPECT_NEAR(v[1].position[0], std::sin(3.0 * M_PI / 180.0), 1e-6);
    EXPECT_NEAR(v[1].position[1], std::cos(3.0 * M_PI / 180.0), 1e-6);
    EXPECT_NEAR(v[1].texCoord[0], (std::sin(3.0 * M_PI / 180.0) + 1.0) * 0.5, 1e-6);
    for (const SphereVertex& p : v) {
        const float r = std::sqrt(p.position[0] * p.position[0] + p.position[1] * p.position[1] +
                                  p.position[2] * p.position[2]);
        // Stops at the first vertex off the unit sphere, so a wrong formula does not print
        // thousands of failures.
        ASSERT_NEAR(r, 1.0f, 1e-5f);
    }
}

TEST(BenchmarkSphere, IndicesRunNorthFanBandsSouthFan) {
    Vector<uint32_t> i;
    SphereMesh::BuildIndices(i);
    // 60 triangles in each fan and two per segment in the 58 bands between the 59 rings: 3 * (60 +
    // 58 * 60 * 2 + 60) = 21240.
    ASSERT_EQ(i.Size(), 21240u);
    auto triangle = [&](size_t t) {
        return std::to_string(i[3 * t]) + " " + std::to_string(i[3 * t + 1]) + " " +
               std::to_string(i[3 * t + 2]);
    };
    EXPECT_EQ(triangle(0), "0 2 1");
    EXPECT_EQ(triangle(59), "0 1 60") << "the fan wraps to segment 0";
    // First band: a = ring1[0] = 1, b = 2, c = ring2[1] = 62, d = ring2[0] = 61.
    EXPECT_EQ(triangle(60), "1 2 62");
    // Each band segment is split along its a to c diagonal, into (a, b, c) and (a, c, d).
    EXPECT_EQ(triangle(61), "1 62 61");
    // Last band segment wraps: a = ring1[59] = 60, b = ring1[0] = 1, c = ring2[0] = 61, d = ring2[59] = 120.
    EXPECT_EQ(triangle(60 + 2 * 59), "60 1 61");
    // South fan: (3541, ring59[s + 1], ring59[s + 2]); ring 59 starts at 3481.
    const size_t south = 60 + 2 * 58 * 60;
    EXPECT_EQ(triangle(south), "3541 3482 3483");
    // The south fan starts one segment along the ring, so its last triangle, s = 59, wraps both
    // ring indices: s + 1 becomes segment 0 and s + 2 becomes segment 1.
    EXPECT_EQ(triangle(south + 59), "3541 3481 3482");
    for (uint32_t index : i) ASSERT_LT(index, 3542u);
}

class BenchmarkStartTest : public test::GlCheckedContext {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the next line takes the context it provides.
        test::GlCheckedContext::SetUp();
        host_.context = context_.Get();
    }
    CountingHost host_;
};

TEST_F(BenchmarkStartTest, AStartWhoseTestsCannotBeMadeLeavesTheBenchmarkIdle) {
    // No shader texts: the shader test cannot build its program.
    GraphicsBenchmark benchmark(&host_);
    const int32_t swapBefore = context_->stateCache->swapMode;
    benchmark.Start();
    EXPECT_EQ(benchmark.state, kBenchmarkIdle);
    EXPECT_TRUE(benchmark.tests.empty());
    EXPECT_TRUE(benchmark.active.empty());
    EXPECT_TRUE(benchmark.queue.empty());
    EXPECT_EQ(benchmark.target.framebuffer, 0u) << "the target goes with the failed start";
    EXPECT_EQ(host_.statisticsResets, 0);
    EXPECT_TRUE(host_.switches.empty()) << "a failed start leaves world drawing on";
    EXPECT_EQ(context_->stateCache->swapMode, swapBefore);
    // Drawing and finishing after the failed start must be harmless, and with no run behind them
    // no results may reach the host.
    benchmark.DrawFrame(0.1f);
    benchmark.Finish();
    EXPECT_TRUE(host_.applied.empty());
}

TEST_F(BenchmarkStartTest, AContextEventOutsideARunLeavesTheTargetAlone) {
    GraphicsBenchmark benchmark(&host_);
    // The target is created by hand while the benchmark is idle, so its framebuffer name shows
    // whether the events below touch it. Each of them must leave the name unchanged, since no run
    // is active.
    ASSERT_TRUE(benchmark.target.Create(64, 64, TextureFormat::RGBA8, false, false, 16, 0));
    const uint32_t framebuffer = benchmark.target.framebuffer;
    benchmark.OnContextEvent(kGlContextLost);
    benchmark.ReleaseGlObjects();
    EXPECT_EQ(benchmark.target.framebuffer, framebuffer);
    benchmark.OnContextEvent(kGlContextRestored);
    EXPECT_EQ(benchmark.target.framebuffer, framebuffer);
}

}  // namespace
}  // namespace kel

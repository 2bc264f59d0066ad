// The graphics benchmark's run state and its per-test result records, and
// the scores the graphics auto set-up reads from them. Results outlive the run
// that filled them. Main thread only.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"
#include "platform/graphics_auto_setup.h"

namespace kel {

enum BenchmarkState : int32_t {
    kBenchmarkRunning = 0,
    kBenchmarkIdle = 1,
    kBenchmarkFinished = 2,  // results ready to apply
};

// Test ids, in the order the run creates the tests.
constexpr int32_t kFillRateTestId = 256;
constexpr int32_t kShaderTestId = 260;
constexpr int32_t kStateChangeTestId = 259;
constexpr int32_t kTextureUploadTestId = 258;
constexpr int32_t kTexturedMeshTestId = 261;

struct BenchmarkResult {
    int32_t id = 0;
    // The test's id field: tells which object of the run filled the record.
    const int32_t* test = nullptr;
    int32_t state = 0;  // 0 while the test runs, 2 once its time is up
    float elapsed = 0.0f;   // counted frame time, seconds
    float drawTime = 0.0f;  // measured draw time, seconds
    int32_t frameNumber = 0;
    int32_t slowFrames = 0;  // frames over 0.5 s left out of `elapsed` (at most 5)
    // Frames added to `elapsed`; what the score is made of.
    int32_t countedFrames = 0;
    // Set by a test that could not run on this device: its score is then
    // `frameNumber`, whatever was timed.
    bool drewNothing = false;
};

class BenchmarkResultList {
public:
    BenchmarkResultList() { results.Reserve(16); }
    virtual ~BenchmarkResultList() = default;

    // The record of `id`, inserted zeroed at its sorted place when absent.
    BenchmarkResult& FindOrInsert(int32_t id);
    const BenchmarkResult* Find(int32_t id) const;
    bool AllFinished() const;

    Vector<BenchmarkResult> results;  // sorted by id
};

// Frames per second of counted time for each test, truncated; a test that
// drew nothing scores its frame number, a test without counted time 0.
int32_t BenchmarkScoreOf(const BenchmarkResult& result);
BenchmarkScores ScoresFromResults(const BenchmarkResultList& list);

}  // namespace kel

// Graphics levels chosen from GPU benchmark scores: each quality setting sums the
// scores of a few benchmark tests and maps the sum through fixed thresholds.
// The rules are pure; the settings store and apply what they answer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kel {

// The GPU benchmark's result table.
struct BenchmarkScores {
    struct Entry {
        int32_t testId;
        int32_t score;
    };
    // Sorted ascending by test id.
    std::vector<Entry> entries;

    // Sum of the scores of the wanted tests; a test not in the table adds 0.
    int32_t SumScores(std::initializer_list<int32_t> testIds) const;
};

// The level each rule recommends for a score table, before clamping.
int32_t RecommendAntialiasingMode(const BenchmarkScores& scores);
int32_t RecommendAntialiasingQuality(const BenchmarkScores& scores);
int32_t RecommendBloom(const BenchmarkScores& scores);
int32_t RecommendDrawDistance(const BenchmarkScores& scores);
int32_t RecommendLightingQuality(const BenchmarkScores& scores);
int32_t RecommendShadows(const BenchmarkScores& scores);
int32_t RecommendShadowQuality(const BenchmarkScores& scores);
// `videoMemoryTier` from the device; the free video memory is asked only when the
// scores are high enough for it to matter.
int32_t RecommendTexturing(const BenchmarkScores& scores, int videoMemoryTier, int64_t (*freeKb)(void*),
                           void* context);
int32_t RecommendWater(const BenchmarkScores& scores);
int32_t RecommendReflections(const BenchmarkScores& scores);
int32_t RecommendAmbientOcclusion(const BenchmarkScores& scores);
int32_t RecommendAnisotropicFiltering(const BenchmarkScores& scores);
int32_t RecommendVolumetricLighting(const BenchmarkScores& scores);
int32_t RecommendDof(const BenchmarkScores& scores);

}  // namespace kel

// Benchmark score sums, the threshold rules, and the auto-setup run over the
// graphics settings. The order of the run matters: an apply sees the settings
// chosen before it (AntialiasingQuality reads the new AntialiasingMode).
#include "platform/graphics_auto_setup.h"

#include <algorithm>

#include "platform/graphics_settings.h"

namespace kel {

int32_t BenchmarkScores::SumScores(std::initializer_list<int32_t> testIds) const {
    int32_t sum = 0;
    for (int32_t id : testIds) {
        auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                   [](const Entry& e, int32_t wanted) { return e.testId < wanted; });
        if (it != entries.end() && it->testId == id) sum += it->score;
    }
    return sum;
}

namespace {

struct Band {
    int32_t above;
    int32_t level;
};

// The first band whose threshold the sum exceeds gives the level; else 0.
int32_t ByBands(int32_t s, std::initializer_list<Band> bands) {
    for (const Band& b : bands)
        if (s > b.above) return b.level;
    return 0;
}

}  // namespace

int32_t RecommendAntialiasingMode(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261}), {{250, 2}, {100, 1}});
}

int32_t RecommendAntialiasingQuality(const BenchmarkScores& scores) {
    // Two bands: above 250 the mode is multisampled and counts up from 0; from 151
    // to 250 the mode is post-AA only and counts up from 1.
    return ByBands(scores.SumScores({256, 261}),
                   {{2000, 3}, {800, 2}, {450, 1}, {250, 0}, {220, 3}, {190, 2}, {150, 1}});
}

int32_t RecommendBloom(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261}), {{750, 3}, {200, 2}, {120, 1}});
}

int32_t RecommendDrawDistance(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261, 259, 260}), {{1000, 3}, {350, 2}, {220, 1}});
}

int32_t RecommendLightingQuality(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 260}), {{650, 3}, {350, 2}, {150, 1}});
}

int32_t RecommendShadows(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261, 259}), {{210, 1}});
}

int32_t RecommendShadowQuality(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261, 260}), {{1500, 3}, {600, 2}, {270, 1}});
}

int32_t RecommendTexturing(const BenchmarkScores& scores, int videoMemoryTier, int64_t (*freeKb)(void*),
                           void* context) {
    const int32_t s = scores.SumScores({261, 260});
    if (s < 100) return 0;
    if (videoMemoryTier == 0 || s < 350) return 1;
    return freeKb(context) / 1024 < 1512 ? 1 : 2;
}

int32_t RecommendWater(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261, 259, 260}), {{900, 3}, {700, 2}, {400, 1}});
}

int32_t RecommendReflections(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261}), {{650, 3}, {400, 2}, {110, 1}});
}

int32_t RecommendAmbientOcclusion(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261, 259, 260}), {{2000, 2}});
}

int32_t RecommendAnisotropicFiltering(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261}), {{1000, 3}, {650, 2}, {300, 1}});
}

int32_t RecommendVolumetricLighting(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261, 259, 260}), {{2000, 4}, {1000, 3}, {800, 2}, {500, 1}});
}

int32_t RecommendDof(const BenchmarkScores& scores) {
    return ByBands(scores.SumScores({256, 261}), {{250, 1}});
}

void GraphicsSettings::RunAutoSetup(const BenchmarkScores& scores, GraphicsRenderer& renderer,
                                    GraphicsFeatureSet& featureSet) {
    GraphicsSetting* const ruled[] = {
        antialiasingMode,  antialiasingQuality, bloom, drawDistance, lightingQuality,  shadows,
        shadowQuality,     texturing,           water, reflections,  ambientOcclusion, anisotropicFiltering,
        volumetricLighting};
    for (GraphicsSetting* s : ruled) s->RecommendLevel(scores, renderer, featureSet);
    // Stored without an apply; DOF and everything else keep their values.
    groundBlending->value = groundBlending->Clamp(1);
    maxForegroundFps->value = maxForegroundFps->Clamp(70);
    maxBackgroundFps->value = maxBackgroundFps->Clamp(15);
    vSync->value = vSync->Clamp(0);
    autoSetup->value = autoSetup->Clamp(0);
}

}  // namespace kel

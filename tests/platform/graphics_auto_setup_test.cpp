// Graphics levels from benchmark scores: score sums, the threshold rules and the
// auto-setup run over the settings of a device.
#include "platform/graphics_auto_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics_fakes.h"
#include "platform/graphics_settings.h"

namespace kel {
namespace {

using test::Join;
using test::RecordingFeatureSet;
using test::RecordingRenderer;

BenchmarkScores Scores(std::vector<BenchmarkScores::Entry> entries) {
    return BenchmarkScores{std::move(entries)};
}

TEST(GraphicsAutoSetupTest, SumsOnlyTheTestsPresent) {
    const BenchmarkScores s = Scores({{100, 1}, {256, 10}, {259, 20}, {261, 40}, {300, 1000}});
    EXPECT_EQ(s.SumScores({256, 261}), 50);
    EXPECT_EQ(s.SumScores({256, 261, 259, 260}), 70);  // no 260
    EXPECT_EQ(s.SumScores({260, 262}), 0);
    EXPECT_EQ(s.SumScores({255, 257, 301}), 0);  // ids between and past the entries
    EXPECT_EQ(Scores({}).SumScores({256, 261}), 0);
}

// Each rule on sums around its thresholds. The sum is put on test 256 (on 261
// for Texturing, which does not read 256).
TEST(GraphicsAutoSetupTest, RulesMapSumsToLevels) {
    using Rule = int32_t (*)(const BenchmarkScores&);
    struct Case {
        const char* name;
        Rule rule;
        std::vector<std::pair<int, int>> sumToLevel;
    };
    const Case cases[] = {
        {"AntialiasingMode",
         RecommendAntialiasingMode,
         {{0, 0}, {100, 0}, {101, 1}, {240, 1}, {250, 1}, {251, 2}, {300, 2}}},
        {"AntialiasingQuality",
         RecommendAntialiasingQuality,
         {{150, 0},
          {151, 1},
          {190, 1},
          {191, 2},
          {220, 2},
          {221, 3},
          {240, 3},
          {250, 3},
          {251, 0},
          {300, 0},
          {450, 0},
          {451, 1},
          {800, 1},
          {801, 2},
          {2000, 2},
          {2001, 3}}},
        {"Bloom", RecommendBloom, {{120, 0}, {121, 1}, {200, 1}, {201, 2}, {750, 2}, {751, 3}}},
        {"DrawDistance",
         RecommendDrawDistance,
         {{220, 0}, {221, 1}, {350, 1}, {351, 2}, {1000, 2}, {1001, 3}}},
        {"LightingQuality", RecommendLightingQuality, {{150, 0}, {151, 1}, {351, 2}, {650, 2}, {651, 3}}},
        {"Shadows", RecommendShadows, {{210, 0}, {211, 1}}},
        {"ShadowQuality", RecommendShadowQuality, {{270, 0}, {271, 1}, {601, 2}, {1500, 2}, {1501, 3}}},
        {"Water", RecommendWater, {{400, 0}, {401, 1}, {701, 2}, {900, 2}, {901, 3}}},
        {"Reflections", RecommendReflections, {{110, 0}, {111, 1}, {401, 2}, {650, 2}, {651, 3}}},
        {"AmbientOcclusion", RecommendAmbientOcclusion, {{2000, 0}, {2001, 2}}},
        {"AnisotropicFiltering",
         RecommendAnisotropicFiltering,
         {{300, 0}, {301, 1}, {651, 2}, {1000, 2}, {1001, 3}}},
        {"VolumetricLighting",
         RecommendVolumetricLighting,
         {{500, 0}, {501, 1}, {801, 2}, {1001, 3}, {2000, 3}, {2001, 4}}},
        {"DOF", RecommendDof, {{250, 0}, {251, 1}}},
    };
    for (const Case& c : cases)
        for (auto [sum, level] : c.sumToLevel)
            EXPECT_EQ(c.rule(Scores({{256, sum}})), level) << c.name << " at sum " << sum;
}

TEST(GraphicsAutoSetupTest, TexturingWeighsScoresTierAndFreeVideoMemory) {
    struct Case {
        int sum;  // on 261 and 260 together
        int tier;
        int64_t freeKb;
        int level;
        bool asksMemory;
    };
    const Case cases[] = {
        {99, 3, 4000000, 0, false},         {100, 0, 4000000, 1, false},    {349, 3, 4000000, 1, false},
        {350, 3, 1512 * 1024 - 1, 1, true}, {350, 3, 1512 * 1024, 2, true}, {2000, 1, 0, 1, true},
        {2000, 0, 4000000, 1, false},
    };
    for (const Case& c : cases) {
        struct Memory {
            int64_t kb;
            int asked;
        } memory{c.freeKb, 0};
        auto freeKb = [](void* m) {
            ++static_cast<Memory*>(m)->asked;
            return static_cast<Memory*>(m)->kb;
        };
        const BenchmarkScores s = Scores({{256, 5000}, {260, c.sum / 2}, {261, c.sum - c.sum / 2}});
        EXPECT_EQ(RecommendTexturing(s, c.tier, freeKb, &memory), c.level)
            << "sum " << c.sum << " tier " << c.tier << " free " << c.freeKb;
        EXPECT_EQ(memory.asked != 0, c.asksMemory) << "sum " << c.sum << " tier " << c.tier;
    }
}

class GraphicsAutoSetupRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A full device: every cut at its widest.
        device_.shaderLevel = 3;
        device_.vendorCode = kGpuVendorNvidia;
        device_.maxProgramTexelOffset = 7;
        device_.maxColourTextureSamples = 8;
        device_.maxDepthTextureSamples = 8;
        device_.hasMultisampleTextures = true;
        device_.hasAnisotropicFiltering = true;
        device_.canRenderRgba16F = true;
        device_.hasSwapControl = true;
        device_.hasSwapControlTear = true;
        device_.hasTextureBarrier = true;
        device_.videoMemoryTier = 3;
        renderer_.enableable = {28, 38, 44, 87, 89};
        renderer_.freeKb = 4 * 1024 * 1024;
        settings_ = std::make_unique<GraphicsSettings>(device_, renderer_, features_, false);
    }
    GraphicsCapabilities device_;
    RecordingRenderer renderer_;
    RecordingFeatureSet features_;
    std::unique_ptr<GraphicsSettings> settings_;
};

TEST_F(GraphicsAutoSetupRunTest, SetsEveryRuledSettingFromATableOfScores) {
    struct Case {
        const char* name;
        std::vector<BenchmarkScores::Entry> scores;
        // AAMode, AAQuality, Bloom, DrawDistance, Lighting, Shadows, ShadowQuality, Texturing, Water,
        // Reflections, AO, Anisotropic, Volumetric
        int expected[13];
    };
    const Case cases[] = {
        {"empty table", {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"240 on 256 and 261", {{256, 200}, {261, 40}}, {1, 3, 2, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"300 on 256 and 261", {{256, 250}, {261, 50}}, {2, 0, 2, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0}},
        {"strong",
         {{256, 1500}, {259, 300}, {260, 400}, {261, 600}},
         {2, 3, 3, 3, 3, 1, 3, 1, 1, 3, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        GraphicsSettings& g = *settings_;
        g.dof->value = 0;
        g.vSync->value = 2;
        g.autoSetup->value = 4;
        g.maxForegroundFps->value = 200;
        g.maxBackgroundFps->value = 200;
        g.groundBlending->value = 0;
        g.heatHaze->value = 1;
        g.RunAutoSetup(Scores(c.scores), renderer_, features_);
        const GraphicsSetting* ruled[13] = {
            g.antialiasingMode,  g.antialiasingQuality, g.bloom,
            g.drawDistance,      g.lightingQuality,     g.shadows,
            g.shadowQuality,     g.texturing,           g.water,
            g.reflections,       g.ambientOcclusion,    g.anisotropicFiltering,
            g.volumetricLighting};
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(ruled[i]->value, c.expected[i]) << c.name << ": " << ruled[i]->key;
        EXPECT_EQ(g.groundBlending->value, 1) << c.name;
        EXPECT_EQ(g.maxForegroundFps->value, 70) << c.name;
        EXPECT_EQ(g.maxBackgroundFps->value, 15) << c.name;
        EXPECT_EQ(g.vSync->value, 0) << c.name;
        EXPECT_EQ(g.autoSetup->value, 0) << c.name;
        EXPECT_EQ(g.dof->value, 0) << c.name << ": DOF keeps its value";
        EXPECT_EQ(g.heatHaze->value, 1) << c.name;
    }
}

TEST_F(GraphicsAutoSetupRunTest, RecommendationIsClampedButAnsweredWhole) {
    const BenchmarkScores strong = Scores({{256, 1500}, {259, 300}, {260, 400}, {261, 600}});
    EXPECT_EQ(settings_->water->RecommendLevel(strong, renderer_, features_), 3);
    EXPECT_EQ(settings_->water->value, 1);
    EXPECT_EQ(settings_->texturing->RecommendLevel(strong, renderer_, features_), 2);
    EXPECT_EQ(settings_->texturing->value, 1);
    // Settings without a rule answer their value and change nothing.
    settings_->heatHaze->value = 1;
    EXPECT_EQ(settings_->heatHaze->RecommendLevel(strong, renderer_, features_), 1);
    EXPECT_EQ(settings_->heatHaze->value, 1);
}

TEST_F(GraphicsAutoSetupRunTest, QualitySeesTheNewModeAndAnUnchangedRunIssuesOnlyTheQualityApply) {
    const BenchmarkScores s = Scores({{256, 200}, {261, 40}});  // mode 1 (post-AA), quality 3
    settings_->RunAutoSetup(s, renderer_, features_);
    const std::string first = Join(renderer_.log);
    EXPECT_NE(first.find("postAA on, targets 1, postAAQuality 3"), std::string::npos) << first;

    renderer_.log.clear();
    features_.log.clear();
    settings_->RunAutoSetup(s, renderer_, features_);
    EXPECT_EQ(Join(renderer_.log), "postAAQuality 3");
    EXPECT_EQ(Join(features_.log), "");
}

TEST_F(GraphicsAutoSetupRunTest, MultisampledModeRebuildsTargetsForQuality) {
    const BenchmarkScores s = Scores({{256, 2500}});  // mode 2, quality 3
    settings_->RunAutoSetup(s, renderer_, features_);
    EXPECT_EQ(settings_->antialiasingMode->value, 2);
    EXPECT_EQ(settings_->antialiasingQuality->value, 3);
    const std::string log = Join(renderer_.log);
    EXPECT_NE(log.find("postAA off, targets 8"), std::string::npos) << log;
}

}  // namespace
}  // namespace kel

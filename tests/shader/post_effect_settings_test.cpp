// The post-processing settings record without a GPU: ramps, the remap
// transition's blends and merges, the bloom parameters' places, the blur
// tables and the order the chain keeps its effects in.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "shader/post/blur_filters.h"
#include "shader/post/hdr_effect.h"
#include "shader/post/post_effect_settings.h"
#include "shader/post/post_process_chain.h"

namespace kel {
namespace {

// The span is 2000 and the rise 4: at 2500 three quarters have passed, so 2 + 0.75 * 4 = 5. With
// both times 0 there is no span to divide by, and the end value must win.
TEST(SettingsRamp, HoldsBeforeAndAfterAndMovesInAStraightLine) {
    const SettingsRamp r{1000, 2.0f, 3000, 6.0f};
    EXPECT_FLOAT_EQ(r.At(0), 2.0f);
    EXPECT_FLOAT_EQ(r.At(1000), 2.0f);
    EXPECT_FLOAT_EQ(r.At(2000), 4.0f);
    EXPECT_FLOAT_EQ(r.At(2500), 5.0f);
    EXPECT_FLOAT_EQ(r.At(3000), 6.0f);
    EXPECT_FLOAT_EQ((SettingsRamp{0, 9.0f, 0, 1.5f}.At(0)), 1.5f) << "both times 0: always the end value";
}

// The count is the last used slot's position plus one, so a gap is counted: ids 5, -1, 7 give 3.
// With no id at all it is still 1, not 0. The extra parentheses keep the commas inside the braces
// from splitting the macro's arguments.
TEST(RemapCount, TheLastSlotWithAnIdDecides) {
    EXPECT_EQ((RemapCount({{-1, 0}, {-1, 0}, {4, 1}})), 3);
    EXPECT_EQ((RemapCount({{5, 1}, {-1, 0}, {7, 1}})), 3);
    EXPECT_EQ((RemapCount({{5, 1}, {6, 1}, {-1, 0}})), 2);
    EXPECT_EQ((RemapCount({{-1, 0}, {-1, 0}, {-1, 0}})), 1);
}

// Id 5 is in both sets and gets 1.0 * 0.5 + 1.0 * 0.5 = 1 in a single slot; id 7 gets 0.5 * 0.5 =
// 0.25. The sum of 1.25 isn't scaled back, since nothing was dropped. An unused slot comes out as
// id -1 with weight 0.
TEST(RemapTransition, AToIdAlsoInTheFromSetAddsItsWeight) {
    HdrSettings hdr;
    hdr.fromEmpty = hdr.toEmpty = false;
    hdr.transitionFrom[0] = {5, 1.0f};
    hdr.transitionTo[0] = {5, 1.0f};
    hdr.transitionTo[1] = {7, 0.5f};
    RemapSlot out[3];
    BlendRemapTransition(hdr, 0.5f, out);
    EXPECT_EQ(out[0].id, 5);
    EXPECT_FLOAT_EQ(out[0].weight, 1.0f);
    EXPECT_EQ(out[1].id, 7);
    EXPECT_FLOAT_EQ(out[1].weight, 0.25f);
    EXPECT_EQ(out[2].id, -1);
    EXPECT_FLOAT_EQ(out[2].weight, 0.0f);
}

TEST(RemapTransition, FourEntriesKeepTheHeaviestThreeWithTheWholeWeight) {
    HdrSettings hdr;
    hdr.fromEmpty = hdr.toEmpty = false;
    // At f = 0.5 every weight halves: 0.4, 0.3 from the "from" set, 0.2, 0.1 from "to".
    hdr.transitionFrom[0] = {1, 0.8f};
    hdr.transitionFrom[1] = {2, 0.6f};
    hdr.transitionTo[0] = {3, 0.4f};
    hdr.transitionTo[1] = {4, 0.2f};
    RemapSlot out[3];
    BlendRemapTransition(hdr, 0.5f, out);
    // The four blended weights add up to 1.0 and dropping 0.1 leaves 0.9, so the rest are scaled
    // by 1 / 0.9: 0.4 becomes about 0.444, and the three again add up to 1.
    const float scale = 1.0f / 0.9f;
    EXPECT_EQ(out[0].id, 1);
    EXPECT_NEAR(out[0].weight, 0.4f * scale, 1e-6);
    EXPECT_EQ(out[1].id, 2);
    EXPECT_NEAR(out[1].weight, 0.3f * scale, 1e-6);
    EXPECT_EQ(out[2].id, 3);
    EXPECT_NEAR(out[2].weight, 0.2f * scale, 1e-6);
}

// With nothing on the "to" side, id 9 fades out as 0.8 * (1 - 0.25) = 0.6; with nothing on the
// "from" side, id 3 fades in as 1.0 * 0.25.
TEST(RemapTransition, OneEmptySideFadesTheOtherInOrOut) {
    HdrSettings hdr;
    hdr.transitionFrom[0] = {9, 0.8f};
    hdr.toEmpty = true;
    hdr.fromEmpty = false;
    RemapSlot out[3];
    BlendRemapTransition(hdr, 0.25f, out);
    EXPECT_EQ(out[0].id, 9);
    EXPECT_FLOAT_EQ(out[0].weight, 0.6f);
    hdr.toEmpty = false;
    // The flag decides, not the slots: transitionFrom still holds id 9 here, yet slot 0 comes out
    // as id 3.
    hdr.fromEmpty = true;
    hdr.transitionTo[0] = {3, 1.0f};
    BlendRemapTransition(hdr, 0.25f, out);
    EXPECT_EQ(out[0].id, 3);
    EXPECT_FLOAT_EQ(out[0].weight, 0.25f);
}

// Time 150 is past the end at 100, so the "to" set is taken with its weights unblended. The same
// call moves the bloom scale along its ramp: 150 / 200 of the way to 2 is 1.5.
TEST(PostEffectSettings, PastTheTransitionTheSlotsAreTheToSetAndRampsRefresh) {
    PostEffectSettings s;
    s.hdr.transitionTo[0] = {4, 0.5f};
    s.hdr.transitionEnd = 100;
    s.hdr.bloomScaleRamp = SettingsRamp{0, 0.0f, 200, 2.0f};
    s.Evaluate(150);
    EXPECT_EQ(s.hdr.remaps[0].id, 4);
    EXPECT_FLOAT_EQ(s.hdr.remaps[0].weight, 0.5f);
    EXPECT_FLOAT_EQ(s.hdr.bloomScale, 1.5f);
}

TEST(PostEffectSettings, BloomParametersLandInTheirFieldsAndDefaultsFollowTheDevice) {
    PostEffectSettings s;
    // The values are matched by position: the first goes to kawaseStrength, the second to
    // dualFilteringLevels, the fourth to bloomSourceLevel and the fifth to toneMapOperator.
    // Changing their order would set the wrong fields without a compile error.
    s.SetBloomParameters({5, 3, 2, -1, 3});
    EXPECT_EQ(s.hdr.kawaseStrength, 5);
    EXPECT_EQ(s.hdr.dualFilteringLevels, 3);
    EXPECT_EQ(s.hdr.bloomSourceLevel, -1);
    EXPECT_EQ(s.hdr.toneMapOperator, 3);
    const PostEffectSettings without = PostEffectSettings::Defaults(false, true, false);
    EXPECT_EQ(without.hdr.bloom, 0) << "no eye adaptation, no bloom";
    EXPECT_EQ(without.hdr.toneMapping, 0);
    EXPECT_EQ(without.hdr.volumeTables, 0);
    const PostEffectSettings with = PostEffectSettings::Defaults(true, true, true);
    EXPECT_EQ(with.hdr.bloom, 1);
    EXPECT_EQ(with.hdr.toneMapping, 1);
    EXPECT_FLOAT_EQ(with.exposureRamps[kRampExposureSpeed].At(0), 0.5f);
}

// Strengths outside 1 to 5, here 0 and 6, fall back to two passes of iteration 0, so there is
// always something to run.
TEST(BlurTables, KawaseStrengthsGiveTheirPasses) {
    struct Case {
        int32_t strength;
        std::vector<int32_t> iterations;
    };
    const Case cases[] = {{0, {0, 0}},
                          {1, {0, 1, 1}},
                          {2, {0, 1, 1, 2}},
                          {3, {0, 1, 2, 2, 3}},
                          {4, {0, 1, 2, 3, 4, 4, 5}},
                          {5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                          {6, {0, 0}}};
    for (const Case& c : cases) {
        // Ten entries are needed: strength 5 fills them all. A stronger table would need a larger
        // array here and at every caller.
        int32_t it[10];
        const int32_t n = KawasePasses(c.strength, it);
        // Must stop on a mismatch, because the loop below indexes the expected list by the
        // returned count.
        ASSERT_EQ(n, static_cast<int32_t>(c.iterations.size())) << "strength " << c.strength;
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(it[i], c.iterations[size_t(i)]) << c.strength << " pass " << i;
    }
}

// w[0] is the centre and w[1] to w[6] each serve both sides, 13 samples in all. Hence the box
// weight 1 / 13 = 0.0769, and the doubling in the sum.
TEST(BlurTables, GaussianWeightsSumToOneAndSigmaZeroIsABox) {
    float w[7];
    GaussianWeights(0.0f, w);
    for (float v : w) EXPECT_FLOAT_EQ(v, 0.07692308f);
    GaussianWeights(5.0f, w);
    float sum = w[0];
    for (int k = 1; k < 7; ++k) sum += 2.0f * w[k];
    EXPECT_NEAR(sum, 1.0f, 1e-6);
    EXPECT_GT(w[0], w[6]);
    // Neighbouring weights follow exp(-k * k / (2 * sigma * sigma)); for k = 1 and sigma 5 that is
    // exp(-1 / 50). The ratio is independent of the scaling that makes the sum 1.
    EXPECT_NEAR(w[1] / w[0], std::exp(-1.0f / 50.0f), 1e-6);
}

// Carries a kind and an order and does nothing else, so the chain's sorting can be tested without
// a GPU.
class OrderedEffect final : public PostEffect {
public:
    OrderedEffect(int32_t kind, int32_t order) : PostEffect(kind, order) {}
    void Render(GlContext&, RenderTarget*, Texture*, Texture*, const Viewport&, PostProcessChain&) override {}
    bool Init() override { return true; }
    void ReleaseResources() override {}
};

TEST(PostProcessChain, EffectsStandLargerOrderFirstAndEqualOrdersAsAdded) {
    PostProcessChain chain;
    auto hdr = std::make_shared<OrderedEffect>(kPostEffectHdr, 1);
    auto fxaa = std::make_shared<OrderedEffect>(kPostEffectFxaa, 0);
    auto outline = std::make_shared<OrderedEffect>(kPostEffectOutlineAndShadow, 0);
    auto cube = std::make_shared<OrderedEffect>(kPostEffectCubeToEquirect, 10);
    auto dof = std::make_shared<OrderedEffect>(kPostEffectDepthOfField, 5);
    // fxaa is added a second time at the end and must neither appear twice nor move behind
    // outline, which has the same order 0.
    for (const auto& e : {std::shared_ptr<PostEffect>(hdr), std::shared_ptr<PostEffect>(fxaa),
                          std::shared_ptr<PostEffect>(outline), std::shared_ptr<PostEffect>(cube),
                          std::shared_ptr<PostEffect>(dof), std::shared_ptr<PostEffect>(fxaa)})
        chain.AddEffect(e);
    ASSERT_EQ(chain.effects.size(), 5u) << "an effect added twice stands once";
    const int32_t kinds[5] = {kPostEffectCubeToEquirect, kPostEffectDepthOfField, kPostEffectHdr,
                              kPostEffectFxaa, kPostEffectOutlineAndShadow};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(chain.effects[i]->kind, kinds[i]) << i;
    // Emptied while the local pointers still own the effects, because those locals are destroyed
    // before the chain.
    chain.effects.clear();
}

// The second Pop finds one record and leaves it, so Top has something to return however often Pop
// is called.
TEST(PostEffectList, PopNeverTakesTheLastRecord) {
    PostEffectList list;
    list.Push(PostEffectSettings());
    PostEffectSettings second;
    second.fxaaEnabled = 1;
    list.Push(second);
    EXPECT_EQ(list.Top().fxaaEnabled, 1);
    list.Pop();
    EXPECT_EQ(list.Top().fxaaEnabled, 0);
    list.Pop();
    EXPECT_EQ(list.records.size(), 1u);
}

TEST(HdrProgramKey, EachSwitchChangesTheHash) {
    const HdrProgramKey base;
    // Seven copies of the default key, each then changed in one field. A field missing from Hash
    // or from the comparison makes its entry fail; a new field needs another entry here. The
    // values set must differ from the defaults, or the entry equals the base.
    std::vector<HdrProgramKey> changed(7, base);
    changed[0].bloom = true;
    changed[1].toneMapping = true;
    changed[2].outputSrgb = true;
    changed[3].toneMapOperator = 2;
    changed[4].colourCorrection = true;
    changed[5].remapCount = 3;
    changed[6].volumeTables = true;
    for (size_t i = 0; i < changed.size(); ++i) {
        EXPECT_NE(changed[i].Hash(), base.Hash()) << i;
        EXPECT_FALSE(changed[i] == base) << i;
    }
}

}  // namespace
}  // namespace kel

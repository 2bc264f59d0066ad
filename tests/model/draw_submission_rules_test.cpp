// The rules of the model draws that need no GL: visible index runs, level of
// detail slots, sort keys, the alpha-test threshold, the animation clock and
// the feature bits a mesh asks for.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

#include "model/draw/model_draw_item.h"
#include "model/draw/model_draw_submission.h"
#include "model/draw/model_lod.h"
#include "model/draw/part_visibility.h"
#include "model/records/draw_batch.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "render/render_queue.h"
#include "render/view_uniform_blocks.h"

namespace kel::test {
namespace {

// Gives all the levels the same bounds, so a test built on it gets the same runs whichever level
// it asks for. The end is exclusive: one span's end is the next one's first index.
PartSpan Span(int32_t id, uint32_t first, uint32_t end) {
    PartSpan s;
    s.modelId = id;
    for (auto& l : s.lods) l = {first, end};
    return s;
}

TEST(VisibleRuns, CutTheSpansOfHiddenModelsOut) {
    const PartSpan spans[] = {Span(1, 0, 30), Span(2, 30, 60), Span(3, 60, 90), Span(4, 90, 120)};
    struct Case {
        const char* what;
        std::vector<PartVisibility> list;
        std::vector<std::pair<int32_t, uint64_t>> runs;  // count, byte offset
    };
    // Each visible span holds 30 two-byte indices, so a byte offset is the first index times 2.
    // Hiding model 2 leaves 0 to 30 and 60 to 120: counts 30 and 60, the second at byte 60 * 2 =
    // 120. Neighbouring visible spans merge into one run. An entry with flag 0 hides nothing, and
    // id 5, which no span carries, changes nothing.
    const Case cases[] = {
        {"nothing hidden", {{2, 0}}, {{120, 0}}},
        {"the first hidden", {{1, 1}}, {{90, 60}}},
        {"the last hidden", {{4, 1}}, {{90, 0}}},
        {"one in the middle", {{2, 1}, {5, 1}}, {{30, 0}, {60, 120}}},
        {"two together", {{2, 1}, {3, 1}}, {{30, 0}, {30, 180}}},
        {"all hidden", {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, {}},
    };
    for (const Case& c : cases) {
        IndexRunList runs;
        const PartVisibilityList list{c.list.data(), c.list.size()};
        BuildIndexRuns(PartSpanRecords(spans, 4), 2, &list, GL_UNSIGNED_SHORT, runs);
        // The size check must be fatal, because the loop below indexes the run arrays by the
        // expected count and would read past a shorter list.
        ASSERT_EQ(runs.Size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(runs.Counts()[i], c.runs[i].first) << c.what << " run " << i;
            EXPECT_EQ(runs.Offsets()[i], c.runs[i].second) << c.what << " run " << i;
        }
    }
}

// The draws read a mesh's own records where it keeps them: a part span's
// bounds at the level drawn, a billboard batch's model id and its one index
// span, whatever the batch's other fields hold.
TEST(VisibleRuns, ComeFromTheMeshsOwnRecords) {
    PartSpan spans[3];
    for (int32_t i = 0; i < 3; ++i) {
        spans[i].modelId = 10 + i;
        // The unit shrinks with the level, 12, 10, 8, 6 and 4 indices, so reading the bounds of
        // the wrong level changes both the counts and the second offset.
        for (uint32_t level = 0; level < 5; ++level)
            spans[i].lods[level] = {uint32_t(i) * (12 - 2 * level), uint32_t(i + 1) * (12 - 2 * level)};
    }
    const PartVisibility hideMiddle[] = {{11, 1}};
    const PartVisibilityList list{hideMiddle, 1};
    for (int32_t level = 0; level < 5; ++level) {
        IndexRunList runs;
        BuildIndexRuns(PartSpanRecords(spans, 3), level, &list, GL_UNSIGNED_INT, runs);
        const uint32_t unit = 12 - 2 * uint32_t(level);
        ASSERT_EQ(runs.Size(), 2u) << "level " << level;
        EXPECT_EQ(runs.Counts()[0], int32_t(unit)) << "level " << level;
        EXPECT_EQ(runs.Offsets()[0], 0u) << "level " << level;
        EXPECT_EQ(runs.Counts()[1], int32_t(unit)) << "level " << level;
        // The hidden middle span leaves a gap, so the second run starts at index 2 * unit, four
        // bytes each: byte 96 at level 0, byte 32 at level 4.
        EXPECT_EQ(runs.Offsets()[1], 4u * 2 * unit) << "level " << level;
    }

    DrawBatch batches[3];
    for (int32_t i = 0; i < 3; ++i) {
        batches[i].modelId = 20 + i;
        batches[i].sortLayer = 9;
        // These values equal the model ids of the other two batches. If either were matched
        // against the visibility list in place of modelId, batch 20 would not be hidden and the
        // run would come out different.
        batches[i].materialId = 21;
        batches[i].secondMaterialId = 22;
        batches[i].lods[0] = {uint32_t(i) * 6, uint32_t(i + 1) * 6};
        // Decoy bounds for the levels that are not asked for; a run taken from one of them would
        // count 90 indices.
        for (int level = 1; level < 5; ++level) batches[i].lods[level] = {900, 990};
        batches[i].vertices = {uint32_t(i) * 4, uint32_t(i + 1) * 4};
    }
    // Only 20 is hidden, as the entry for 22 has flag 0. Batches 21 and 22 touch, so they form one
    // run from index 6 to 18: 12 indices, starting at byte 6 * 2 = 12.
    const PartVisibility hideFirst[] = {{20, 1}, {22, 0}};
    const PartVisibilityList first{hideFirst, 2};
    IndexRunList runs;
    BuildIndexRuns(DrawBatchRecords(batches, 3), 0, &first, GL_UNSIGNED_SHORT, runs);
    ASSERT_EQ(runs.Size(), 1u);
    EXPECT_EQ(runs.Counts()[0], 12);
    EXPECT_EQ(runs.Offsets()[0], 12u);
}

TEST(VisibleRuns, OffsetsFollowTheIndexType) {
    struct Case {
        int32_t type;
        uint64_t offset;
    };
    // Index 10 is scaled by the size of the type: 4, 1 or 2 bytes. A type that is none of the
    // three, here -1, gives offset 0.
    for (const Case& c :
         {Case{GL_UNSIGNED_INT, 40}, Case{GL_UNSIGNED_BYTE, 10}, Case{-1, 0}, Case{GL_UNSIGNED_SHORT, 20}}) {
        IndexRunList list;
        list.Append(3, 10, c.type);
        EXPECT_EQ(list.Offsets()[0], c.offset) << c.type;
    }
}

TEST(LodSlots, FollowDistanceAndScreenSize) {
    struct Case {
        const char* what;
        int32_t slot;
        float depth;
        float radius;
        float screen;
        int32_t maxLod;
        int32_t expected;
    };
    // The second and third cases differ only in the highest level allowed, which brings the result
    // down from 4 to 0.
    const Case cases[] = {
        {"near and large", 0, 4000.0f, 100.0f, 1.0f, 4, 0},
        {"slot 2 far and tiny", 2, 600000.0f, 10.0f, 0.0f, 4, 4},
        {"a single level", 2, 600000.0f, 10.0f, 0.0f, 0, 0},
        // Inside its radius the screen size does not count.
        {"inside the box", 1, 13000.0f, 20000.0f, 0.0f, 4, 2},
        // Slot 1: D = 1, F = 4, 1 + 3 * 0.15 = 1.45 -> 1, + 1.
        {"blended", 1, 13000.0f, 10.0f, 0.0f, 4, 2},
        // Slot 0 inverts: F = 0 -> 5, 2 + 3 * 0 = 2, - 2.
        {"slot 0 ignores the screen", 0, 12000.0f, 10.0f, 1.0f, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeLodSlot(c.slot, c.depth, c.radius, c.screen, c.maxLod), c.expected) << c.what;
}

// In modes 0 and 1 the depth sits above the last two arguments; in modes 2 and 3 the last argument
// moves to bit 40, above the depth, so it decides the order first. The 248 is 255 - 7, the fourth
// argument inverted in its byte.
TEST(ModelSortKeys, LayOutTheSubListsModes) {
    // Marker 57 for passes 0 to 3, 58 for pass 4; depth rounded half up.
    EXPECT_EQ(ModelSortKey(0, 3, 10.4f, 7, 9),
              (uint64_t{1} << 57) | (uint64_t{10} << 24) | (uint64_t{248} << 16) | 9);
    // The depth is inverted here, so a larger depth gives a smaller key: 10.6 rounds to 11 and is
    // stored as 0xFFFFFFFF - 11.
    EXPECT_EQ(ModelSortKey(1, 4, 10.6f, 7, 9),
              (uint64_t{1} << 58) | (uint64_t{0xFFFFFFFFu - 11} << 24) | (uint64_t{7} << 16) | 9);
    EXPECT_EQ(ModelSortKey(2, 0, 0.0f, 7, 9), (uint64_t{1} << 57) | (uint64_t{9} << 40) | 248);
    // A negative depth counts as 0 before the inversion, which fills all 32 bits and must not
    // spill into the 9 above them.
    EXPECT_EQ(ModelSortKey(3, 1, -5.0f, 7, 9),
              (uint64_t{1} << 57) | (uint64_t{9} << 40) | (uint64_t{0xFFFFFFFFu} << 8) | 7);
    // A mode past 3 yields a zero key, without even the pass marker.
    EXPECT_EQ(ModelSortKey(4, 3, 10.0f, 7, 9), 0u);
}

TEST(ModelAlphaTest, ThresholdsByModeFadeAndPass) {
    struct Case {
        const char* what;
        bool alphaEnabled;
        float fade;
        int32_t mode;
        uint8_t cutoff;
        int32_t pass;
        bool playing;
        float expected;
    };
    // Thresholds lie half a step above an 8-bit value: with cutoff 10, alpha 10 is below 10.5 /
    // 255 and alpha 11 above it. The opaque, still case expects -0.5 / 255, which no alpha from 0
    // up can fall below. The first case ignores its cutoff of 200 because it runs in pass 0.
    const Case cases[] = {
        {"blend casts its shadow at 90.5", true, 0.0f, 2, 200, 0, false, 0.35490197f},
        {"blend in colour uses the cutoff", true, 0.0f, 2, 100, 3, false, 100.5f / 255.0f},
        {"no fade uses the cutoff", false, -1.0f, 0, 10, 3, false, 10.5f / 255.0f},
        {"opaque and still discards nothing", false, 0.0f, 0, 10, 3, false, -0.0019607844f},
        {"opaque and playing uses the cutoff", false, 0.0f, 0, 10, 3, true, 10.5f / 255.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MeshAlphaTestThreshold(c.alphaEnabled, c.fade, c.mode, c.cutoff, c.pass, c.playing),
                        c.expected)
            << c.what;
}

TEST(MeshMainFeatures, FollowTheMeshAndTheView) {
    RenderFeatureSet context;
    for (int bit : {26, 28, 47, 53, 55, 56, 61, 68, 87, 89}) context.enabled.Set(bit);
    // Fog from 100 units; shadows out to 2000.
    dynamic_cast<DistanceFog&>(*context.handlers[kFeatureFogDistance]).data.fogParams[0] = 100.0f;
    // The cast is to a reference, so a handler of another type throws and fails the test instead
    // of writing into the wrong object.
    dynamic_cast<SunlightShadows&>(*context.handlers[kFeatureSunlightShadows])
        .data.cascadeFrustumViewDepths[3] = 2000.0f;
    struct Case {
        const char* what;
        MeshMainInputs in;
        std::vector<int> on;
        std::vector<int> off;
    };
    // The starting values lie inside both limits: 5000 is under the squared fog start of 100 * 100
    // = 10000, and depth 500 is under the shadow limit of 2000. Each case then changes only what
    // it is about.
    auto inputs = [](auto change) {
        MeshMainInputs in;
        in.squaredDistance = 5000.0f;
        in.depth = 500.0f;
        change(in);
        return in;
    };
    // Bits missing from both lists of a case are not checked, so a case states only what its
    // change affects. Bit 24 is not enabled in the context, and the plain mesh expects it off.
    const Case cases[] = {
        {"plain", inputs([](MeshMainInputs&) {}), {89}, {24, 26, 28, 47, 53, 55, 56, 61, 68, 87}},
        {"tinted", inputs([](MeshMainInputs& i) { i.tinted = true; }), {68}, {}},
        {"far enough for fog", inputs([](MeshMainInputs& i) { i.squaredDistance = 20000.0f; }), {47}, {}},
        {"shadowed near", inputs([](MeshMainInputs& i) { i.renderFlags = 1u << 8; }), {26, 28}, {}},
        {"beyond the shadows",
         inputs([](MeshMainInputs& i) {
             i.renderFlags = 1u << 8;
             i.depth = 3000.0f;
         }),
         {},
         {26, 28}},
        {"refracting",
         inputs([](MeshMainInputs& i) {
             i.reflective = true;
             i.renderFlags = 1u << 8;
         }),
         {28, 87},
         {26, 89}},
        {"the whole model", inputs([](MeshMainInputs& i) { i.wholeModel = true; }), {56}, {89}},
        {"cut out", inputs([](MeshMainInputs& i) { i.alphaMode = 1; }), {55, 56}, {}},
        {"grouped and textured",
         inputs([](MeshMainInputs& i) {
             i.vertexGroups = true;
             i.hasTextureSet = true;
         }),
         {53, 61},
         {}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so bits asked for by one mesh cannot carry over to the next.
        ShaderFeatureBits wanted;
        const ShaderFeatureBits active = MeshMainFeatures(wanted, c.in, context);
        for (int bit : c.on) EXPECT_TRUE(active.Has(bit)) << c.what << ": " << bit;
        for (int bit : c.off) EXPECT_FALSE(active.Has(bit)) << c.what << ": " << bit;
    }
}

// A whole model (drawn after the volumetric fog) asks for the fog and, with
// it, for the sun's shadows past their distance, only while the fog draws:
// its feature active and the fog not off (no density) at the frame's time.
TEST(MeshMainFeatures, TheWholeModelTakesTheFogOnlyWhileItDraws) {
    RenderFeatureSet context;
    for (int bit : {27, 28, 44}) {
        // Unlike the test above, this one sets the active bits too, since the fog counts as
        // drawing only when its feature is active.
        context.enabled.Set(bit);
        context.active.Set(bit);
    }
    dynamic_cast<SunlightShadows&>(*context.handlers[kFeatureSunlightShadows])
        .data.cascadeFrustumViewDepths[3] = 2000.0f;
    auto& fog = dynamic_cast<VolumetricFogEffect&>(*context.handlers[kFeatureVolumetricScattering]);
    MeshMainInputs in;
    in.wholeModel = true;
    in.renderFlags = 1u << 8;
    // Past the shadow limit of 2000, so bit 28 can come on only through the fog.
    in.depth = 3000.0f;
    struct Case {
        const char* what;
        float density;
        bool fogOn;
    };
    for (const Case& c : {Case{"the fog draws", 1.0f, true}, Case{"no density", 0.0f, false}}) {
        // The handler belongs to the context, so changing the density through this reference is
        // what the next call sees.
        fog.parameters[0] = FloatTween::Holding(c.density);
        ShaderFeatureBits wanted;
        const ShaderFeatureBits active = MeshMainFeatures(wanted, in, context);
        EXPECT_EQ(active.Has(44), c.fogOn) << c.what;
        EXPECT_EQ(active.Has(28), c.fogOn) << c.what << ": shadows past their distance";
    }
}

// The range is 65535 long with its end excluded: 65535 itself becomes 0, -1 comes in from the top
// as 65534, and 131070.5 loses two whole lengths to leave 0.5.
TEST(ModelAnimationClock, WrapsIntoItsRange) {
    EXPECT_FLOAT_EQ(WrapTextureAnimationTime(-1.0f), 65534.0f);
    EXPECT_FLOAT_EQ(WrapTextureAnimationTime(65535.0f), 0.0f);
    EXPECT_FLOAT_EQ(WrapTextureAnimationTime(131070.5f), 0.5f);
}

}  // namespace
}  // namespace kel::test

// Baked frames blended by the animation state: the live and baked ways, the
// blend factor's fall-back end, interpolation breaks, sampling defaults and
// the slerp of opposite quaternions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/anim/animation_state.h"
#include "model/anim/animation_state_pool.h"
#include "model/anim_test_support.h"

namespace kel {
namespace {

using testing::Bake;
using testing::Entry;
using testing::Labels;
using testing::MakeBase;
using testing::MakeFrame;

std::vector<PoseMapping> Identity(uint16_t n) {
    std::vector<PoseMapping> m(n);
    for (uint16_t i = 0; i < n; ++i) m[i] = PoseMapping{i, i};
    return m;
}

// A baked frame whose `bones` bones are moved along x by `x`.
SharedRef<PoseFrame> Shifted(uint16_t bones, float x, int32_t endTick, uint32_t flags = 0) {
    auto base = MakeBase({kTransformTranslate}, {Labels(bones)});
    return Bake(MakeFrame(base, {Entry(0, Vec3f{x, 0, 0}, flags)}), endTick);
}

TEST(AnimationState, TwentyBonesTakeTheLiveWayTwentyOneTheBaked) {
    AnimationState state;
    EXPECT_TRUE(state.UsesLivePose()) << "no frames: live";
    for (uint16_t bones : {uint16_t{20}, uint16_t{21}}) {
        state.SetLayer(0, 0, 10, Shifted(bones, 1, 10), Shifted(bones, 2, 20), false, 2, 0, {}, false);
        EXPECT_EQ(state.UsesLivePose(), bones == 20) << bones;
    }
    std::vector<uint8_t> mask(1, 1);
    state.SetLayerWeights(1, true, std::vector<float>{1.0f}, &mask);
    state.SetLayer(0, 0, 10, Shifted(21, 1, 10), {}, false, 2, 1, {}, false);
    EXPECT_TRUE(state.UsesLivePose()) << "a masked second layer with weights";
}

TEST(AnimationState, BakedWayLerpsTowardsTheSetsEndWhenTheFrameEndsAtItsStart) {
    AnimationState state;
    Pose out;
    out.Reserve(21, 0, 0);
    const auto map = Identity(21);
    // The current frame ends at 5, where it also starts: blend towards 15.
    state.SetLayer(10, 5, 15, Shifted(21, 0, 5), Shifted(21, 10, 10), false, 2, 0, {}, false);
    state.layers[0].hasWeights = false;
    state.EvaluatePose(out, map);
    EXPECT_FLOAT_EQ(out.matrices[20].m[9], 5);
    state.SetLayer(7, 5, 15, Shifted(21, 0, 9), Shifted(21, 10, 10), false, 2, 0, {}, false);
    state.EvaluatePose(out, map);
    EXPECT_FLOAT_EQ(out.matrices[3].m[9], 5) << "(7 - 5) / (9 - 5)";
    // A break on the current frame holds its value.
    state.SetLayer(7, 5, 15, Shifted(21, 0, 9, 2), Shifted(21, 10, 10), false, 2, 0, {}, false);
    state.EvaluatePose(out, map);
    EXPECT_FLOAT_EQ(out.matrices[3].m[9], 0);
    state.SetLayer(7, 5, 15, Shifted(21, 0, 9), Shifted(21, 10, 10, 1), false, 2, 0, {}, false);
    state.EvaluatePose(out, map);
    EXPECT_FLOAT_EQ(out.matrices[3].m[9], 0) << "bit 0 on the next frame";
}

TEST(AnimationState, NoActiveLayerWritesNothingAndWeightsBlendTowardsTheFrame) {
    AnimationState state;
    Pose out;
    out.Reserve(21, 0, 0);
    out.matrices[0].m[9] = 42;
    state.EvaluatePose(out, Identity(21));
    EXPECT_FLOAT_EQ(out.matrices[0].m[9], 42);
    std::vector<float> weights(21, 0.25f);
    state.SetLayerWeights(0, true, weights, nullptr);
    state.SetLayer(3, 3, 10, Shifted(21, 10, 10), Shifted(21, 20, 20), false, 2, 0, {}, false);
    state.EvaluatePose(out, Identity(21));
    EXPECT_FLOAT_EQ(out.matrices[0].m[9], (10 - 0) * 0.25f)
        << "at the frame's start: the current frame, bone 0 from rest";
    BoneMatrix one;
    state.EvaluateBone(&one, 1, {}, 4);
    EXPECT_FLOAT_EQ(one.m[9], 2.5f) << "one bone from identity";
}

// One layer evaluated into a pose whose bones all start at x = 42 (bone 1
// at `before`), through the pairs {1, 1} and {30, 2}: bone 0 is not mapped
// and source 30 lies beyond the frames' 21 bones.
TEST(AnimationState, ALayerWritesItsFramesIntoTheMappedBonesByItsWeights) {
    struct Case {
        const char* name;
        int32_t tick, frameStart;
        bool current, next;
        bool hasWeights;
        std::vector<float> weights;
        float before;
        float bone0, bone1, bone2;
    };
    // Current frame x = 10 ending at tick 10, next x = 20; ticks from 0.
    const Case cases[] = {
        // A frame shown alone: bone 0 back at rest, each row moved towards
        // the frame by the bone's weight, the rest transform beyond the set.
        {"current alone", 4, 0, true, false, true, {}, 42, 0, 10, 0},
        {"next alone", 4, 0, false, true, true, {}, 42, 0, 20, 0},
        {"at the blend start", 0, 0, true, true, true, {}, 42, 0, 10, 0},
        {"alone, weighted", 4, 0, true, false, true, {0, 0.25f}, 2, 0, 2 + (10 - 2) * 0.25f, 0},
        // Half way: without weights the whole pose is blended, whatever the
        // output held; with weights each bone moves towards the blend.
        {"half way", 5, 0, true, true, true, {}, 1e9f, 42, 15, 0},
        {"half way, weighted", 5, 0, true, true, true, {0, 0.5f}, 4, 42, 4 + (15 - 4) * 0.5f, 0},
        // Playing nothing: the rows go to rest, by the weights when in use.
        {"no frame, weights in use", -1, 0, true, true, true, {0, 0.5f}, 8, 42, 4, 0},
        {"no frame, no weights", -1, 0, true, true, false, {}, 8, 42, 0, 0},
    };
    const std::vector<PoseMapping> map{{1, 1}, {30, 2}};
    for (const Case& c : cases) {
        AnimationState state;
        if (!c.weights.empty()) state.SetLayerWeights(0, true, c.weights, nullptr);
        state.SetLayer(c.tick, c.frameStart, 20, c.current ? Shifted(21, 10, 10) : SharedRef<PoseFrame>(),
                       c.next ? Shifted(21, 20, 20) : SharedRef<PoseFrame>(), false, 2, 0, {}, false);
        state.layers[0].hasWeights = c.hasWeights;
        ASSERT_FALSE(state.UsesLivePose()) << c.name;
        Pose out;
        out.Reserve(3, 0, 0);
        for (uint64_t i = 0; i < 3; ++i) out.matrices[i].m[9] = 42;
        out.matrices[1].m[9] = c.before;
        state.EvaluatePose(out, map);
        EXPECT_FLOAT_EQ(out.matrices[0].m[9], c.bone0) << c.name;
        EXPECT_FLOAT_EQ(out.matrices[1].m[9], c.bone1) << c.name;
        EXPECT_FLOAT_EQ(out.matrices[2].m[9], c.bone2) << c.name;
    }
}

TEST(AnimationState, SampleGivesWholeTableDefaultsWhenALaterLayerPlaysNothing) {
    auto base = MakeBase({kTransformColour, kTransformTextureScale}, {{0, 1}, {1}});
    auto frame = Bake(MakeFrame(base, {Entry(0, Vec3f{64, 64, 256}), Entry(1, Vec3f{2, 3, 1})}), 10);
    ASSERT_TRUE(frame->hasColour);
    AnimationState state;
    state.SetLayer(0, 0, 10, frame, {}, false, 0, 0, {}, false);
    std::vector<float> colours(8, -1), textures(16, -1);
    const std::vector<PoseMapping> map{{1, 1}};
    state.Sample(colours.data(), colours.size(), map, 0);
    EXPECT_EQ(colours, (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 0}))
        << "entry 0 the default, entry 1 label 1";
    state.Sample(textures.data(), textures.size(), map, 1);
    EXPECT_FLOAT_EQ(textures[8 + 2], 2);
    EXPECT_FLOAT_EQ(textures[8 + 3], 3);
    state.SetLayer(-1, 0, 10, frame, {}, false, 0, 1, {}, false);
    state.Sample(colours.data(), colours.size(), map, 0);
    EXPECT_EQ(colours, std::vector<float>(8, 0));
    state.Sample(textures.data(), textures.size(), map, 1);
    EXPECT_EQ(textures, (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
}

TEST(AnimationState, LivePoseSlerpsOppositeQuaternionsAfterNegatingOne) {
    auto base = MakeBase({kTransformRotate}, {{0}});
    const float h = std::sqrt(0.5f);
    FrameEntry a = Entry(0, Vec3f{0, 0, 0});
    a.quaternion = Quaternion{0, 0, h, h};
    FrameEntry b = a;
    b.quaternion = Quaternion{0, 0, -h, -h};
    AnimationState state;
    state.SetLayer(5, 0, 10, Bake(MakeFrame(base, {a}), 10), Bake(MakeFrame(base, {b}), 20), false, 2, 0, {},
                   false);
    BonePoint point{1, 0, 0, 1};
    state.ComputePose(BonePoints{&point, 1}, 1);
    ASSERT_EQ(state.pose.boneCount, 1u);
    const float* m = state.pose.matrices[0].m;
    // A quarter turn about z, not the zero quaternion a plain blend would give.
    const float length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    EXPECT_NEAR(length, 1, 1e-5f);
    EXPECT_NEAR(std::fabs(m[1]), 1, 1e-5f);
}

TEST(AnimationState, LivePoseRotatesAboutTheOriginsPivotAndMasksSplitTheLayers) {
    // Origin (no value) sets the pivot at the vertex-weighted centre of bones
    // 0 and 1; the Scale after it scales about that pivot.
    auto base = MakeBase({kTransformOrigin, kTransformScale}, {{0, 1}, {0, 1}});
    auto frame = Bake(MakeFrame(base, {Entry(0, Vec3f{0, 0, 0}), Entry(1, Vec3f{2, 2, 2})}), 10);
    const BonePoint points[2] = {{0, 0, 0, 1}, {4, 0, 0, 3}};
    AnimationState state;
    state.SetLayer(0, 0, 10, frame, {}, false, 2, 0, {}, false);
    state.ComputePose(BonePoints{points, 2}, 1);
    EXPECT_FLOAT_EQ(state.pose.matrices[0].m[9], -3) << "(0 - 3) x 2 + 3";
    EXPECT_FLOAT_EQ(state.pose.matrices[0].m[0], 2);

    // Under layer 1's mask: the Scale (mask 1) belongs to layer 0 alone.
    std::vector<uint8_t> mask{0, 1};
    state.SetLayerWeights(1, true, std::vector<float>{1, 1}, &mask);
    auto other = Bake(MakeFrame(base, {Entry(0, Vec3f{0, 0, 0}), Entry(1, Vec3f{5, 5, 5})}), 10);
    state.SetLayer(0, 0, 10, other, {}, false, 2, 1, {}, false);
    state.ComputePose(BonePoints{points, 2}, 2);
    EXPECT_FLOAT_EQ(state.pose.matrices[0].m[0], 2);
}

TEST(AnimationStatePool, ResetKeepsThePoseBlockAndReleaseReturnsTheSlot) {
    const int32_t before = AnimationStatePool::InUse();
    {
        AnimationStatePool::Holder state = AnimationStatePool::Acquire();
        EXPECT_EQ(state->requestedStamp, AnimationState::kNoStamp);
        EXPECT_EQ(state->colourMode, 2);
        EXPECT_EQ(state->layers[1].index, 1);
        state->SetLayer(0, 0, 10, Shifted(2, 1, 10), {}, true, 0, 1, {}, false);
        state->pose.Reserve(3, 0, 0);
        state->Reset();
        EXPECT_FALSE(state->layers[1].active);
        EXPECT_EQ(state->layers[1].tick, -1);
        EXPECT_FALSE(state->layers[1].current);
        EXPECT_EQ(state->colourMode, 2);
        EXPECT_EQ(state->pose.boneCount, 3u);
    }
    EXPECT_EQ(AnimationStatePool::InUse(), before);
}

}  // namespace
}  // namespace kel

// A model's animation step of a frame: the blend tween before, inside and
// after its span, a fresh pose asked of a bound mesh once per stamp (live on
// the thread pool for small skeletons and masked blends, baked at once for
// large ones), and which items a state binds to.
#include <gtest/gtest.h>

#include "core/threads/thread_pool.h"
#include "model/anim/animation_state.h"
#include "model/anim_test_support.h"
#include "model/draw/mesh_animation.h"
#include "model/model.h"
#include "model/records/billboard_mesh.h"

namespace kel {
namespace {

using testing::Entry;
using testing::Labels;
using testing::MakeBase;
using testing::MakeFrame;

// A model of one mesh whose vertex groups are the file labels 0 .. bones - 1,
// with a bone point for each.
struct SkinnedModel {
    // Label, group index and bone number are all the same value b here, so a test can read bone b
    // of a pose and know which transform moved it.
    explicit SkinnedModel(uint16_t bones) {
        model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
        MeshGeometry& g = model.meshes[0]->Geometry();
        for (uint16_t b = 0; b < bones; ++b) g.vertexGroupMap.Insert(b, b);
        // The counter is one past the highest group. With one bone it is 1, which leaves only
        // group 0, and the mesh counts as having no groups.
        g.nextVertexGroup = static_cast<uint8_t>(bones);
        model.groupCentreCount = bones;
        // MemAlloc returns raw memory, so each element is given its default value before the model
        // is used. The count must match the array's length.
        model.groupCentres = static_cast<GroupCentre*>(MemAlloc(bones * sizeof(GroupCentre)));
        for (uint16_t b = 0; b < bones; ++b) model.groupCentres[b] = GroupCentre{};
    }
    ModelMesh& Mesh() { return *model.meshes[0]; }
    Model model;
};

// A baked frame set of two frames, transform j of `types` moving label j by
// `first[j]` then `second[j]` along x.
struct TwoFrames {
    // Both value lists are read at every index of `types`, so they must be at least as long. The
    // two frames share one base, and transform j carries just the label j.
    TwoFrames(std::vector<uint8_t> types, std::vector<float> first, std::vector<float> second) {
        std::vector<std::vector<uint16_t>> labels;
        for (size_t j = 0; j < types.size(); ++j) labels.push_back({static_cast<uint16_t>(j)});
        auto base = MakeBase(types, labels);
        std::vector<FrameEntry> a, b;
        for (uint32_t j = 0; j < types.size(); ++j) {
            a.push_back(Entry(j, Vec3f{first[j], 0, 0}));
            b.push_back(Entry(j, Vec3f{second[j], 0, 0}));
        }
        AnimationFrameSet::Build(set, {MakeFrame(base, a), MakeFrame(base, b)}, {10, 10}, BonePoints{}, {});
    }
    // The states are given frames out of this set, and each test declares it before its state, so
    // the frames outlive the state.
    AnimationFrameSet set;
};

// Element 9 is where a move along x appears in a bone matrix, and x is the only axis TwoFrames
// moves along.
float TranslationX(const Pose& pose, uint16_t bone) {
    return pose.matrices[bone].m[9];
}

TEST(ModelAnimationUpdate, TheTweenHoldsItsEndsAndRunsBetweenThem) {
    Model model;
    model.animationTween.startMs = 1000;
    model.animationTween.endMs = 1300;
    model.animationTween.startValue = 1.0f;
    model.animationTween.endValue = 0.0f;
    struct Case {
        uint64_t ms;
        float value;
    };
    // Inside the span the value follows the elapsed share: 1150 is 150 / 300 = 0.5 of the way from
    // 1 to 0, and 1225 is 0.75 of the way, which gives 0.25. Times before the start must be held
    // at the start value first, because subtracting 1000 from an earlier unsigned time would wrap.
    for (const Case& c : {Case{0, 1.0f}, Case{999, 1.0f}, Case{1000, 1.0f}, Case{1150, 0.5f},
                          Case{1225, 0.25f}, Case{1300, 0.0f}, Case{5000, 0.0f}}) {
        // The stamp is 1 in every call and the tween still moves, so it follows the clock and is
        // not held back by a repeated stamp.
        model.UpdateAnimation(1, c.ms);
        EXPECT_FLOAT_EQ(model.animationTween.current, c.value) << c.ms;
    }
}

TEST(ModelAnimationUpdate, ABoundMeshIsAskedForItsPoseOncePerStamp) {
    Model model;
    model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
    model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
    AnimationState state;
    // The state is set on the mesh directly, so the rules by which AttachAnimationState chooses
    // its items play no part here.
    model.meshes[0]->animationState = &state;

    model.UpdateAnimation(7, 0);
    EXPECT_EQ(model.meshes[0]->poseRefresh, 1);
    EXPECT_EQ(model.meshes[1]->poseRefresh, 0) << "a mesh without a state keeps its rest pose";
    // The draw takes the pose; the same stamp asks for none again.
    model.meshes[0]->poseRefresh = 0;
    // The time has moved on by 20 but the stamp has not, and it is the stamp that decides whether
    // a new pose is asked for.
    model.UpdateAnimation(7, 20);
    EXPECT_EQ(model.meshes[0]->poseRefresh, 0);
    model.UpdateAnimation(8, 40);
    EXPECT_EQ(model.meshes[0]->poseRefresh, 1);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(ModelAnimationUpdate, ASmallSkeletonIsPosedLiveOnThePoolAndTheDrawCopiesIt) {
    // The pool is declared first and so destroyed last, after the state whose pose its threads
    // compute.
    ThreadPool pool(2);
    SkinnedModel skinned(3);
    TwoFrames frames({kTransformTranslate, kTransformTranslate, kTransformTranslate}, {0, 0, 0},
                     {10, 20, 30});
    AnimationState state;
    state.SetLayer(5, 0, 20, frames.set.frames[0], frames.set.frames[1], false, 2, 0, {}, false);
    skinned.model.AttachAnimationState(&state);
    ASSERT_TRUE(state.UsesLivePose());

    // The call only posts the work. It records the stamp on the state and the mesh and clears the
    // stale flag at once, before the pose itself need be finished.
    skinned.model.UpdateAnimation(7, 0, &pool);
    EXPECT_EQ(state.requestedStamp, 7);
    EXPECT_EQ(skinned.Mesh().animationStamps.applied, 7);
    EXPECT_EQ(skinned.Mesh().poseRefresh, 1) << "the draw collects the live pose";
    EXPECT_FALSE(state.poseStale);
    // The pose is written on a pool thread, so it may be read only after this wait.
    state.WaitPending();
    ASSERT_EQ(state.pose.boneCount, 3u);
    // Halfway between the frames, interpolated value by value.
    EXPECT_FLOAT_EQ(TranslationX(state.pose, 1), 10);
    EXPECT_FLOAT_EQ(TranslationX(state.pose, 2), 15);

    // This is the draw's half of the work: the mesh takes the state's live pose into its own. Bone
    // 2 is halfway from 0 to 30, hence 15.
    EvaluateMeshPose(state, skinned.Mesh().Geometry(), skinned.Mesh().pose);
    EXPECT_FLOAT_EQ(TranslationX(skinned.Mesh().pose, 2), 15);
    // A second mesh of the same state at the same stamp posts nothing more.
    skinned.model.UpdateAnimation(7, 0, &pool);
    // The first job was waited for above, so a job pending now could only have come from the
    // second call.
    EXPECT_FALSE(state.HasPending());
}

TEST(ModelAnimationUpdate, ALargeSkeletonIsEvaluatedFromTheBakedFramesAtOnce) {
    ThreadPool pool(2);
    // With 21 bones the skeleton is too large for a live pose, while the 3 bones of the test above
    // are few enough.
    SkinnedModel skinned(21);
    std::vector<uint8_t> types(21, kTransformTranslate);
    std::vector<float> first(21, 0), second(21, 8);
    TwoFrames frames(types, first, second);
    AnimationState state;
    state.SetLayer(5, 0, 20, frames.set.frames[0], frames.set.frames[1], false, 2, 0, {}, false);
    skinned.model.AttachAnimationState(&state);
    ASSERT_FALSE(state.UsesLivePose());

    // The pool is offered but not used: the mesh's pose is complete when this returns, so it is
    // read below without a wait.
    skinned.model.UpdateAnimation(3, 0, &pool);
    EXPECT_FALSE(state.HasPending());
    // No live pose was asked for, so neither the state nor the mesh records stamp 3. A recorded
    // stamp would mean that a live pose is on its way.
    EXPECT_EQ(state.requestedStamp, AnimationState::kNoStamp);
    EXPECT_EQ(skinned.Mesh().animationStamps.applied, 0);
    EXPECT_EQ(skinned.Mesh().poseRefresh, 0) << "nothing left for the draw to wait for";
    EXPECT_FLOAT_EQ(TranslationX(skinned.Mesh().pose, 20), 4);
}

TEST(ModelAnimationUpdate, AMaskedTwoLayerBlendSplitsTheTransformsByTheMaskNotTheWeights) {
    ThreadPool pool(2);
    SkinnedModel skinned(3);
    const std::vector<uint8_t> types{kTransformTranslate, kTransformTranslate, kTransformTranslate};
    // Both frames of a layer hold the same values, so the position between frames has no effect
    // and each result shows which layer it came from.
    TwoFrames walk(types, {1, 2, 3}, {1, 2, 3});
    TwoFrames wave(types, {100, 200, 300}, {100, 200, 300});
    // Transform 1 is the base layer's; 0 and 2 the action layer's.
    const std::vector<uint8_t> mask{0, 1, 0};
    // If these weights were used to mix the layers, bone 0 would come out at (1 + 100) / 2 = 50.5
    // and bone 1 at 101. The mask instead gives each transform wholly to one layer: 100 and 2.
    const float weights[3] = {0.5f, 0.5f, 0.5f};
    AnimationState state;
    state.SetLayer(0, 0, 20, walk.set.frames[0], walk.set.frames[1], false, 2, 0, {}, false);
    state.SetLayerWeights(1, true, weights, &mask);
    state.SetLayer(0, 0, 20, wave.set.frames[0], wave.set.frames[1], false, 2, 1, {}, false);
    skinned.model.AttachAnimationState(&state);
    ASSERT_TRUE(state.UsesLivePose());

    skinned.model.UpdateAnimation(1, 0, &pool);
    // There is no WaitPending before this call, so the pose has to be complete by the time
    // EvaluateMeshPose returns.
    EvaluateMeshPose(state, skinned.Mesh().Geometry(), skinned.Mesh().pose);
    const Pose& pose = skinned.Mesh().pose;
    EXPECT_FLOAT_EQ(TranslationX(pose, 0), 100);
    EXPECT_FLOAT_EQ(TranslationX(pose, 1), 2);
    EXPECT_FLOAT_EQ(TranslationX(pose, 2), 300);
}

TEST(ModelAnimationUpdate, ALivePoseThatDoesNotReachAPairLeavesItToTheLayers) {
    SkinnedModel skinned(2);
    TwoFrames frames({kTransformTranslate, kTransformTranslate}, {4, 6}, {4, 6});
    AnimationState state;
    state.SetLayer(0, 0, 20, frames.set.frames[0], frames.set.frames[1], false, 2, 0, {}, false);
    // Posed for one bone only: bone 1 lies beyond it.
    const BonePoint one[1] = {};
    // The pose is computed directly on this thread, with no pool and no job to wait for.
    state.ComputePose(BonePoints{one, 1}, 1);
    ASSERT_EQ(state.pose.boneCount, 1u);
    // The matrices start as identity, with no movement, so the 4 and the 6 can only have been
    // written by EvaluateBone.
    BoneMatrix out[2] = {BoneMatrix::Identity(), BoneMatrix::Identity()};
    const PoseMapping pairs[2] = {{0, 0}, {1, 1}};
    state.EvaluateBone(out, 2, pairs, -1);
    EXPECT_FLOAT_EQ(out[0].m[9], 4);
    EXPECT_FLOAT_EQ(out[1].m[9], 6) << "bone 1 from the frames";
}

// A reference is returned, so that the tests can plant feature bits as well as read them.
ShaderFeatureKey& MainRecord(ModelMesh& mesh) {
    return mesh.drawState.requests[3].requested;
}

TEST(ModelAnimationState, BindsAMeshOnlyWhenTheStateAnimatesItAndSetsItsColourFeatures) {
    struct Case {
        bool grouped;
        bool alphaUsed;
        uint8_t colourMode;
        bool bound;
        bool hsl;  // feature 63
        bool rgb;  // feature 64
    };
    // Any one of three things binds the mesh: vertex groups, used alpha, or colour mode 0 or 1.
    // Mode 2 alone does not. The features depend on the mode only: mode 0 sets 63, mode 1 sets 64
    // and mode 2 sets neither, whether or not the mesh is bound.
    const Case cases[] = {
        {false, false, 2, false, false, false}, {true, false, 2, true, false, false},
        {false, true, 2, true, false, false},   {false, false, 0, true, true, false},
        {false, false, 1, true, false, true},   {true, false, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SkinnedModel skinned(c.grouped ? 3 : 1);
        ModelMesh& mesh = skinned.Mesh();
        // Stale colour features from an earlier state are cleared as well.
        MainRecord(mesh).Set(63).Set(64);
        mesh.drawState.requests[1].requested.Set(63).Set(64);
        AnimationState state;
        state.alphaUsed = c.alphaUsed;
        state.colourMode = c.colourMode;
        skinned.model.AttachAnimationState(&state);
        const std::string what = "grouped " + std::to_string(c.grouped) + " alpha " +
                                 std::to_string(c.alphaUsed) + " mode " + std::to_string(c.colourMode);
        EXPECT_EQ(mesh.animationState == &state, c.bound) << what;
        // In the first case nothing is bound and the flag keeps its initial false, so only an
        // actual binding marks the pose stale.
        EXPECT_EQ(state.poseStale, c.bound) << what << ": a newly bound state's pose is stale";
        for (int record : {1, 3}) {
            EXPECT_EQ(mesh.drawState.requests[record].requested.Has(63), c.hsl)
                << what << " record " << record;
            EXPECT_EQ(mesh.drawState.requests[record].requested.Has(64), c.rgb)
                << what << " record " << record;
        }
        // No bits were planted in record 2, so this shows that attaching adds none there, even in
        // mode 0.
        EXPECT_FALSE(mesh.drawState.requests[2].requested.Has(63)) << what;
    }
}

TEST(ModelAnimationState, RebindingKeepsThePoseAndDetachingClearsTheFeaturesReleasingDoesNot) {
    SkinnedModel skinned(1);
    ModelMesh& mesh = skinned.Mesh();
    AnimationState state;
    state.colourMode = 0;
    skinned.model.AttachAnimationState(&state);
    // The flag is cleared by hand, as if a pose had been computed, so that a second attach that
    // set it again would be noticed.
    state.poseStale = false;
    skinned.model.AttachAnimationState(&state);
    EXPECT_FALSE(state.poseStale) << "an item already bound keeps the pose it has";

    skinned.model.ReleaseAnimationState();
    EXPECT_EQ(mesh.animationState, nullptr);
    EXPECT_TRUE(MainRecord(mesh).Has(63)) << "releasing leaves the feature bits";

    // The release has already removed the binding, so the state is attached once more to give the
    // detach below something to undo.
    skinned.model.AttachAnimationState(&state);
    skinned.model.AttachAnimationState(nullptr);
    EXPECT_EQ(mesh.animationState, nullptr);
    EXPECT_FALSE(MainRecord(mesh).Has(63));
    EXPECT_FALSE(mesh.drawState.requests[1].requested.Has(63));
}

TEST(ModelAnimationState, ABillboardIsBoundOnlyWithBoneLabelsButTakesTheColourFeaturesEither) {
    // A counter of 1 means that the billboard has no bone labels and 3 means that it has some.
    // Unlike a mesh, a billboard is not bound for its colour mode alone.
    for (uint8_t nextLabelB : {uint8_t{1}, uint8_t{3}}) {
        Model model;
        model.billboards.PushBack(MakePooled<BillboardMeshPool>(&model, uint16_t{1}));
        BillboardMesh& b = *model.billboards[0];
        b.geometry->nextLabelB = nextLabelB;
        AnimationState state;
        state.colourMode = 1;
        model.AttachAnimationState(&state);
        EXPECT_EQ(b.animationState == &state, nextLabelB > 1) << int{nextLabelB};
        EXPECT_TRUE(b.drawState.requests[3].requested.Has(64)) << int{nextLabelB};
        EXPECT_FALSE(b.drawState.requests[3].requested.Has(63)) << int{nextLabelB};
        // Detaching clears the feature even in the pass where no state was bound, so the clearing
        // must not depend on a binding.
        model.AttachAnimationState(nullptr);
        EXPECT_EQ(b.animationState, nullptr);
        EXPECT_FALSE(b.drawState.requests[3].requested.Has(64));
    }
}

}  // namespace
}  // namespace kel

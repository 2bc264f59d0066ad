// A model's animation step of a frame: the blend tween before, inside and
// after its span, and a fresh pose asked of a bound mesh once per stamp.
#include <gtest/gtest.h>

#include "model/anim/animation_state.h"
#include "model/model.h"

namespace kel {
namespace {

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
    for (const Case& c : {Case{0, 1.0f}, Case{999, 1.0f}, Case{1000, 1.0f}, Case{1150, 0.5f},
                          Case{1225, 0.25f}, Case{1300, 0.0f}, Case{5000, 0.0f}}) {
        model.UpdateAnimation(1, c.ms);
        EXPECT_FLOAT_EQ(model.animationTween.current, c.value) << c.ms;
    }
}

TEST(ModelAnimationUpdate, ABoundMeshIsAskedForItsPoseOncePerStamp) {
    Model model;
    model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
    model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
    AnimationState state;
    model.meshes[0]->animationState = &state;

    model.UpdateAnimation(7, 0);
    EXPECT_EQ(model.meshes[0]->poseRefresh, 1);
    EXPECT_EQ(model.meshes[1]->poseRefresh, 0) << "a mesh without a state keeps its rest pose";
    // The draw takes the pose; the same stamp asks for none again.
    model.meshes[0]->poseRefresh = 0;
    model.UpdateAnimation(7, 20);
    EXPECT_EQ(model.meshes[0]->poseRefresh, 0);
    model.UpdateAnimation(8, 40);
    EXPECT_EQ(model.meshes[0]->poseRefresh, 1);
}

}  // namespace
}  // namespace kel

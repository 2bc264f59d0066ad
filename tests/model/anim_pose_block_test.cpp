// A pose block's values before any animation fills them: a mesh without an
// animation state draws them as they are.
#include <gtest/gtest.h>

#include "model/anim/pose.h"

namespace kel {
namespace {

void Scribble(Pose& pose) {
    for (uint64_t i = 0; i < pose.colourCount; ++i) pose.colourValues[i] = 7.0f;
    for (uint64_t i = 0; i < pose.textureCount; ++i) pose.textureValues[i] = 7.0f;
}

void ExpectDefaults(const Pose& pose) {
    for (uint64_t i = 0; i < pose.boneCount; ++i) EXPECT_EQ(pose.matrices[i], BoneMatrix::Identity()) << i;
    for (uint64_t i = 0; i < pose.colourCount; ++i) EXPECT_EQ(pose.colourValues[i], 0.0f) << "colour " << i;
    // u, v offset 0, u, v scale 1, no turn.
    const float texture[kPoseTextureStride] = {0, 0, 1, 1, 0, 0, 0, 0};
    for (uint64_t i = 0; i < pose.textureCount; ++i)
        EXPECT_EQ(pose.textureValues[i], texture[i % kPoseTextureStride]) << "texture " << i;
}

TEST(PoseBlock, AGrownBlockHoldsNoShiftNoFadeAndTheIdentityTextureTransform) {
    struct Case {
        uint64_t bones, colours, textures;
    };
    // The sizes a mesh and a billboard ask for, and counts past the shared
    // tables' 400 entries.
    const Case cases[] = {{1, 4, 0}, {12, 48, 0}, {3, 8, 24}, {2, 5, 7}, {401, 1604, 3208}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bones << " bones, " << c.colours << " colours");
        Pose pose;
        pose.Reserve(c.bones, c.colours, c.textures);
        Scribble(pose);
        // The block given back is the likeliest one the next of its size takes.
        pose.Release();
        pose.Reserve(c.bones, c.colours, c.textures);
        ASSERT_EQ(pose.colourCount, c.colours);
        ASSERT_EQ(pose.textureCount, c.textures);
        ExpectDefaults(pose);
        Scribble(pose);
        pose.Reserve(c.bones + 1, c.colours + 4, c.textures + 8);
        ExpectDefaults(pose);
    }
}

TEST(PoseBlock, AReserveWithinTheCountsKeepsTheValues) {
    Pose pose;
    pose.Reserve(2, 8, 8);
    Scribble(pose);
    pose.Reserve(1, 4, 0);
    EXPECT_EQ(pose.colourValues[0], 7.0f);
    EXPECT_EQ(pose.textureValues[0], 7.0f);
}

}  // namespace
}  // namespace kel

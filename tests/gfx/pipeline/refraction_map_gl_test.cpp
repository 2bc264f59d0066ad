// The scene's copy into the refraction map on llvmpipe: the "RefractionRT"
// shape the world view asks for (an array colour layer and a 16-bit depth at
// half size), filled from a scene target of known texels and read back
// against the means and maxima worked out here.
#include "gfx/pipeline/refraction_map.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gfx/gl/builtin_programs.h"
#include "gfx/gl/targets/render_target.h"
#include "gfx/gl/targets/render_target_pool.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/gl/textures/texture_format.h"
#include "gfx/pipeline/feature_handlers.h"
#include "gfx/pipeline/render_feature_set.h"
#include "gfx/shader/state/builtin_program_texts.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

// Fills a 16 by 12 scene target with texels computed from their coordinates, has
// CopySceneIntoRefraction reduce it to an 8 by 6 map, and reads the map back through GL. ColourAt
// and DepthAt serve both the upload and the expected values, so no reference image is needed. A
// test builds the scene, hands the binding its map, binds the scene as render target and only then
// copies. The other tests cover the lookup scale of a partial view and the cases where the copy
// reports false.
constexpr int kW = 16;
constexpr int kH = 12;

// Sums past 255 wrap: texel (15, 11) in channel 3 gives 195 + 319 + 213 = 727, stored as 215.
// Neighbouring texels and channels therefore differ, and a shifted or swapped read shows up.
uint8_t ColourAt(int x, int y, int c) {
    return static_cast<uint8_t>((x * 13 + y * 29 + c * 71) & 0xFF);
}

// Depths that rise and fall, so the farthest of a block is not always at
// the same corner.
float DepthAt(int x, int y) {
    // Values run from 1/128 to 97/128, strictly between the near and far ends, and are exact in a
    // float. The block at (0, 0) holds 1, 38, 54 and 91 over 128, farthest at its last corner; the
    // block at (2, 0) holds 75, 15, 31 and 68, farthest at its first.
    return static_cast<float>((x * 37 + y * 53) % 97 + 1) / 128.0f;
}

class RefractionMapTest : public RendererFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(initResult_);
        // The sources are set before Build and point at a member of this fixture, so TearDown sets
        // them back to null before that member is destroyed.
        BuiltinPrograms::SetSources(&texts_);
        builtins_ = std::make_unique<BuiltinPrograms>();
        ASSERT_TRUE(builtins_->Build());
    }
    void TearDown() override {
        // The scene is unbound first, so the context no longer has it as its target when it goes
        // back to the pool. Both targets are given back before the base TeardDown runs, while the
        // renderer and its pool are still there.
        BindRenderTarget(*context_, nullptr);
        refraction().ReleaseTarget();
        if (scene_) renderer_->targetPool->Release(scene_);
        builtins_.reset();
        BuiltinPrograms::SetSources(nullptr);
        RendererFixture::TearDown();
    }
    RefractionBinding& refraction() { return renderer_->features.HandlerAs<RefractionBinding>(kFeatureRefraction); }

    // The scene target: RGBA8 colour and 32-bit float depth, every texel known.
    RenderTarget& Scene() {
        TextureDesc colour;
        colour.width = kW;
        colour.height = kH;
        colour.format = TextureFormat::RGBA8;
        colour.levels = 1;
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH32F;
        // The target is kept in scene_, so the reference returned below stays good until TearDown
        // releases it.
        renderer_->targetPool->Acquire(scene_, "TestScene", GL_TEXTURE_2D, colour, 1, depth, 0);
        EXPECT_TRUE(scene_);
        std::vector<uint8_t> texels(size_t(kW) * kH * 4);
        std::vector<float> depths(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                for (int c = 0; c < 4; ++c) texels[(size_t(y) * kW + x) * 4 + c] = ColourAt(x, y, c);
                depths[size_t(y) * kW + x] = DepthAt(x, y);
            }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(scene_->colourTextures[0]->Name(), 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels.data());
        glTextureSubImage2D(scene_->depthTexture->Name(), 0, 0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT,
                            depths.data());
        return *scene_;
    }
    // The shape the world view takes for the map.
    void TakeRefractionTarget() {
        TextureDesc colour;
        // Half of 16 by 12 is 8 by 6, so each map texel covers exactly one 2 by 2 block of the
        // scene. The single layer still makes an array texture, the target the test checks for.
        colour.width = kW / 2;
        colour.height = kH / 2;
        colour.depth = 1;
        colour.format = TextureFormat::RGBA8;
        colour.levels = 1;
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH16;
        SharedRef<RenderTarget> target;
        renderer_->targetPool->Acquire(target, "RefractionRT", GL_TEXTURE_2D_ARRAY, colour, 1, depth, 0);
        ASSERT_TRUE(target);
        // The binding takes over the reference along with the pool it came from; the local one is
        // empty afterwards.
        refraction().Keep(std::move(target), renderer_->targetPool.get());
    }

    BuiltinProgramTexts texts_;
    std::unique_ptr<BuiltinPrograms> builtins_;
    SharedRef<RenderTarget> scene_;
};

TEST_F(RefractionMapTest, TheMapIsTheSceneAtHalfSizeWithItsFarthestDepth) {
    RenderTarget& scene = Scene();
    ASSERT_NO_FATAL_FAILURE(TakeRefractionTarget());
    RefractionBinding& r = refraction();
    ASSERT_NE(r.colour.name, 0u);
    ASSERT_NE(r.depth.name, 0u);
    EXPECT_EQ(r.colour.target, static_cast<uint32_t>(GL_TEXTURE_2D_ARRAY));
    // CopySceneIntoRefraction is not told which scene to read: it works from the target bound on
    // the context, so this must come before the call.
    BindRenderTarget(*context_, &scene);
    ASSERT_TRUE(CopySceneIntoRefraction(&builtins_->copy, *context_, r, Viewport{0, 0, kW, kH, 0.0f, 1.0f}));
    EXPECT_EQ(context_->stateCache->currentRenderTarget, &scene) << "the scene stays the target";
    const int w = kW / 2, h = kH / 2;
    std::vector<uint8_t> colour(size_t(w) * h * 4);
    std::vector<float> depth(size_t(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(r.colour.name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(colour.size()), colour.data());
    glGetTextureImage(r.depth.name, 0, GL_DEPTH_COMPONENT, GL_FLOAT, GLsizei(depth.size() * 4), depth.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Zero lies below the smallest DepthAt value, so the maximum always comes from one of
            // the four texels.
            float farthest = 0.0f;
            int sum[4] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    farthest = std::max(farthest, DepthAt(2 * x + dx, 2 * y + dy));
                    for (int c = 0; c < 4; ++c) sum[c] += ColourAt(2 * x + dx, 2 * y + dy, c);
                }
            const size_t at = size_t(y) * w + x;
            // Red of the first block is 0, 13, 29 and 42, a mean of 21. The margin of 1.5 leaves
            // room for rounding to whole bytes; alpha is summed but not compared.
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(colour[at * 4 + c], sum[c] / 4.0, 1.5) << x << "," << y << " channel " << c;
            // The map stores depth in 16 bits, so the margin is one and a half of its steps. A
            // mean or a nearest depth would miss by far more wherever the block's depths differ.
            ASSERT_NEAR(depth[at], farthest, 1.5f / 65535.0f) << x << "," << y;
        }
    // The whole scene target is the view: its lookup is one to one, and the
    // map's size rides along.
    EXPECT_FLOAT_EQ(r.lookupScale[0], 1.0f);
    EXPECT_FLOAT_EQ(r.lookupScale[1], 1.0f);
    EXPECT_FLOAT_EQ(r.lookupScale[2], float(w));
    EXPECT_FLOAT_EQ(r.lookupScale[3], float(h));
}

TEST_F(RefractionMapTest, AViewOverPartOfTheSceneScalesItsLookup) {
    RenderTarget& scene = Scene();
    ASSERT_NO_FATAL_FAILURE(TakeRefractionTarget());
    BindRenderTarget(*context_, &scene);
    ASSERT_TRUE(CopySceneIntoRefraction(&builtins_->copy, *context_, refraction(), Viewport{0, 0, 4, 9, 0.0f, 1.0f}));
    // The scale is the view's share of the scene target: 4 of 16 gives 0.25 across and 9 of 12
    // gives 0.75 down.
    EXPECT_FLOAT_EQ(refraction().lookupScale[0], 4.0f / kW);
    EXPECT_FLOAT_EQ(refraction().lookupScale[1], 9.0f / kH);
}

TEST_F(RefractionMapTest, NothingIsCopiedWithoutATargetASceneOrThePrograms) {
    RenderTarget& scene = Scene();
    const Viewport whole{0, 0, kW, kH, 0.0f, 1.0f};
    BindRenderTarget(*context_, &scene);
    // Each refusal lacks one thing while the others are in place, so the order of the steps
    // matters: the map is taken only after this call, and the scene is unbound only for the last
    // one.
    EXPECT_FALSE(CopySceneIntoRefraction(&builtins_->copy, *context_, refraction(), whole)) << "no map yet";
    ASSERT_NO_FATAL_FAILURE(TakeRefractionTarget());
    EXPECT_FALSE(CopySceneIntoRefraction(nullptr, *context_, refraction(), whole)) << "no copy programs";
    BindRenderTarget(*context_, nullptr);
    EXPECT_FALSE(CopySceneIntoRefraction(&builtins_->copy, *context_, refraction(), whole)) << "the window";
    // Given back, the binding holds nothing a program could read.
    refraction().ReleaseTarget();
    EXPECT_FALSE(refraction().target);
    EXPECT_EQ(refraction().colour.name, 0u);
    EXPECT_EQ(refraction().depth.name, 0u);
}

}  // namespace
}  // namespace kel::test

// The occlusion read-back's depth packing on llvmpipe: the pre-pass depth,
// single-sampled or multisampled, drawn by the full-screen pass into a small
// target and decoded as the occlusion grid reads it.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/passes/renderer_passes.h"
#include "render/render_list.h"
#include "render/render_queue.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

constexpr int kOutW = 8;
constexpr int kOutH = 4;

class FullScreenPassGlTest : public RendererFixture {
protected:
    // The cells the read-back target holds after the pass drew the pre-pass
    // depth cleared to `depth`: each texel's R, G and B, A pairs give
    // 1 - (R / 254 + G / 64770) and 1 - (B / 254 + A / 64770).
    std::vector<float> CellsOfClearedDepth(int32_t samples, float depth) {
        std::vector<float> cells;
        EXPECT_TRUE(renderer_->CreateTargets(samples));
        RenderTarget* prePass = renderer_->gbufferNormalDepth.Get();
        if (prePass == nullptr || prePass->depthTexture == nullptr) return cells;
        EXPECT_EQ(static_cast<int32_t>(prePass->depthTexture->desc.samples), samples);
        {
            BindRenderTarget(*context_, prePass);
            RenderStateScope states(*context_);
            context_->ApplyDepthStencilState(DepthStencilState());
            context_->ClearDepthStencil(0, kClearDepth, depth);
        }
        SharedRef<RenderTarget> output;
        TextureDesc colour;
        colour.width = kOutW;
        colour.height = kOutH;
        colour.format = TextureFormat::RGBA8;
        TextureDesc none;
        renderer_->targetPool->Acquire(output, "ReadbackTest", GL_TEXTURE_2D, colour, 1, none, 0);
        if (!output) return cells;
        BindRenderTarget(*context_, output.Get());
        const float zero[4] = {0, 0, 0, 0};
        context_->ClearColour(zero);

        // The world view switches the multisample feature with its target.
        renderer_->features.SetFeature(74, samples > 1);
        FullScreenPass& pass = renderer_->passes->fullScreen;
        pass.source = prePass->depthTexture;
        pass.output = output;
        RenderList list;
        RenderQueue queue;
        pass.Execute(*renderer_, renderer_->features, list, queue);
        pass.output.Reset();
        pass.source = nullptr;

        std::vector<uint8_t> texels(static_cast<size_t>(kOutW) * kOutH * 4);
        BindRenderTarget(*context_, output.Get());
        glReadPixels(0, 0, kOutW, kOutH, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        for (size_t i = 0; i < texels.size(); i += 2)
            cells.push_back(1.0f - (texels[i] / 254.0f + texels[i + 1] / 64770.0f));
        renderer_->targetPool->Release(output);
        return cells;
    }
};

TEST_F(FullScreenPassGlTest, PacksThePrePassDepthForTheOcclusionGridSingleOrMultisampled) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    ASSERT_TRUE(device_->hasMultisampleTextures);
    for (const int32_t samples : {1, 4}) {
        for (const float depth : {0.25f, 0.75f}) {
            const std::vector<float> cells = CellsOfClearedDepth(samples, depth);
            ASSERT_EQ(cells.size(), static_cast<size_t>(kOutW * kOutH * 2)) << samples;
            for (size_t i = 0; i < cells.size(); ++i)
                ASSERT_NEAR(cells[i], 1.0f - depth, 1.0f / 254.0f)
                    << "samples " << samples << " depth " << depth << " cell " << i;
        }
    }
    renderer_->features.SetFeature(74, false);
}

}  // namespace
}  // namespace kel::test

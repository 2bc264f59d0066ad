// The minimap's two targets on a real GL context: they go back to the pool
// before a lost context takes the pool's textures, come back once the
// context does (with the area asked for anew), keep their pictures across
// the frame's end, and a resize remakes only the composition.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

#include "gl/device/gl_context.h"
#include "gl/gl_test_context.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/renderer.h"
#include "ui/special/minimap_renderer.h"

namespace kel {
namespace {

class MinimapTargetsGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::OpenGlTestContext(window_, device_, context_));
        renderer_ = std::make_unique<Renderer>();
        MinimapRenderer::refreshRequested = false;
    }
    void TearDown() override {
        renderer_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        test::CloseGlTestContext(window_, device_, context_);
        MinimapRenderer::refreshRequested = false;
    }

    // The first pixel of a target's colour, cleared to `rgba` before when given.
    static void ClearTo(GlContext& context, RenderTarget& target, const float rgba[4]) {
        BindRenderTarget(context, &target);
        context.SetViewport(Viewport{0, 0, 1, 1, 0.0f, 1.0f});
        context.ClearColour(rgba);
        BindRenderTarget(context, nullptr);
    }
    static void FirstPixel(GlContext& context, RenderTarget& target, uint8_t out[4]) {
        BindRenderTarget(context, &target);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
        BindRenderTarget(context, nullptr);
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<Renderer> renderer_;
};

TEST_F(MinimapTargetsGl, ALostContextTakesThemAndTheRestoredOneGivesThemBackWithARefresh) {
    MinimapRenderer minimap(renderer_.get(), 160, 160);
    ASSERT_TRUE(minimap.TargetsUsable());
    minimap.dirty = false;
    minimap.clearDepth = minimap.clearColour = false;

    device_->NotifyContextEvent(kGlContextLost);
    // Held on to, they would name framebuffer 0 now: the window itself.
    EXPECT_FALSE(minimap.mb) << "the area target outlived the context";
    EXPECT_FALSE(minimap.mc) << "the composition target outlived the context";
    EXPECT_FALSE(MinimapRenderer::refreshRequested) << "the loss alone asks for nothing";
    EXPECT_TRUE(renderer_->targetPool->entries.empty()) << "the pool kept entries of the lost context";

    context_->ResetState(true);
    device_->NotifyContextEvent(kGlContextRestored);
    ASSERT_TRUE(minimap.TargetsUsable());
    EXPECT_EQ(minimap.mb->colourTextures[0]->desc.width, 2048u);
    EXPECT_EQ(minimap.mc->colourTextures[0]->desc.width, 256u);
    EXPECT_TRUE(MinimapRenderer::refreshRequested);
    EXPECT_TRUE(minimap.dirty);
    EXPECT_TRUE(minimap.clearDepth && minimap.clearColour) << "the new area texture starts undefined";

    // And they draw: a clear reaches the new area texture.
    const float red[4] = {1, 0, 0, 1};
    ClearTo(*context_, *minimap.mb, red);
    uint8_t pixel[4] = {};
    FirstPixel(*context_, *minimap.mb, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
}

TEST_F(MinimapTargetsGl, TheyKeepTheirPicturesPastTheFramesEnd) {
    MinimapRenderer minimap(renderer_.get(), 160, 160);
    ASSERT_TRUE(minimap.TargetsUsable());
    for (RenderTarget* target : {minimap.mb.Get(), minimap.mc.Get()}) {
        BindRenderTarget(*context_, target);
        BindRenderTarget(*context_, nullptr);
        EXPECT_FALSE(RenderTarget::IsNotedBound(target)) << "the frame's end would discard it";
        EXPECT_NE(target->flags & kRenderTargetPersistent, 0);
    }
    RenderTarget::InvalidateBoundTargets();
}

TEST_F(MinimapTargetsGl, AResizeRemakesTheCompositionAndKeepsTheDrawnArea) {
    MinimapRenderer minimap(renderer_.get(), 160, 160);
    ASSERT_TRUE(minimap.TargetsUsable());
    const float green[4] = {0, 1, 0, 1};
    ClearTo(*context_, *minimap.mb, green);
    minimap.clearDepth = minimap.clearColour = false;

    minimap.Resize(600, 300);
    ASSERT_TRUE(minimap.TargetsUsable());
    EXPECT_EQ(minimap.compositeSize, 1024);
    EXPECT_EQ(minimap.mc->colourTextures[0]->desc.width, 1024u);
    EXPECT_EQ(minimap.squaresAcross, 4);
    EXPECT_FALSE(minimap.clearColour) << "the drawn area would be cleared to black";
    uint8_t pixel[4] = {};
    FirstPixel(*context_, *minimap.mb, pixel);
    EXPECT_EQ(pixel[1], 255) << "the area texture lost its picture";
}

// The area and the composition hold 16-bit colour (5-6-5) from OpenGL 4 on,
// 24-bit colour on an older device; the area's depth has 16 bits.
TEST_F(MinimapTargetsGl, TheirColourIsSixteenBitsFromOpenGl4On) {
    struct Case {
        int glMajor;
        uint32_t colour;
    };
    const int detected = device_->glMajor;
    for (const Case c :
         {Case{4, TextureFormat::RGB565}, Case{3, TextureFormat::RGB8}, Case{2, TextureFormat::RGB8}}) {
        device_->glMajor = c.glMajor;
        MinimapRenderer minimap(renderer_.get(), 160, 160);
        ASSERT_TRUE(minimap.TargetsUsable()) << "OpenGL " << c.glMajor;
        EXPECT_EQ(minimap.mb->colourTextures[0]->desc.format, c.colour) << "area, OpenGL " << c.glMajor;
        EXPECT_EQ(minimap.mc->colourTextures[0]->desc.format, c.colour)
            << "composition, OpenGL " << c.glMajor;
        ASSERT_NE(minimap.mb->depthTexture, nullptr);
        EXPECT_EQ(minimap.mb->depthTexture->desc.format, TextureFormat::DEPTH16);
        // A resize makes the composition again in the same colour.
        minimap.Resize(600, 300);
        ASSERT_TRUE(minimap.TargetsUsable());
        EXPECT_EQ(minimap.mc->colourTextures[0]->desc.format, c.colour) << "resized, OpenGL " << c.glMajor;
    }
    device_->glMajor = detected;
}

// The area texture is read shrunk into the composition, through its
// mipmaps: "mb" has the whole chain of a 2048-pixel texture (12 levels)
// and its smaller levels follow what was drawn into the first once made
// again; "mc" has one level.
TEST_F(MinimapTargetsGl, TheAreaTextureHasMipmapsMadeFromWhatWasDrawn) {
    MinimapRenderer minimap(renderer_.get(), 160, 160);
    ASSERT_TRUE(minimap.TargetsUsable());
    Texture& area = *minimap.mb->colourTextures[0];
    EXPECT_EQ(area.levelCount, 12u);
    EXPECT_EQ(minimap.mc->colourTextures[0]->levelCount, 1u);
    const float blue[4] = {0, 0, 1, 1};
    BindRenderTarget(*context_, minimap.mb.Get());
    context_->SetViewport(Viewport{0, 0, 2048, 2048, 0.0f, 1.0f});
    context_->ClearColour(blue);
    BindRenderTarget(*context_, nullptr);
    area.GenerateMipmaps();
    // Level 11 is one pixel: the whole picture's average.
    uint8_t pixel[4] = {};
    glBindTexture(GL_TEXTURE_2D, area.Name());
    glGetTexImage(GL_TEXTURE_2D, 11, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[2], 255) << "the smallest level does not follow the drawn one";
}

}  // namespace
}  // namespace kel

// A renderer on a real GL context: a hidden window, the device (reading a
// capability record in place of the driver when one is given), its context
// and the renderer made and started as the application does.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gl/gl_test_context.h"
#include "render/renderer.h"

namespace kel::test {

class RendererFixture : public ::testing::Test {
protected:
    // Wrap in ASSERT_NO_FATAL_FAILURE.
    void Open(int width = 64, int height = 48, const GlCapabilityOverride* o = nullptr) {
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, width, height, o));
        renderer_ = std::make_unique<Renderer>(window_);
        initResult_ = renderer_->Init();
        WatchGlErrors(CollectGlError, nullptr, GlErrorLog());
    }
    void TearDown() override {
        if (context_) FailOnGlErrors(GlErrorLog());
        StopWatchingGlErrors();
        renderer_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    // Window pixel (x, y), y from the top, of the default framebuffer.
    std::array<uint8_t, 4> Pixel(int x, int y) const {
        std::array<uint8_t, 4> p{};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(x, context_->height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    void ClearWindow() {
        BindRenderTarget(*context_, nullptr);
        const float black[4] = {0, 0, 0, 1};
        context_->ClearColour(black);
    }
    // The canvas following the window at one canvas pixel a window pixel.
    Canvas2D& Canvas() {
        Canvas2D& canvas = *renderer_->canvas;
        canvas.viewport.windowWidth = context_->width;
        canvas.viewport.windowHeight = context_->height;
        canvas.viewport.scaleFactor = 1.0f;
        canvas.UpdateSize(false);
        return canvas;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<Renderer> renderer_;
    bool initResult_ = false;
};

inline std::string Show(const std::array<uint8_t, 4>& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

}  // namespace kel::test

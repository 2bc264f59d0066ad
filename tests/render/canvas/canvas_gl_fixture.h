// A real GL context with the renderer's 2D canvas on it: a hidden window, the
// device and its context, the renderer and its canvas that follows the window.
// The context opens as the fixture is built, since the renderer needs it;
// OpenCanvas sizes the window. Pixels are read back in canvas coordinates
// (y down).
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "gl/gl_test_context.h"
#include "gl/textures/texture.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"

namespace kel::test {

using Rgba = std::array<uint8_t, 4>;

inline std::string Show(const Rgba& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

class CanvasGlFixture : public ::testing::Test {
protected:
    void OpenCanvas(int width, int height, float scale = 1.0f) {
        width_ = width;
        height_ = height;
        ASSERT_NE(context_, nullptr);
        if (context_->width != width || context_->height != height) {
            // A window of the size asked for, as the application's would be:
            // the renderer goes, then the context, and both come back anew in
            // the same storage, so `renderer_` names the new renderer.
            Renderer* storage = rendererOwner_.get();
            storage->~Renderer();
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
            CloseGlTestContext(window_, device_, context_);
            ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, width, height));
            new (storage) Renderer(window_);
            storage->Init();
        }
        canvas_ = renderer_.canvas.get();
        canvas_->viewport.windowWidth = width;
        canvas_->viewport.windowHeight = height;
        canvas_->viewport.scaleFactor = scale;
        canvas_->UpdateSize(true);
        ASSERT_TRUE(canvas_->HasGpuResources());
        Clear();
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenCanvas(64, 48)); }
    void TearDown() override {
        textures_.clear();
        canvas_ = nullptr;
        rendererOwner_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    void Clear() {
        const float black[4] = {0, 0, 0, 1};
        context_->ClearColour(black);
    }

    // Window pixel (x, y) with y counted from the top.
    Rgba Pixel(int x, int y) const {
        Rgba p{};
        glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    // Every window pixel, rows from the top.
    std::vector<Rgba> Pixels() const {
        std::vector<uint8_t> raw(size_t(width_) * size_t(height_) * 4);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        std::vector<Rgba> out(size_t(width_) * size_t(height_));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                for (int c = 0; c < 4; ++c)
                    out[size_t(y) * size_t(width_) + size_t(x)][size_t(c)] =
                        raw[(size_t(height_ - 1 - y) * size_t(width_) + size_t(x)) * 4 + size_t(c)];
        return out;
    }
    // The pixels of the window that are not background black, as a mask.
    std::string Mask(int x0, int y0, int w, int h) const {
        std::string rows;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x)
                rows += Pixel(x, y)[0] + Pixel(x, y)[1] + Pixel(x, y)[2] > 0 ? '#' : '.';
            rows += '\n';
        }
        return rows;
    }

    // An RGBA texture from rows of pixels, nearest filtering, clamped.
    const Texture* MakeTexture(int w, int h, const std::vector<uint32_t>& rgba, bool linear = false) {
        auto texture = std::make_unique<Texture2D>();
        EXPECT_TRUE(texture->CreateRgba8(uint32_t(w), uint32_t(h), false, linear, false));
        std::vector<uint8_t> bytes(rgba.size() * 4);
        for (size_t i = 0; i < rgba.size(); ++i) {
            bytes[4 * i] = uint8_t(rgba[i] >> 24);
            bytes[4 * i + 1] = uint8_t(rgba[i] >> 16);
            bytes[4 * i + 2] = uint8_t(rgba[i] >> 8);
            bytes[4 * i + 3] = uint8_t(rgba[i]);
        }
        texture->UpdateSubImage(0, 0, 0, uint32_t(w), uint32_t(h), TextureFormat::RGBA8, bytes.data());
        textures_.push_back(std::move(texture));
        return textures_.back().get();
    }

public:
    // The size the next fixture's window opens at; back to 64 x 48 after.
    static std::pair<int, int>& NextWindowSize() {
        static std::pair<int, int> size{64, 48};
        return size;
    }

protected:
    // The window, device and context, then the renderer on them.
    std::unique_ptr<Renderer> OpenRenderer() {
        const auto [w, h] = NextWindowSize();
        NextWindowSize() = {64, 48};
        OpenGlTestContext(window_, device_, context_, w, h);
        if (!context_) {
            std::fprintf(stderr, "no GL context for the canvas fixture: %s\n", SDL_GetError());
            std::abort();
        }
        auto renderer = std::make_unique<Renderer>(window_);
        renderer->Init();
        return renderer;
    }

    int width_ = 0;
    int height_ = 0;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<Renderer> rendererOwner_ = OpenRenderer();
    Renderer& renderer_ = *rendererOwner_;
    Canvas2D* canvas_ = nullptr;
    std::vector<std::unique_ptr<Texture2D>> textures_;
};

}  // namespace kel::test

// A real GL context with the 2D canvas on it: a hidden window of the asked
// size, the device and its context, a renderer for the clip rectangle and a
// canvas that follows the window. Pixels are read back in canvas
// coordinates (y down).
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gl/gl_test_context.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/pipeline/renderer.h"
#include "gfx/pipeline/canvas/canvas_2d.h"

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
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, width, height));
        canvas_ = std::make_unique<Canvas2D>(renderer_);
        canvas_->viewport.windowWidth = width;
        canvas_->viewport.windowHeight = height;
        canvas_->viewport.scaleFactor = scale;
        canvas_->UpdateSize(true);
        ASSERT_TRUE(canvas_->CreateGpuResources(*context_));
        Clear();
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenCanvas(64, 48)); }
    void TearDown() override {
        textures_.clear();
        canvas_.reset();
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
            for (int x = x0; x < x0 + w; ++x) rows += Pixel(x, y)[0] + Pixel(x, y)[1] + Pixel(x, y)[2] > 0 ? '#' : '.';
            rows += '\n';
        }
        return rows;
    }

    // An RGBA texture from rows of pixels, nearest filtering, clamped.
    const Texture* MakeTexture(int w, int h, const std::vector<uint32_t>& rgba) {
        auto texture = std::make_unique<Texture2D>();
        EXPECT_TRUE(texture->CreateRgba8(uint32_t(w), uint32_t(h), false, false, false));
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

    int width_ = 0;
    int height_ = 0;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    Renderer renderer_;
    std::unique_ptr<Canvas2D> canvas_;
    std::vector<std::unique_ptr<Texture2D>> textures_;
};

}  // namespace kel::test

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

#include "gl/device/program_cache.h"
#include "gl/device/shader_object_cache.h"
#include "gl/gl_test_context.h"
#include "render/renderer.h"

namespace kel::test {

class RendererFixture : public ::testing::Test {
protected:
    // Wrap in ASSERT_NO_FATAL_FAILURE.
    void Open(int width = 64, int height = 48, const GlCapabilityOverride* o = nullptr) {
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, width, height, o));
        InstallProgramCaches();
        renderer_ = std::make_unique<Renderer>(window_);
        initResult_ = renderer_->Init();
        WatchGlErrors(CollectGlError, nullptr, GlErrorLog());
    }
    // A suite's own TearDown may leave the caches in place.
    ~RendererFixture() override { RemoveProgramCaches(); }
    void TearDown() override {
        if (context_) FailOnGlErrors(GlErrorLog());
        StopWatchingGlErrors();
        renderer_.reset();
        RemoveProgramCaches();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    // The process's program and shader caches, as the application's start-up
    // makes them before the renderer: the post chain builds its programs
    // there. Those a test already put in place are kept.
    void InstallProgramCaches() {
        if (ProgramCache::Get() == nullptr) {
            programCache_ = std::make_unique<ProgramCache>();
            ProgramCache::Install(programCache_.get());
        }
        if (ShaderObjectCache::Vertex() == nullptr && ShaderObjectCache::Fragment() == nullptr) {
            vertexShaders_ = std::make_unique<ShaderObjectCache>(GL_VERTEX_SHADER);
            fragmentShaders_ = std::make_unique<ShaderObjectCache>(GL_FRAGMENT_SHADER);
            ShaderObjectCache::SetInstances(vertexShaders_.get(), fragmentShaders_.get());
        }
    }
    void RemoveProgramCaches() {
        if (programCache_) {
            if (ProgramCache::Get() == programCache_.get()) ProgramCache::Install(nullptr);
            programCache_.reset();
        }
        if (vertexShaders_) {
            if (ShaderObjectCache::Vertex() == vertexShaders_.get()) ShaderObjectCache::SetInstances(nullptr, nullptr);
            vertexShaders_.reset();
            fragmentShaders_.reset();
        }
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
    std::unique_ptr<ProgramCache> programCache_;
    std::unique_ptr<ShaderObjectCache> vertexShaders_;
    std::unique_ptr<ShaderObjectCache> fragmentShaders_;
};

inline std::string Show(const std::array<uint8_t, 4>& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

}  // namespace kel::test

// A real context for the buffer, vertex-input and draw tests: a hidden window,
// a device (optionally seeing another driver through a capability override),
// the main context, a debug callback that turns every GL error into a test
// failure, small raw-GL programs and pixel read-back.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/gl_device.h"
#include "gl_test_window.h"

namespace kel::test {

// Errors the driver reported since the last look, one line each.
inline std::vector<std::string>& GlErrorLog() {
    static std::vector<std::string> log;
    return log;
}

inline void GLAPIENTRY CollectGlError(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                                      const void*) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) GlErrorLog().emplace_back(message);
}

using Rgba = std::array<uint8_t, 4>;

class GlDrawFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override { Open(nullptr); }

    void TearDown() override {
        if (context_) ExpectNoGlErrors();
        Close();
    }

    // A fresh device and context; `o` makes the device see another driver.
    void Open(const GlCapabilityOverride* o) {
        Close();
        window_ = OpenHiddenGlWindow(kWidth, kHeight);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        device_ = std::make_unique<GlDevice>();
        device_->capabilityOverride = o;
        SurfaceDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.window = window_;
        context_ = GlContext::Create(*device_, desc, nullptr);
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(GLEW_KHR_debug || GLEW_VERSION_4_3) << "the tests read GL errors through KHR_debug";
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(&CollectGlError, nullptr);
        while (glGetError() != GL_NO_ERROR) {
        }
        GlErrorLog().clear();
        Gl().Viewport(0, 0, kWidth, kHeight);
        // Flat drawing: no culling, no depth test (the context's defaults
        // cull front faces and test depth).
        RasterState raster;
        raster.cullFace = 0;
        context_->ApplyRasterState(raster);
        DepthStencilState depth;
        depth.depthTest = false;
        depth.depthWrite = false;
        context_->ApplyDepthStencilState(depth);
    }

    void Close() {
        for (GLuint p : programs_) glDeleteProgram(p);
        programs_.clear();
        if (context_) {
            glDebugMessageCallback(nullptr, nullptr);
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        context_.Reset();
        device_.reset();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        window_ = nullptr;
    }

    void ExpectNoGlErrors() {
        const GLenum error = glGetError();
        EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "glGetError 0x" << std::hex << error;
        for (const std::string& message : GlErrorLog()) ADD_FAILURE() << "GL error: " << message;
        GlErrorLog().clear();
    }

    // Compiles and links a program with `attributes[i]` bound at `locations[i]`.
    GLuint Program(const char* vertex, const char* fragment, const std::vector<std::pair<std::string, GLuint>>& attributes) {
        GLuint program = glCreateProgram();
        for (auto [source, type] : {std::pair{vertex, GLenum(GL_VERTEX_SHADER)}, std::pair{fragment, GLenum(GL_FRAGMENT_SHADER)}}) {
            GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            GLint ok = 0;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (!ok) {
                char log[1024] = {};
                glGetShaderInfoLog(shader, sizeof log, nullptr, log);
                ADD_FAILURE() << "shader: " << log;
            }
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        for (const auto& [name, location] : attributes) glBindAttribLocation(program, location, name.c_str());
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            ADD_FAILURE() << "link: " << log;
        }
        programs_.push_back(program);
        return program;
    }

    static Rgba Pixel(int x, int y) {
        Rgba p{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    // Pixels of the back buffer that match `colour` within 2 per channel.
    static int CountPixels(const Rgba& colour) {
        std::vector<uint8_t> all(kWidth * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        int n = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            bool same = true;
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(all[4 * i + c]) - int(colour[c])) > 2) same = false;
            n += same ? 1 : 0;
        }
        return n;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::vector<GLuint> programs_;
};

inline std::string Describe(const Rgba& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

}  // namespace kel::test

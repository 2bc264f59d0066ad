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

#include "gl_test_context.h"

namespace kel::test {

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
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, kWidth, kHeight, o));
        ASSERT_TRUE(GLEW_KHR_debug || GLEW_VERSION_4_3) << "the tests read GL errors through KHR_debug";
        WatchGlErrors(&CollectGlError, nullptr, GlErrorLog());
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
            StopWatchingGlErrors();
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    void ExpectNoGlErrors() { FailOnGlErrors(GlErrorLog()); }

    // Fails the test with the driver's log when `object`'s `status` is false;
    // shaders and programs differ only in the two entry points.
    static void ExpectBuilt(GLuint object, GLenum status, PFNGLGETSHADERIVPROC getiv, PFNGLGETSHADERINFOLOGPROC getLog,
                            const char* what) {
        GLint ok = 0;
        getiv(object, status, &ok);
        if (ok) return;
        char log[1024] = {};
        getLog(object, sizeof log, nullptr, log);
        ADD_FAILURE() << what << ": " << log;
    }

    // Compiles and links a program with `attributes[i]` bound at `locations[i]`.
    GLuint Program(const char* vertex, const char* fragment, const std::vector<std::pair<std::string, GLuint>>& attributes) {
        GLuint program = glCreateProgram();
        for (auto [source, type] : {std::pair{vertex, GLenum(GL_VERTEX_SHADER)}, std::pair{fragment, GLenum(GL_FRAGMENT_SHADER)}}) {
            GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            ExpectBuilt(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, "shader");
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        for (const auto& [name, location] : attributes) glBindAttribLocation(program, location, name.c_str());
        glLinkProgram(program);
        ExpectBuilt(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, "link");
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

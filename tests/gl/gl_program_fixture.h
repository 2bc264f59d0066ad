// A real GL context with the two shader-object caches in place, a small
// colour target to draw into and read back, and a KHR_debug callback: any GL
// API error during a test fails it, and so does glGetError at the end.
#pragma once

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gl/device/shader_object_cache.h"
#include "gl/device/shader_program.h"
#include "gl_test_context.h"

namespace kel::test {

// A full-screen triangle from gl_VertexID: no vertex buffer is needed.
inline const char* kFullScreenVertex =
    "#version 130\n"
    "in vec2 aPos;\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
    "    gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";

inline std::string SolidFragment(float r, float g, float b) {
    return "#version 130\nout vec4 oColour;\nvoid main() { oColour = vec4(" + std::to_string(r) + ", " +
           std::to_string(g) + ", " + std::to_string(b) + ", 1.0); }\n";
}

// Keeps Mesa's driver and LLVM loaded to the end of the process, so that
// the block llvmpipe's shader JIT keeps for good is reported (and
// suppressed) by its library's name rather than as an address in a library
// already unloaded.
inline void PinGlDriverLibraries() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path.find("_dri.so") == std::string::npos && path.find("libgallium") == std::string::npos &&
            path.find("libLLVM") == std::string::npos)
            continue;
        dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

struct Rgba {
    int r, g, b, a;
};

class GlProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_));
        PinGlDriverLibraries();
        vertexCache_ = std::make_unique<ShaderObjectCache>(GL_VERTEX_SHADER);
        fragmentCache_ = std::make_unique<ShaderObjectCache>(GL_FRAGMENT_SHADER);
        ShaderObjectCache::SetInstances(vertexCache_.get(), fragmentCache_.get());
        WatchGlErrors(&GlProgramTest::OnDebugMessage, this, apiErrors_);
        MakeTarget();
    }

    void TearDown() override {
        ReleaseTarget();
        if (context_) {
            StopWatchingGlErrors();
            FailOnGlErrors(apiErrors_);
        }
        // Programs before the caches their shaders sit in.
        DropPrograms();
        ShaderObjectCache::SetInstances(nullptr, nullptr);
        fragmentCache_.reset();
        vertexCache_.reset();
        CloseGlTestContext(window_, device_, context_);
    }

    // Tests that keep programs beyond their body drop them here.
    virtual void DropPrograms() {}

    // Takes the test as `user`; compile and link failures are no fault.
    static void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                          const GLchar* message, const void* user) {
        CollectGlApiError(source, type, id, severity, length, message,
                          &static_cast<GlProgramTest*>(const_cast<void*>(user))->apiErrors_);
    }

    void MakeTarget() {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    void ReleaseTarget() {
        if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
        if (texture_ != 0) glDeleteTextures(1, &texture_);
        framebuffer_ = texture_ = 0;
    }

    // Clears the target to black, draws the full-screen triangle with the
    // program name that is current and reads the pixel at (1, 1).
    Rgba DrawWithCurrentProgram() {
        // Around the state cache, and put back as found.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        for (GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_STENCIL_TEST})
            glDisable(cap);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, 4, 4);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        if (current != 0) glDrawArrays(GL_TRIANGLES, 0, 3);
        unsigned char px[4] = {0, 0, 0, 0};
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glPopAttrib();
        return Rgba{px[0], px[1], px[2], px[3]};
    }

    Rgba Draw(ShaderProgram& program) {
        context_->UseProgram(&program);
        Rgba px = DrawWithCurrentProgram();
        context_->UseProgram(nullptr);
        return px;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<ShaderObjectCache> vertexCache_;
    std::unique_ptr<ShaderObjectCache> fragmentCache_;
    std::vector<std::string> apiErrors_;
    GLuint texture_ = 0;
    GLuint framebuffer_ = 0;
};

inline void ExpectColour(const Rgba& px, int r, int g, int b, const char* what) {
    EXPECT_NEAR(px.r, r, 2) << what;
    EXPECT_NEAR(px.g, g, 2) << what;
    EXPECT_NEAR(px.b, b, 2) << what;
}

}  // namespace kel::test

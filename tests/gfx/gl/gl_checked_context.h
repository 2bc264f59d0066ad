// A real main context on a hidden window for the texture and target tests:
// every GL error the driver reports, through KHR_debug and glGetError after
// the test, fails the test that caused it.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/gl_device.h"
#include "gl_test_window.h"

namespace kel::test {

class GlCheckedContext : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = OpenHiddenGlWindow();
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        device_ = std::make_unique<GlDevice>();
        SurfaceDesc desc;
        desc.width = 64;
        desc.height = 48;
        desc.window = window_;
        context_ = GlContext::Create(*device_, desc, nullptr);
        ASSERT_NE(context_, nullptr);
        context_->restoreState = 0;
        Errors().clear();
        if (glDebugMessageCallback != nullptr) {
            glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
            glDebugMessageCallback(&OnDebugMessage, nullptr);
            glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
        }
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        if (context_) {
            GLenum error = glGetError();
            EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "GL error 0x" << std::hex << error;
            for (const std::string& e : Errors()) ADD_FAILURE() << "GL debug: " << e;
            if (glDebugMessageCallback != nullptr) glDebugMessageCallback(nullptr, nullptr);
        }
        BeforeContextGoes();
        context_.Reset();
        device_.reset();
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }
    // Drops objects that must go while the context lives.
    virtual void BeforeContextGoes() {}

    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                          const GLchar* message, const void*) {
        if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) Errors().emplace_back(message);
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
};

}  // namespace kel::test

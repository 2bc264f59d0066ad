// A real main context on a hidden window for the texture and target tests:
// every GL error the driver reports, through KHR_debug and glGetError after
// the test, fails the test that caused it.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

#include "gl_test_context.h"

namespace kel::test {

class GlCheckedContext : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_));
        context_->restoreState = 0;
        WatchGlErrors(&CollectGlError, nullptr, GlErrorLog());
    }
    void TearDown() override {
        if (context_) {
            FailOnGlErrors(GlErrorLog());
            StopWatchingGlErrors();
        }
        BeforeContextGoes();
        CloseGlTestContext(window_, device_, context_);
    }
    // Drops objects that must go while the context lives.
    virtual void BeforeContextGoes() {}

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
};

}  // namespace kel::test

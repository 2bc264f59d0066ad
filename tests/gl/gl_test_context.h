// The set-up every GL test starts from: a hidden window, a device and its main
// context, and a watch on the driver's errors. A watched error, reported
// through KHR_debug or left for glGetError, fails the test that caused it.
#pragma once

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl_test_window.h"

namespace kel::test {

// Opens a hidden window, a device (reading `o` in place of the driver when
// given) and the main context on it. Wrap in ASSERT_NO_FATAL_FAILURE.
inline void OpenGlTestContext(SDL_Window*& window, std::unique_ptr<GlDevice>& device, SharedRef<GlContext>& context,
                              int width = 64, int height = 48, const GlCapabilityOverride* o = nullptr) {
    window = OpenHiddenGlWindow(width, height);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    device = std::make_unique<GlDevice>();
    device->capabilityOverride = o;
    SurfaceDesc desc;
    desc.width = width;
    desc.height = height;
    desc.window = window;
    context = GlContext::Create(*device, desc, nullptr);
    ASSERT_NE(context, nullptr);
}

// Drops the context before its device, then the window.
inline void CloseGlTestContext(SDL_Window*& window, std::unique_ptr<GlDevice>& device, SharedRef<GlContext>& context) {
    context.Reset();
    device.reset();
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
}

// Errors the driver reported since the last look, one line each.
inline std::vector<std::string>& GlErrorLog() {
    static std::vector<std::string> log;
    return log;
}

// Every error and every high-severity message goes to GlErrorLog().
inline void GLAPIENTRY CollectGlError(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                                      const void*) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) GlErrorLog().emplace_back(message);
}

// API misuse only, into the std::vector<std::string> at `log`: tests that
// build programs meant to fail see the compiler's own reports as no fault.
inline void GLAPIENTRY CollectGlApiError(GLenum source, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                                         const void* log) {
    if (type == GL_DEBUG_TYPE_ERROR && source == GL_DEBUG_SOURCE_API)
        static_cast<std::vector<std::string>*>(const_cast<void*>(log))->emplace_back(message);
}

// Forgets earlier errors and sends the driver's messages to `callback`, as
// they happen, so that a failure points at the call that caused it.
inline void WatchGlErrors(GLDEBUGPROC callback, const void* user, std::vector<std::string>& log) {
    while (glGetError() != GL_NO_ERROR) {
    }
    log.clear();
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(callback, user);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

// Fails the running test for each error in `log` and for one left for
// glGetError, then forgets them.
inline void FailOnGlErrors(std::vector<std::string>& log) {
    const GLenum error = glGetError();
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "glGetError 0x" << std::hex << error;
    for (const std::string& message : log) ADD_FAILURE() << "GL error: " << message;
    log.clear();
}

inline void StopWatchingGlErrors() {
    glDebugMessageCallback(nullptr, nullptr);
    glDisable(GL_DEBUG_OUTPUT);
}

}  // namespace kel::test

// Keeps SDL video open for the whole run and shuts SDL down once at the end,
// so the windows the GL tests open share one display connection.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/gl_driver_pin.h"

namespace {

class GlSdlEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override {
        // A test's own window may have loaded the driver outside the device.
        kel::KeepGlDriverLoaded();
        SDL_Quit();
    }
};

[[maybe_unused]] ::testing::Environment* const kGlSdl =
    ::testing::AddGlobalTestEnvironment(new GlSdlEnvironment);

}  // namespace

// libdbus, opened by SDL's video start-up, keeps one buffer until process exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

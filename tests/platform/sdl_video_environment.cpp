// Keeps SDL video open for the whole test run. The X server resets when its
// last client leaves, and a test that connects during the reset finds no
// display; tests therefore pair SDL_InitSubSystem with SDL_QuitSubSystem and
// never call SDL_Quit.
#include <SDL.h>
#include <gtest/gtest.h>

namespace {

class SdlVideoEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
};

[[maybe_unused]] ::testing::Environment* const kSdlVideo =
    ::testing::AddGlobalTestEnvironment(new SdlVideoEnvironment);

}  // namespace

// The world map's state as a GL owner on a real context: it sits in the
// device's ordinary owners from construction to destruction, and a lost
// context takes its ground textures, which the next frames build again.
#include <gtest/gtest.h>

#include <memory>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/gl_test_context.h"
#include "gl/textures/texture.h"
#include "ui/special/world_map.h"

namespace kel {
namespace {

// Opens a window, device and context afresh for each test, so registrations left by one test
// cannot reach the next.
class WorldMapGl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::OpenGlTestContext(window_, device_, context_)); }
    // Runs even when SetUp failed fatally, hence the null check. GL objects go first, while the
    // platform context that owns them still exists.
    void TearDown() override {
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        test::CloseGlTestContext(window_, device_, context_);
    }
    // Looks the resource up by address in one category's registry; the category is used as an
    // index unchecked.
    bool Registered(GlResource* r, int32_t category) const {
        return device_->resourceRegistries[category].members.Find(r) != nullptr;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
};

TEST_F(WorldMapGl, AStateIsAnOrdinaryGlOwnerForItsWholeLife) {
    auto state = std::make_unique<WorldMapState>(nullptr);
    // Taken while the state lives, because after the reset the pointer serves only as an address
    // to search for.
    GlResource* owner = state.get();
    EXPECT_TRUE(Registered(owner, 1));
    for (int32_t c : {0, 2, 3}) EXPECT_FALSE(Registered(owner, c)) << "category " << c;
    state.reset();
    EXPECT_FALSE(Registered(owner, 1)) << "a destroyed state stayed registered";
}

TEST_F(WorldMapGl, ALostContextTakesTheGroundTexturesAndTheRestoredOneLeavesThemToBeRebuilt) {
    WorldMapState state(nullptr);
    const uint8_t pixel[4] = {10, 20, 30, 255};
    auto texture = std::make_shared<Texture>();
    ASSERT_TRUE(texture->CreateFromImage(1, 1, pixel, 1, 4, false, true, false, 0x20));
    state.overviewTexture = texture;
    // The texture now has three holders: the overview, the square and the local pointer.
    state.squareTextures.push_back(WorldMapSquareTexture{1, 2, 100, 64, texture});
    device_->NotifyContextEvent(kGlContextLost);
    // The local pointer still holds the texture, so an empty member means the state itself let go.
    EXPECT_FALSE(state.overviewTexture);
    EXPECT_TRUE(state.squareTextures.empty()) << "a square kept a texture of the lost context";
    texture.reset();
    context_->ResetState(true);
    device_->NotifyContextEvent(kGlContextRestored);
    // The restored event alone rebuilds nothing; both stay empty.
    EXPECT_FALSE(state.overviewTexture);
    EXPECT_TRUE(state.squareTextures.empty());
}

}  // namespace
}  // namespace kel

// The texture pages under the renderer, in the program as it starts against
// the project's own update server: when the renderer lets its GL resources
// go, the pages the login screen's images were placed in go too, and the
// images are placed again in new pages by the frames that follow.
#include <gtest/gtest.h>

#include "app/windowed_loopback_fixture.h"
#include "asset/texture/texture_manager.h"
#include "render/renderer.h"

namespace kel {
namespace {

class TexturePagesAppTest : public test::WindowedLoopbackFixture {};

TEST_F(TexturePagesAppTest, ReleasingTheRenderersGlResourcesPlacesThePagesImagesAgain) {
    ASSERT_NO_FATAL_FAILURE(OpenLoginScreen(1280, 720));
    TextureManager& textures = *app->interfaces.textureManager;
    ASSERT_TRUE(RunUntil([&] { return !textures.Pages().empty() && textures.Pending().empty(); }))
        << textures.Pages().size() << " pages, " << textures.Pending().size() << " pending";
    ASSERT_EQ(app->render.renderer->textureManager, &textures);

    app->render.renderer->ReleaseGlResources();
    EXPECT_TRUE(textures.Pages().empty());
    EXPECT_FALSE(textures.Pending().empty()) << "the images wait to be placed again";
    ASSERT_TRUE(RunUntil([&] { return !textures.Pages().empty() && textures.Pending().empty(); }))
        << textures.Pages().size() << " pages, " << textures.Pending().size() << " pending";
}

}  // namespace
}  // namespace kel

// The lake through the application with the graphics settings' top
// reflections level: the main colour pass copies the opaque scene into the
// refraction map before the late draws go down, read back against values
// worked out here; the world view runs the caustics camera's two runs
// straight above the water ahead of the eye.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "gfx/gl/targets/render_target.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/pipeline/feature_handlers.h"
#include "gfx/pipeline/render_feature_set.h"
#include "gfx/pipeline/renderer.h"
#include "gfx/pipeline/world_view.h"
#include "gfx/scene/water_body_drawable.h"
#include "world/scene/map_square.h"
#include "world/scene/water_body_entity.h"
#include "world/scene/water_body_set.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

class LakeRefractionApp : public test::WorldLoopback {
protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && LakeBuilt(); })) << Describe() << "\n"
                                                                            << LogText();
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
    }
    MapSquare* Square() const {
        return Scene()->GetSquareCell(test::kMiddleSquare, test::kMiddleSquare).square.Get();
    }
    bool LakeBuilt() const {
        MapSquare* s = Square();
        return s != nullptr && s->waterBodies != nullptr && s->waterBodies->done != 0;
    }
    void Key(uint32_t type, SDL_Keycode k) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.key.keysym.sym = k;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    }
    void Turn(SDL_Keycode k, int ticks) {
        Key(SDL_KEYDOWN, k);
        for (int i = 0; i < ticks; ++i) StepFrame();
        Key(SDL_KEYUP, k);
    }
    RenderFeatureSet& Features() const { return *Scene()->renderer->featureSet; }
    CausticsEffect& Caustics() const { return Features().HandlerAs<CausticsEffect>(kFeatureCaustics); }
    RefractionBinding& Refraction() const { return Features().HandlerAs<RefractionBinding>(kFeatureRefraction); }
    // What the reflections setting's level 3 switches: the reflection and
    // refraction views and the caustics, with their handlers' levels.
    void TopReflections() {
        RenderFeatureSet& f = Features();
        f.Enable(kFeatureReflection);
        f.Enable(kFeatureRefraction);
        f.Enable(kFeatureCaustics);
        ASSERT_TRUE(f.Enabled(kFeatureReflection));
        ASSERT_TRUE(f.Enabled(kFeatureRefraction)) << "llvmpipe has depth textures and texture arrays";
        ASSERT_TRUE(f.Enabled(kFeatureCaustics)) << "llvmpipe has image load and store";
        f.SetHandlerLevel(kFeatureReflection, 1);
        f.SetHandlerLevel(kFeatureCaustics, 1);
        auto& reflection = f.HandlerAs<ReflectionBinding>(kFeatureReflection);
        if (!reflection.target) reflection.SetQuality(1);
        ASSERT_TRUE(reflection.target);
        ASSERT_TRUE(Caustics().HasTargets()) << "the caustics handler's level makes its three targets";
    }
    void FaceTheLake() {
        ASSERT_NO_FATAL_FAILURE(Turn(SDLK_LEFT, 16));
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
        ASSERT_TRUE(Scene()->worldView.waterInView);
    }
};

TEST_F(LakeRefractionApp, TheCausticsRunsFollowTheMainViewFromAboveTheWater) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(TopReflections());
    ASSERT_NO_FATAL_FAILURE(FaceTheLake());
    RedrawAtFixedClock();
    const WorldView& view = Scene()->worldView;
    // The two runs in order: the count run once, the light run with its
    // pass twice.
    std::vector<std::vector<int32_t>> caustics;
    for (const WorldViewRun& run : view.lastRuns)
        if (std::find(run.passes.begin(), run.passes.end(), 6) != run.passes.end()) caustics.push_back(run.passes);
    ASSERT_EQ(caustics.size(), 2u);
    EXPECT_EQ(caustics[0], (std::vector<int32_t>{6}));
    EXPECT_EQ(caustics[1], (std::vector<int32_t>{6, 6}));
    // The camera straight above the water ahead of the eye.
    const CausticsEffect& c = Caustics();
    EXPECT_EQ(c.planeHeight, static_cast<float>(view.waterHeight));
    EXPECT_NEAR(c.camera.eye.y, static_cast<float>(view.waterHeight) + 10000.0f, 0.5f);
    EXPECT_EQ(c.causticsMap.name, c.floatTarget->colourTextures[0]->Name()) << "the lit surfaces read the light";

    EXPECT_TRUE(c.HasTargets());
}

TEST_F(LakeRefractionApp, TheRefractionMapIsTheSceneBeforeTheWater) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(TopReflections());
    ASSERT_NO_FATAL_FAILURE(FaceTheLake());
    // With the lake's body out of the view the scene target keeps what was
    // copied: the map is its half-size image, colour the mean of each 2 x 2
    // block and depth the farthest.
    WaterBodyDrawable& body = *Square()->waterBodies->entities[0]->drawable;
    body.viewMask = 0;
    RedrawAtFixedClock();
    body.viewMask = 0xFFFFFFFFu;
    const RefractionBinding& r = Refraction();
    ASSERT_TRUE(r.target);
    const RenderTarget& scene = *Scene()->renderer->forwardLighting;
    const Texture& sceneColour = *scene.colourTextures[0];
    const int w = static_cast<int>(sceneColour.desc.width), h = static_cast<int>(sceneColour.desc.height);
    const Texture& copy = *r.target->colourTextures[0];
    ASSERT_EQ(copy.target, static_cast<uint32_t>(GL_TEXTURE_2D_ARRAY));
    ASSERT_EQ(int(copy.desc.width), w / 2);
    ASSERT_EQ(int(copy.desc.height), h / 2);
    EXPECT_FLOAT_EQ(r.lookupScale[0], 1.0f) << "the view is the whole scene target";
    std::vector<uint8_t> full(size_t(w) * h * 4), half(size_t(w / 2) * (h / 2) * 4);
    glGetTextureImage(sceneColour.Name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(full.size()), full.data());
    glGetTextureImage(copy.Name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(half.size()), half.data());
    ASSERT_NE(scene.depthTexture, nullptr);
    ASSERT_NE(r.target->depthTexture, nullptr);
    std::vector<float> fullDepth(size_t(w) * h), halfDepth(size_t(w / 2) * (h / 2));
    glGetTextureImage(scene.depthTexture->Name(), 0, GL_DEPTH_COMPONENT, GL_FLOAT, GLsizei(fullDepth.size() * 4),
                      fullDepth.data());
    glGetTextureImage(r.target->depthTexture->Name(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                      GLsizei(halfDepth.size() * 4), halfDepth.data());
    int64_t colourOff = 0, depthOff = 0, drawn = 0;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            float farthest = 0.0f;
            int sum[3] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const size_t at = size_t(2 * y + dy) * w + size_t(2 * x + dx);
                    farthest = std::max(farthest, fullDepth[at]);
                    for (int k = 0; k < 3; ++k) sum[k] += full[at * 4 + k];
                }
            const size_t at = size_t(y) * (w / 2) + size_t(x);
            for (int k = 0; k < 3; ++k)
                if (std::abs(half[at * 4 + k] - sum[k] / 4.0) > 3.0) {
                    ++colourOff;
                    break;
                }
            if (std::abs(halfDepth[at] - farthest) > 3.0f / 65535.0f) ++depthOff;
            if (farthest < 1.0f) ++drawn;
        }
    const int64_t texels = int64_t{w / 2} * (h / 2);
    EXPECT_GT(drawn, texels / 2) << "the ground fills most of the view";
    // What the pass draws after the copy (the smoke, the interface's
    // world-space parts) may stand over a few texels.
    EXPECT_LE(colourOff, texels / 200) << "colour: the scene's 2 x 2 means";
    EXPECT_LE(depthOff, texels / 200) << "depth: the farthest of each block";
}

}  // namespace
}  // namespace kel

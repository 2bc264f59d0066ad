// The lake through the application: its water body is made from the
// square's file 8 and drawn; with reflections on, the world view draws the
// world mirrored in the lake into the reflection target, and the lake shows
// the trees upside down, as the golden screenshot made on this Mesa shows
// (MYR_UPDATE_GOLDEN=1 remakes it).
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/lake_app_fixture.h"
#include "asset/golden_image.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/world_view.h"
#include "scene_draw/scene_node.h"
#include "scene_draw/water_body_drawable.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/water_body_entity.h"
#include "world/scene/water_body_set.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

// Pixels of the two frames whose largest channel difference is over `tolerance`.
int64_t PixelsApart(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance) {
    int64_t n = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
        if (d > tolerance) ++n;
    }
    return n;
}

class LakeApp : public test::LakeWorld {
protected:
    ReflectionBinding* Reflection() const {
        RenderFeatureSet& features = *Scene()->renderer->featureSet;
        return dynamic_cast<ReflectionBinding*>(features.handlers[kFeatureReflection].get());
    }
    // Reflections on as the graphics setting's top levels put them.
    void ReflectionsOn() {
        RenderFeatureSet& features = *Scene()->renderer->featureSet;
        features.Enable(kFeatureReflection);
        ASSERT_TRUE(features.Enabled(kFeatureReflection));
        ReflectionBinding* reflection = Reflection();
        ASSERT_NE(reflection, nullptr);
        if (!reflection->target) reflection->SetQuality(1);
        ASSERT_TRUE(reflection->target) << "no reflection target";
    }
    // The reflection target's pixels unlike the sky it is cleared to; the
    // world's programs leave alpha as they please, so colour decides.
    int64_t DrawnReflectionPixels(std::vector<uint8_t>& texels) const {
        const ReflectionBinding& r = *Reflection();
        texels.assign(size_t(r.width) * r.height * 4, 0);
        glGetTextureImage(r.reflectionMap.name, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          static_cast<GLsizei>(texels.size()), texels.data());
        float sky[4];
        Scene()->SkyColour(sky);
        int64_t drawn = 0;
        for (size_t i = 0; i + 3 < texels.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(texels[i + c]) - int(std::lround(sky[c] * 255.0f))) > 2) {
                    ++drawn;
                    break;
                }
        if (std::getenv("MYR_LAKE_DUMP") != nullptr) {
            test::Rgba8Image image{static_cast<int32_t>(r.width), static_cast<int32_t>(r.height), texels};
            for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
            test::WritePng("lake_reflection_target.png", image);
        }
        return drawn;
    }
};

TEST_F(LakeApp, TheLakesWaterBodyIsMadeFromItsFileAndDrawn) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    WaterBodySet& set = *Square()->waterBodies;
    ASSERT_EQ(set.entities.size(), 1u) << "the one body of maps/square_lighting.json";
    WaterBodyEntity& lake = *set.entities[0];
    ASSERT_TRUE(lake.drawable);
    EXPECT_EQ(lake.drawable->TriangleCount(), 25u * 25u * 2u) << "a cell a tile";
    // The body's centre is the file's tile (16, 32) of the square.
    const float* at = lake.node->GetWorldPosition();
    EXPECT_FLOAT_EQ(at[0], static_cast<float>((test::kMiddleSquare * 64 + 16) * 512 + 256));
    EXPECT_FLOAT_EQ(at[2], static_cast<float>((test::kMiddleSquare * 64 + 32) * 512 + 256));
    const BoundingBox box = lake.drawable->WorldBox();
    EXPECT_NEAR(box.max[0] - box.min[0], 25.0f * 512.0f, 1.0f);
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_TRUE(lake.drawable->HasGpuData()) << "its buffers are made on its first draw";
    EXPECT_EQ(lake.drawable->fade, 0.0f) << "shown whole, with no fade-in of its own";
    EXPECT_EQ(box.max[1], 48.0f) << "its surface 48 over the lake's bed";
}

// MYR_LAKE_DUMP=1 also writes the reflection target to look at.
TEST_F(LakeApp, TheLakeReflectsTheTreesAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(ReflectionsOn());
    const char* ticks = std::getenv("MYR_LAKE_TURN");
    ASSERT_NO_FATAL_FAILURE(Turn(SDLK_LEFT, ticks ? std::atoi(ticks) : 16));
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    const WorldView& view = Scene()->worldView;
    ASSERT_TRUE(view.waterInView);
    std::vector<uint8_t> texels;
    EXPECT_GT(DrawnReflectionPixels(texels), 1000) << "the mirrored world is drawn over the cleared sky";
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("lake_reflection_1280x720.png",
                                                    "lake_reflection_actual.png", kWidth, kHeight));
    // The golden guards the lake's body and its reflection only if a frame
    // without either is outside its tolerance (more than 0.1 % of the pixels
    // off by more than 2).
    const int64_t tolerated = int64_t{kWidth} * kHeight / 1000;
    RedrawAtFixedClock();
    const test::Rgba8Image on = test::ReadWindow(kWidth, kHeight);
    Scene()->renderer->featureSet->Disable(kFeatureReflection);
    RedrawAtFixedClock();
    const test::Rgba8Image off = test::ReadWindow(kWidth, kHeight);
    EXPECT_GT(PixelsApart(on, off, 2), 2 * tolerated) << "the lake's pixels follow the reflection";
    // A frame without reflections leaves nothing behind: turned on again,
    // the lake mirrors the world as before.
    Scene()->renderer->featureSet->Enable(kFeatureReflection);
    RedrawAtFixedClock();
    const test::Rgba8Image back = test::ReadWindow(kWidth, kHeight);
    EXPECT_LE(PixelsApart(on, back, 2), tolerated) << "the reflection comes back after a frame without it";
    EXPECT_GT(DrawnReflectionPixels(texels), 1000) << "the mirrored world is drawn again";
    WaterBodyDrawable& body = *Square()->waterBodies->entities[0]->drawable;
    body.viewMask = 0;
    RedrawAtFixedClock();
    const test::Rgba8Image noBody = test::ReadWindow(kWidth, kHeight);
    body.viewMask = 0xFFFFFFFFu;
    EXPECT_GT(PixelsApart(on, noBody, 2), 10 * tolerated) << "the lake is its water body";
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

}  // namespace
}  // namespace kel

// The server's world texts through the application: drawn over the frame in
// the font of the sprite store's third slot (the default data's plain font),
// left-aligned with their top at the point their world position projects
// to, and shadowed in black of the text's own alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "asset/image/sprite_store.h"
#include "render/particle_manager.h"
#include "render/renderer.h"
#include "scene_draw/world_frame.h"
#include "world/actors/camera/camera_system.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

class WorldTextsApp : public test::WorldLoopback {
protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        clock.Hold();
    }
    // The canvas point the player's position projects to.
    bool PlayerPoint(Vec3f& position, int32_t& x, int32_t& y) {
        CameraSystem& camera = app->world.camera;
        const CameraFrame frame = camera.Frame(static_cast<float>(camera.ActiveCamera().distanceSetting),
                                               static_cast<float>(AppSceneCamera::kFarPlane));
        if (!frame.valid) return false;
        position = Vec3f{static_cast<float>(frame.focus.x), static_cast<float>(frame.focus.y),
                         static_cast<float>(frame.focus.z)};
        return WorldFrameDriver::PlaceWorldText(frame.matrices.viewProjection, position, kWidth, kHeight, x,
                                                y);
    }
    test::Rgba8Image Shot() {
        RedrawAtFixedClock();
        return test::ReadWindow(kWidth, kHeight);
    }
};

// Where a text at canvas (x, y) can reach, and where the old centred
// placement reached: what changes elsewhere is not the text.
struct Region {
    int x0, y0, x1, y1;
    static Region Around(int32_t x, int32_t y) {
        return {std::max(0, x - 150), std::max(0, y - 30), std::min(kWidth, x + 300),
                std::min(kHeight, y + 40)};
    }
};

struct Changed {
    int minX = kWidth, minY = kHeight, maxX = -1, maxY = -1;
    int count = 0;
    int blackened = 0;  // pixels that turned black
};

Changed Compare(const test::Rgba8Image& before, const test::Rgba8Image& after, const Region& r) {
    Changed c;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const size_t i = (size_t(y) * kWidth + size_t(x)) * 4;
            int d = 0, was = 0, now = 0;
            for (size_t k = 0; k < 3; ++k) {
                d = std::max(d, std::abs(int{after.pixels[i + k]} - int{before.pixels[i + k]}));
                was = std::max(was, int{before.pixels[i + k]});
                now = std::max(now, int{after.pixels[i + k]});
            }
            if (d <= 24) continue;
            ++c.count;
            c.minX = std::min(c.minX, x), c.maxX = std::max(c.maxX, x);
            c.minY = std::min(c.minY, y), c.maxY = std::max(c.maxY, y);
            if (now <= 6 && was > 30) ++c.blackened;
        }
    return c;
}

TEST_F(WorldTextsApp, ATextStartsAtItsPointInTheFontOfTheThirdSlotWithAShadowOfItsAlpha) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(app->interfaces.spriteStore && app->interfaces.spriteStore->Enabled());
    EXPECT_EQ(app->interfaces.spriteStore->slots[2].spriteId, 0) << "the default data's plain font";
    Vec3f at{};
    int32_t x = 0, y = 0;
    ASSERT_TRUE(PlayerPoint(at, x, y));
    ASSERT_TRUE(x > 100 && x < kWidth - 300 && y > 50 && y < kHeight - 50) << x << "," << y;
    // The smoke stands still between the shots.
    app->render.renderer->particles->held = true;
    const Region near = Region::Around(x, y);
    const test::Rgba8Image before = Shot();
    std::vector<WorldText>& texts = app->scene.worldTexts;

    // Opaque white: its shadow is opaque black.
    texts.push_back({"Welcome to the valley", at, 0xFFFFFFFFu});
    const Changed opaque = Compare(before, Shot(), near);
    ASSERT_GT(opaque.count, 50) << "the text was drawn";
    EXPECT_GE(opaque.minX, x) << "left-aligned: nothing before its point";
    EXPECT_LE(opaque.minX, x + 3);
    EXPECT_GT(opaque.maxX - opaque.minX, 60) << "the whole line after its point";
    EXPECT_GE(opaque.minY, y) << "its top at the point";
    EXPECT_LE(opaque.maxY, y + 20) << "one line of the plain font";
    EXPECT_GT(opaque.blackened, 10) << "an opaque black shadow";

    // A text of alpha 0x80 casts a shadow of alpha 0x80: nothing goes black.
    texts.back().colour = 0xFFFFFF80u;
    const Changed faded = Compare(before, Shot(), near);
    EXPECT_GT(faded.count, 30) << "the text was drawn";
    EXPECT_EQ(faded.blackened, 0) << "a shadow of the text's alpha darkens, it does not blacken";

    // Without the third slot's font nothing is drawn.
    app->interfaces.spriteStore->slots[2].spriteId = -1;
    EXPECT_EQ(Compare(before, Shot(), near).count, 0);
    texts.clear();
}

}  // namespace
}  // namespace kel

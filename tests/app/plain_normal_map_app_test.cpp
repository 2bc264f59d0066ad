// A plain material's normal map through the application: the default data's
// ore slab (item 6, model 1230) wears material 3, the layout that names an
// albedo (the ore's, 20) and a second texture, its normal map (21). Laid on
// the ground beside the player it draws with the plain model program, whose
// lighting follows the map: the slab's pixels change when the normal maps
// are switched off, where the ground's own maps change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/menu_app_fixture.h"
#include "asset/golden_image.h"
#include "asset/texture/texture_atlas.h"
#include "asset/texture/texture_atlas_set.h"
#include "render/material_records.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "gameserver/server_world.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

constexpr int32_t kOreSlab = 6;
constexpr int32_t kPlainOreMaterial = 3;
constexpr int32_t kNormalMap = 51;

class PlainNormalMapApp : public MenuAppFixture {
protected:
    Renderer& R() const { return *app->render.renderer; }
    // The atlas that holds the plain ore with both of its textures uploaded.
    bool SlabTexturesIn() const {
        for (const TextureAtlasSet::Record& r : R().atlases->records) {
            if (!r.atlas || !r.atlas->materials.count(kPlainOreMaterial)) continue;
            for (int32_t id : {20, 21})
                if (!r.atlas->textures.count(id) || r.atlas->pendingUploads.count(id)) return false;
            return r.atlas->pendingBlocks.empty();
        }
        return false;
    }
    bool Lay(gs::PathTile tile, bool add) {
        return world_->Send(world_->With([&](gs::ServerWorld& w) { return w.LayItem(tile, kOreSlab, 1, add); }));
    }
    // Frames until the programs asked for are built, then one at a held clock.
    test::Rgba8Image Shot() {
        for (int i = 0; i < 30; ++i) StepFrame();
        RedrawAtFixedClock();
        return test::ReadWindow(kMenuAppWidth, kMenuAppHeight);
    }
    static std::vector<bool> Apart(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance) {
        std::vector<bool> apart(a.pixels.size() / 4, false);
        for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
            int d = 0;
            for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
            apart[i / 4] = d > tolerance;
        }
        return apart;
    }
};

TEST_F(PlainNormalMapApp, TheOreSlabsLightFollowsItsPlainMaterialsNormalMap) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const MaterialRecord& ore = R().materialTable.Get(kPlainOreMaterial);
    ASSERT_TRUE(ore.defined) << "material 3 of archive 26";
    EXPECT_EQ(ore.explicitTextures, 0) << "the plain layout";
    EXPECT_EQ(ore.textureAId, 20);
    EXPECT_EQ(ore.textureBFlag, 1) << "a second texture, the normal map";
    EXPECT_EQ(ore.textureBId, 21);
    ASSERT_TRUE(R().features.Enabled(kNormalMap)) << "the lighting quality's normal maps";

    // The ground's own normal maps change its light too: the pixels they
    // change without the slab are left out of the count.
    const test::Rgba8Image bare = Shot();
    R().features.Disable(kNormalMap);
    const test::Rgba8Image bareFlat = Shot();
    R().features.Enable(kNormalMap);
    const std::shared_ptr<PlayerEntity> me = Local();
    ASSERT_TRUE(me);
    const gs::PathTile tile{(static_cast<int32_t>(me->position[0]) >> 9) + 1,
                            (static_cast<int32_t>(me->position[2]) >> 9) - 1};
    int x = 0, y = 0;
    ASSERT_TRUE(OnScreen(static_cast<float>(tile.x * 512 + 256), me->position[1],
                         static_cast<float>(tile.z * 512 + 256), x, y))
        << "the slab's tile is in view";
    ASSERT_TRUE(Lay(tile, true));
    ASSERT_TRUE(RunUntil([&] { return SlabTexturesIn(); })) << "the slab's two textures are in an atlas";

    const test::Rgba8Image mapped = Shot();
    R().features.Disable(kNormalMap);
    const test::Rgba8Image flat = Shot();
    R().features.Enable(kNormalMap);
    const std::vector<bool> slab = Apart(bare, mapped, 2);
    const std::vector<bool> lit = Apart(mapped, flat, 2);
    const std::vector<bool> ground = Apart(bare, bareFlat, 2);
    const int64_t slabPixels = std::count(slab.begin(), slab.end(), true);
    int64_t onSlab = 0;
    for (size_t i = 0; i < slab.size(); ++i) onSlab += slab[i] && lit[i] && !ground[i];
    std::printf("the slab covers %lld pixels; its normal map changes %lld of them\n",
                static_cast<long long>(slabPixels), static_cast<long long>(onSlab));
    ASSERT_GT(slabPixels, 400) << "the slab is drawn";
    EXPECT_GT(onSlab, slabPixels / 4) << "the slab's light follows its normal map";
}

}  // namespace
}  // namespace kel

// Material maps through the application: the default village's rocks wear
// material 2, which names three atlas textures of the default data (the
// ore's albedo 20, its normal map 21 and its surface map 22: metalness,
// roughness, emission), so they draw with the physically based program and
// its normal map. Frames read back with the normal maps switched off, or
// with another environment cube, differ on the rocks' pixels. The house's
// floor names material 4, whose tint weight and brightness boost colour the
// floor's vertices.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "asset/texture/texture_atlas.h"
#include "asset/texture/texture_atlas_set.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/records/small_definitions.h"
#include "render/feature_handlers.h"
#include "render/material_records.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/terrain_drawable.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/terrain/terrain_level_mesh.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int32_t kOreMaterial = 2;
constexpr int32_t kNormalMap = 51;

class MaterialMapsApp : public test::WorldLoopback {
protected:
    void EnterWorld() { EnterSettledWorld(kWidth, kHeight); }
    Renderer& R() const { return *app->render.renderer; }
    // The atlas that holds the ore, with all three of its textures placed.
    const TextureAtlas* OreAtlas() const {
        for (const TextureAtlasSet::Record& r : R().atlases->records) {
            if (!r.atlas) continue;
            auto m = r.atlas->materials.find(kOreMaterial);
            if (m != r.atlas->materials.end()) return r.atlas.Get();
        }
        return nullptr;
    }
    // Frames until the programs asked for are built, then one at a held clock.
    test::Rgba8Image Shot() {
        for (int i = 0; i < 30; ++i) StepFrame();
        RedrawAtFixedClock();
        return test::ReadWindow(kWidth, kHeight);
    }
    static std::vector<bool> Apart(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance) {
        std::vector<bool> apart(a.pixels.size() / 4, false);
        for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
            int d = 0;
            for (size_t c = 0; c < 3; ++c)
                d = std::max(d, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
            apart[i / 4] = d > tolerance;
        }
        return apart;
    }
};

TEST_F(MaterialMapsApp, TheRocksNormalAndSurfaceMapsChangeWhatIsDrawn) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const MaterialRecord& ore = R().materialTable.Get(kOreMaterial);
    ASSERT_TRUE(ore.defined) << "material 2 of archive 26";
    EXPECT_EQ(ore.explicitTextures, 1) << "the layout that names three textures";
    EXPECT_EQ(ore.explicitIds[0], 20);
    EXPECT_EQ(ore.explicitIds[1], 21);
    EXPECT_EQ(ore.explicitIds[2], 22);
    EXPECT_EQ(ore.explicitSizes[1], 64u);
    ASSERT_TRUE(RunUntil([&] {
        const TextureAtlas* atlas = OreAtlas();
        if (atlas == nullptr) return false;
        for (int32_t id : {20, 21, 22})
            if (!atlas->textures.count(id) || atlas->pendingUploads.count(id)) return false;
        return atlas->pendingBlocks.empty();
    })) << "the ore's three textures are uploaded into an atlas";
    const AtlasMaterialRecord& placed = OreAtlas()->materials.at(kOreMaterial);
    EXPECT_EQ(placed.textures[1], 21);
    EXPECT_EQ(placed.textures[2], 22);
    ASSERT_TRUE(R().features.Enabled(kNormalMap)) << "the lighting quality's normal maps";
    // The sky's cube in force, its five-second fade in over.
    auto& binding = R().features.HandlerAs<EnvironmentMapBinding>(kFeatureGlobalEnvironmentMapping);
    ASSERT_TRUE(RunUntil([&] { return binding.blend.a && !binding.blend.Blending(); }));

    const test::Rgba8Image mapped = Shot();
    R().features.Disable(kNormalMap);
    const test::Rgba8Image flat = Shot();
    R().features.Enable(kNormalMap);
    const std::vector<bool> rock = Apart(mapped, flat, 2);
    const int64_t rockPixels = std::count(rock.begin(), rock.end(), true);
    std::printf("normal maps change %lld pixels\n", static_cast<long long>(rockPixels));
    EXPECT_GT(rockPixels, 200) << "the rocks' cobbles are drawn from their normal map";
    EXPECT_LT(rockPixels, int64_t{kWidth} * kHeight / 10) << "and nothing else changes with it";

    // The environment cube the gold veins mirror: the sky's, then none.
    const BoundTexture sky = binding.blend.Bound();
    ASSERT_NE(sky.name, 0u) << "the global environment cube is bound";
    binding.blend.overrideTexture = BoundTexture{binding.blend.cubeTexture->Name(), 0x8513};
    binding.blend.overrideLevels = 1;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(black, black + 4, binding.blend.clearColour);
    binding.blend.Clear(*app->render.MainContext());
    const test::Rgba8Image dark = Shot();
    binding.blend.overrideTexture = BoundTexture{0, 0x8513};
    const std::vector<bool> mirrored = Apart(mapped, dark, 2);
    int64_t onRock = 0;
    for (size_t i = 0; i < rock.size(); ++i) onRock += rock[i] && mirrored[i];
    std::printf("the environment cube changes %lld of the rocks' pixels\n", static_cast<long long>(onRock));
    EXPECT_GT(onRock, 20) << "the veins reflect the environment cube";
}

// The house floor (cover 6 of square 50) names material 4: tint weight 128,
// brightness boost 64, the plain layout. Its vertices, as the GPU holds them,
// carry the floor's colour blended toward the grey 74 (target 148 a channel)
// by 128/256, then brightened by 320/256.
TEST_F(MaterialMapsApp, TheHouseFloorIsTintedByItsMaterial) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    constexpr int32_t kFloorMaterial = 4;
    const MaterialRecord& floor = R().materialTable.Get(kFloorMaterial);
    ASSERT_TRUE(floor.defined) << "material 4 of archive 26";
    EXPECT_EQ(floor.explicitTextures, 0);
    EXPECT_EQ(floor.tintWeight, 128);
    EXPECT_EQ(floor.brightnessBoost, 64);

    DefinitionRegistry* registry = app->data.definitionRegistry.get();
    ASSERT_TRUE(registry);
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* cover = registry->Get(FloorDefinition::kType, 6, &status);
    ASSERT_TRUE(cover && *cover) << "the house floor's cover";
    const auto& definition = static_cast<const FloorDefinition&>(**cover);
    ASSERT_EQ(definition.texture, kFloorMaterial);
    uint32_t expected = 0xFF;
    for (int shift : {24, 16, 8}) {
        const uint32_t c = (definition.colour >> shift) & 0xFF;
        const uint32_t mixed = (c * (256 - 128) + 148 * 128) >> 8;
        expected |= (std::min<uint32_t>(mixed * (256 + 64), 0xFFFF) >> 8) << shift;
    }
    ASSERT_NE(expected, definition.colour | 0xFF) << "the blend changes the floor";

    const MapSquare* square = Scene()->GetSquareCell(50, 50).square.Get();
    ASSERT_TRUE(square != nullptr && square->terrain != nullptr && !square->terrain->drawables.empty());
    const TerrainDrawable* ground = square->terrain->drawables[0];
    ASSERT_TRUE(ground != nullptr && ground->HasGpuData());
    const uint32_t stride = TerrainVertexLayouts::kSurfaceStride;
    std::vector<uint8_t> bytes(ground->surfaceBuffer.size);
    glGetNamedBufferSubData(ground->surfaceBuffer.name, 0, static_cast<GLsizeiptr>(bytes.size()),
                            bytes.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    int64_t floorVertices = 0;
    for (size_t at = 0; at + stride <= bytes.size(); at += stride) {
        const uint8_t* v = &bytes[at];
        const int32_t material = v[terrain_vertex::kSlotCodes + 2] | v[terrain_vertex::kSlotCodes + 3] << 8;
        if (material != kFloorMaterial) continue;
        ++floorVertices;
        const uint32_t colour =
            uint32_t{v[terrain_vertex::kColour]} << 24 | uint32_t{v[terrain_vertex::kColour + 1]} << 16 |
            uint32_t{v[terrain_vertex::kColour + 2]} << 8 | v[terrain_vertex::kColour + 3];
        ASSERT_EQ(colour, expected) << std::hex << "vertex at byte " << std::dec << at;
    }
    // 8 x 8 floor tiles, two triangles each.
    EXPECT_GE(floorVertices, 8 * 8 * 6) << "the floor's vertices name the material";
}

}  // namespace
}  // namespace kel

// The default world's lights through the application: after the login the
// middle square's light entities stand where the source placed them, and its
// point-light index texture, read back from GL, holds them tile by tile and
// level by level with their table entries; the server's tagged fades change
// the lights of their id, as the lit draws read them.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "gameserver/game_server.h"
#include "gameserver/state_packets.h"
#include "gl/frame_step.h"
#include "gl/textures/texture.h"
#include "render/environment_transitions.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/view_uniform_blocks.h"
#include "shader/post/post_effect_settings.h"
#include "world/scene/environment_builder.h"
#include "world/scene/light_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/point_light_index.h"
#include "world/scene/water_body_set.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

using test::kMiddleSquare;
using test::WorldLoopback;

// The lights of maps/square_lighting.json for square 50_50: tile, radius in
// tiles, the levels they light, and (for the third) its diamond footprint.
struct SourceLight {
    int32_t tileX, tileZ, radius, firstLevel, lastLevel;
    bool diamond;
};
const SourceLight kLights[] = {
    {36, 30, 4, 0, 0, false},
    {28, 36, 3, 0, 0, false},
    {34, 38, 3, 0, 3, true},  // stored on level 6 with allBelow: levels 0..3
};
constexpr int32_t kDiamond[7][2] = {{2, 3}, {1, 5}, {0, 7}, {0, 7}, {0, 7}, {1, 5}, {2, 3}};

bool Covers(const SourceLight& l, int32_t x, int32_t z) {
    const int32_t i = x - (l.tileX - l.radius), j = z - (l.tileZ - l.radius);
    const int32_t w = 2 * l.radius + 1;
    if (i < 0 || j < 0 || i >= w || j >= w) return false;
    if (!l.diamond) return true;
    return i >= kDiamond[j][0] && i < kDiamond[j][0] + kDiamond[j][1];
}

int32_t BigEndian(const uint8_t* t) {
    return static_cast<int32_t>(uint32_t(t[0]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[2]) << 8 | t[3]);
}

TEST_F(WorldLoopback, TheIndexTextureHoldsTheLightsTheSourcePlaced) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    WorldScene& scene = *Scene();
    MapSquare& square = *scene.GetSquareCell(kMiddleSquare, kMiddleSquare).square;
    ASSERT_EQ(square.lightsBuilt, 1);
    ASSERT_EQ(square.lights.size(), 3u);
    EXPECT_EQ(square.lights[2]->record->level, 6);
    EXPECT_EQ(square.lights[0]->lightId, 1);
    EXPECT_EQ(scene.CollectLightsWithId(3).size(), 1u);
    ASSERT_TRUE(square.pointLightIndexTexture);
    ASSERT_NE(square.pointLightIndexTexture->Name(), 0u);
    ASSERT_TRUE(square.pointLightRecord);
    EXPECT_EQ(scene.pointLightRecords.at(50u << 8 | 50u).Get(), square.pointLightRecord.Get());

    std::vector<uint8_t> texels(PointLightIndexMap::kBytes);
    glGetTextureImage(square.pointLightIndexTexture->Name(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(texels.size()), texels.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    int32_t mismatches = 0;
    for (int32_t level = 0; level < 4; ++level)
        for (int32_t z = 0; z < 64; ++z)
            for (int32_t x = 0; x < 64; ++x) {
                std::vector<int32_t> expected;
                for (int32_t k = 0; k < 3; ++k) {
                    const SourceLight& l = kLights[k];
                    if (level >= l.firstLevel && level <= l.lastLevel && Covers(l, x, z))
                        expected.push_back(k + 1);
                }
                expected.resize(4, 0);
                const uint8_t* t = texels.data() + ((64 * (level >> 1) + z) * 256 + 64 * (level & 1) + x) * 4;
                const std::vector<int32_t> actual{t[0], t[1], t[2], t[3]};
                if (actual != expected && ++mismatches < 5)
                    ADD_FAILURE() << "level " << level << " tile " << x << "," << z;
            }
    EXPECT_EQ(mismatches, 0);
    // The table: world position, radius and colour of each light.
    for (int32_t k = 1; k <= 3; ++k) {
        const uint8_t* row = texels.data() + (k * 256 + 128) * 4;
        const SourceLight& l = kLights[k - 1];
        EXPECT_EQ(BigEndian(row) >> 9, kMiddleSquare * 64 + l.tileX) << k;
        EXPECT_EQ(BigEndian(row + 8) >> 9, kMiddleSquare * 64 + l.tileZ) << k;
        EXPECT_GT(BigEndian(row + 4), 0) << k;
        EXPECT_EQ(BigEndian(row + 12), l.radius * 512 + 256) << k;
        EXPECT_EQ(row[19], 255) << k;
        const uint32_t colour = square.lights[static_cast<size_t>(k - 1)]->baseColour;
        EXPECT_EQ(row[16], colour >> 16 & 0xFF) << k;
    }
    EXPECT_EQ(texels[(4 * 256 + 128) * 4 + 19], 0) << "no fourth light";
}

// Light 1 fades out over 100 ms (factor 0) and light 2 turns red at once
// (value 0x00FF0000); light 3 is left as it was. The light table the lit
// draws take reads the faded colours; then a factor of 1 and a value of -1
// bring both back to the source's colour.
TEST_F(WorldLoopback, TheServersTaggedFadesChangeTheLightsOfTheirId) {
    namespace gs = ::gameserver;
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    MapSquare& square = *Scene()->GetSquareCell(kMiddleSquare, kMiddleSquare).square;
    ASSERT_EQ(square.lights.size(), 3u);
    LightEntity& first = *square.lights[0];
    LightEntity& second = *square.lights[1];
    LightEntity& third = *square.lights[2];
    ASSERT_EQ(first.lightId, 1);
    ASSERT_EQ(second.lightId, 2);
    ASSERT_NE(second.baseColour, 0x00FF0000u);
    // The colour a light's entry of the table holds, 0..255 a channel.
    auto tableColour = [&](const LightEntity& light) {
        square.RefreshPointLightData(nullptr);
        const std::vector<float>& data = square.pointLightRecord->lightData;
        for (size_t at = 0; at + PointLightIndexMap::kShaderFloatsPerLight <= data.size();
             at += PointLightIndexMap::kShaderFloatsPerLight)
            if (data[at] == light.worldPosition[0] && data[at + 2] == light.worldPosition[2])
                return std::array<int, 3>{int(data[at + 4] * 255.0f + 0.5f),
                                          int(data[at + 5] * 255.0f + 0.5f),
                                          int(data[at + 6] * 255.0f + 0.5f)};
        return std::array<int, 3>{-1, -1, -1};
    };
    ASSERT_TRUE(square.pointLightRecord);
    ASSERT_NE(first.baseColour, 0u);
    ASSERT_NE(tableColour(first)[0], -1) << "light 1 is not in the table";
    std::shared_ptr<gs::GameSession> session = game_->Sessions().back();
    ASSERT_TRUE(session->SendPacket(144, gs::TaggedFactorFade(0, 100, 1)));
    ASSERT_TRUE(session->SendPacket(107, gs::TaggedValueFade(2, 0x00FF0000u, 0)));
    ASSERT_TRUE(RunUntil([&] {
        return first.currentIntensity == 0.0f && second.currentColour == 0x00FF0000u;
    })) << "intensity "
        << first.currentIntensity << ", colour " << std::hex << second.currentColour;
    EXPECT_EQ(first.outputColour, 0u);
    EXPECT_EQ(tableColour(first), (std::array<int, 3>{0, 0, 0}));
    const std::array<int, 3> red = tableColour(second);
    EXPECT_GT(red[0], 0);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 0);
    EXPECT_EQ(third.currentIntensity, 1.0f) << "another id's light faded";
    EXPECT_EQ(third.currentColour, third.baseColour);

    ASSERT_TRUE(session->SendPacket(144, gs::TaggedFactorFade(255, 0, 1)));
    ASSERT_TRUE(session->SendPacket(107, gs::TaggedValueFade(2, 0xFFFFFFFFu, 0)));
    ASSERT_TRUE(RunUntil(
        [&] { return first.currentIntensity == 1.0f && second.currentColour == second.baseColour; }));
}

TEST_F(WorldLoopback, TheLakeIsAWaterBodyAndTheSquaresHaveTheirEnvironments) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    WorldScene& scene = *Scene();
    MapSquare& square = *scene.GetSquareCell(kMiddleSquare, kMiddleSquare).square;
    ASSERT_TRUE(square.waterBodyRecords);
    ASSERT_EQ(square.waterBodyRecords->size(), 1u);
    const WaterBodyRecord& lake = (*square.waterBodyRecords)[0];
    EXPECT_EQ(lake.centreX, 16 * 512 + 256);
    EXPECT_EQ(lake.centreZ, 32 * 512 + 256);
    EXPECT_EQ(lake.sizeX, 25 * 512);
    EXPECT_TRUE(lake.resolved);
    EXPECT_NE(square.waterBodies, nullptr);
    ASSERT_NE(square.environment, nullptr);
    ASSERT_TRUE(square.environment->own);
    EXPECT_EQ(square.environment->own->colourA, 0xFFF4E0FFu);
    // A square of the window without a file of its own shows the default.
    MapSquare& south = *scene.GetSquareCell(kMiddleSquare, kMiddleSquare - 1).square;
    ASSERT_NE(south.environment, nullptr);
    EXPECT_EQ(south.environment->own.Get(), DefaultSquareEnvironment().Get());
}

// The sun colour block the record's colour word and intensity give.
Vec3f SunColour(uint32_t word, float intensity, bool gamma) {
    const std::array<float, 3> c = EnvironmentTransitions::Unpack(word, gamma);
    return {c[0] * intensity, c[1] * intensity, c[2] * intensity};
}

TEST_F(WorldLoopback, TheViewersSquareLightsTheWorldAndTheServersSettingsMoveItOverTheirDuration) {
    std::shared_ptr<::gameserver::GameSession> session;
    std::mutex m;
    StartGameServer([&](::gameserver::GameSession& s) {
        SendDefaultRegion(s);
        std::lock_guard<std::mutex> lock(m);
        session = s.shared_from_this();
    });
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && Scene()->currentEnvironment; })) << Describe() << "\n"
                                                                                        << LogText();
    RenderFeatureSet& features = app->render.renderer->features;
    ASSERT_TRUE(features.Enabled(kFeatureSunlightDirectLighting));
    const bool gamma = features.Enabled(7);
    // The middle square's own file: maps/square_lighting.json.
    EXPECT_EQ(Scene()->currentEnvironment->sunColour, 0xFFF4E0FFu);
    Sunlight& sun = features.HandlerAs<Sunlight>(kFeatureSunlightDirectLighting);
    const float intensity = Scene()->currentEnvironment->sunIntensity;
    const Vec3f first = SunColour(0xFFF4E0FFu, intensity, gamma);
    EXPECT_EQ(sun.params.sunColour.endTime, 0u) << "the first record holds at once";
    EXPECT_FLOAT_EQ(sun.params.sunColour.to.y, first.y);
    // Its HDR values reach the post settings in force.
    const PostEffectSettings& post = app->render.renderer->postSettings.Top();
    EXPECT_FLOAT_EQ(post.hdr.brightnessThresholdRamp.At(0), 1.35f);
    EXPECT_FLOAT_EQ(post.hdr.bloomScaleRamp.At(0), 1.0f);
    EXPECT_FLOAT_EQ(post.exposureRamps[kRampExposureKey].At(0), 2.0f);
    EXPECT_FLOAT_EQ(post.exposureRamps[kRampMaxWhiteLum].At(0), 11.2f);
    EXPECT_FLOAT_EQ(post.exposureRamps[kRampMaxAutoExposure].At(0), 2.0f);

    // WorldSettings: bit 0, the sun colour 0x102030, then 2 s as its duration.
    std::shared_ptr<::gameserver::GameSession> link;
    {
        std::lock_guard<std::mutex> lock(m);
        link = session;
    }
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->SendPacket(1, {0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x10, 0x20, 0x30, 0x07, 0xD0}));
    ASSERT_TRUE(RunUntil([&] { return Scene()->currentEnvironment->sunColour == 0x102030FFu; })) << LogText();
    EXPECT_FALSE(app->world.worldState->environmentChanged) << "applied once";
    const Vec3f to = SunColour(0x102030FFu, intensity, gamma);
    EXPECT_FLOAT_EQ(sun.params.sunColour.to.z, to.z);
    EXPECT_EQ(sun.params.sunColour.endTime - sun.params.sunColour.startTime, 2000u);
    // The rest of the record stays the square's.
    EXPECT_EQ(Scene()->currentEnvironment->fogColour, 0xA0C8FFFFu);
}

}  // namespace
}  // namespace kel

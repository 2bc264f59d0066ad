// The texts the program types' sources write for a key, without a device
// (GLSL 1.10, no depth textures): which declarations each key bit switches
// on, and the generated shadow and point-light pieces for each capability.
#include <gtest/gtest.h>

#include <string>

#include "gl/device/gl_device.h"
#include "shader/shader_source.h"
#include "shader/shadow_lighting_snippets.h"

namespace kel {
namespace {

std::string Text(uint32_t type, bool fragment, std::initializer_list<int> bits) {
    const ShaderSourcePair& pair = ShaderSourceTable(type);
    const String text =
        (fragment ? pair.fragment : pair.vertex)->GetSource(nullptr, FeatureBitsFromIndices(bits));
    return std::string(text.CStr(), text.Length());
}

bool Has(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

size_t Count(const std::string& text, const char* what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ShaderSourceText, KeyBitsSwitchTheDeclarationsTheyName) {
    ASSERT_EQ(GlDevice::Get(), nullptr);
    struct Case {
        const char* what;
        uint32_t type;
        bool fragment;
        std::initializer_list<int> bits;
        const char* text;
        bool present;
    };
    const Case cases[] = {
        {"deferred shadows take the shadow buffer",
         kProgramModel,
         true,
         {26, 28},
         "uniform sampler2D uShadowBuffer;",
         true},
        {"deferred shadows drop the cascades",
         kProgramModel,
         true,
         {26, 28},
         "uCascadeFrustumViewDepths",
         false},
        {"deferred shadows drop the filters",
         kProgramModel,
         true,
         {26, 28},
         "ShadowDepthMapFilter2x2Box",
         false},
        {"cascaded shadows", kProgramModel, true, {28}, "UNIFORM_BUFFER_BEGIN(SunlightShadows)", true},
        {"stipple with the far-plane push",
         kProgramModel,
         true,
         {71, 94},
         "#define STIPPLE_TRANSPARENCY_CLIP_NEAR",
         false},
        {"stipple", kProgramModel, true, {94}, "#define STIPPLE_TRANSPARENCY_CLIP_NEAR", true},
        {"terrain stipple is the far define",
         kProgramTerrain,
         true,
         {94},
         "#define STIPPLE_TRANSPARENCY_CLIP_FAR",
         true},
        {"model shadow without alpha bits",
         kProgramModelShadow,
         true,
         {53, 61, 67},
         "uAlphaTestThreshold",
         false},
        {"model shadow alpha test", kProgramModelShadow, true, {56, 67}, "discard", true},
        {"billboard label transforms without bones",
         kProgramModelBillboard,
         false,
         {62},
         "uBillboardLabelTransforms[20]",
         true},
        {"billboard label deltas without bones",
         kProgramModelBillboard,
         false,
         {62},
         "uLabelDeltas[32]",
         true},
        {"billboard HDR scale", kProgramModelBillboard, true, {54}, "HDRScale(colour.rgb)", true},
        {"physically based billboard keeps its linear colour",
         kProgramModelBillboard,
         true,
         {49, 54},
         "HDRScale(colour.rgb)",
         false},
        {"particle refraction needs soft particles",
         kProgramParticle,
         true,
         {87},
         "uParticleInvSoftScale",
         false},
        {"soft particles", kProgramParticle, true, {84}, "uniform float uParticleInvSoftScale;", true},
        {"water foam without diffuse",
         kProgramWater,
         true,
         {82},
         "uniform sampler2D uWaterTextureFoam;",
         true},
        {"water foam with diffuse", kProgramWater, true, {81, 82}, "uWaterTextureDiffuse2", true},
        {"water sunlight for every key", kProgramWater, true, {}, "UNIFORM_BUFFER_BEGIN(Sunlight)", true},
        {"terrain atlas", kProgramTerrain, true, {53}, "uniform float uGridSize;", true},
        {"terrain world normal for debugging", kProgramTerrain, false, {2}, "vWorldNormal", true},
        {"terrain irradiance brings the sun",
         kProgramTerrain,
         false,
         {19},
         "UNIFORM_BUFFER_BEGIN(Sunlight)",
         true},
        {"terrain material generation",
         kProgramTerrain,
         true,
         {49, 53},
         "SAMPLE_OFFSET_EMISSIVE_COLOUR_AND_SOURCE",
         true},
        {"terrain older generation",
         kProgramTerrain,
         true,
         {53},
         "SAMPLE_OFFSET_EMISSIVE_COLOUR_AND_SOURCE",
         false},
        {"gui textured", kProgramGui, true, {50}, "uniform sampler2D uDiffuseMap;", true},
        {"gui colour", kProgramGui, false, {67}, "flat out vec4 vColour;", true},
        {"sky scattering", kProgramSkyBox, false, {27, 42}, "vViewVectorAndLength", true},
        {"sky without scattering", kProgramSkyBox, false, {42}, "vViewVectorAndLength", false},
        {"shadow depth packed without depth textures",
         kProgramTerrainShadow,
         true,
         {},
         "PackFloatToRGBA",
         true},
        {"shadow depth clamped without depth clamp",
         kProgramTerrainShadow,
         false,
         {},
         "shadowProjMatNearClip = -1.0",
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Has(Text(c.type, c.fragment, c.bits), c.text), c.present)
            << c.what << ": \"" << c.text << "\"";
}

TEST(ShaderSourceText, OnlyTheDeclaredBitsAreDefined) {
    // Bit 90 is no terrain bit: it writes no define, while bit 53 does.
    const std::string text = Text(kProgramTerrain, true, {53, 90});
    EXPECT_TRUE(Has(text, "#define TEXTURE_ATLAS\n"));
    EXPECT_FALSE(Has(text, "#define HBAO\n"));
    // A source without declared bits writes none whatever the key.
    EXPECT_EQ(Count(Text(kProgramTerrainShadow, true, {1, 2, 3, 90}), "#define DEBUG_"), 0u);
}

TEST(ShaderSourceText, KeysDifferingOnlyInUnreadBitsGiveTheSameTexts) {
    struct Case {
        uint32_t type;
        std::initializer_list<int> a;
        std::initializer_list<int> b;
        bool sameVertex;
        bool sameFragment;
    };
    const Case cases[] = {
        {kProgramCubeMapBlend, {}, {1, 50, 90}, true, true},
        {kProgramTexturedQuad, {}, {27, 28}, true, true},
        {kProgramVertexColour, {65}, {65, 67}, true, true},
        {kProgramGuiColour, {66, 67}, {66, 67, 2}, true, true},
        // The material generation is the fragment stage's alone.
        {kProgramTerrain, {53}, {49, 53}, true, false},
        {kProgramModel, {53}, {49, 53}, true, false},
        {kProgramParticle, {}, {49}, true, false},
        {kProgramGui, {66}, {50, 66}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.type, false, c.a) == Text(c.type, false, c.b), c.sameVertex)
            << ShaderProgramTypeName(c.type) << " vertex";
        EXPECT_EQ(Text(c.type, true, c.a) == Text(c.type, true, c.b), c.sameFragment)
            << ShaderProgramTypeName(c.type) << " fragment";
    }
}

TEST(ShadowSnippets, TheSamplerAndTapsFollowTheDevice) {
    struct Case {
        const char* what;
        bool depthTextures;
        bool comparison;
        const char* sampler;
        const char* tap;
    };
    const Case cases[] = {
        {"no depth textures", false, true, "#define SHADOW_SAMPLER sampler2D\n",
         "   return UnpackRGBAToFloat(texture2DLodCompat(shadowDepthMap, texCoords, 0.0));"},
        {"no depth textures", false, true, "#define SHADOW_SAMPLER sampler2D\n",
         "   shadowTotal += step(texCoords.z, ShadowDepthMapOffsetTap(shadowDepthMap, texCoords, vec2(-1, "
         "-1), "
         "texelSize, uvExtents));\n"},
        {"depth textures without comparison", true, false, "#define SHADOW_SAMPLER sampler2D\n",
         "   shadowTotal += step(texCoords.z, ShadowDepthMapOffsetTap(shadowDepthMap, texCoords, vec2(-1, "
         "-1), "
         "texelSize, uvExtents));\n"},
        {"depth textures without comparison", true, false, "#define SHADOW_SAMPLER sampler2D\n",
         "   return step(texCoords.z, ShadowDepthMapTap(shadowDepthMap, texCoords.st));"},
        {"hardware comparison", true, true, "#define SHADOW_SAMPLER sampler2DShadow\n",
         "shadowTotal += ShadowDepthMapOffsetTapPCF(shadowDepthMap, texCoords, vec2(-1.5, -1.5), texelSize, "
         "uvExtents);"},
    };
    for (const Case& c : cases) {
        ShaderSourceCaps caps;
        caps.glslMajor = 3;
        caps.glslMinor = 30;
        caps.depthTextures = c.depthTextures;
        caps.shadowComparison = c.comparison;
        const String declarations = SunShadowDeclarations(caps);
        const String library = ShadowFilteringLibrary(caps);
        const std::string lib(library.CStr(), library.Length());
        EXPECT_TRUE(Has(std::string(declarations.CStr()), c.sampler)) << c.what;
        EXPECT_TRUE(Has(lib, c.tap)) << c.what;
        EXPECT_EQ(Has(lib, "ShadowDepthMapTapPCF"), c.depthTextures && c.comparison) << c.what;
    }
}

TEST(ShadowSnippets, TheApproximateFilterTakesFourCornersThenSixteenTaps) {
    ShaderSourceCaps caps;
    caps.glslMajor = 4;
    caps.glslMinor = 50;
    caps.depthTextures = true;
    caps.shadowComparison = true;
    const String library = ShadowFilteringLibrary(caps);
    const std::string lib(library.CStr(), library.Length());
    const size_t begin = lib.find("float ShadowDepthMapFilter4x4BoxApprox(");
    const size_t early = lib.find("if (shadowTotal == 0.0 || shadowTotal >= 3.9)", begin);
    const size_t end = lib.find("return shadowTotal * 0.0625;", early);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(early, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(Count(lib.substr(begin, early - begin), "shadowTotal +="), 4u);
    EXPECT_EQ(Count(lib.substr(begin, end - begin), "shadowTotal +="), 16u);
    // The 8 x 8 box has 64 taps and the disk 8.
    const size_t box8 = lib.find("float ShadowDepthMapFilter8x8Box(");
    const size_t disk = lib.find("float ShadowDepthMapDiskFilter(");
    const size_t exp = lib.find("float ShadowDepthMapFilterExp(");
    EXPECT_EQ(Count(lib.substr(box8, disk - box8), "shadowTotal +="), 64u);
    EXPECT_EQ(Count(lib.substr(disk, exp - disk), "shadowTotal +="), 8u);
    EXPECT_TRUE(Has(lib, "vec2(1.05567, -0.171736)"));
    // A device with texel offsets above 1 moves the coordinates by half a texel first.
    caps.maxProgramTexelOffset = 7;
    const String offset = ShadowFilteringLibrary(caps);
    EXPECT_TRUE(Has(std::string(offset.CStr(), offset.Length()), "texCoords.st += texelSize * 0.5;"));
}

TEST(ShadowSnippets, TheCascadeHelpersAndPointLightUniforms) {
    const String helpers = ShadowCascadeIndexHelpers();
    EXPECT_TRUE(Has(std::string(helpers.CStr()), "return int((1.0 - cascadeIndex) * float(4) + 0.0625);"));
    const String lights = PointLightUniforms();
    EXPECT_TRUE(Has(std::string(lights.CStr()), "uniform float uPointLightData[256];"));
    EXPECT_TRUE(Has(std::string(lights.CStr()), "#ifndef POINT_LIGHTING_VERTEX_DATA"));
}

}  // namespace
}  // namespace kel

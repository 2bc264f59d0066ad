// The texts the program types' sources write for a key, without a device
// (GLSL 1.10, no depth textures): each source's two feature sets and the
// defines they let through, which declarations each key bit switches on, and
// the generated shadow and point-light pieces for each capability.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/device/gl_device.h"
#include "shader/shader_source.h"
#include "shader/shadow_lighting_snippets.h"

namespace kel {
namespace {

// Builds one stage's text for a program type. The bits are feature numbers, not a mask, so {26,
// 28} means features 26 and 28 are on.
std::string Text(uint32_t type, bool fragment, std::initializer_list<int> bits) {
    const ShaderSourcePair& pair = ShaderSourceTable(type);
    const String text =
        (fragment ? pair.fragment : pair.vertex)->GetSource(nullptr, FeatureBitsFromIndices(bits));
    return std::string(text.CStr(), text.Length());
}

bool Has(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

// Each search starts one character after the last hit, so overlapping occurrences would count too.
// The strings counted in this file cannot overlap themselves, so here the result is the plain
// number of occurrences.
size_t Count(const std::string& text, const char* what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The list is in ascending order whatever order the bits were set in. The comparisons are between
// vectors, so expected lists must be written in ascending order as well.
std::vector<int> BitList(const ShaderFeatureBits& bits) {
    std::vector<int> list;
    for (int bit = 0; bit < kShaderFeatureCount; ++bit)
        if (bits.Has(bit)) list.push_back(bit);
    return list;
}

// The bits whose defines the text's "Effect Defines" section writes, or
// nothing when the text has no such section.
std::vector<int> DefinedBits(const std::string& text) {
    std::vector<int> bits;
    const size_t begin = text.find("Effect Defines");
    if (begin == std::string::npos) return bits;
    // The closing rule is shorter than the rules of the banner, and the search string includes
    // both the newline before it and the slash after it. The banner's own lower rule therefore
    // does not end the section early.
    const size_t end = text.find("\n/*************************************************/", begin);
    // Only this section is searched, because shader text further down may define a feature's name
    // for its own use and would otherwise be taken for a key bit.
    const std::string section = text.substr(begin, end - begin);
    // Walking the names by number returns the bits in ascending order, and says nothing about the
    // order of the defines in the text. The newline after each name stops a name from matching a
    // longer one that starts with it.
    for (int bit = 0; bit < kShaderFeatureCount; ++bit)
        if (Has(section, ("#define " + std::string(kShaderFeatureNames[bit]) + "\n").c_str()))
            bits.push_back(bit);
    return bits;
}

// Every program type's vertex and fragment sets, first and second.
TEST(ShaderSourceTable, EachSourceHoldsItsTypesFirstAndSecondSets) {
    // One program type's expected sets for both stages. A bit in either set of a stage may become
    // a define in that stage's text, and a bit in neither is dropped without an error.
    struct Row {
        std::vector<int> vertexFirst, vertexSecond, fragmentFirst, fragmentSecond;
    };
    // The position in the array is the program type's number, so the order of the rows is part of
    // the test. A row left out at the end would still compile and would stand for four empty sets,
    // so a new type needs its own row here.
    const Row rows[kShaderProgramTypeCount] = {
        {{27, 65, 67},
         {7, 13, 24, 25, 37, 46, 51, 53, 61, 63, 64, 68, 71, 72},
         {27, 65},
         {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21,
          22, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 34, 37, 38, 41, 42, 43, 44, 45, 46, 47,
          49, 51, 52, 53, 54, 55, 56, 58, 59, 67, 68, 71, 72, 74, 75, 85, 87, 89, 94}},    // 0
        {{65}, {51, 53, 56, 61, 67, 71}, {65}, {25, 49, 51, 52, 53, 56, 58, 59, 67, 94}},  // 1
        {{}, {53, 56, 61, 65, 67}, {}, {49, 53, 55, 56, 67}},                              // 2
        {{65}, {18, 27, 42, 47, 61, 62, 63, 64, 71}, {}, {27, 42, 47, 49, 54, 59}},        // 3
        {{65, 67},
         {2, 3, 4, 7, 19, 27, 28, 42, 47, 51, 53},
         {27, 67},
         {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 26, 28, 29,
          30, 31, 32, 33, 34, 38, 42, 44, 47, 49, 51, 52, 53, 54, 57, 58, 59, 72, 73, 74, 85, 89, 94}},  // 4
        {{65}, {51, 53, 58}, {65}, {49, 51, 52, 53, 58, 59, 94}},                                        // 5
        {{}, {65, 67}, {}, {67}},                                                                        // 6
        {{}, {65}, {}, {}},                                                                              // 7
        {{65, 79},
         {7, 27, 28, 39, 40, 42, 47, 72, 73, 80, 82},
         {65},
         {0,  1,  2,  6,  22, 27, 28, 30, 31, 32, 33, 34, 38, 39, 40,
          42, 45, 47, 58, 59, 73, 74, 80, 81, 82, 83, 85, 86, 87}},  // 8
        {{65},
         {7, 27, 42, 47, 84},
         {},
         {7, 27, 28, 30, 31, 32, 33, 42, 44, 47, 49, 54, 59, 65, 72, 74, 84, 85, 87}},  // 9
        {{}, {65}, {}, {49}},                                                           // 10
        {{66}, {50, 67}, {}, {50, 60, 67}},                                             // 11
        {{66}, {67}, {}, {67}},                                                         // 12
        {{}, {}, {}, {27, 42, 43, 47, 69}},                                             // 13
        {{}, {}, {}, {}},                                                               // 14
        {{}, {}, {74, 85, 93}, {}},                                                     // 15
        {{}, {}, {74, 85}, {}},                                                         // 16
        {{}, {}, {74, 85}, {}},                                                         // 17
        {{65}, {61}, {}, {35}},                                                         // 18
        {{}, {}, {}, {}},                                                               // 19
        {{}, {}, {}, {}},                                                               // 20
        {{}, {}, {6, 28, 30, 31, 32, 33, 34, 65, 74, 85}, {27}},                        // 21
        {{}, {}, {}, {74, 85}},                                                         // 22
    };
    // The checks do not stop at the first mismatch, so one run lists each type and set that
    // differs, by name.
    for (uint32_t type = 0; type < kShaderProgramTypeCount; ++type) {
        const ShaderSourcePair& pair = ShaderSourceTable(type);
        const char* name = ShaderProgramTypeName(type);
        EXPECT_EQ(BitList(pair.vertex->First()), rows[type].vertexFirst) << name << " vertex first";
        EXPECT_EQ(BitList(pair.vertex->Second()), rows[type].vertexSecond) << name << " vertex second";
        EXPECT_EQ(BitList(pair.fragment->First()), rows[type].fragmentFirst) << name << " fragment first";
        EXPECT_EQ(BitList(pair.fragment->Second()), rows[type].fragmentSecond) << name << " fragment second";
    }
}

// A text defines every bit of key AND (first OR second) and nothing else.
TEST(ShaderSourceText, DefinesAreTheKeyWithinEitherSet) {
    // Filled before the case table is built, because the table copies the list into its rows.
    std::vector<int> everyBit;
    for (int bit = 0; bit < kShaderFeatureCount; ++bit) everyBit.push_back(bit);
    // One key and the bits its text may define. For the key {7, 27, 65, 95} of the first row, 27
    // and 65 each lie in one of the source's two sets and come through, while 7 and 95 lie in
    // neither and vanish.
    struct Case {
        const char* what;
        uint32_t type;
        bool fragment;
        std::vector<int> key;
        std::vector<int> defined;
    };
    // The rows that use every bit put the sets themselves on show: what comes out is the union of
    // the two sets, so a bit added to a source by mistake appears at once. A source with both sets
    // empty must write no define even for this key.
    const Case cases[] = {
        {"a bit of each set, one of neither", kProgramDeferredShadows, true, {7, 27, 65, 95}, {27, 65}},
        {"27 first, 7 second, 0 and 66 neither", kProgramModel, false, {0, 7, 27, 66}, {7, 27}},
        {"the defines-only writer", kProgramModelShadow, false, {49, 53, 65}, {53, 65}},
        {"a feature-aware source with both sets empty", kProgramTerrainShadow, true, everyBit, {}},
        {"first set only", kProgramSsaoBlur, true, everyBit, {74, 85, 93}},
        {"first set only", kProgramHbao, true, everyBit, {74, 85}},
        {"second set only", kProgramDepthDownsample, true, everyBit, {74, 85}},
        {"a plain source with both sets empty", kProgramTexturedQuad, false, everyBit, {}},
    };
    for (const Case& c : cases) {
        // The key is built with Set here and with FeatureBitsFromIndices in the Text helper, so
        // both ways of making one are exercised.
        ShaderFeatureKey key;
        for (int bit : c.key) key.Set(bit);
        const ShaderSourcePair& pair = ShaderSourceTable(c.type);
        const String text = (c.fragment ? pair.fragment : pair.vertex)->GetSource(nullptr, key);
        EXPECT_EQ(DefinedBits(std::string(text.CStr(), text.Length())), c.defined)
            << ShaderProgramTypeName(c.type) << (c.fragment ? " fragment: " : " vertex: ") << c.what;
    }
    // Numbers of 96 and above name no feature.
    EXPECT_TRUE(BitList(FeatureBitsFromIndices({96, 127, 200})).empty());
}

TEST(ShaderSourceText, KeyBitsSwitchTheDeclarationsTheyName) {
    // The expected texts are those of a run without a device, for example depth packed into RGBA
    // because there are no depth textures. A device still registered at this point could change
    // them, so the test stops here rather than report many misleading mismatches.
    ASSERT_EQ(GlDevice::Get(), nullptr);
    // The string to look for in one stage's text, and whether it must be there. When present is
    // false the row passes only if the string is absent from the whole text, not just from the
    // defines.
    struct Case {
        const char* what;
        uint32_t type;
        bool fragment;
        std::initializer_list<int> bits;
        const char* text;
        bool present;
    };
    // Many rows work in pairs that differ in one bit, to show what that bit does. {94} writes the
    // near stipple define and {71, 94} does not; {27, 42} declares the view vector and {42} alone
    // does not; {54} scales the billboard colour and {49, 54} leaves it. When changing one row of
    // a pair, check the other.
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
    // Each row builds its text afresh, so no row depends on the one before. On failure the message
    // gives the row's description and the string, since the shader text itself would be too long
    // to read.
    for (const Case& c : cases)
        EXPECT_EQ(Has(Text(c.type, c.fragment, c.bits), c.text), c.present)
            << c.what << ": \"" << c.text << "\"";
}

TEST(ShaderSourceText, OnlyTheDeclaredBitsAreDefined) {
    // Bit 90 is no terrain bit: it writes no define, while bit 53 does.
    const std::string text = Text(kProgramTerrain, true, {53, 90});
    // Both checks search the whole text, so a define written outside the usual section would be
    // seen too. The first one also proves that the key reached the source, without which the
    // second would pass for nothing.
    EXPECT_TRUE(Has(text, "#define TEXTURE_ATLAS\n"));
    EXPECT_FALSE(Has(text, "#define HBAO\n"));
    // A source without declared bits writes none whatever the key.
    EXPECT_EQ(Count(Text(kProgramTerrainShadow, true, {1, 2, 3, 90}), "#define DEBUG_"), 0u);
}

TEST(ShaderSourceText, KeysDifferingOnlyInUnreadBitsGiveTheSameTexts) {
    // Two keys for one program type, and for each stage whether their texts must match. A false
    // entry is a firm expectation as well: the texts have to differ.
    struct Case {
        uint32_t type;
        std::initializer_list<int> a;
        std::initializer_list<int> b;
        bool sameVertex;
        bool sameFragment;
    };
    // Bit 49 is in the fragment sets of the terrain, model and particle programs but not in their
    // vertex sets, so it changes one stage only. Bit 50 is in both sets of the gui program and
    // changes both. A source that starts to use another bit can turn a true entry here into a
    // false one.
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
        // The texts are compared first and only the result is handed to the macro, so a failure
        // prints true or false instead of two whole shaders.
        EXPECT_EQ(Text(c.type, false, c.a) == Text(c.type, false, c.b), c.sameVertex)
            << ShaderProgramTypeName(c.type) << " vertex";
        EXPECT_EQ(Text(c.type, true, c.a) == Text(c.type, true, c.b), c.sameFragment)
            << ShaderProgramTypeName(c.type) << " fragment";
    }
}

TEST(ShadowSnippets, TheSamplerAndTapsFollowTheDevice) {
    // The two device abilities, the sampler type the declarations must choose, and one line the
    // filter library must contain. A row holds a single line, so a setup with two lines to check
    // takes two rows.
    struct Case {
        const char* what;
        bool depthTextures;
        bool comparison;
        const char* sampler;
        const char* tap;
    };
    // Comparison counts only together with depth textures: the first two rows have it on and still
    // get sampler2D, with depth unpacked from RGBA. With plain samplers the shader compares
    // through step(), while sampler2DShadow compares in hardware and places this tap at -1.5
    // rather than -1.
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
        // A fresh record for each row at a fixed GLSL 3.30, so the rows differ in the two flags
        // alone.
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
        // The hardware tap helper may appear only when both flags are on. In the other rows a
        // plain sampler would be passed to it, which does not compile in GLSL.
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
    // Each marker is searched for from the position of the one before, so all three belong to this
    // function and not to a neighbour with a similar line. A failed search carries through as npos
    // and is caught by the assertions before any slice is cut.
    const size_t begin = lib.find("float ShadowDepthMapFilter4x4BoxApprox(");
    const size_t early = lib.find("if (shadowTotal == 0.0 || shadowTotal >= 3.9)", begin);
    const size_t end = lib.find("return shadowTotal * 0.0625;", early);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(early, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The first four taps decide whether the rest are needed: a sum of 0.0 means all four corners
    // failed the comparison, and 3.9 or more means practically all passed.
    EXPECT_EQ(Count(lib.substr(begin, early - begin), "shadowTotal +="), 4u);
    // Counted from the start of the function, so the 16 include the four corners and 12 more
    // follow the early exit. The factor 0.0625 is 1/16: ten passing taps give 0.625.
    EXPECT_EQ(Count(lib.substr(begin, end - begin), "shadowTotal +="), 16u);
    // The 8 x 8 box has 64 taps and the disk 8.
    const size_t box8 = lib.find("float ShadowDepthMapFilter8x8Box(");
    // The slices below run from one function's start to the next one's, so they depend on the
    // library's order: 8 x 8 box, disk, exponential. Moving a function means changing the ends of
    // the slices.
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
    // The added 0.0625 keeps a value just under a whole number from being cut down to the one
    // below. A stored index of 128/255 gives (1 - 0.502) * 4 = 1.992, which truncates to 1 on its
    // own and to 2 with the addition.
    EXPECT_TRUE(Has(std::string(helpers.CStr()), "return int((1.0 - cascadeIndex) * float(4) + 0.0625);"));
    const String lights = PointLightUniforms();
    EXPECT_TRUE(Has(std::string(lights.CStr()), "uniform float uPointLightData[256];"));
    EXPECT_TRUE(Has(std::string(lights.CStr()), "#ifndef POINT_LIGHTING_VERTEX_DATA"));
}

}  // namespace
}  // namespace kel

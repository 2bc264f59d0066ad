// Source streams, the define writers and the shared generated sources, on a
// device record set up by hand (no GL context is needed for text work).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

#include "gl/device/gl_device.h"
#include "shader/common_program_sources.h"
#include "shader/glsl_prelude.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {
namespace {

// Copies Length() characters rather than reading up to a zero byte, so the comparisons below cover
// the whole text.
std::string S(const String& text) {
    return std::string(text.CStr(), text.Length());
}

class ShaderSourceStreamTest : public ::testing::Test {
protected:
    // Sets the version alone. The other fields keep their values for the rest of the test, so a
    // second call changes nothing but the GLSL version.
    void SetGlsl(int major, int minor) {
        device.glslMajor = major;
        device.glslMinor = minor;
    }
    // The streams and writers are not handed this record, yet their text must follow it.
    // googletest builds a new fixture for each test, so fields set in one test do not reach the
    // next.
    GlDevice device;
};

TEST_F(ShaderSourceStreamTest, StreamsOpenWithTheirStagePrelude) {
    SetGlsl(3, 30);
    FragmentShaderSourceStream fragment;
    VertexShaderSourceStream vertex;
    EXPECT_EQ(S(fragment.Text()), S(GlslPrelude(3, 30, GL_FRAGMENT_SHADER, GlslPreludeCaps::FromDevice(device))));
    EXPECT_EQ(S(vertex.Text()), S(GlslPrelude(3, 30, GL_VERTEX_SHADER, GlslPreludeCaps::FromDevice(device))));
    fragment << "tail";
    EXPECT_EQ(S(fragment.Text()).substr(S(fragment.Text()).size() - 4), "tail");
}

TEST_F(ShaderSourceStreamTest, EffectDefinesWriteSetBitsInOrder) {
    const std::string open =
        "\n/***************************************************/\n"
        "/***************** Effect Defines ******************/\n"
        "/***************************************************/\n";
    const std::string close = "\n/*************************************************/\n\n";
    std::stringstream empty;
    WriteEffectDefines(ShaderFeatureBits{}, empty);
    EXPECT_EQ(empty.str(), open + close);

    std::stringstream two;
    WriteEffectDefines(ShaderFeatureBits{}.Set(74).Set(30), two);
    EXPECT_EQ(two.str(), open + "#define SUNLIGHT_SHADOWS_QUALITY_LOW\n#define MSAA\n" + close);

    std::stringstream ends;
    // Bits go in unsorted and come out in ascending order. 0 and 95 are the ends of the range, 63
    // and 64 lie on either side of a 64-bit word boundary, and 96 names no feature, so five bits
    // give four defines.
    WriteEffectDefines(ShaderFeatureBits{}.Set(95).Set(0).Set(63).Set(64).Set(96), ends);
    EXPECT_EQ(ends.str(), open + "#define DEBUG_WIREFRAME\n#define ANIMATION_COLOUR_HSL\n"
                                 "#define ANIMATION_COLOUR_RGB\n#define DEBUG_DEFERRED_SHADOWS\n" + close);
}

TEST_F(ShaderSourceStreamTest, EffectStreamJoinsFeaturesAndAddsMandatoryFragments) {
    SetGlsl(4, 50);
    ShaderFeatureBits first, second, mask;
    first.Set(30);
    second.Set(74).Set(2);
    mask.Set(30).Set(74);
    // The defines come from (first OR second) AND mask: {30} joined with {2, 74} gives {2, 30,
    // 74}, and the mask leaves {30, 74}.
    EffectShaderSourceStream stream(GL_FRAGMENT_SHADER, first, second, mask);
    const std::string text = S(stream.Text());
    const std::string prelude = S(GlslPrelude(GL_FRAGMENT_SHADER));
    // A backward search from position 0 can match only at the very start, so this is a prefix
    // test. The same form is used in the tests below.
    ASSERT_EQ(text.rfind(prelude, 0), 0u);
    EXPECT_NE(text.find("#define SUNLIGHT_SHADOWS_QUALITY_LOW\n#define MSAA\n"), std::string::npos);
    EXPECT_EQ(text.find("DEBUG_NORMALS"), std::string::npos) << "masked out";

    std::stringstream mandatory;
    WriteMandatoryFragments(mandatory);
    EXPECT_EQ(text.substr(text.size() - mandatory.str().size()), mandatory.str());
    const std::string m = mandatory.str();
    size_t at = m.find("\n#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION 3.0\n"
                       "#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT 42.0\n"
                       "#define MATERIAL_SETTINGS_TEXTURE_RESOLUTION 128.0\n");
    ASSERT_NE(at, std::string::npos);
    ASSERT_NE(m.find("\n#define TERRAIN_DEF_SPECULAR_EXPONENT_QX5 16.0\n"), std::string::npos);
    std::string files;
    // The order of the ids matters: the next check wants the six files joined back to back, right
    // after the last numeric define and right before the closing rule.
    for (uint32_t id : {28u, 7u, 39u, 97u, 69u, 83u}) files += ShaderFileSource(id);
    EXPECT_NE(m.find("16.0\n" + files + "\n/***************************************************/\n\n"), std::string::npos);
}

TEST_F(ShaderSourceStreamTest, PointLightTextGuardsInAndOutOnOldGlsl) {
    SetGlsl(1, 20);
    device.maxProgramTexelOffset = 7;
    // Before GLSL 1.30 in and out are parameter qualifiers only, and elsewhere they serve as
    // macros for varying. The text undefines them at its front so that function parameters still
    // parse, and defines them again at its end for whatever follows.
    const std::string old = S(PointLightIndicesSource());
    EXPECT_EQ(old.rfind("\n#ifdef in\n#undef in\n#endif\n#ifdef out\n#undef out\n#endif\n", 0), 0u);
    const std::string restore = "\n#define in varying\n#define out varying\n";
    EXPECT_EQ(old.substr(old.size() - restore.size()), restore);
    EXPECT_NE(old.find("\n#define POINT_LIGHT_INDICES_USE_TEXEL_OFFSETS\n"), std::string::npos);

    SetGlsl(1, 30);
    // An offset limit of 3 is too small for this text, while 7 was enough. The atlas lookup in the
    // next test already uses offsets at 2.
    device.maxProgramTexelOffset = 3;
    const std::string current = S(PointLightIndicesSource());
    EXPECT_EQ(current.find("#undef in"), std::string::npos);
    EXPECT_EQ(current.find("varying"), std::string::npos);
    EXPECT_EQ(current.find("USE_TEXEL_OFFSETS"), std::string::npos);
    // 0.00195312 is 1/512 and 3.05176e-05 is 1/32768, each to six significant digits. The shader
    // file must follow the third define directly.
    EXPECT_EQ(current.rfind("\n#define POINT_LIGHT_INDICES_INV_TILE_FINESIZE 0.00195312"
                            "\n#define POINT_LIGHT_INDICES_MAPSQUARE_FINESIZE 32768.0"
                            "\n#define POINT_LIGHT_INDICES_INV_MAPSQUARE_FINESIZE 3.05176e-05\n" +
                                std::string(ShaderFileSource(72)),
                            0),
              0u);
}

TEST_F(ShaderSourceStreamTest, AtlasLookupWritesCapabilitiesThenTheMode) {
    SetGlsl(4, 50);
    device.hasSrgbTextures = true;
    device.hasShaderTextureLod = true;
    device.maxProgramTexelOffset = 2;
    const std::string caps = "#define SRGB_TEXTURES\n#define STANDARD_DERIVATIVES\n#define TEXTURE_LOD\n"
                             "#define TEXTURE_GRAD\n#define TEXTURE_MIP_LIMIT\n";
    const std::string tail = "\n#define TEXTURE_SETTINGS_USE_TEXEL_OFFSETS\n" + std::string(ShaderFileSource(78));
    const std::pair<int, const char*> modes[] = {
        {0, "LOOKUP_MODE_CLAMP"}, {1, "LOOKUP_MODE_REPEAT"}, {2, "LOOKUP_MODE_DYNAMIC"}, {3, "LOOKUP_MODE_CLAMP"}};
    // Whole texts are compared, so a define that is missing, extra or out of order fails. Mode 3
    // has no define of its own and gets the clamp one, as mode 0 does.
    for (auto [mode, name] : modes)
        EXPECT_EQ(S(TextureAtlasLookupSource(mode)), caps + "#define " + name + "\n" + tail) << mode;

    // hasShaderTextureLod stays true from above, which is why TEXTURE_LOD survives while
    // SRGB_TEXTURES, TEXTURE_GRAD and the texel offsets go.
    SetGlsl(1, 20);
    device.hasSrgbTextures = false;
    device.maxProgramTexelOffset = 0;
    EXPECT_EQ(S(TextureAtlasLookupSource(1)),
              "#define STANDARD_DERIVATIVES\n#define TEXTURE_LOD\n#define TEXTURE_MIP_LIMIT\n"
              "#define LOOKUP_MODE_REPEAT\n" +
                  std::string(ShaderFileSource(78)) + "\n#define in varying\n#define out varying\n");
}

TEST_F(ShaderSourceStreamTest, CubeSrgbLookupsDecodeInTheShaderOnlyWithoutHardwareSrgb) {
    const std::string hardware = S(CubeSrgbSource(true));
    const std::string shader = S(CubeSrgbSource(false));
    EXPECT_EQ(hardware.rfind(ShaderFileSource(7), 0), 0u);
    EXPECT_NE(hardware.find("\nvec4 textureCubeLodSRGB(samplerCube sampler, vec3 reflDir, float lod)\n{\n"
                            "   vec4 texel = textureCubeLodCompat(sampler, reflDir, lod);\n return texel;\n}\n"),
              std::string::npos);
    EXPECT_EQ(shader.find(" return texel;\n"), std::string::npos);
    size_t count = 0;
    // The search resumes one character after each match, so no match is counted twice. Each hit is
    // the end of a lookup function that decodes the colour and passes alpha through.
    for (size_t at = 0; (at = shader.find(" return vec4(SRGBToLinear(texel.rgb), texel.a);\n}\n", at)) != std::string::npos;
         ++at)
        ++count;
    EXPECT_EQ(count, 3u);
}

TEST_F(ShaderSourceStreamTest, FileProgramSourceByExtension) {
    SetGlsl(4, 50);
    // The id alone decides the stage: 22 gets the fragment prelude, 1 the vertex prelude, and an
    // include gives an empty text without even a prelude.
    EXPECT_EQ(S(ShaderFileProgramSource(5)), "") << "an include is no program";
    EXPECT_EQ(S(ShaderFileProgramSource(22)), S(GlslPrelude(GL_FRAGMENT_SHADER)) + ShaderFileSource(22));
    EXPECT_EQ(S(ShaderFileProgramSource(1)), S(GlslPrelude(GL_VERTEX_SHADER)) + ShaderFileSource(1));
}

TEST_F(ShaderSourceStreamTest, ToneMappingAndLuminancePieces) {
    const char* defines[] = {"#define REINHARD_ADVANCED_RGB\n", "#define REINHARD_ADVANCED_LUM\n",
                             "#define FILMIC_HEJL_DAWSON\n", "#define FILMIC_UNCHARTED2\n", "#define FILMIC_HABLE\n"};
    for (int v = 0; v < 5; ++v) EXPECT_EQ(S(ToneMappingShaderSource(v)), defines[v] + std::string(ShaderFileSource(95)));
    // Numbers outside 0 to 4 select no operator, above or below the range: the shader file comes
    // back with no define in front.
    EXPECT_EQ(S(ToneMappingShaderSource(5)), ShaderFileSource(95));
    EXPECT_EQ(S(ToneMappingShaderSource(-1)), ShaderFileSource(95));

    const std::string files = std::string(ShaderFileSource(39)) + ShaderFileSource(97);
    EXPECT_EQ(S(LuminanceUnpackShaderSource(1)), files);
    EXPECT_NE(S(LuminanceUnpackShaderSource(0)).find("UnpackLuminanceExpFloat(vec4 texel)\n{\n    return texel.r;"),
              std::string::npos);
    // This form spreads an unpacked value of 0 to 1 over -16 to 16: 0.5 gives 0 and 0.75 gives 8.
    EXPECT_NE(S(LuminanceUnpackShaderSource(2)).find("(UnpackRGBAToFloat(texel) - 0.5) * 32.0"), std::string::npos);
}

}  // namespace
}  // namespace kel

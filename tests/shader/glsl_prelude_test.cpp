// The GLSL prelude's choices by version, stage and device capability.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

#include "shader/glsl_prelude.h"

namespace kel {
namespace {

// Builds the text on the CPU with no GL context; the GL header supplies the stage constants.
// Leaving caps out means a default GlslPreludeCaps, which the tests below use as a device without
// the optional features.
std::string Prelude(int major, int minor, uint32_t stage, GlslPreludeCaps caps = {}) {
    String text = GlslPrelude(major, minor, stage, caps);
    return std::string(text.CStr(), text.Length());
}

// An exact substring search, spaces and newlines included. The expected pieces mostly begin and
// end with a newline, so a define must fill its whole line and can't match as the start of a
// longer one.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const std::string kAttributeIn = "\n#undef attribute\n#define attribute in\n";
const std::string kShadowMacro = "\n#define shadow2DCompat texture\n";
const std::string kTextureRename = "\n#undef texture2D\n#define texture2D texture\n";
// The older levels have no in and out for stage variables, so both words become varying and one
// shader source serves every level.
const std::string kVaryings = "#define in varying\n#define out varying\n\n";
// Runs on into the start of the derivative fallback, so a match also shows that the macro stands
// directly before that step.
const std::string kIsNaNMacro = "\n#define isNaN isnan\n\n#ifndef GL_ARB_derivative_control";
const std::string kFragOut = "\nout vec4 gl_FragColor;\n";

TEST(GlslPrelude, VersionLinesAndLevelsFollowTheDeviceVersion) {
    // level130 and level120 say which feature level the texts follow. They go by the version
    // number and not by the version line: 3.10 and 4.5 get no #version line but still take the
    // newer forms.
    struct Row {
        int major, minor;
        const char* version;
        bool level130, level120;
    };
    const Row rows[] = {
        {1, 10, "\n#version 110\n", false, false}, {1, 20, "\n#version 120\n", false, true},
        {1, 30, "\n#version 130\n", true, true},   {1, 40, "\n#version 140\n", true, true},
        {1, 50, "\n#version 150\n", true, true},   {3, 30, "\n#version 330\n", true, true},
        {3, 0, "", true, true},                   {3, 10, "", true, true},
        {4, 0, "\n#version 400\n", true, true},    {4, 40, "\n#version 440\n", true, true},
        {4, 50, "\n#version 450\n", true, true},   {4, 60, "\n#version 460\n", true, true},
        {4, 5, "", true, true},                    {2, 0, "", true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.major << "." << r.minor);
        std::string text = Prelude(r.major, r.minor, GL_FRAGMENT_SHADER);
        const std::string banner = "\n/***************************************************/\n/***************** GLSL Header";
        // The header banner must begin where the version line ends: at 14 for "\n#version 330\n",
        // at 0 when there is none. Any text slipped in before the banner shifts this position.
        EXPECT_EQ(text.find(banner), std::string(r.version).size());
        // rfind with position 0 can match at the start alone, so this is a starts-with test. It
        // holds trivially for an empty version.
        EXPECT_EQ(text.rfind(r.version, 0), 0u);
        EXPECT_EQ(Has(text, kAttributeIn), r.level130);
        EXPECT_EQ(Has(text, kTextureRename), r.level130);
        EXPECT_EQ(Has(text, kFragOut), r.level130);
        EXPECT_EQ(Has(text, kIsNaNMacro), r.level130);
        // The macro and the function exclude each other: with both, the macro would rewrite the
        // function's own name, and with neither, isNaN would be undefined.
        EXPECT_EQ(Has(text, "\nbool isNaN(float val)\n"), !r.level130);
        EXPECT_EQ(Has(text, kVaryings), !r.level130) << "legacy level: 1.20 and older";
        EXPECT_EQ(Has(text, kShadowMacro), r.level120);
        EXPECT_EQ(Has(text, "\nfloat shadow2DCompat(sampler2DShadow shadowMap, vec3 texCoord)\n"), !r.level120);
        // Building a mat3 straight from a larger matrix is allowed from GLSL 1.20 on, so 1.10
        // needs another body.
        EXPECT_EQ(Has(text, "    return mat3(inputMatrix);\n"), r.level120);
    }
}

// Uses one version with every capability on, then with none, so a difference between the two
// fragment texts comes from the capabilities and not from the version.
TEST(GlslPrelude, FragmentOnlyTextsAndTheirCapabilityForms) {
    GlslPreludeCaps all;
    all.textureGather = all.multisampleTextures = all.shaderTextureLod = all.uniformBuffers = true;
    all.maxProgramTexelOffset = 7;
    // Even with everything on, the vertex stage gets none of the fragment texts, so the stage is
    // tested as well as the capability.
    std::string vertex = Prelude(4, 50, GL_VERTEX_SHADER, all);
    EXPECT_FALSE(Has(vertex, "\n#define SHADER_TYPE_PIXEL\n"));
    EXPECT_FALSE(Has(vertex, "textureGatherCompat"));
    EXPECT_FALSE(Has(vertex, kFragOut));

    std::string fragment = Prelude(4, 50, GL_FRAGMENT_SHADER, all);
    EXPECT_TRUE(Has(fragment, "\n#define SHADER_TYPE_PIXEL\n"));
    // textureGather returns its four texels counter-clockwise from the upper left; .wzxy puts them
    // in rows, lower row first. The macro ignores viewportScale but keeps the parameter, so a call
    // fits this form and the function form alike.
    EXPECT_TRUE(Has(fragment, "\n#define textureGatherCompat(sampler, texCoord, viewportScale) "
                              "textureGather(sampler, texCoord).wzxy\n"));
    EXPECT_TRUE(Has(fragment, "\n#ifdef GL_ARB_texture_gather\n    #extension GL_ARB_texture_gather : enable\n#endif\n"));
    EXPECT_TRUE(Has(fragment, "\n#define texture2DLodCompat texture2DLod\n"));
    EXPECT_TRUE(Has(fragment, "\n#define MSAA_AVAILABLE\n"));
    EXPECT_TRUE(Has(fragment, "\n#define TEXTURE_OFFSET_AVAILABLE\n"));
    EXPECT_TRUE(Has(fragment, "\n#define UNIFORM_BUFFER_BEGIN(name) layout (std140) uniform name { \n"
                              "#define UNIFORM_BUFFER_END }; \n"));

    std::string bare = Prelude(4, 50, GL_FRAGMENT_SHADER);
    EXPECT_TRUE(Has(bare, "\nvec4 textureGatherCompat(sampler2D sampler, vec2 texCoord, vec2 viewportScale)\n"));
    EXPECT_FALSE(Has(bare, "GL_ARB_texture_gather"));
    // Without the capability the lod argument is accepted and dropped, so the same shader source
    // compiles with ordinary sampling.
    EXPECT_TRUE(Has(bare, "\n#define texture2DLodCompat(sampler, texCoord, lod) texture2D(sampler, texCoord, lod)\n"));
    EXPECT_TRUE(Has(bare, "\n#define textureCubeLodCompat(sampler, texCoord, lod) textureCube(sampler, texCoord, lod)\n"));
    EXPECT_FALSE(Has(bare, "MSAA_AVAILABLE"));
    EXPECT_FALSE(Has(bare, "TEXTURE_OFFSET_AVAILABLE"));
    // Without uniform buffers even 4.60 gets the empty block macros.
    EXPECT_TRUE(Has(Prelude(4, 60, GL_FRAGMENT_SHADER), "\n#define UNIFORM_BUFFER_BEGIN(name) \n#define UNIFORM_BUFFER_END\n"));
    // Blocks only from GLSL 1.40 on.
    EXPECT_FALSE(Has(Prelude(1, 30, GL_FRAGMENT_SHADER, all), "layout (std140)"));
    // The capabilities are the same as in the check before; the step from 1.30 to 1.40 alone
    // brings in the std140 block.
    EXPECT_TRUE(Has(Prelude(1, 40, GL_FRAGMENT_SHADER, all), "layout (std140)"));
    // A texel offset of exactly 1 is not enough.
    GlslPreludeCaps one;
    // Together with the 7 used above this brackets the limit: 1 leaves the define out and 7 puts
    // it in.
    one.maxProgramTexelOffset = 1;
    EXPECT_FALSE(Has(Prelude(4, 50, GL_FRAGMENT_SHADER, one), "TEXTURE_OFFSET_AVAILABLE"));
}

// The direct form needs both the capability and 1.20. The two fallback checks take away one
// condition each: the version at 1.10, the capability at 4.50.
TEST(GlslPrelude, ShadowLodFallsBackBelowGlsl120) {
    GlslPreludeCaps lod;
    lod.shaderTextureLod = true;
    EXPECT_TRUE(Has(Prelude(1, 20, GL_FRAGMENT_SHADER, lod), "\n#define shadow2DLodCompat texture2DLod\n"));
    // The fallback calls shadow2DCompat, which exists at both levels, as a macro from 1.20 and as
    // a function below it.
    const std::string fallback =
        "\n#define shadow2DLodCompat(shadowMap, texCoord, lod) shadow2DCompat(shadowMap, texCoord)\n";
    EXPECT_TRUE(Has(Prelude(1, 10, GL_FRAGMENT_SHADER, lod), fallback));
    EXPECT_TRUE(Has(Prelude(4, 50, GL_FRAGMENT_SHADER), fallback));
}

TEST(GlslPrelude, EveryPreludeHasTheFixedStepsInOrder) {
    // Listed in the order they must appear. Text that depends on version or stage may stand
    // between two steps, but not inside one. The element functions have to stay last, because the
    // closing check measures from their end.
    const std::string steps[] = {
        "\n/***************************************************/\n/***************** GLSL Header *********************/\n"
        "/***************************************************/\n",
        "#ifdef GL_EXT_gpu_shader4\n\t#extension GL_EXT_gpu_shader4 : enable\n#endif\n"
        "#ifdef GL_ARB_gpu_shader5\n\t#extension GL_ARB_gpu_shader5 : enable\n#endif\n"
        "#ifdef GL_ARB_derivative_control\n\t#extension GL_ARB_derivative_control : enable\n#endif\n",
        "\n#define OGL_BACKEND\n",
        "#if !defined(lowp)\n    #define lowp\n#endif\n#if !defined(mediump)\n    #define mediump\n#endif\n"
        "#if !defined(highp)\n    #define highp\n#endif\n\n",
        "\n#define GRAPHICS_QUALITY_LOW 0\n#define GRAPHICS_QUALITY_MEDIUM 1\n#define GRAPHICS_QUALITY_HIGH 2\n"
        "#define GRAPHICS_QUALITY_ULTRA 3\n",
        "\n\n#ifndef GL_ARB_derivative_control\n    #define dFdxFine dFdx\n    #define dFdyFine dFdy\n"
        "    #define fwidthFine fwidth\n#endif\n\n",
        "\n#define GetConstantIndex4(index) (index)\n#define GetVec4ArrayElementByNonConst4(index, vectorArray) "
        "(vectorArray[index])\n#define GetVec4ArrayElementByNonConstHighP4(index, vectorArray) (vectorArray[index])\n"
        "\n#define GetConstantIndex32(index) (index)\n#define GetVec4ArrayElementByNonConst32(index, vectorArray) "
        "(vectorArray[index])\n#define GetVec4ArrayElementByNonConstHighP32(index, vectorArray) (vectorArray[index])\n",
        "\nfloat GetVec4ElementByNonConst(int index, const vec4 vector)\n{\n   return vector[index];\n}\n\n"
        "highp float GetVec4ElementByNonConstHighP(int index, const highp vec4 vector)\n{\n   return vector[index];\n}\n",
    };
    // The first pair names its type and the bare braces after it take the same one. The five
    // versions cover both sides of the 1.20 and 1.30 levels.
    for (auto [major, minor] : {std::pair{1, 10}, {1, 20}, {1, 30}, {3, 30}, {4, 50}})
        for (uint32_t stage : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
            SCOPED_TRACE(testing::Message() << major << "." << minor << " stage " << stage);
            std::string text = Prelude(major, minor, stage);
            size_t at = 0;
            for (const std::string& step : steps) {
                size_t found = text.find(step, at);
                // Has to stop the test here: adding a length to npos would wrap round to a small
                // position and let later steps match out of order.
                ASSERT_NE(found, std::string::npos) << step;
                // The next search begins after this step, so a step that appears too early isn't
                // found and two steps can't share text.
                at = found + step.size();
            }
            const std::string closing = "\n/***************************************************/\n\n";
            // Guards the subtraction below, which is unsigned and would wrap for a text shorter
            // than the closing banner.
            ASSERT_GE(text.size(), closing.size());
            EXPECT_EQ(text.substr(text.size() - closing.size()), closing);
            // at is now the end of the last step, so equal sizes mean that nothing lies between
            // the element functions and the closing banner.
            EXPECT_EQ(text.size(), at + closing.size()) << "the closing banner follows the element functions";
        }
}

}  // namespace
}  // namespace kel

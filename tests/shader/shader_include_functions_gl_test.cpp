// The lighting, shadow, stipple, normal and environment functions of the
// embedded include files, run on the real driver: each program below calls
// one function on a 4 x 4 target with inputs from uniforms, and the pixels
// read back are checked against the value worked out here.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gl/gl_program_fixture.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {
namespace {

// Doubles keep the expected values more exact than the shader's floats; components are narrowed
// only where they are handed to glUniform.
struct Vec3 {
    double x, y, z;
};

// There is no guard for a zero length, which would give NaN. Callers must pass a vector with some
// length; for the half vector below that means light and view may not be exactly opposite.
Vec3 Normalise(Vec3 v) {
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

double Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Mirrors how an 8-bit target stores a colour: clamp to 0..1, scale by 255, round to nearest. So
// 0.5 becomes 127.5 and then 128, and a negative value becomes 0.
int Byte(double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Fetches an embedded file's text by its path. A miss is recorded as a test failure but does not
// stop the test; the empty string returned keeps the negative id from being cast to a huge
// unsigned index.
std::string File(const char* path) {
    const int32_t id = ShaderFileTable::Embedded().FindPath(path, strlen(path));
    EXPECT_GE(id, 0) << path;
    return id < 0 ? std::string() : std::string(ShaderFileSource(static_cast<uint32_t>(id)));
}

class IncludeFunctionsGlTest : public test::GlProgramTest {
protected:
    // The program is taken out of use before it is destroyed, so the context is not left pointing
    // at a freed object. Build calls this too, so the fixture holds at most one program at a time.
    void DropPrograms() override {
        if (context_) context_->UseProgram(nullptr);
        program_.reset();
    }

    // Builds and uses the program: the effect prelude with `bits` as
    // defines, then `text` (the includes, the uniforms and main).
    bool Build(std::vector<int> bits, const std::string& text) {
        // The feature bits go to the fragment stage only; the vertex stage gets an empty set, as
        // it just places the triangle.
        ShaderFeatureBits features;
        for (int bit : bits) features.Set(bit);
        EffectShaderSourceStream vertex(GL_VERTEX_SHADER, ShaderFeatureBits{});
        // No vertex buffer is needed: ids 0, 1 and 2 give the corners (-1, -1), (3, -1) and (-1,
        // 3), one triangle that covers the whole clip square and so all 16 pixels.
        vertex << "void main()\n{\n"
                  "    gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1), "
                  "0.0, 1.0);\n}\n";
        EffectShaderSourceStream fragment(GL_FRAGMENT_SHADER, features);
        fragment << text;
        DropPrograms();
        program_ = std::make_unique<ShaderProgram>();
        const bool built =
            program_->CreateFromSource(vertex.Text().CStr(), fragment.Text().CStr(), nullptr, 0, 0);
        // A non-fatal check, so the compile or link log is printed and the false result still
        // reaches the caller, whose ASSERT_TRUE then ends the test before anything is drawn.
        EXPECT_TRUE(built) << program_->failureLog.CStr();
        if (built) context_->UseProgram(program_.get());
        return built;
    }

    // Looks the name up in the current program at each call, so no location outlives a rebuild. A
    // uniform the driver has dropped as unused gives -1, which glUniform silently ignores. Values
    // belong to the program, so they must be set again after each Build.
    GLint At(const char* name) { return glGetUniformLocation(program_->programName, name); }

    // Clears to black, draws and reads the whole 4 x 4 target, row by row.
    std::vector<test::Rgba> DrawAll() {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, 4, 4);
        // Blending, depth, culling or scissoring left on by other code could change or drop
        // pixels, so all four are switched off before the draw.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        // Discarded pixels keep this zero, which is how the stipple tests tell hidden pixels from
        // shown ones.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // 4 x 4 pixels of 4 bytes. Rows come bottom first, so entry i of the result is the pixel
        // at x = i % 4, y = i / 4.
        unsigned char px[64];
        glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        std::vector<test::Rgba> out;
        for (int i = 0; i < 16; ++i) out.push_back({px[i * 4], px[i * 4 + 1], px[i * 4 + 2], px[i * 4 + 3]});
        return out;
    }

    // Entry 5 is the pixel at (1, 1). One pixel is enough for programs whose colour does not
    // depend on the position.
    test::Rgba DrawOne() { return DrawAll()[5]; }

    std::unique_ptr<ShaderProgram> program_;
};

constexpr double kPi = 3.14159265358979;

// The w of uMaterial picks the model: above 0.5 is QX7, else QX5. Its x is the specular amount or
// F0, its y the exponent or roughness. The target holds one colour, so uShowSpecular selects the
// term to look at. The result passes through ClearLightingTerms and AddLightingTerms, so it only
// matches if the sum starts from zero.
const char* kDirLightProgram =
    "uniform vec3 uN;\nuniform vec3 uL;\nuniform vec3 uV;\nuniform vec3 uColour;\nuniform vec4 uMaterial;\n"
    "uniform float uShowSpecular;\n"
    "void main()\n{\n"
    "    vec3 diffuse;\n    vec3 specular;\n    ClearLightingTerms(diffuse, specular);\n"
    "    vec3 d;\n    vec3 s;\n"
    "    if (uMaterial.w > 0.5)\n"
    "        EvaluateDirLightQX7(uN, uL, uV, uColour, vec3(uMaterial.x), uMaterial.y, d, s);\n"
    "    else\n"
    "        EvaluateDirLightQX5(uN, uL, uV, uColour, uMaterial.x, uMaterial.y, d, s);\n"
    "    AddLightingTerms(diffuse, specular, d, s);\n"
    "    gl_FragColor = vec4(uShowSpecular > 0.5 ? specular : diffuse, 1.0);\n}\n";

TEST_F(IncludeFunctionsGlTest, TheDirectionalLightTermsOfBothMaterialModels) {
    // The directions need not be unit length; they are normalised in the loop. The last two
    // numbers change meaning with `qx7`, as their names say.
    struct Case {
        const char* what;
        Vec3 n, l, v;
        Vec3 colour;
        bool qx7;
        double specularAmountOrF0;
        double exponentOrRoughness;
    };
    const Case cases[] = {
        {"QX5 lit from above at 45 degrees", {0, 1, 0}, {1, 1, 0}, {-1, 1, 0}, {0.9, 0.6, 0.3}, false, 0.05, 16},
        {"QX5 off the mirror direction", {0, 1, 0}, {1, 2, 0}, {0, 1, 1}, {1, 1, 1}, false, 0.1, 8},
        {"QX5 from behind gives nothing", {0, 1, 0}, {0, -1, 0.2}, {0, 1, 0}, {1, 1, 1}, false, 0.3, 16},
        {"QX7 dielectric, rough", {0, 0, 1}, {0, 0.5, 1}, {0, -0.3, 1}, {0.8, 0.8, 0.8}, true, 0.04, 0.6},
        {"QX7 grazing light", {0, 0, 1}, {1, 0, 0.3}, {0, 0, 1}, {1, 1, 1}, true, 0.04, 0.3},
    };
    // Feature bit 22 turns the specular term on. Without it the specular result must be zero while
    // the diffuse result stays the same, including the share QX7 gives up to the Fresnel term.
    for (bool specularLighting : {true, false}) {
        ASSERT_TRUE(Build(specularLighting ? std::vector<int>{22} : std::vector<int>{},
                          File("lighting/Lighting.inc") + kDirLightProgram));
        for (const Case& c : cases) {
            const Vec3 n = Normalise(c.n), l = Normalise(c.l), v = Normalise(c.v);
            const Vec3 h = Normalise({l.x + v.x, l.y + v.y, l.z + v.z});
            // The clamp to zero is what makes a light behind the surface give nothing: in the
            // third case Dot(n, l) is about -0.98, so both terms vanish.
            const double nDotL = std::max(Dot(n, l), 0.0), nDotH = std::max(Dot(n, h), 0.0);
            double diffuse, specular;
            if (!c.qx7) {
                // Lambert; normalised Blinn-Phong times the specular amount.
                diffuse = nDotL;
                // First case: the half vector equals the normal, so the power is 1, and nDotL is
                // 0.707. That gives 0.05 x 18 / 6.283 x 0.707 = 0.101, and with a red of 0.9 the
                // byte 23.
                specular = c.specularAmountOrF0 * (c.exponentOrRoughness + 2.0) / (2.0 * kPi) *
                           std::pow(nDotH, c.exponentOrRoughness) * nDotL;
            } else {
                // GGX, Schlick-Smith with k = roughness / 2, Schlick's Fresnel;
                // the diffuse part is what the Fresnel term leaves.
                const double r = c.exponentOrRoughness, a2 = r * r;
                // The small floor keeps nDotV above zero; none of the cases here comes near it.
                const double nDotV = std::max(Dot(n, v), 1e-4), vDotH = std::max(Dot(v, h), 0.0);
                // The roughness itself serves as the GGX alpha, so `a2` is the roughness squared,
                // not its fourth power: 0.6 gives 0.36.
                const double dd = nDotH * nDotH * (a2 - 1.0) + 1.0;
                const double d = a2 / (kPi * dd * dd);
                const double k = r * 0.5;
                // The 0.25 and the cancelled nDotL and nDotV already hold the usual division by 4
                // x nDotL x nDotV, so the specular product below must not divide again.
                const double vis = 0.25 / ((nDotL * (1 - k) + k) * (nDotV * (1 - k) + k));
                const double f = c.specularAmountOrF0 + (1 - c.specularAmountOrF0) * std::pow(1 - vDotH, 5.0);
                diffuse = (1.0 - f) * nDotL;
                specular = d * vis * f * nDotL;
            }
            if (!specularLighting) specular = 0.0;
            glUniform3f(At("uN"), static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
            glUniform3f(At("uL"), static_cast<float>(l.x), static_cast<float>(l.y), static_cast<float>(l.z));
            glUniform3f(At("uV"), static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
            glUniform3f(At("uColour"), static_cast<float>(c.colour.x), static_cast<float>(c.colour.y),
                        static_cast<float>(c.colour.z));
            glUniform4f(At("uMaterial"), static_cast<float>(c.specularAmountOrF0),
                        static_cast<float>(c.exponentOrRoughness), 0.0f, c.qx7 ? 1.0f : 0.0f);
            const std::string what = std::string(c.what) + (specularLighting ? "" : " (no specular lighting)");
            // Two draws for each case with the same inputs, first the diffuse term and then the
            // specular one.
            glUniform1f(At("uShowSpecular"), 0.0f);
            test::ExpectColour(DrawOne(), Byte(c.colour.x * diffuse), Byte(c.colour.y * diffuse),
                               Byte(c.colour.z * diffuse), (what + ": diffuse").c_str());
            glUniform1f(At("uShowSpecular"), 1.0f);
            test::ExpectColour(DrawOne(), Byte(c.colour.x * specular), Byte(c.colour.y * specular),
                               Byte(c.colour.z * specular), (what + ": specular").c_str());
        }
    }
}

TEST_F(IncludeFunctionsGlTest, TheShadowPassMovesZeroToOneDepthsIntoGlClipSpace) {
    // The z of the result is carried back to a window depth in red; w and x go out scaled by a
    // quarter so they fit into 0..1, and alpha holds the cascade count in quarters.
    ASSERT_TRUE(Build({}, File("ShadowMapping.inc") +
                              "uniform vec4 uClip;\nvoid main()\n{\n"
                              "    vec4 p = AdjustShadowClipSpaceZPos(uClip);\n"
                              "    gl_FragColor = vec4(p.z / p.w * 0.5 + 0.5, p.w * 0.25, p.x * 0.25, "
                              "float(MAX_ATLAS_CASCADES) * 0.25);\n}\n"));
    struct Case {
        float z, w;
    };
    // Whatever the w, a depth of d x w lands at window depth d.
    for (const Case& c : {Case{0.0f, 1.0f}, Case{1.0f, 1.0f}, Case{0.25f, 1.0f}, Case{1.5f, 2.0f}}) {
        // For z = 1.5 and w = 2 the depth is 0.75. The function must give z = 2 x 1.5 - 2 = 1,
        // which reads back as 1 / 2 x 0.5 + 0.5 = 0.75, byte 191; an unchanged z would read back
        // as 0.875.
        glUniform4f(At("uClip"), 0.5f, 0.0f, c.z, c.w);
        const test::Rgba px = DrawOne();
        EXPECT_NEAR(px.r, Byte(c.z / c.w), 1) << "z " << c.z << " w " << c.w;
        EXPECT_NEAR(px.g, Byte(c.w * 0.25), 1) << "w stays";
        EXPECT_NEAR(px.b, Byte(0.125), 1) << "x stays";
        EXPECT_EQ(px.a, 255) << "four cascades";
    }
}

// Shared by both stipple tests; the defines put ahead of the include decide what drives the alpha.
// The pattern is chosen by gl_FragCoord, so the 4 x 4 target shows one full block.
const char* kStippleProgram =
    "uniform float uAlpha;\nuniform float uViewDepth;\n"
    "void main()\n{\n"
    "    if (!IsStipplePixelVisible(GetStippleTransparencyAlpha(uAlpha, uViewDepth), gl_FragCoord.xy))\n"
    "        discard;\n"
    "    gl_FragColor = vec4(1.0);\n}\n";

// Pixels are either the cleared 0 or the written 255, so the threshold only has to lie between
// them.
int Visible(const std::vector<test::Rgba>& pixels) {
    return static_cast<int>(
        std::count_if(pixels.begin(), pixels.end(), [](const test::Rgba& p) { return p.r > 128; }));
}

TEST_F(IncludeFunctionsGlTest, StippleKeepsAlphaSixteenthsOfEveryFourByFourBlock) {
    // The define must come before the include's text, which tests it. The #error turns an include
    // that did not react to it into a failed build.
    ASSERT_TRUE(Build({}, "#define STIPPLE_TRANSPARENCY_ALPHA\n" + File("Shared/StippleTransparencyUtils.inc") +
                              "#if !defined(STIPPLE_TRANSPARENCY_ENABLED)\n#error not enabled\n#endif\n" +
                              kStippleProgram));
    glUniform1f(At("uViewDepth"), 100.0f);
    // Starts all hidden, so the first round has nothing to compare with.
    std::vector<test::Rgba> previous(16, test::Rgba{0, 0, 0, 0});
    for (int k = 0; k <= 16; ++k) {
        // Just above k sixteenths, between two thresholds.
        glUniform1f(At("uAlpha"), (static_cast<float>(k) + 0.02f) / 16.0f);
        const std::vector<test::Rgba> pixels = DrawAll();
        // The 0.02 keeps the alpha off an exact sixteenth: k = 5 gives 5.02 / 16 = 0.31375. The
        // range runs from nothing shown at k = 0 to the full block at k = 16.
        EXPECT_EQ(Visible(pixels), k) << "alpha " << k << "/16";
        // A pixel once shown stays shown as the alpha grows: one pattern.
        for (size_t i = 0; i < 16; ++i)
            if (previous[i].r > 128) {
                EXPECT_GT(pixels[i].r, 128) << "pixel " << i << " at " << k << "/16";
            }
        previous = pixels;
    }
    // The first four pixels shown are one of each 2 x 2 cell, so a quarter
    // alpha is spread over the block, not gathered in a corner.
    glUniform1f(At("uAlpha"), 4.02f / 16.0f);
    const std::vector<test::Rgba> quarter = DrawAll();
    std::set<int> cells;
    // Numbers the 2 x 2 cells 0 to 3 by row and column: pixel 13 is at row 3, column 1, so it
    // falls in cell 2. As four pixels are shown at this alpha, four different cells mean one pixel
    // in each.
    for (int i = 0; i < 16; ++i)
        if (quarter[static_cast<size_t>(i)].r > 128) cells.insert((i / 4) / 2 * 2 + (i % 4) / 2);
    EXPECT_EQ(cells.size(), 4u);
}

TEST_F(IncludeFunctionsGlTest, StippleFadesNearTheClipPlanes) {
    // uZBufferParams is declared ahead of the include because GLSL needs a name declared before
    // its first use.
    ASSERT_TRUE(Build({}, "uniform vec4 uZBufferParams;\n#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n"
                          "#define STIPPLE_TRANSPARENCY_CLIP_FAR\n" +
                              File("Shared/StippleTransparencyUtils.inc") + kStippleProgram));
    // Without STIPPLE_TRANSPARENCY_ALPHA the fragment's alpha plays no part.
    glUniform1f(At("uAlpha"), 0.0f);
    // Planes at 50 and 8000, as the views' parameters give them.
    const float n = 50.0f, f = 8000.0f;
    // The planes can be had back from these values: x / z = 400000 / 8000 = 50 and x / (y + z) =
    // 400000 / 50 = 8000.
    glUniform4f(At("uZBufferParams"), n * f, n - f, f, 0.0f);
    // Distance from the plane where the fade starts, then its length. Near: hidden up to 50 + 500
    // = 550, full from 710.
    glUniform2f(At("uStippleTransparencyClipNearParams"), 500.0f, 160.0f);
    // Far, counted back from the plane: hidden from 8000 - 1750 = 6250 on, full up to 4970.
    glUniform2f(At("uStippleTransparencyClipFarParams"), 1750.0f, 1280.0f);
    struct Case {
        float depth;
        int visible;
    };
    // Depth 590.5 is (590.5 - 550) / 160 = 0.253 of the way in, so 4 of 16 pixels show. At the far
    // end 5930.5 gives (6250 - 5930.5) / 1280, about a quarter, and so 4 again.
    const Case cases[] = {{100.0f, 0},   {550.0f, 0},   {590.5f, 4},   {670.5f, 12},  {750.0f, 16},
                          {4970.0f, 16}, {5290.5f, 12}, {5930.5f, 4},  {6250.0f, 0}};
    for (const Case& c : cases) {
        glUniform1f(At("uViewDepth"), c.depth);
        EXPECT_EQ(Visible(DrawAll()), c.visible) << "view depth " << c.depth;
    }
    // A view without a start of its own (both zero, or the lists' reset
    // 0 and 0.01) fades nothing, whatever its planes.
    glUniform2f(At("uStippleTransparencyClipNearParams"), 0.0f, 0.0f);
    glUniform2f(At("uStippleTransparencyClipFarParams"), 0.0f, 0.01f);
    // All signs are flipped, but the two quotients, and with them the planes, are still 50 and
    // 8000. The depths below reach to within one unit of both.
    glUniform4f(At("uZBufferParams"), -n * f, f - n, -f, 0.0f);
    for (float depth : {51.0f, 900.0f, 7999.0f}) {
        glUniform1f(At("uViewDepth"), depth);
        EXPECT_EQ(Visible(DrawAll()), 16) << "view depth " << depth;
    }
}

// A cube of `levels.size()` mip levels, each one colour on every face.
GLuint ConstantCube(const std::vector<std::vector<unsigned char>>& levels) {
    // Needs at least one level and four bytes in each. The cube stays bound to the active texture
    // unit, and the caller owns it and must delete it.
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (size_t level = 0; level < levels.size(); ++level) {
        // Level 0 is sized so that the last level is one texel wide: three levels have sides 4, 2
        // and 1. That makes the mip chain complete, without which the cube could not be sampled
        // properly.
        const int side = static_cast<int>((1u << (levels.size() - 1)) >> level);
        std::vector<unsigned char> texels(static_cast<size_t>(side * side * 4));
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = levels[level][i % 4];
        for (int face = 0; face < 6; ++face)
            glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), static_cast<GLint>(level),
                         GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    // Nearest filtering between levels too, so a read returns exactly one level's colour and not a
    // mix of two.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels.size() - 1));
    return cube;
}

TEST_F(IncludeFunctionsGlTest, CubeMapSpecularReadsTheLevelOfTheRoughness) {
    const std::vector<std::vector<unsigned char>> levels = {{200, 0, 0, 255}, {0, 150, 0, 255}, {0, 0, 100, 255}};
    const GLuint cube = ConstantCube(levels);
    // The 3.0 is the number of levels in the cube, so a roughness of 0..1 spans levels 0..2.
    ASSERT_TRUE(Build({}, File("Shared/EnvMapping.inc") +
                              "uniform samplerCube uCube;\nuniform float uRoughness;\nuniform vec3 uDirection;\n"
                              "void main()\n{\n    gl_FragColor = vec4(SampleCubeMapSpecular(uCube, uDirection, "
                              "uRoughness, 3.0), 1.0);\n}\n"));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    glUniform1i(At("uCube"), 0);
    struct Case {
        float roughness;
        size_t level;
    };
    // The two directions hit the +X and -Y faces. The faces share one colour per level, so only
    // the roughness may change the result.
    const float directions[2][3] = {{1.0f, 0.2f, 0.0f}, {0.0f, -1.0f, 0.3f}};
    // Roughness 0.5 x (3 - 1) is level 1. The values 2 and -1 lie outside the range and must end
    // at the last and first level.
    for (const Case& c : {Case{0.0f, 0}, Case{0.5f, 1}, Case{1.0f, 2}, Case{2.0f, 2}, Case{-1.0f, 0}}) {
        for (const float* d : directions) {
            glUniform3f(At("uDirection"), d[0], d[1], d[2]);
            glUniform1f(At("uRoughness"), c.roughness);
            const std::string what = "roughness " + std::to_string(c.roughness);
            test::ExpectColour(DrawOne(), levels[c.level][0], levels[c.level][1], levels[c.level][2],
                               what.c_str());
        }
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDeleteTextures(1, &cube);
}

TEST_F(IncludeFunctionsGlTest, EnvironmentLightSplitsTheCubeByTheFresnelTerm) {
    // Level 0 (the mirror) and level 1 (the blurred, diffuse) differ.
    const std::vector<std::vector<unsigned char>> levels = {{255, 255, 255, 255}, {0, 102, 0, 255}};
    const GLuint cube = ConstantCube(levels);
    // The order counts: the uniforms and the Fresnel and cube functions stand before the lighting
    // code, as GLSL needs declarations ahead of use.
    ASSERT_TRUE(Build({}, "uniform samplerCube uGlobalEnvironmentMap;\nuniform vec4 uGlobalEnvironmentMappingParams;\n" +
                              File("lighting/brdf/Fresnel.inc") + File("Shared/EnvMapping.inc") +
                              File("Shared/EnvLightingUtils.inc") +
                              "uniform vec3 uN;\nuniform vec3 uV;\n"
                              "void main()\n{\n    vec3 d;\n    vec3 s;\n"
                              "    EvaluateEnvironmentLightingQX7(uN, uV, vec3(0.04), 0.0, d, s);\n"
                              "    gl_FragColor = vec4(s.r, d.g, s.g, 1.0);\n}\n"));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    glUniform1i(At("uGlobalEnvironmentMap"), 0);
    glUniform4f(At("uGlobalEnvironmentMappingParams"), 2.0f, 8192.0f, 0.0f, 0.0f);
    for (double angle : {0.0, 60.0, 80.0}) {
        const double a = angle * kPi / 180.0;
        glUniform3f(At("uN"), 0.0f, 1.0f, 0.0f);
        glUniform3f(At("uV"), static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a)), 0.0f);
        // Smooth: the roughness-aware Fresnel term is Schlick's.
        const double f = 0.04 + 0.96 * std::pow(1.0 - std::cos(a), 5.0);
        // At 60 degrees 1 - cos is 0.5, so f = 0.04 + 0.96 x 0.03125 = 0.07: the mirror reads 18.
        // The diffuse level's green is 102 / 255 = 0.4, so 0.93 x 0.4 = 0.372 reads 95.
        const test::Rgba px = DrawOne();
        const std::string what = "view at " + std::to_string(angle) + " degrees";
        EXPECT_NEAR(px.r, Byte(f), 2) << what << ": the mirror, by the Fresnel term";
        EXPECT_NEAR(px.g, Byte((1.0 - f) * 0.4), 2) << what << ": the diffuse level, by what is left";
        // Blue is the specular green. Level 0 is white, so it must match red; any share of level
        // 1, which has green but no red, would pull the two apart.
        EXPECT_NEAR(px.b, Byte(f), 2) << what;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDeleteTextures(1, &cube);
}

TEST_F(IncludeFunctionsGlTest, NormalsUnpackPlainAndCompressed) {
    // Both builds use this same text, so only the feature bit decides how the texel is read.
    const std::string body =
        File("Shared/TextureCompression.inc") +
        "uniform vec4 uTexel;\nvoid main()\n{\n    gl_FragColor = vec4(UnpackNormal(uTexel) * 0.5 + 0.5, 1.0);\n}\n";
    // Plain: rgb is the normal, made unit length.
    ASSERT_TRUE(Build({}, body));
    // Texels map from 0..1 to -1..1, so this one is (0, 1, 0) and comes back as 128, 255, 128.
    glUniform4f(At("uTexel"), 0.5f, 1.0f, 0.5f, 0.0f);
    test::ExpectColour(DrawOne(), 128, 255, 128, "plain up");
    // Unpacks to (1, 0, 1), which has length 1.414; scaled to unit length x and z are 0.707. The
    // alpha of 0.3 must have no effect.
    glUniform4f(At("uTexel"), 1.0f, 0.5f, 1.0f, 0.3f);
    test::ExpectColour(DrawOne(), Byte(0.5 + 0.5 * std::sqrt(0.5)), 128, Byte(0.5 + 0.5 * std::sqrt(0.5)),
                       "plain diagonal");
    // Compressed: x in alpha, y in green, z rebuilt.
    ASSERT_TRUE(Build({58}, body));
    // Alpha 0.8 gives x = 0.6 and green 0.5 gives y = 0, so z must be rebuilt as 0.8. Red and blue
    // are zero, which read as plain would be -1.
    glUniform4f(At("uTexel"), 0.0f, 0.5f, 0.0f, 0.8f);
    const double x = 0.6, y = 0.0, z = std::sqrt(1.0 - x * x - y * y);
    test::ExpectColour(DrawOne(), Byte(0.5 + 0.5 * x), Byte(0.5 + 0.5 * y), Byte(0.5 + 0.5 * z), "compressed");
}

TEST_F(IncludeFunctionsGlTest, NormalMapsTurnTangentSpaceIntoTheSurfacesFrame) {
    ASSERT_TRUE(Build({}, File("Shared/NormalMap.inc") +
                              "uniform vec3 uNormal;\nuniform vec4 uTangent;\nuniform vec3 uMapped;\n"
                              "uniform float uTerrain;\n"
                              "void main()\n{\n    vec3 n = uTerrain > 0.5 ? ApplyNormalMapTerrain(uNormal, uMapped) "
                              ": ApplyNormalMap(uNormal, uTangent, uMapped);\n"
                              "    gl_FragColor = vec4(n * 0.5 + 0.5, 1.0);\n}\n"));
    // The fourth tangent number is the sign of the bitangent. Terrain cases leave the tangent at
    // zero, since ApplyNormalMapTerrain takes none and has to find its own frame.
    struct Case {
        const char* what;
        Vec3 normal;
        float tangent[4];
        Vec3 mapped;
        bool terrain;
        Vec3 expected;
    };
    const double s = std::sqrt(0.5);
    // The bitangent is cross(normal, tangent) x w: z cross x is y, and w = -1 turns it to -y. The
    // tangent (1, 0, 1) loses its part along the normal and becomes (1, 0, 0). In the cliff case
    // the normal lies along world x, so a frame built from that axis alone would collapse.
    const Case cases[] = {
        {"straight up stays the normal", {0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1}, false, {0, 0, 1}},
        {"x follows the tangent", {0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0}, false, {0, 1, 0}},
        {"y follows the bitangent", {0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0}, false, {0, 1, 0}},
        {"a negative w flips the bitangent", {0, 0, 1}, {1, 0, 0, -1}, {0, 1, 0}, false, {0, -1, 0}},
        {"a tangent off square is squared", {0, 0, 1}, {1, 0, 1, 1}, {1, 0, 0}, false, {1, 0, 0}},
        {"terrain tilts towards world x", {0, 1, 0}, {0, 0, 0, 0}, {s, 0, s}, true, {s, s, 0}},
        {"a cliff facing x still has a frame", {1, 0, 0}, {0, 0, 0, 0}, {0, 0, 1}, true, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        glUniform3f(At("uNormal"), static_cast<float>(c.normal.x), static_cast<float>(c.normal.y),
                    static_cast<float>(c.normal.z));
        glUniform4fv(At("uTangent"), 1, c.tangent);
        glUniform3f(At("uMapped"), static_cast<float>(c.mapped.x), static_cast<float>(c.mapped.y),
                    static_cast<float>(c.mapped.z));
        glUniform1f(At("uTerrain"), c.terrain ? 1.0f : 0.0f);
        // A normal has negative parts, which the target cannot hold, so both sides use n x 0.5 +
        // 0.5: -1 reads 0, 0 reads 128 and 1 reads 255.
        test::ExpectColour(DrawOne(), Byte(0.5 + 0.5 * c.expected.x), Byte(0.5 + 0.5 * c.expected.y),
                           Byte(0.5 + 0.5 * c.expected.z), c.what);
    }
}

TEST_F(IncludeFunctionsGlTest, PerlinNoiseIsZeroOnTheLatticeAndBoundedBetween) {
    // Red holds the noise moved into 0..1. It would clamp at the ends, so blue flags a value
    // beyond 1.05 separately. Green holds the fade curve at one half: 6/32 - 15/16 + 10/8 = 0.5.
    ASSERT_TRUE(Build({}, File("Shared/NoiseUtils.inc") +
                              "uniform vec3 uPoint;\nvoid main()\n{\n"
                              "    float n = cnoise(uPoint);\n"
                              "    gl_FragColor = vec4(n * 0.5 + 0.5, fade(vec3(0.5)).x, abs(n) > 1.05 ? 1.0 : 0.0, "
                              "1.0);\n}\n"));
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{3, -7, 12}, Vec3{290, 1, 5}}) {
        glUniform3f(At("uPoint"), static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
        const test::Rgba px = DrawOne();
        EXPECT_NEAR(px.r, 128, 1) << "lattice point";
        EXPECT_NEAR(px.g, 128, 1) << "the fade curve is half way at one half";
    }
    // Collects the different red bytes along a slanted line of 40 points; a function stuck at one
    // value would pass the range check but leave a single entry here.
    std::set<int> values;
    for (int i = 0; i < 40; ++i) {
        const float t = static_cast<float>(i) * 0.37f + 0.11f;
        glUniform3f(At("uPoint"), t, t * 0.61f + 0.2f, 1.7f - t * 0.3f);
        const test::Rgba px = DrawOne();
        EXPECT_EQ(px.b, 0) << "beyond the range at " << t;
        values.insert(px.r);
    }
    EXPECT_GT(values.size(), 10u) << "the noise varies between lattice points";
}

TEST_F(IncludeFunctionsGlTest, CubeTexelsComeBackLinear) {
    // One level of one texel, stored as plain RGBA8, so the driver does no sRGB conversion of its
    // own in either round.
    const GLuint cube = ConstantCube({{128, 128, 128, 255}});
    const std::string body = File("TextureCubeUtils.inc") +
                             "uniform samplerCube uCube;\nvoid main()\n{\n"
                             "    gl_FragColor = textureCubeSRGB(uCube, vec3(0.3, 1.0, -0.2));\n}\n";
    glActiveTexture(GL_TEXTURE0);
    for (bool srgbSampler : {false, true}) {
        // The define has to precede the include's text to choose the path, so each round needs its
        // own build, and the sampler uniform is set again for it.
        ASSERT_TRUE(Build({}, (srgbSampler ? "#define SRGBTEXTURES\n" : "") + body));
        glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
        glUniform1i(At("uCube"), 0);
        // The stored value when the sampler converts, else the 2.2 power curve.
        const int expected = srgbSampler ? 128 : Byte(std::pow(128.0 / 255.0, 2.2));
        // Without the define 128 / 255 = 0.502 to the power 2.2 is 0.2195, byte 56; with it the
        // stored 128 must come back untouched.
        test::ExpectColour(DrawOne(), expected, expected, expected, srgbSampler ? "sRGB sampler" : "converted");
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDeleteTextures(1, &cube);
}

}  // namespace
}  // namespace kel

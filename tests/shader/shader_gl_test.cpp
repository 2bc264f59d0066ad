// The shader texts on the real driver (Mesa llvmpipe under Xvfb): the
// prelude follows the device's GLSL version, also a lower one reached through
// the capability override or Mesa's own version override; the built-in
// programs and the programs of the written shader files compile and link;
// and the colour copy program copies a texture to the default framebuffer.
// A KHR_debug callback turns every GL API error into a failure.
#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gl/builtin_programs.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_object_cache.h"
#include "gl/device/shader_program.h"
#include "gl/gl_test_context.h"
#include "shader/common_program_sources.h"
#include "shader/glsl_prelude.h"
#include "shader/post/eye_adaptation.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"
#include "shader/state/builtin_program_texts.h"

namespace kel {
namespace {

// Size of the window and of the read-back buffers. The gradient of the colour copy test depends on
// it: 63 * 4 = 252 and 47 * 5 = 235 still fit in a byte, so larger sizes would wrap.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Holds everything a GL test needs, from the window to the programs it built. Opening is a
// separate call instead of SetUp, so that a test can choose a capability override, or open and
// close several times in one run.
class ShaderGlTest : public ::testing::Test {
protected:
    // Also runs after a test that has already called Close, so Close has to work with everything
    // released.
    void TearDown() override { Close(); }

    // A window, a device (reading `o` in place of the driver when given), its
    // context, the shader caches and the built-in program set with its texts.
    void Open(const GlCapabilityOverride* o = nullptr) {
        // A fatal failure here leaves Open at once, before any object is made that needs a
        // context.
        ASSERT_NO_FATAL_FAILURE(test::OpenGlTestContext(window_, device_, context_, kWidth, kHeight, o));
        vertexCache_ = std::make_unique<ShaderObjectCache>(GL_VERTEX_SHADER);
        fragmentCache_ = std::make_unique<ShaderObjectCache>(GL_FRAGMENT_SHADER);
        // Passes plain pointers while the fixture keeps ownership, so Close has to withdraw them
        // before it frees the caches.
        ShaderObjectCache::SetInstances(vertexCache_.get(), fragmentCache_.get());
        test::WatchGlErrors(&test::CollectGlApiError, &apiErrors_, apiErrors_);
        // The texts are in place before the set is created, but compiling waits for its Build(). A
        // test can therefore still take the texts away in between.
        BuiltinPrograms::SetSources(&texts_);
        builtins_ = std::make_unique<BuiltinPrograms>();
    }

    void Close() {
        // Without a context there was no watching to stop: either opening failed or this is the
        // second call.
        if (context_) {
            // Stopped before the errors are reported, so the list no longer changes while it is
            // read.
            test::StopWatchingGlErrors();
            test::FailOnGlErrors(apiErrors_);
        }
        // The order matters. Programs and the built-in set hold GL names, so they go while the
        // context still exists. The shared pointers to the texts and caches are cleared next, then
        // the caches are freed, and the window and context close last.
        programs_.clear();
        builtins_.reset();
        BuiltinPrograms::SetSources(nullptr);
        ShaderObjectCache::SetInstances(nullptr, nullptr);
        fragmentCache_.reset();
        vertexCache_.reset();
        test::CloseGlTestContext(window_, device_, context_);
    }

    // Builds a program and keeps it until the test ends; the failure log is
    // the message when it does not build.
    ShaderProgram& Build(const String& vertex, const String& fragment, std::vector<const char*> attributes,
                         const std::string& what) {
        // Held by pointer, so a returned reference stays valid when the list grows. The packed
        // luminance test depends on this: it keeps its writer while it builds the reader.
        programs_.push_back(std::make_unique<ShaderProgram>());
        ShaderProgram& program = *programs_.back();
        // A failed build is reported but still returns the program, so a test that goes on to draw
        // checks IsReady() itself. The drawing code here counts on the attribute names taking
        // locations 0, 1 and so on in list order.
        EXPECT_TRUE(
            program.CreateFromSource(vertex.CStr(), fragment.CStr(), attributes.data(), attributes.size(), 0))
            << what << "\n"
            << program.failureLog.CStr();
        return program;
    }

    // The written files' programs as the client assembles them.
    void BuildWrittenFilePrograms() {
        const String quad = PostProcessQuadShaderSource();
        ProgramTexts alu = GpuArithmeticTestSources();
        Build(alu.vertex, alu.fragment, {"aPos", "aColour"}, "ALUPerf");
        // Five variants, two packings and tone mapping on or off make 20 programs, each with its
        // combination in the failure message.
        for (int variant = 0; variant < 5; ++variant)
            for (int packing : {0, 2})
                for (bool toneMapped : {false, true}) {
                    FragmentShaderSourceStream s;
                    // Written first, since a define only affects the text that follows it.
                    if (toneMapped) s << "#define BRIGHT_PASS_TONEMAP_ENABLED\n";
                    // The tone mapping and unpacking texts come before the file, because GLSL
                    // needs a function declared before it is called.
                    s << ToneMappingShaderSource(variant) << LuminanceUnpackShaderSource(packing)
                      << ShaderFileSource(4);
                    std::ostringstream what;
                    what << "BrightPass variant " << variant << " packing " << packing << " tone mapped "
                         << toneMapped;
                    Build(quad, s.Text(), {"aPos", "aTexCoord"}, what.str());
                }
        for (uint32_t id : {8u, 22u}) Build(quad, ShaderFileProgramSource(id), {"aPos", "aTexCoord"}, "file");
        // The post-processing files with the defines their effects write.
        const std::pair<const char*, uint32_t> post[] = {{"", 13u},
                                                         {"", 14u},
                                                         {"", 15u},
                                                         {"\n#define SCENE_BLUR_NEAR\n", 16u},
                                                         {"\n#define SCENE_BLUR_FAR\n", 16u},
                                                         {"#define DOWNSAMPLE_PASS;\n", 18u},
                                                         {"", 18u},
                                                         {"", 19u},
                                                         {"#define USE_TEXTURE_ARRAY;\n", 22u},
                                                         {"", 25u},
                                                         {"", 38u},
                                                         {"\n#define DEPTH_DOWNSAMPLE_OP max\n", 12u}};
        // Puts the version into one number: 1.20 gives 120 and skips the row below, 1.30 gives 130
        // and keeps it. Texture arrays came into GLSL with 1.30.
        const bool arrays = device_->glslMajor * 100 + device_->glslMinor >= 130;
        for (const auto& [defines, id] : post) {
            // Looks for the word in the row's defines, so the other row of file 22, which has
            // none, is built on every version.
            if (!arrays && std::string(defines).find("ARRAY") != std::string::npos) continue;
            FragmentShaderSourceStream s;
            s << defines << ShaderFileSource(id);
            Build(quad, s.Text(), {"aPos", "aTexCoord"},
                  std::string("file ") + std::to_string(id) + " " + defines);
        }
        // Five operators with four sets of switches make 20 programs. The sets are none, tone
        // mapping with bloom and sRGB output, and colour correction with and without volume
        // textures.
        for (int op = 0; op < 5; ++op)
            for (const char* switches :
                 {"", "#define TONE_MAPPING_ENABLED\n#define BLOOM_ENABLED\n#define OUTPUT_SRGB\n",
                  "#define COLOUR_CORRECTION_ENABLED\n#define VOLUME_TEXTURES\n"
                  "#define COLOUR_REMAPS_2\n#define COLOUR_REMAPS_3\n",
                  "#define COLOUR_CORRECTION_ENABLED\n#define COLOUR_REMAPS_2\n"}) {
                FragmentShaderSourceStream s;
                s << ToneMappingShaderSource(op) << LuminanceUnpackShaderSource(0) << switches
                  << ShaderFileSource(94);
                Build(quad, s.Text(), {"aPos", "aTexCoord"}, std::string("ToneMapBloom ") + switches);
            }
        for (bool msaa : {false, true}) {
            // The plain variant is built on every device, the MSAA one only where multisample
            // textures exist.
            if (msaa && !device_->hasMultisampleTextures) continue;
            FragmentShaderSourceStream s;
            if (msaa) s << "#define MSAA;\n";
            s << "#define VIEWPORTLOOKUPSCALE;\n" << ShaderFileSource(12);
            Build(quad, s.Text(), {"aPos", "aTexCoord"}, msaa ? "DepthDownsample MSAA" : "DepthDownsample");
        }
        // Every effect program carries the mandatory fragments.
        EffectShaderSourceStream vertex(GL_VERTEX_SHADER, ShaderFeatureBits{}.Set(7));
        // LinearToSRGB and uViewportLookupScale are not declared in this text, so it compiles only
        // if the stream itself has written them in front.
        vertex << "attribute vec3 aPos;\nvoid main()\n{\n"
                  "    gl_Position = vec4(LinearToSRGB(aPos) * uViewportLookupScale.stp, 1.0);\n}\n";
        EffectShaderSourceStream fragment(GL_FRAGMENT_SHADER, ShaderFeatureBits{}.Set(7));
        // The helpers are nested, so the result of each must also fit the parameter of the next.
        // As in the vertex text, none of them is declared here.
        fragment << "void main()\n{\n    vec3 n = NormalUnpackSphereMap(NormalPackSphereMap(vec3(0.0, 0.0, "
                    "1.0)));\n"
                    "    gl_FragColor = PackFloatToRGBA(UnpackRGBAToFloat(vec4(n, "
                    "PerceptualRoughnessToRoughness(0.5))));\n}\n";
        Build(vertex.Text(), fragment.Text(), {"aPos"}, "mandatory fragments");
    }

    // Every program the device can run is ready; the others are untouched.
    void ExpectBuiltinsReady() {
        // Nothing is ready before this call, so a failure ends the check here instead of repeating
        // itself for every slot.
        ASSERT_TRUE(builtins_->Build());
        EXPECT_TRUE(builtins_->utilityUsable);
        const GlDevice& d = *device_;
        const bool ms = BuiltinMultisampleSupported(d);
        // Indexed by program slot, so its order and length must follow the utility programs. Slots
        // 3 and 9 need multisampling, 4 image load/store, 6 depth textures and 12 3D textures; the
        // rest must build on every device.
        const bool utilitySupported[13] = {
            true, true, true, ms,   d.hasImageLoadStore, true, d.hasDepthTextures, true,
            true, ms,   true, true, d.hasTexture3D};
        // Compared for equality, so a program the device can't run must not be ready either,
        // instead of being attempted and left half built.
        for (int slot = 0; slot < BuiltinPrograms::kProgramCount; ++slot)
            EXPECT_EQ(builtins_->programs[slot].IsReady(), utilitySupported[slot])
                << "utility slot " << slot << "\n"
                << builtins_->programs[slot].failureLog.CStr();
        for (int slot = 0; slot < CopyPrograms::kProgramCount; ++slot) {
            // The colour copy is wanted on every device. The other slots below 5 need depth
            // textures, those from 5 up need multisampling.
            const bool wanted =
                slot == CopyPrograms::kColour || (slot < 5 && d.hasDepthTextures) || (slot >= 5 && ms);
            EXPECT_EQ(builtins_->copy.programs[slot].IsReady(), wanted)
                << "copy slot " << slot << "\n"
                << builtins_->copy.programs[slot].failureLog.CStr();
        }
    }

    std::string PreludeVersionLine(uint32_t stage) {
        String text = GlslPrelude(stage);
        std::string s(text.CStr(), text.Length());
        // The search starts at index 1 to skip the newline that opens the prelude, so the result
        // has one at both ends, as in "\n#version 130\n". With no second newline, npos + 1 wraps
        // to 0 and the empty result fails the comparison.
        return s.substr(0, s.find('\n', 1) + 1);
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<ShaderObjectCache> vertexCache_;
    std::unique_ptr<ShaderObjectCache> fragmentCache_;
    // The built-in set is given the address of this member, which Close takes back after the set
    // is gone.
    BuiltinProgramTexts texts_;
    std::unique_ptr<BuiltinPrograms> builtins_;
    std::vector<std::unique_ptr<ShaderProgram>> programs_;
    // Its address is handed to the error callback, so it has to stay in place for as long as
    // errors are watched.
    std::vector<std::string> apiErrors_;
};

TEST_F(ShaderGlTest, PreludeFollowsTheDriversGlslVersion) {
    Open();
    char line[32];
    // The minor number is padded to two digits: 4 and 50 give 450, 1 and 30 give 130.
    snprintf(line, sizeof line, "\n#version %d%02d\n", device_->glslMajor, device_->glslMinor);
    RecordProperty("glsl", device_->glslVersionText);
    EXPECT_EQ(PreludeVersionLine(GL_VERTEX_SHADER), line);
    EXPECT_EQ(PreludeVersionLine(GL_FRAGMENT_SHADER), line);
    // The exact version is expected only of the software renderer; on another driver the prelude
    // just has to agree with what the device reports.
    if (device_->rendererName.find("llvmpipe") != std::string::npos) {
        EXPECT_STREQ(line, "\n#version 450\n");
    }
    ExpectBuiltinsReady();
    BuildWrittenFilePrograms();
}

TEST_F(ShaderGlTest, LowerVersionsThroughTheCapabilityOverride) {
    struct Row {
        const char* glsl;
        int glMajor, glMinor;
        const char* versionLine;
    };
    // Each GLSL version is paired with the GL version it belongs to, since features are judged by
    // either. The real driver still does the compiling; only what the device reports is lowered.
    const Row rows[] = {
        {"1.20", 2, 1, "\n#version 120\n"},
        {"1.30", 3, 0, "\n#version 130\n"},
        {"1.50", 3, 2, "\n#version 150\n"},
        {"3.30", 3, 3, "\n#version 330\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.glsl);
        GlCapabilityOverride o;
        o.glslVersion = row.glsl;
        o.glMajor = row.glMajor;
        o.glMinor = row.glMinor;
        // Only what the version itself brings.
        o.extensions = std::vector<std::string>{};
        // Passes the address of a loop variable, which is fine because Close runs before the end
        // of the same round.
        Open(&o);
        EXPECT_EQ(PreludeVersionLine(GL_FRAGMENT_SHADER), row.versionLine);
        ExpectBuiltinsReady();
        BuildWrittenFilePrograms();
        // Each row needs a fresh window and device, so the old ones go before the next Open
        // overwrites the members.
        Close();
    }
}

// Runs one disabled test of this program in a child process with the
// given environment; it must pass.
void RunChildTest(const char* environment, const char* test) {
    char self[4096];
    // readlink writes no terminator. One byte of the buffer is held back for it, and the next
    // lines set it after the length has been checked.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // The assignments stand in front of the command, so the shell sets them for the child only.
    // The quotes keep a path with spaces together, and the error stream joins the output so that a
    // failure shows everything.
    std::string command = std::string(environment) + " '" + self +
                          "' --gtest_also_run_disabled_tests --gtest_filter=" + test + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    // Collected to the end before pclose, so the child can't block on a full pipe or lose its
    // reader while it is still writing.
    std::string output;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, child)) output.append(buffer, got);
    int status = pclose(child);
    // The status is zero only for a normal exit with code 0, so a child killed by a signal fails
    // here too.
    EXPECT_EQ(status, 0) << output;
    // The exit code isn't enough: a filter that matches no test also ends with code 0, so a
    // renamed test would pass unnoticed without this line.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Run only as the child of the test below, under Mesa's version overrides.
TEST_F(ShaderGlTest, DISABLED_UnderMesasVersionOverride) {
    Open();
    // Proves that the override reached the driver; without it the remaining checks would say
    // nothing about an old version.
    ASSERT_EQ(device_->glslMajor, 1) << device_->glslVersionText;
    ASSERT_EQ(device_->glslMinor, 30) << device_->glslVersionText;
    EXPECT_EQ(PreludeVersionLine(GL_VERTEX_SHADER), "\n#version 130\n");
    EXPECT_EQ(PreludeVersionLine(GL_FRAGMENT_SHADER), "\n#version 130\n");
    // The driver itself now refuses anything newer than GLSL 1.30, so what
    // builds here builds on such a device.
    ExpectBuiltinsReady();
    BuildWrittenFilePrograms();
}

TEST(ShaderGlProcess, LowerVersionThroughMesasOwnOverride) {
    // Mesa reads its overrides once per process, so a child runs the test.
    RunChildTest("MESA_GL_VERSION_OVERRIDE=3.0 MESA_GLSL_VERSION_OVERRIDE=130",
                 "ShaderGlTest.DISABLED_UnderMesasVersionOverride");
}

// The drawing tests run as children of the ShaderGlProcess tests: after a
// draw llvmpipe keeps two small blocks past the context's destruction
// (allocated inside the driver, found once it is unloaded), which the leak
// checker would blame on this program.
TEST(ShaderGlProcess, ColourCopyProgramCopiesATextureToTheDefaultFramebuffer) {
    // The variable is read only by builds with AddressSanitizer; elsewhere it has no effect.
    RunChildTest("ASAN_OPTIONS=detect_leaks=0",
                 "ShaderGlTest.DISABLED_ColourCopyProgramCopiesATextureToTheDefaultFramebuffer");
}

TEST_F(ShaderGlTest, DISABLED_ColourCopyProgramCopiesATextureToTheDefaultFramebuffer) {
    Open();
    ASSERT_TRUE(builtins_->Build());
    ShaderProgram& copy = builtins_->copy.programs[CopyPrograms::kColour];
    ASSERT_TRUE(copy.IsReady());

    std::vector<uint8_t> pixels(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &pixels[(y * kWidth + x) * 4];
            // Red changes with x, green with y and blue with both, so a shifted, mirrored or
            // swapped copy shows up. Blue is at least 255 - 63 - 47 = 145, so no pixel equals the
            // cleared background.
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>(255 - x - y);
            p[3] = 255;
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The first row is the bottom one, both here and in glReadPixels, so the two buffers can be
    // compared index by index without a flip.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The default minifying filter uses mipmaps. This texture has only level 0 and would be
    // incomplete with it; nearest sampling also keeps the texels exact.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // Around the state cache, and put back as found afterwards.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Any of these could drop or change fragments and so hide what the program itself writes.
    for (GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_BLEND, GL_STENCIL_TEST}) glDisable(cap);
    // The quad winds clockwise: front-face culling of the default state keeps it.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_FRONT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // Goes through the context object so that its record of the current program stays right. It
    // must come before the uniform is set.
    context_->UseProgram(&copy);
    static const UniformName kColourTexture("uColourTexture");
    // The value is the texture unit, matching GL_TEXTURE0 above.
    copy.SetUniform1i(kColourTexture, 0);
    glBindBuffer(GL_ARRAY_BUFFER, builtins_->copy.quadBuffer.name);
    glEnableVertexAttribArray(0);
    // Two floats per vertex make a stride of 8 bytes. The buffer belongs to the built-in set, so
    // it is only unbound here, not deleted.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    context_->UseProgram(nullptr);

    std::vector<uint8_t> read(kWidth * kHeight * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);

    // Stops after five bad pixels, and the break counts each pixel once. A copy that failed
    // completely would otherwise report 64 * 48 = 3072 of them.
    int wrong = 0;
    for (int i = 0; i < kWidth * kHeight && wrong < 5; ++i)
        for (int c = 0; c < 3; ++c)
            if (read[i * 4 + c] != pixels[i * 4 + c]) {
                ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << ") channel " << c << ": "
                              << int(read[i * 4 + c]) << " expected " << int(pixels[i * 4 + c]);
                ++wrong;
                break;
            }
}

// A 1 x 1 RGBA8 texture of one colour.
GLuint SolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t texel[4] = {r, g, b, a};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // Needed although there is a single texel, because the default filter expects mipmaps that
    // this texture doesn't have.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Clears the binding of whichever unit is active, so make all textures before binding any for
    // a draw. The caller deletes the returned name.
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Draws a utility program over the whole default framebuffer, with identity
// matrices, from four interleaved vertices whose attributes have the given
// float counts (bound to locations 0, 1, ...); returns the pixels, RGBA rows.
std::vector<uint8_t> DrawUtility(GlContext& context, ShaderProgram& program, const std::vector<int>& sizes,
                                 const std::vector<float>& vertices) {
    // Saves the state changed below. Textures and further uniforms are the caller's to set
    // beforehand; the program keeps its uniform values when it is made current again here.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_BLEND, GL_STENCIL_TEST, GL_CULL_FACE})
        glDisable(cap);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    context.UseProgram(&program);
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static const UniformName kWorld("uWorldMat");
    static const UniformName kViewProj("uViewProjMat");
    program.SetUniformMatrix4(kWorld, kIdentity, false);
    program.SetUniformMatrix4(kViewProj, kIdentity, false);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    int stride = 0;
    // Counted in floats: sizes {3, 2, 4} give a stride of 9, or 36 bytes, and byte offsets of 0,
    // 12 and 20. The vertex list must hold four times that many floats.
    for (int n : sizes) stride += n;
    int offset = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        glEnableVertexAttribArray(static_cast<GLuint>(i));
        glVertexAttribPointer(static_cast<GLuint>(i), sizes[i], GL_FLOAT, GL_FALSE, stride * 4,
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(offset * 4)));
        offset += sizes[i];
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The arrays are switched off before their buffer is deleted, so no later draw reads from it.
    for (size_t i = 0; i < sizes.size(); ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    context.UseProgram(nullptr);
    std::vector<uint8_t> read(kWidth * kHeight * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    glPopAttrib();
    return read;
}

const uint8_t* Pixel(const std::vector<uint8_t>& pixels, int x, int y) {
    // Row 0 is the bottom of the window. The pointer is into the given vector, so that must
    // outlive it, and the coordinates must lie within the window.
    return &pixels[(y * kWidth + x) * 4];
}

TEST_F(ShaderGlTest, DISABLED_BlendProgramShowsAQuarterOfEachTexture) {
    Open();
    ASSERT_TRUE(builtins_->Build());
    ShaderProgram& blend = builtins_->programs[5];
    GLuint textures[4] = {SolidTexture(255, 0, 0, 255), SolidTexture(0, 255, 0, 255),
                          SolidTexture(0, 0, 255, 255), SolidTexture(255, 255, 255, 255)};
    // Made current before the loop, because glUniform1i acts on the current program.
    context_->UseProgram(&blend);
    const char* names[4] = {"sTexture0", "sTexture1", "sTexture2", "sTexture3"};
    for (int i = 0; i < 4; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glUniform1i(glGetUniformLocation(blend.programName, names[i]), i);
    }
    // Every attribute but the position is the same at each corner: current
    // values (locations as the layout binds them) in place of arrays.
    for (GLuint t = 1; t <= 4; ++t) glVertexAttrib2f(t, 0.5f, 0.5f);
    // The four blend weights, a quarter for each texture; the line below sets the last attribute
    // to all ones, which leaves the sum unchanged.
    glVertexAttrib4f(5, 0.25f, 0.25f, 0.25f, 0.25f);
    glVertexAttrib4f(6, 1.0f, 1.0f, 1.0f, 1.0f);
    // With identity matrices these positions are clip coordinates, in strip order, and cover the
    // whole window.
    const std::vector<float> corners = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    std::vector<uint8_t> pixels = DrawUtility(*context_, blend, {3}, corners);
    // Counts down so that unit 0 is the active one afterwards.
    for (int i = 3; i >= 0; --i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    glDeleteTextures(4, textures);
    const uint8_t* p = Pixel(pixels, kWidth / 2, kHeight / 2);
    // Each channel is full in its own texture and in the white one: 0.25 + 0.25 = 0.5, or 127.5 of
    // 255. Rounding may go either way, hence the tolerance of 1.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], 128, 1) << "channel " << c;
}

TEST(ShaderGlProcess, BlendProgramShowsAQuarterOfEachTexture) {
    RunChildTest("ASAN_OPTIONS=detect_leaks=0",
                 "ShaderGlTest.DISABLED_BlendProgramShowsAQuarterOfEachTexture");
}

TEST(ShaderGlProcess, ChannelViewShowsRedAsBlackInTheRedQuadrant) {
    RunChildTest("ASAN_OPTIONS=detect_leaks=0",
                 "ShaderGlTest.DISABLED_ChannelViewShowsRedAsBlackInTheRedQuadrant");
}

TEST_F(ShaderGlTest, DISABLED_ChannelViewShowsRedAsBlackInTheRedQuadrant) {
    Open();
    ASSERT_TRUE(builtins_->Build());
    ShaderProgram& view = builtins_->programs[10];
    GLuint texture = SolidTexture(255, 0, 0, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    context_->UseProgram(&view);
    glUniform1i(glGetUniformLocation(view.programName, "sTexture"), 0);
    // Each row is x, y, u, v, so the texture coordinates run from 0 to 1 across the window and
    // split it into four equal quadrants.
    const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}};
    std::vector<float> vertices;
    // Adds z = 0 and four ones, which makes the nine floats per vertex that the sizes {3, 2, 4}
    // describe.
    for (const auto& c : corners) vertices.insert(vertices.end(), {c[0], c[1], 0.0f, c[2], c[3], 1, 1, 1, 1});
    std::vector<uint8_t> pixels = DrawUtility(*context_, view, {3, 2, 4}, vertices);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    // Red quadrant (u, v < 0.5) shows 1 - 1 = black; green, blue and alpha
    // are 0 in the texture, so their quadrants are white.
    EXPECT_EQ(Pixel(pixels, kWidth / 4, kHeight / 4)[0], 0);
    // Samples the quadrant centres (48, 12), (16, 36) and (48, 36), well away from the borders
    // between them.
    for (auto [x, y] : {std::pair{3 * kWidth / 4, kHeight / 4},
                        {kWidth / 4, 3 * kHeight / 4},
                        {3 * kWidth / 4, 3 * kHeight / 4}})
        EXPECT_EQ(Pixel(pixels, x, y)[0], 255) << x << ", " << y;
}

TEST_F(ShaderGlTest, ContextLossReleasesAndRestoreRebuilds) {
    Open();
    ASSERT_TRUE(builtins_->Build());
    // Only the event is sent and the real context lives on, so this checks the reaction to a loss:
    // every name has to drop to 0.
    builtins_->OnContextEvent(kGlContextLost);
    for (const ShaderProgram& p : builtins_->programs) EXPECT_EQ(p.programName, 0u);
    EXPECT_EQ(builtins_->copy.quadBuffer.name, 0u);
    // The event alone must bring the programs and the quad buffer back, with no further call of
    // Build().
    builtins_->OnContextEvent(kGlContextRestored);
    EXPECT_TRUE(builtins_->programs[0].IsReady());
    EXPECT_TRUE(builtins_->copy.programs[CopyPrograms::kColour].IsReady());
    EXPECT_NE(builtins_->copy.quadBuffer.name, 0u);
}

TEST_F(ShaderGlTest, WithoutSourcesNothingIsBuilt) {
    Open();
    // Taken away after Open has set them and before the first Build(), which must then return
    // false and create no GL object.
    BuiltinPrograms::SetSources(nullptr);
    EXPECT_FALSE(builtins_->Build());
    EXPECT_FALSE(builtins_->programs[0].IsReady());
    EXPECT_EQ(builtins_->copy.quadBuffer.name, 0u);
}

TEST(ShaderGlProcess, PackedLuminanceReadsBackWhatWasWritten) {
    RunChildTest("ASAN_OPTIONS=detect_leaks=0", "ShaderGlTest.DISABLED_PackedLuminanceReadsBackWhatWasWritten");
}

// Draws `program` over a 1 x 1 RGBA8 texture of `fbo` with a constant
// texture coordinate; the quad's positions are at location 0.
void DrawTexel(GlContext& context, ShaderProgram& program, GLuint fbo) {
    // Stays bound on return, so a glReadPixels after the call reads the texel just drawn.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, 1, 1);
    context.UseProgram(&program);
    const float corners[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    // The array at location 1 isn't enabled, so every vertex gets this constant and the program
    // samples the middle of the texture.
    glVertexAttrib2f(1, 0.5f, 0.5f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    context.UseProgram(nullptr);
}

// On a device without float targets the luminance lives in RGBA8: the log
// as log / 32 + 0.5 and the average itself as it is, each read back by its
// own unpacking.
TEST_F(ShaderGlTest, DISABLED_PackedLuminanceReadsBackWhatWasWritten) {
    Open();
    struct Case {
        const char* output;
        const char* unpack;
        float value;
        // Equals value times scale: -3 * -0.25 = 0.75 and 2 * 0.25 = 0.5. The factor is needed
        // because an RGBA8 target clamps to 0..1, which would lose a negative log or one above 1.
        float shown;  // what the reader draws: the value read back, scaled into 0..1
        const char* scale;
    };
    const Case cases[] = {
        {"OutputLuminanceExpFloat", "UnpackLuminanceExpFloat", 0.25f, 0.25f, "1.0"},
        {"OutputLuminanceExpFloat", "UnpackLuminanceExpFloat", 0.8f, 0.8f, "1.0"},
        {"OutputLuminanceLogFloat", "UnpackLuminanceLogFloat", -3.0f, 0.75f, "-0.25"},
        {"OutputLuminanceLogFloat", "UnpackLuminanceLogFloat", 2.0f, 0.5f, "0.25"},
    };
    const String quad = PostProcessQuadShaderSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + std::to_string(c.value));
        FragmentShaderSourceStream write;
        // Writer and reader are given the same argument here, so that the packing and the
        // unpacking belong together.
        write << LuminanceOutputSource(2) << "uniform float uValue;\nvoid main()\n{\n    " << c.output
              << "(uValue);\n}\n";
        FragmentShaderSourceStream read;
        read << LuminanceOutputSource(2) << "uniform sampler2D sPacked;\nin vec2 vTexCoord;\nvoid main()\n{\n"
             << "    gl_FragColor = vec4(" << c.unpack << "(texture2DLodCompat(sPacked, vTexCoord, 0.0)) * "
             << c.scale << ", 0.0, 0.0, 1.0);\n}\n";
        ShaderProgram& writer = Build(quad, write.Text(), {"aPos", "aTexCoord"}, "writer");
        ShaderProgram& reader = Build(quad, read.Text(), {"aPos", "aTexCoord"}, "reader");
        ASSERT_TRUE(writer.IsReady() && reader.IsReady());

        // Two textures, because the reader samples the first while it draws into the second;
        // reading from the texture being drawn to is undefined.
        GLuint textures[2] = {SolidTexture(0, 0, 0, 0), SolidTexture(0, 0, 0, 0)};
        GLuint fbos[2] = {};
        glGenFramebuffers(2, fbos);
        for (int i = 0; i < 2; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbos[i]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
            ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        }
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        for (GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_BLEND, GL_STENCIL_TEST, GL_CULL_FACE})
            glDisable(cap);
        // The uniform goes to the current program, so the writer is selected before its value is
        // set, and the reader likewise below.
        context_->UseProgram(&writer);
        glUniform1f(glGetUniformLocation(writer.programName, "uValue"), c.value);
        DrawTexel(*context_, writer, fbos[0]);
        context_->UseProgram(&reader);
        glUniform1i(glGetUniformLocation(reader.programName, "sPacked"), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        // Leaves the second framebuffer bound, which is where the glReadPixels below takes its
        // texel from.
        DrawTexel(*context_, reader, fbos[1]);
        glBindTexture(GL_TEXTURE_2D, 0);
        uint8_t texel[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glPopAttrib();
        // glPopAttrib doesn't restore framebuffer bindings, so the default one is bound again by
        // hand before the others are deleted.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(2, fbos);
        glDeleteTextures(2, textures);
        // Allows 3 steps of 255, since the value is rounded to bytes when it is packed and again
        // when the reader draws it.
        EXPECT_NEAR(texel[0], c.shown * 255.0f, 3.0f);
    }
}

}  // namespace
}  // namespace kel

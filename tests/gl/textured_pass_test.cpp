// Copies from the current render target into a texture on both driver paths,
// and the full-screen textured pass, on the real driver.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/shader_program.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "gl_checked_context.h"
#include "gl_program_fixture.h"

namespace kel {
namespace {

using test::GlCheckedContext;
using test::GlProgramTest;

// Checks pixel by pixel that a copy out of the bound render target, and a pass that draws a
// texture over a target, put the right colours in the right places. Both fixtures fill a texture
// with PatternAt colours through Upload; the tests then make their context calls and read the
// result back from GL. Upload and ReadBack bind textures behind the state cache, so both end by
// restoring the binding the cache records. Clean-up unbinds targets and programs before deleting
// them.
constexpr int kSize = 8;

// A distinct colour for every pixel, so a shifted copy cannot pass.
uint32_t PatternAt(int x, int y) {
    // Red follows x and green follows y, so (3, 1) gives red 91, green 32, blue 7, alpha 255.
    // Coordinates up to 8 keep both terms within a byte; 9 would give 271 and spill into the next
    // channel. Blue and alpha are never zero, so no pattern pixel equals a cleared one.
    return static_cast<uint32_t>(x * 30 + 1) | (static_cast<uint32_t>(y * 30 + 2) << 8) | (7u << 16) |
           (255u << 24);
}

// Writes RGBA8 pixels into a 2D texture around the cache, then puts the
// active unit's binding back as the cache has it.
void Upload(GlContext& context, const Texture& texture, int w, int h, const std::vector<uint32_t>& pixels) {
    glBindTexture(GL_TEXTURE_2D, texture.Name());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL reads w * h pixels from the bare pointer, so the vector must hold at least that many.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    context.RebindActiveTexture();
}

std::vector<uint32_t> ReadBack(GlContext& context, const Texture& texture, int w, int h) {
    // The filler shows up in a comparison if the read writes nothing, where zeros would pass for
    // an untouched texture.
    std::vector<uint32_t> pixels(static_cast<size_t>(w * h), 0xDEADBEEFu);
    glBindTexture(GL_TEXTURE_2D, texture.Name());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the whole of level 0 whatever w and h say, so they must be the texture's real size or
    // GL writes past the end of the vector.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    context.RebindActiveTexture();
    return pixels;
}

class CopyToTextureTest : public GlCheckedContext {
protected:
    void SetUp() override {
        GlCheckedContext::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so without this check the lines
        // below would run after a failed set-up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(source_.Create(kSize, kSize, TextureFormat::RGBA8, false, false, 0, 0));
        ASSERT_TRUE(destination_.CreateRgba8(kSize, kSize, false, false, false));
        std::vector<uint32_t> pattern(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) pattern[y * kSize + x] = PatternAt(x, y);
        Upload(*context_, *source_.colourTextures[0], kSize, kSize, pattern);
        Upload(*context_, destination_, kSize, kSize, std::vector<uint32_t>(kSize * kSize, 0u));
    }
    void BeforeContextGoes() override {
        // The cache keeps a pointer to the bound target, so it is unbound before source_ loses its
        // GL objects.
        BindRenderTarget(*context_, nullptr);
        source_.DeleteGlObjects();
        destination_.Destroy();
    }

    RenderTarget source_;
    Texture destination_;
};

TEST_F(CopyToTextureTest, CopiesFromRowZeroOnBothPaths) {
    const bool copyImage = GLEW_ARB_copy_image || GLEW_VERSION_4_3;
    for (const bool useCopyImage : {true, false}) {
        // A driver without copy-image support still runs the second round; forcing the flag on
        // there could reach an entry point it does not have.
        if (useCopyImage && !copyImage) continue;
        SCOPED_TRACE(useCopyImage ? "copy-image path" : "copy-tex-sub-image path");
        device_->hasCopyImageNonIntel = useCopyImage;
        // Wipes the first round's result, since a second copy that did nothing would otherwise
        // pass on the pixels left behind.
        Upload(*context_, destination_, kSize, kSize, std::vector<uint32_t>(kSize * kSize, 0u));
        BindRenderTarget(*context_, &source_);
        // Taken before the copy, while the GL query below reads whichever unit is active by then,
        // so the comparison relies on the copy leaving the active unit alone.
        const uint32_t activeUnit = context_->stateCache->activeTextureUnit;
        context_->CopyToTexture(&destination_, 2, 1, 3, 4, 2);

        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<uint32_t>(bound), context_->stateCache->boundTextures[activeUnit])
            << "the active unit holds what the cache says";

        const std::vector<uint32_t> got = ReadBack(*context_, destination_, kSize, kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 3;
                // Undoes the offsets of the copy, which moves a 4 by 2 block from (3, 0) to (2,
                // 1): destination (5, 2) must hold source (5 - 2 + 3, 2 - 1) = (6, 1). Outside the
                // block the zeros must survive.
                const uint32_t want = inside ? PatternAt(x - 2 + 3, y - 1) : 0u;
                EXPECT_EQ(got[y * kSize + x], want) << "at " << x << "," << y;
            }
    }
}

TEST_F(CopyToTextureTest, NothingWithoutTextureOrTarget) {
    device_->hasCopyImageNonIntel = false;
    BindRenderTarget(*context_, nullptr);
    context_->CopyToTexture(&destination_, 0, 0, 0, 4, 4);
    BindRenderTarget(*context_, &source_);
    context_->CopyToTexture(nullptr, 0, 0, 0, 4, 4);
    // SetUp left the destination at zero, so one read at the end would show pixels written by
    // either call.
    const std::vector<uint32_t> got = ReadBack(*context_, destination_, kSize, kSize);
    EXPECT_EQ(got, std::vector<uint32_t>(kSize * kSize, 0u));
}

const char* const kAttributes[2] = {"aPos", "aTexCoord"};

const char* kPassVertex =
    "#version 130\n"
    "in vec3 aPos;\n"
    "in vec2 aTexCoord;\n"
    "out vec2 vTexCoord;\n"
    "void main() { vTexCoord = aTexCoord; gl_Position = vec4(aPos.xy, 0.0, 1.0); }\n";

const char* kPassFragment =
    "#version 130\n"
    "uniform sampler2D sSource;\n"
    "in vec2 vTexCoord;\n"
    "out vec4 oColour;\n"
    "void main() { oColour = texture(sSource, vTexCoord); }\n";

// Must match the sampler's name in kPassFragment.
const UniformName kSource("sSource");

class TexturedPassTest : public GlProgramTest {
protected:
    void SetUp() override {
        GlProgramTest::SetUp();
        if (HasFatalFailure()) return;
        quad_ = std::make_unique<FullScreenQuad>();
        program_ = std::make_unique<ShaderProgram>();
        ASSERT_TRUE(program_->CreateFromSource(kPassVertex, kPassFragment, kAttributes, 2, 0))
            << program_->failureLog.CStr();
        // The same 4 by 4 size as the target drawn to, so texel centres fall on pixel centres and
        // the colours arrive unblended, which is what allows an exact comparison.
        ASSERT_TRUE(texture_2d_.CreateRgba8(4, 4, false, false, false));
        std::vector<uint32_t> pattern(16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) pattern[y * 4 + x] = PatternAt(x, y);
        Upload(*context_, texture_2d_, 4, 4, pattern);
    }
    void DropPrograms() override {
        // SetUp may have stopped before there was a context; the members below are released either
        // way.
        if (context_) {
            BindRenderTarget(*context_, nullptr);
            context_->UseProgram(nullptr);
        }
        texture_2d_.Destroy();
        quad_.reset();
        program_.reset();
    }

    // These two are held by pointer so that they are constructed in SetUp, after the base set-up,
    // and destroyed in DropPrograms rather than with the fixture.
    std::unique_ptr<FullScreenQuad> quad_;
    std::unique_ptr<ShaderProgram> program_;
    Texture texture_2d_;
};

TEST_F(TexturedPassTest, DrawsTheTextureOverTheTarget) {
    RenderTarget target;
    ASSERT_TRUE(target.Create(4, 4, TextureFormat::RGBA8, false, false, 0, 0));
    BindRenderTarget(*context_, &target);
    const float black[4] = {0, 0, 0, 0};
    // A pixel the pass misses stays zero and so differs from the pattern in blue and alpha.
    context_->ClearColour(black);
    const int32_t draws = context_->drawCalls;

    context_->DrawTexturedPass(*quad_, &target, texture_2d_, kSource, program_.get());

    EXPECT_EQ(context_->drawCalls, draws + 1);
    EXPECT_EQ(context_->stateCache->viewport[2], 4);
    EXPECT_EQ(context_->stateCache->viewport[3], 4);
    EXPECT_EQ(context_->stateCache->currentRenderTarget, &target);
    std::vector<uint32_t> got(16, 0);
    glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(got[y * 4 + x], PatternAt(x, y)) << "at " << x << "," << y;
    BindRenderTarget(*context_, nullptr);
    target.DeleteGlObjects();
}

TEST_F(TexturedPassTest, TargetWithoutA2DColourTextureDrawsNothing) {
    Texture multisample;
    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.format = TextureFormat::RGBA8;
    desc.samples = 4;
    ASSERT_TRUE(multisample.Create(desc, nullptr, 0));
    // The case rests on this: the target's only colour texture must not be a plain 2D one.
    ASSERT_EQ(multisample.target, static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE));
    RenderTarget target;
    Texture* colours[1] = {&multisample};
    ASSERT_TRUE(target.CreateFromTextures(colours, 1, nullptr, 0));
    const int32_t draws = context_->drawCalls;
    const int32_t triangles = context_->triangles;

    context_->DrawTexturedPass(*quad_, &target, texture_2d_, kSource, program_.get());

    EXPECT_EQ(context_->drawCalls, draws);
    EXPECT_EQ(context_->triangles, triangles);
    EXPECT_EQ(context_->stateCache->currentRenderTarget, &target) << "the target is still bound";
    EXPECT_NE(context_->stateCache->boundTextures[1], texture_2d_.Name()) << "no texture bound for the draw";
    // The order matters: unbind the target, delete it, then destroy the texture it was built on.
    BindRenderTarget(*context_, nullptr);
    target.DeleteGlObjects();
    multisample.Destroy();
}

}  // namespace
}  // namespace kel

// Texture blits and shader copies between render targets on the real driver
// (llvmpipe), read back against values worked out here.
#include "gl/draw/target_blits.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "gl/buffers/full_screen_quad.h"
#include "gl/builtin_programs.h"
#include "gl/device/gl_context.h"
#include "gl/gl_program_fixture.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "shader/state/builtin_program_texts.h"

namespace kel {
namespace {

// A different colour for every texel, so a shifted or flipped copy fails.
uint32_t PatternAt(int x, int y) {
    // Red is in the low byte, as the RGBA byte uploads expect on a little-endian machine: (1, 2)
    // gives red 32, green 67, blue 29. Red and green are not masked, so x and y must stay at 8 or
    // below; x = 9 would give 264 and spill into green.
    return static_cast<uint32_t>(x * 29 + 3) | (static_cast<uint32_t>(y * 31 + 5) << 8) |
           (static_cast<uint32_t>((x * 7 + y * 11) & 0xFF) << 16) | (255u << 24);
}

// Channels 0 to 3 are red, green, blue and alpha, from the low byte up.
int Channel(uint32_t pixel, int c) {
    return static_cast<int>((pixel >> (8 * c)) & 0xFF);
}

// Depths below the cleared 1.0 that rise and fall across the image, so the
// farthest of a block is not always at the same corner.
float DepthAt(int x, int y, int w) {
    // Results run from 1/128 to 97/128 and are exact in a float. The remainder makes them wrap: at
    // width 8, (0, 1) gives 62/128 but (1, 1) only 2/128. The width takes part, so an expected
    // value needs the width of the texture, not of the target.
    return static_cast<float>((x * 37 + y * 53 + w) % 97 + 1) / 128.0f;
}

class TargetBlitTest : public test::GlProgramTest {
protected:
    void SetUp() override {
        GlProgramTest::SetUp();
        // A failed assertion in the base SetUp returns from that function only. Without this check
        // the code below would go on with a context that may not exist.
        if (HasFatalFailure()) return;
        presets_ = std::make_unique<RenderStatePresets>();
        // The presets and the program sources are reached through global pointers, so both are
        // registered before the programs are built. The objects behind them are members and stay
        // alive until DropPrograms clears those pointers.
        RenderStatePresets::Slot() = presets_.get();
        BuiltinPrograms::SetSources(&texts_);
        builtins_ = std::make_unique<BuiltinPrograms>();
        ASSERT_TRUE(builtins_->Build());
        quad_ = std::make_unique<FullScreenQuad>();
    }
    void DropPrograms() override {
        // The context can be missing when SetUp failed early. Otherwise the target and program are
        // unbound first, so that the context does not keep pointing at objects deleted below.
        if (context_) {
            BindRenderTarget(*context_, nullptr);
            context_->UseProgram(nullptr);
        }
        // Targets go before the textures attached to them, and the GL names are released before
        // the wrapper objects are destroyed.
        for (auto& t : targets_) t->DeleteGlObjects();
        for (auto& t : textures_) t->Destroy();
        targets_.clear();
        textures_.clear();
        quad_.reset();
        builtins_.reset();
        // Cleared only after the programs are gone. A pointer left behind would refer to a member
        // of a fixture that no longer exists when the next test starts.
        BuiltinPrograms::SetSources(nullptr);
        RenderStatePresets::Slot() = nullptr;
        presets_.reset();
    }

    Texture& ColourTexture(int w, int h, uint32_t samples = 1) {
        textures_.push_back(std::make_unique<Texture>());
        TextureDesc desc;
        desc.width = static_cast<uint32_t>(w);
        desc.height = static_cast<uint32_t>(h);
        desc.format = TextureFormat::RGBA8;
        desc.samples = samples;
        EXPECT_TRUE(textures_.back()->Create(desc, nullptr, 0));
        // A multisampled texture cannot be filled with glTexSubImage2D, so it is returned without
        // content and the caller has to clear it through a target.
        if (samples == 1) {
            std::vector<uint32_t> pixels(static_cast<size_t>(w * h));
            // Row 0 goes first, which is the bottom row in GL. glReadPixels returns rows in the
            // same order, so the tests compare index by index without a flip.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) pixels[y * w + x] = PatternAt(x, y);
            glBindTexture(GL_TEXTURE_2D, textures_.back()->Name());
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            // The plain glBindTexture above went past the context's own record of bindings. This
            // puts the recorded texture back, so later draws do not sample the wrong one.
            context_->RebindActiveTexture();
        }
        return *textures_.back();
    }

    Texture& DepthTexture(int w, int h) {
        textures_.push_back(std::make_unique<Texture>());
        TextureDesc desc;
        desc.width = static_cast<uint32_t>(w);
        desc.height = static_cast<uint32_t>(h);
        desc.format = TextureFormat::DEPTH32F;
        // A 32-bit float format keeps the uploaded depths exactly, which is what allows the tight
        // 1e-5 tolerance in the tests.
        EXPECT_TRUE(textures_.back()->Create(desc, nullptr, 0));
        std::vector<float> depths(static_cast<size_t>(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) depths[y * w + x] = DepthAt(x, y, w);
        glBindTexture(GL_TEXTURE_2D, textures_.back()->Name());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        context_->RebindActiveTexture();
        return *textures_.back();
    }

    RenderTarget& Target(Texture* colour, Texture* depth) {
        targets_.push_back(std::make_unique<RenderTarget>());
        Texture* colours[1] = {colour};
        // A null colour texture gives a count of zero and so a depth-only target. The textures
        // stay in the fixture's own list and must outlive the target.
        EXPECT_TRUE(targets_.back()->CreateFromTextures(colours, colour != nullptr ? 1 : 0, depth, 0));
        return *targets_.back();
    }

    // An RGBA8 target with an owned depth attachment, colour and depth cleared.
    RenderTarget& EmptyTarget(int w, int h, bool depth) {
        targets_.push_back(std::make_unique<RenderTarget>());
        EXPECT_TRUE(targets_.back()->Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                            TextureFormat::RGBA8, false, false, depth ? 24 : 0, 0));
        // Tests rely on this start: colour still at 0 shows that a blit wrote none, and depth
        // starts at 1.0, a value DepthAt never gives.
        Clear(*targets_.back(), 0u);
        return *targets_.back();
    }

    void Clear(RenderTarget& target, uint32_t rgba) {
        // The previous target is bound again at the end, so a test can clear or read one target
        // without losing the source it has bound. The two read helpers do the same.
        RenderTarget* previous = context_->stateCache->currentRenderTarget;
        BindRenderTarget(*context_, &target);
        // glClear obeys the depth mask, so with writes switched off the depth would keep its old
        // values.
        glDepthMask(GL_TRUE);
        glClearColor(Channel(rgba, 0) / 255.0f, Channel(rgba, 1) / 255.0f, Channel(rgba, 2) / 255.0f,
                     Channel(rgba, 3) / 255.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT |
                (target.depthTexture || target.depthRenderbuffer ? GL_DEPTH_BUFFER_BIT : 0));
        // Back to what the cache holds.
        const DepthStencilState cached = context_->stateCache->depthStencil;
        // glDepthMask was called past the cache, which still holds the earlier state. An ordinary
        // set could find nothing to change, so the state is sent again by force.
        context_->ForceDepthStencilState(cached);
        BindRenderTarget(*context_, previous);
    }

    std::vector<uint32_t> ReadColour(RenderTarget* target, int w, int h) {
        RenderTarget* previous = context_->stateCache->currentRenderTarget;
        BindRenderTarget(*context_, target);
        // The buffer starts with a conspicuous value, so pixels the read did not fill show up as
        // mismatches instead of passing as black. A null target reads the window.
        std::vector<uint32_t> got(static_cast<size_t>(w * h), 0xDEADBEEFu);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        BindRenderTarget(*context_, previous);
        return got;
    }

    std::vector<float> ReadDepth(RenderTarget& target, int w, int h) {
        RenderTarget* previous = context_->stateCache->currentRenderTarget;
        BindRenderTarget(*context_, &target);
        // -1 lies outside the depth range, so a read that fails cannot look like a real depth.
        std::vector<float> got(static_cast<size_t>(w * h), -1.0f);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, got.data());
        BindRenderTarget(*context_, previous);
        return got;
    }

    // Hands out borrowed pointers, good until DropPrograms resets the quad and the programs. Each
    // blit asks for them anew.
    BlitResources Resources() { return BlitResources{quad_.get(), builtins_.get()}; }

    std::unique_ptr<RenderStatePresets> presets_;
    BuiltinProgramTexts texts_;
    std::unique_ptr<BuiltinPrograms> builtins_;
    std::unique_ptr<FullScreenQuad> quad_;
    // The helpers return references to these objects. Holding them by pointer keeps the references
    // valid when the vector grows and moves its elements.
    std::vector<std::unique_ptr<Texture>> textures_;
    std::vector<std::unique_ptr<RenderTarget>> targets_;
};

// A cube of one colour a face, the faces +x to -z in order.
constexpr uint32_t kFaceColours[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u,
                                      0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};

TEST_F(TargetBlitTest, ACubeSourceLandsOnTheFaceTheCubeTargetHasAttached) {
    constexpr int kSize = 4;
    TextureDesc desc;
    desc.width = desc.height = kSize;
    desc.format = TextureFormat::RGBA8;
    desc.levels = 1;
    desc.renderTarget = 1;
    // Six null level lists create the cubes with storage but no content; the source's faces are
    // uploaded below.
    const TextureLevelList* none[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // These are locals outside the fixture's lists, so DropPrograms does not know them and the
    // test has to release them itself at the end.
    TextureCube source, onto;
    ASSERT_TRUE(source.Create(desc, none));
    ASSERT_TRUE(onto.Create(desc, none));
    glBindTexture(GL_TEXTURE_CUBE_MAP, source.Name());
    for (int face = 0; face < 6; ++face) {
        const std::vector<uint32_t> texels(kSize * kSize, kFaceColours[face]);
        glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, kSize, kSize, GL_RGBA,
                        GL_UNSIGNED_BYTE, texels.data());
    }
    context_->RebindActiveTexture();
    RenderTarget target;
    Texture* colour = &onto;
    ASSERT_TRUE(target.CreateFromTextures(&colour, 1, nullptr, 0));
    // Face +y of the target takes the draw.
    BindRenderTarget(*context_, &target);
    // The attachment belongs to the framebuffer object, so it survives unbinding and binding
    // again. The clear, the blit and the first read therefore all work on face +y.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_Y, onto.Name(),
                           0);
    Clear(target, 0u);
    // With nothing bound, the blit has to bind the target itself to hit it.
    BindRenderTarget(*context_, nullptr);

    BlitTextureToTarget(Resources(), *context_, &target, source);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint32_t> got = ReadColour(&target, kSize, kSize);
    // Index 5 is the -z face. The six source faces have six different colours, so a lookup in any
    // other direction would be noticed.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], kFaceColours[5]) << "texel " << i << ": the -z face, drawn white-lit";
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, onto.Name(),
                           0);
    const std::vector<uint32_t> untouched = ReadColour(&target, kSize, kSize);
    EXPECT_EQ(untouched[0], 0u) << "another face of the target stays as it was";
    // The target is unbound before its GL objects are deleted, and it goes before the cube texture
    // attached to it.
    BindRenderTarget(*context_, nullptr);
    target.DeleteGlObjects();
    source.Destroy();
    onto.Destroy();
}

TEST(ResolveProgramSlot, FollowsTheMaskSourceAndSize) {
    constexpr uint32_t kBoth = kResolveColour | kResolveDepth;
    // The input of one choice and the slot expected for it, where -1 means there is nothing to
    // draw.
    struct Case {
        uint32_t mask;
        bool colourMs, depthMs, downsampled;
        int32_t slot;
    };
    // With both bits set, the multisample slots 5 and 6 need both textures to be multisampled; one
    // alone falls back to 0 or 1. With a single bit only that texture counts, and colour ignores
    // the downsampling. For plain depth the order is turned round: 4 at the same size and 3 when
    // downsampled. A mask without a known bit gives -1.
    const Case cases[] = {
        {kBoth, true, true, false, 5},
        {kBoth, true, true, true, 6},
        {kBoth, true, false, false, 0},
        {kBoth, false, true, true, 1},
        {kBoth, false, false, false, 0},
        {kBoth, false, false, true, 1},
        {kResolveColour, true, false, false, 7},
        {kResolveColour, true, false, true, 7},
        {kResolveColour, false, true, false, 2},
        {kResolveColour, false, false, true, 2},
        {kResolveDepth, false, true, false, 8},
        {kResolveDepth, true, true, true, 9},
        {kResolveDepth, false, false, false, 4},
        {kResolveDepth, true, false, true, 3},
        {0u, true, true, true, -1},
        {0x8000u, false, false, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveProgramSlot(c.mask, c.colourMs, c.depthMs, c.downsampled), c.slot)
            << "mask " << c.mask << " ms " << c.colourMs << c.depthMs << " down " << c.downsampled;
}

TEST_F(TargetBlitTest, DrawsATextureOverATargetOrTheWindow) {
    Texture& source = ColourTexture(8, 8);
    // The blit samples with the texture's own filter: point, to stretch it texel by texel.
    source.SetSampler(presets_->sampler[kSamplerPointClamp]);
    context_->RebindActiveTexture();
    RenderTarget& target = EmptyTarget(8, 8, false);
    // The cast gives both list entries the same pointer type, without which the loop's list type
    // cannot be deduced. A null target stands for the window.
    for (RenderTarget* onto : {&target, static_cast<RenderTarget*>(nullptr)}) {
        SCOPED_TRACE(onto != nullptr ? "target" : "window");
        const int w = onto != nullptr ? 8 : context_->width;
        const int h = onto != nullptr ? 8 : context_->height;
        const int32_t draws = context_->drawCalls;
        // Copied out before the blit, since the cached array itself may change during the draw.
        const std::vector<int32_t> viewport(context_->stateCache->viewport,
                                            context_->stateCache->viewport + 4);
        BlitTextureToTarget(Resources(), *context_, onto, source);
        EXPECT_EQ(context_->drawCalls, draws + 1);
        EXPECT_EQ(std::vector<int32_t>(context_->stateCache->viewport, context_->stateCache->viewport + 4),
                  viewport)
            << "the viewport is put back";
        const std::vector<uint32_t> got = ReadColour(onto, w, h);
        // The source stretched over the destination: nearest texel of each centre.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The integer division finds the source texel: at width 8 each pixel maps to
                // itself, and at a width of 64 pixel 13 would take texel 104 / 64 = 1.
                const uint32_t want = PatternAt(x * 8 / w, y * 8 / h);
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(Channel(got[y * w + x], c), Channel(want, c), 1) << "at " << x << "," << y;
            }
    }
}

TEST_F(TargetBlitTest, DepthSourceWritesDepthOnlyWhereTheTargetHasDepth) {
    Texture& depth = DepthTexture(8, 8);
    RenderTarget& withDepth = EmptyTarget(8, 8, true);
    BlitTextureToTarget(Resources(), *context_, &withDepth, depth);
    const std::vector<float> depths = ReadDepth(withDepth, 8, 8);
    // The index runs row by row, so i % 8 is x and i / 8 is y.
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(depths[i], DepthAt(i % 8, i / 8, 8), 1e-5f) << "texel " << i;
    EXPECT_EQ(ReadColour(&withDepth, 8, 8), std::vector<uint32_t>(64, 0u)) << "no colour written";

    // Without a depth attachment the depth is drawn as colour.
    RenderTarget& colourOnly = EmptyTarget(8, 8, false);
    BlitTextureToTarget(Resources(), *context_, &colourOnly, depth);
    const std::vector<uint32_t> got = ReadColour(&colourOnly, 8, 8);
    // The depth arrives in red, rounded to 8 bits: texel 1 has depth 46/128 = 0.359, which becomes
    // 92.
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR(Channel(got[i], 0), std::lround(DepthAt(i % 8, i / 8, 8) * 255.0f), 1) << "texel " << i;
}

TEST_F(TargetBlitTest, ResolveCopiesColourAndDepthAtTheSameSize) {
    Texture& colour = ColourTexture(8, 8);
    Texture& depth = DepthTexture(8, 8);
    RenderTarget& source = Target(&colour, &depth);
    RenderTarget& target = EmptyTarget(8, 8, true);
    // The resolve is not given its source. It reads from whatever target is current, so the source
    // has to be bound right before the call.
    BindRenderTarget(*context_, &source);
    ResolveWithShader(builtins_->copy, *context_, &target, kResolveColour | kResolveDepth, 8, 8);
    EXPECT_EQ(context_->stateCache->currentRenderTarget, &source) << "the source stays current";
    const std::vector<uint32_t> got = ReadColour(&target, 8, 8);
    const std::vector<float> depths = ReadDepth(target, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(Channel(got[y * 8 + x], c), Channel(PatternAt(x, y), c), 1) << x << "," << y;
            ASSERT_NEAR(depths[y * 8 + x], DepthAt(x, y, 8), 1e-5f) << x << "," << y;
        }
}

TEST_F(TargetBlitTest, ResolveDownsamplesToTheFarthestDepth) {
    Texture& colour = ColourTexture(8, 8);
    Texture& depth = DepthTexture(8, 8);
    RenderTarget& source = Target(&colour, &depth);
    RenderTarget& target = EmptyTarget(4, 4, true);
    BindRenderTarget(*context_, &source);
    ResolveWithShader(builtins_->copy, *context_, &target, kResolveColour | kResolveDepth, 4, 4);
    const std::vector<uint32_t> got = ReadColour(&target, 4, 4);
    const std::vector<float> depths = ReadDepth(target, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Each target centre falls on the corner of a 2 x 2 source block:
            // bilinear colour is its mean, depth its maximum.
            float farthest = 0.0f;
            int sum[4] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // For the block at the origin the four depths are 9, 46, 62 and 2 over 128, so
                    // 62/128 is expected. An average or a fixed corner such as the first would
                    // give a different number.
                    farthest = std::max(farthest, DepthAt(2 * x + dx, 2 * y + dy, 8));
                    for (int c = 0; c < 4; ++c) sum[c] += Channel(PatternAt(2 * x + dx, 2 * y + dy), c);
                }
            // A mean can lie between two byte values: red at the origin averages 3, 32, 3 and 32
            // to 17.5. The tolerance of 1.5 leaves room for that half and for filter rounding.
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(Channel(got[y * 4 + x], c), sum[c] / 4.0, 1.5)
                    << x << "," << y << " channel " << c;
            ASSERT_NEAR(depths[y * 4 + x], farthest, 1e-5f) << x << "," << y;
        }
}

TEST_F(TargetBlitTest, DepthOnlyResolveOnePixelNarrowerTakesTheNearestTexel) {
    Texture& depth = DepthTexture(8, 8);
    RenderTarget& source = Target(nullptr, &depth);
    RenderTarget& target = EmptyTarget(7, 8, true);
    BindRenderTarget(*context_, &source);
    ResolveWithShader(builtins_->copy, *context_, &target, kResolveDepth, 7, 8);
    const std::vector<float> depths = ReadDepth(target, 7, 8);
    // A width of 7 against 8 does not count as downsampling, so no maximum is taken. The columns
    // read are 0, 1, 2, 4, 5, 6 and 7: the centre of pixel 3 maps to exactly 4.0, and texel 3 is
    // skipped.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 7; ++x) {
            // Point sampling at each target centre, stretched over the source.
            const int sx = static_cast<int>((x + 0.5) * 8.0 / 7.0);
            ASSERT_NEAR(depths[y * 7 + x], DepthAt(sx, y, 8), 1e-5f) << x << "," << y;
        }
    EXPECT_EQ(ReadColour(&target, 7, 8), std::vector<uint32_t>(56, 0u)) << "no colour written";
}

TEST_F(TargetBlitTest, ResolvesAMultisampledColourTarget) {
    Texture& multisample = ColourTexture(8, 8, 4);
    RenderTarget& source = Target(&multisample, nullptr);
    // The clear gives each sample of a pixel the same colour, so averaging them changes nothing
    // and the result can be compared exactly.
    Clear(source, 0xFF40A020u);
    RenderTarget& target = EmptyTarget(8, 8, false);
    BindRenderTarget(*context_, &source);
    ResolveWithShader(builtins_->copy, *context_, &target, kResolveColour, 8, 8);
    EXPECT_EQ(ReadColour(&target, 8, 8), std::vector<uint32_t>(64, 0xFF40A020u));
}

TEST_F(TargetBlitTest, AnEmptyMaskTheWindowAsSourceOrAFailedProgramLeavesTheTargetAlone) {
    Texture& colour = ColourTexture(8, 8);
    RenderTarget& source = Target(&colour, nullptr);
    RenderTarget& target = EmptyTarget(8, 8, false);
    // A colour other than the usual zero shows both a stray draw and a stray clear.
    Clear(target, 0xFF123456u);
    const int32_t draws = context_->drawCalls;
    BindRenderTarget(*context_, &source);
    // Three calls that must do nothing: an empty mask, the window as the current target, and a
    // program that has lost its GL name. The draw count is compared once after all three, so it
    // covers them together.
    ResolveWithShader(builtins_->copy, *context_, &target, 0, 8, 8);
    BindRenderTarget(*context_, nullptr);
    ResolveWithShader(builtins_->copy, *context_, &target, kResolveColour, 8, 8);
    // A copy program without a GL name, as after a failed build.
    builtins_->copy.programs[CopyPrograms::kColour].Release();
    BindRenderTarget(*context_, &source);
    ResolveWithShader(builtins_->copy, *context_, &target, kResolveColour, 8, 8);
    EXPECT_EQ(context_->drawCalls, draws);
    EXPECT_EQ(ReadColour(&target, 8, 8), std::vector<uint32_t>(64, 0xFF123456u));
}

}  // namespace
}  // namespace kel

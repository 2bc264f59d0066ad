// The scene's copy into the refraction map on llvmpipe: the "RefractionRT"
// shape the world view asks for (an array colour layer and a 16-bit depth at
// half size), filled from a scene target of known texels and read back
// against the means and maxima worked out here.
#include "render/refraction_map.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gl/buffers/full_screen_quad.h"
#include "gl/builtin_programs.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "shader/post/blur_filters.h"
#include "shader/state/builtin_program_texts.h"
#include "fog_program_cache.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

// Checks the two steps that fill the refraction map, CopySceneIntoRefraction and
// BlurRefractionLevels, against the same results computed on the CPU. The fixture takes a scene
// target and a map from the renderer's pool, hands the map to the RefractionBinding and uploads
// texels given by formulas. A test then binds a render target, runs a step and reads the textures
// back. The bound target is an input as well as a result: the copy takes its source from it, and
// both steps have to leave it bound. The sizes are even, so halving them loses no row or column.
constexpr int kW = 16;
constexpr int kH = 12;

// Each axis and channel has its own factor, so swapped axes or channels show up. The sum wraps at
// 256: (15, 11, 3) gives 195 + 319 + 213 = 727, stored as 215.
uint8_t ColourAt(int x, int y, int c) {
    return static_cast<uint8_t>((x * 13 + y * 29 + c * 71) & 0xFF);
}

// Depths that rise and fall, so the farthest of a block is not always at
// the same corner.
float DepthAt(int x, int y) {
    // The values run from 1/128 to 97/128 and so never equal 0 or 1. In the first 2x2 block they
    // are 1, 38, 54 and 91 over 128, with the farthest at (1, 1). In the next block they are 75,
    // 15, 31 and 68, with the farthest at (2, 0).
    return static_cast<float>((x * 37 + y * 53) % 97 + 1) / 128.0f;
}

class RefractionMapTest : public RendererFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(initResult_);
        // The texts have to be set before Build. They are held by pointer, which is why TearDown
        // sets it to null before texts_ goes.
        BuiltinPrograms::SetSources(&texts_);
        builtins_ = std::make_unique<BuiltinPrograms>();
        ASSERT_TRUE(builtins_->Build());
    }
    void TearDown() override {
        // Unbinds first, so that no target goes back to the pool while bound. Both targets are
        // returned before the base TearDown, which ends the renderer that owns the pool.
        BindRenderTarget(*context_, nullptr);
        // Two tests give the map back themselves, so this call also has to work on an empty
        // binding.
        refraction().ReleaseTarget();
        if (scene_) renderer_->targetPool->Release(scene_);
        builtins_.reset();
        BuiltinPrograms::SetSources(nullptr);
        RendererFixture::TearDown();
    }
    RefractionBinding& refraction() { return renderer_->features.HandlerAs<RefractionBinding>(kFeatureRefraction); }

    // The scene target: RGBA8 colour and 32-bit float depth, every texel known.
    RenderTarget& Scene() {
        TextureDesc colour;
        colour.width = kW;
        colour.height = kH;
        colour.format = TextureFormat::RGBA8;
        colour.levels = 1;
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH32F;
        // The target is kept in scene_, where TearDown finds it to give it back.
        renderer_->targetPool->Acquire(scene_, "TestScene", GL_TEXTURE_2D, colour, 1, depth, 0);
        EXPECT_TRUE(scene_);
        std::vector<uint8_t> texels(size_t(kW) * kH * 4);
        std::vector<float> depths(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                for (int c = 0; c < 4; ++c) texels[(size_t(y) * kW + x) * 4 + c] = ColourAt(x, y, c);
                depths[size_t(y) * kW + x] = DepthAt(x, y);
            }
        // With alignment 1 GL reads the rows tightly packed, just as the vectors hold them.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTextureSubImage2D(scene_->colourTextures[0]->Name(), 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels.data());
        glTextureSubImage2D(scene_->depthTexture->Name(), 0, 0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT,
                            depths.data());
        return *scene_;
    }
    // The shape the world view takes for the map.
    void TakeRefractionTarget() {
        TextureDesc colour;
        colour.width = kW / 2;
        colour.height = kH / 2;
        // One layer: the map is an array texture even though it holds a single image.
        colour.depth = 1;
        colour.format = TextureFormat::RGBA8;
        colour.levels = 1;
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH16;
        SharedRef<RenderTarget> target;
        renderer_->targetPool->Acquire(target, "RefractionRT", GL_TEXTURE_2D_ARRAY, colour, 1, depth, 0);
        ASSERT_TRUE(target);
        // The binding takes over the target together with its pool, so that ReleaseTarget can
        // return it later without being told where.
        refraction().Keep(std::move(target), renderer_->targetPool.get());
    }

    // The map with its blurred levels, in the translucent blur's float
    // format; level 0 holds a pattern with a hot texel.
    void TakeBlurredTarget(int w, int h) {
        TextureDesc colour;
        colour.width = uint32_t(w);
        colour.height = uint32_t(h);
        colour.depth = 1;
        colour.format = TextureFormat::RGB16F;
        colour.mipmaps = 1;
        colour.levels = kRefractionBlurLevels;
        // Copied from the colour for its size, so the mipmap flag and the level count have to be
        // set back to a single level.
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH16;
        depth.mipmaps = 0;
        depth.levels = 1;
        SharedRef<RenderTarget> target;
        renderer_->targetPool->Acquire(target, "RefractionRT", GL_TEXTURE_2D_ARRAY, colour, 1, depth, 0);
        ASSERT_TRUE(target);
        // The blur test reads every level, so the whole chain has to exist before anything is
        // written.
        ASSERT_EQ(target->colourTextures[0]->levelCount, kRefractionBlurLevels);
        std::vector<float> texels(size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float* p = &texels[(size_t(y) * w + x) * 4];
                // Red reaches 2.5 and the hot blue texel 16, so a step that clamps to 1 would be
                // caught. The single hot texel also makes the spread of the blur visible around
                // (9, 5).
                p[0] = float((x * 7 + y * 3) % 11) / 4.0f;
                p[1] = float((x + y * 5) % 7) / 3.0f;
                p[2] = (x == 9 && y == 5) ? 16.0f : 0.25f;
                p[3] = 1.0f;
            }
        glTextureSubImage3D(target->colourTextures[0]->Name(), 0, 0, 0, 0, w, h, 1, GL_RGBA, GL_FLOAT,
                            texels.data());
        refraction().Keep(std::move(target), renderer_->targetPool.get());
    }
    struct Level {
        int w = 0, h = 0;
        std::vector<float> px;
        // Coordinates outside the level are pulled to the nearest edge texel, which gives Bilinear
        // its clamp to edge. The result points at the four floats of one texel.
        const float* At(int x, int y) const {
            return &px[(size_t(std::clamp(y, 0, h - 1)) * w + size_t(std::clamp(x, 0, w - 1))) * 4];
        }
    };
    Level ReadLevel(uint32_t level) {
        const Texture& t = *refraction().target->colourTextures[0];
        Level out;
        // A level's side is halved once per level and never falls below 1: a width of 32 gives 16
        // at level 1 and 8 at level 2.
        out.w = std::max(int(t.desc.width) >> level, 1);
        out.h = std::max(int(t.desc.height) >> level, 1);
        out.px.assign(size_t(out.w) * out.h * 4, 0.0f);
        glGetTextureImage(t.Name(), GLint(level), GL_RGBA, GL_FLOAT, GLsizei(out.px.size() * 4), out.px.data());
        return out;
    }
    // GL's bilinear filter at (u, v), clamped to the edge.
    static void Bilinear(const Level& l, float u, float v, float out[3]) {
        // Texel centres lie at half positions, hence the 0.5. On a width of 16, u = 0.5 gives x =
        // 7.5, an even mix of texels 7 and 8. At the left edge x can be negative, so the next line
        // uses floor: a plain cast would turn -0.5 into 0 instead of -1 and spoil the fraction.
        const float x = u * float(l.w) - 0.5f, y = v * float(l.h) - 0.5f;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = x - float(x0), fy = y - float(y0);
        for (int c = 0; c < 3; ++c) {
            const float a = l.At(x0, y0)[c] * (1 - fx) + l.At(x0 + 1, y0)[c] * fx;
            const float b = l.At(x0, y0 + 1)[c] * (1 - fx) + l.At(x0 + 1, y0 + 1)[c] * fx;
            out[c] = a * (1 - fy) + b * fy;
        }
    }
    // Level i from level i - 1: 13 taps of a Gaussian of sigma 3 taps, the
    // outer ones 2i texels of level i out, across and then down.
    static Level Blurred(const Level& from, uint32_t i) {
        Level across{std::max(from.w / 2, 1), std::max(from.h / 2, 1), {}};
        across.px.assign(size_t(across.w) * across.h * 4, 0.0f);
        Level down = across;
        double weight[13], total = 0.0;
        // The divisor 18 is twice sigma squared for sigma 3. The centre tap weighs 1 and the outer
        // ones exp(-2), about 0.135. The same statement adds up the total, by which each weight is
        // later divided so that a flat image keeps its value.
        for (int t = 0; t < 13; ++t) total += weight[t] = std::exp(-double((t - 6) * (t - 6)) / 18.0);
        // Six steps reach the outer tap, so a step is a third of a texel at level 1 and a whole
        // texel at level 3.
        const float step = float(2 * i) / 6.0f;
        // The first pass also does the halving. It reads the larger level at the smaller one's
        // texel centres, so with 24 rows going to 12, row 0 samples at 0.5, the mean of source
        // rows 0 and 1. The second pass reads an image of its own size.
        for (int pass = 0; pass < 2; ++pass) {
            Level& into = pass == 0 ? across : down;
            const Level& source = pass == 0 ? from : across;
            for (int y = 0; y < into.h; ++y)
                for (int x = 0; x < into.w; ++x) {
                    double sum[3] = {};
                    for (int t = 0; t < 13; ++t) {
                        const float u = (float(x) + 0.5f + (pass == 0 ? float(t - 6) * step : 0.0f)) / float(into.w);
                        const float v = (float(y) + 0.5f + (pass == 1 ? float(t - 6) * step : 0.0f)) / float(into.h);
                        float c[3];
                        Bilinear(source, u, v, c);
                        for (int k = 0; k < 3; ++k) sum[k] += c[k] * weight[t] / total;
                    }
                    float* p = &into.px[(size_t(y) * into.w + x) * 4];
                    for (int k = 0; k < 3; ++k) p[k] = float(sum[k]);
                    p[3] = 1.0f;
                }
        }
        return down;
    }

    // The renderer's Gaussian blur over a program cache of the test's own
    // (the fixture has none), given back before the cache goes.
    struct Blur {
        // The quad and the pool have to be set before Init. A constructor cannot return Init's
        // result, so it is kept for Ready.
        explicit Blur(RefractionMapTest& t) : programs(t.renderer_->features, true) {
            blur.quad = &quad;
            blur.pool = t.renderer_->targetPool.get();
            ready = blur.Init();
        }
        ~Blur() { blur.Release(); }
        // The map is an array texture, so the blur's array program has to exist as well.
        bool Ready() const { return ready && blur.arrayProgram; }
        FogProgramCache programs;
        FullScreenQuad quad;
        GaussianBlur blur;
        bool ready = false;
    };

    // Declared before builtins_ and therefore destroyed after it, as the programs are built from
    // these texts.
    BuiltinProgramTexts texts_;
    std::unique_ptr<BuiltinPrograms> builtins_;
    SharedRef<RenderTarget> scene_;
};

TEST_F(RefractionMapTest, TheMapIsTheSceneAtHalfSizeWithItsFarthestDepth) {
    RenderTarget& scene = Scene();
    ASSERT_NO_FATAL_FAILURE(TakeRefractionTarget());
    RefractionBinding& r = refraction();
    ASSERT_NE(r.colour.name, 0u);
    ASSERT_NE(r.depth.name, 0u);
    EXPECT_EQ(r.colour.target, static_cast<uint32_t>(GL_TEXTURE_2D_ARRAY));
    // The copy has no parameter for the scene: it reads whichever render target is bound when it
    // is called.
    BindRenderTarget(*context_, &scene);
    ASSERT_TRUE(CopySceneIntoRefraction(&builtins_->copy, *context_, r, Viewport{0, 0, kW, kH, 0.0f, 1.0f}));
    EXPECT_EQ(context_->stateCache->currentRenderTarget, &scene) << "the scene stays the target";
    const int w = kW / 2, h = kH / 2;
    std::vector<uint8_t> colour(size_t(w) * h * 4);
    std::vector<float> depth(size_t(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(r.colour.name, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(colour.size()), colour.data());
    glGetTextureImage(r.depth.name, 0, GL_DEPTH_COMPONENT, GL_FLOAT, GLsizei(depth.size() * 4), depth.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Zero is a fair start for the maximum, since DepthAt gives at least 1/128.
            float farthest = 0.0f;
            int sum[4] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // Map texel (x, y) stands for the scene's 2x2 block that starts at (2x, 2y).
                    farthest = std::max(farthest, DepthAt(2 * x + dx, 2 * y + dy));
                    for (int c = 0; c < 4; ++c) sum[c] += ColourAt(2 * x + dx, 2 * y + dy, c);
                }
            const size_t at = size_t(y) * w + x;
            // The mean may be off by 1.5 steps of 8 bits for rounding. Red in the first block is
            // 0, 13, 29 and 42, so the map should hold about 21. Alpha is not compared.
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(colour[at * 4 + c], sum[c] / 4.0, 1.5) << x << "," << y << " channel " << c;
            // The map stores its depth in 16 bits, so the value may be off by one and a half of
            // those steps.
            ASSERT_NEAR(depth[at], farthest, 1.5f / 65535.0f) << x << "," << y;
        }
    // The whole scene target is the view: its lookup is one to one, and the
    // map's size rides along.
    EXPECT_FLOAT_EQ(r.lookupScale[0], 1.0f);
    EXPECT_FLOAT_EQ(r.lookupScale[1], 1.0f);
    EXPECT_FLOAT_EQ(r.lookupScale[2], float(w));
    EXPECT_FLOAT_EQ(r.lookupScale[3], float(h));
}

TEST_F(RefractionMapTest, AViewOverPartOfTheSceneScalesItsLookup) {
    RenderTarget& scene = Scene();
    ASSERT_NO_FATAL_FAILURE(TakeRefractionTarget());
    BindRenderTarget(*context_, &scene);
    ASSERT_TRUE(CopySceneIntoRefraction(&builtins_->copy, *context_, refraction(), Viewport{0, 0, 4, 9, 0.0f, 1.0f}));
    // The scale is the view's size over the scene's: 4/16 = 0.25 across and 9/12 = 0.75 down. The
    // two differ, so swapped axes would fail.
    EXPECT_FLOAT_EQ(refraction().lookupScale[0], 4.0f / kW);
    EXPECT_FLOAT_EQ(refraction().lookupScale[1], 9.0f / kH);
}

TEST_F(RefractionMapTest, NothingIsCopiedWithoutATargetASceneOrThePrograms) {
    RenderTarget& scene = Scene();
    const Viewport whole{0, 0, kW, kH, 0.0f, 1.0f};
    BindRenderTarget(*context_, &scene);
    // Each refused call lacks exactly one thing, so the order of the steps counts: this one has to
    // come before the map is taken, and the window case after it.
    EXPECT_FALSE(CopySceneIntoRefraction(&builtins_->copy, *context_, refraction(), whole)) << "no map yet";
    ASSERT_NO_FATAL_FAILURE(TakeRefractionTarget());
    EXPECT_FALSE(CopySceneIntoRefraction(nullptr, *context_, refraction(), whole)) << "no copy programs";
    BindRenderTarget(*context_, nullptr);
    EXPECT_FALSE(CopySceneIntoRefraction(&builtins_->copy, *context_, refraction(), whole)) << "the window";
    // Given back, the binding holds nothing a program could read.
    refraction().ReleaseTarget();
    EXPECT_FALSE(refraction().target);
    EXPECT_EQ(refraction().colour.name, 0u);
    EXPECT_EQ(refraction().depth.name, 0u);
}

TEST_F(RefractionMapTest, EachBlurredLevelIsTheOneAboveHalvedAndBlurredWider) {
    ASSERT_NO_FATAL_FAILURE(TakeBlurredTarget(32, 24));
    // Read before the blur runs, both to prove level 0 unchanged afterwards and to serve as the
    // source of level 1.
    const Level top = ReadLevel(0);
    RenderTarget* target = refraction().target.Get();
    BindRenderTarget(*context_, target);
    Blur blur(*this);
    ASSERT_TRUE(blur.Ready());
    ASSERT_TRUE(BlurRefractionLevels(blur.blur, *context_, refraction()));
    EXPECT_EQ(context_->stateCache->currentRenderTarget, target) << "the map is the target again";
    GLint level = -1;
    // Left at another level, later drawing into the map would land in a blurred level instead of
    // the copy.
    glGetNamedFramebufferAttachmentParameteriv(target->framebuffer, GL_COLOR_ATTACHMENT0,
                                               GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
    EXPECT_EQ(level, 0) << "at its level 0";
    const GLuint name = target->colourTextures[0]->Name();
    GLint base = -1, last = -1;
    // The base and maximum level limit what a shader can sample, so a range left narrowed would
    // hide levels from the programs that read the map.
    glGetTextureParameteriv(name, GL_TEXTURE_BASE_LEVEL, &base);
    glGetTextureParameteriv(name, GL_TEXTURE_MAX_LEVEL, &last);
    EXPECT_EQ(base, 0);
    EXPECT_EQ(last, GLint(kRefractionBlurLevels) - 1) << "every level can be read";

    const Level again = ReadLevel(0);
    EXPECT_EQ(again.px, top.px) << "the copy itself stays";
    // Each level against its step from the level above as read back: the
    // work target between the two passes rounds to half floats.
    Level above = top;
    for (uint32_t i = 1; i < kRefractionBlurLevels; ++i) {
        const Level got = ReadLevel(i);
        const Level want = Blurred(above, i);
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        int misses = 0;
        for (int y = 0; y < got.h; ++y)
            for (int x = 0; x < got.w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float g = got.At(x, y)[c], w = want.At(x, y)[c];
                    // The tolerance is 0.004 up to a value of 1 and grows with the value beyond
                    // that, to 0.064 at 16. Every miss is counted, but the first five alone are
                    // printed.
                    if (std::fabs(g - w) > 4e-3f * std::max(1.0f, std::fabs(w)) && ++misses < 6)
                        ADD_FAILURE() << "level " << i << " at (" << x << ", " << y << ") channel " << c << ": got "
                                      << g << ", want " << w;
                }
        EXPECT_EQ(misses, 0) << "level " << i;
        // Carries on from the level GL made, not the computed one, so that small differences do
        // not add up from level to level.
        above = got;
    }
}

TEST_F(RefractionMapTest, AMapOfOneLevelIsNotBlurred) {
    RenderTarget& scene = Scene();
    ASSERT_NO_FATAL_FAILURE(TakeRefractionTarget());
    BindRenderTarget(*context_, &scene);
    Blur blur(*this);
    ASSERT_TRUE(blur.Ready());
    // TakeRefractionTarget asks for a single level, which leaves no level for the blur to fill. It
    // has to refuse before it binds anything, as the next check shows.
    EXPECT_FALSE(BlurRefractionLevels(blur.blur, *context_, refraction()));
    EXPECT_EQ(context_->stateCache->currentRenderTarget, &scene) << "nothing was bound";
    refraction().ReleaseTarget();
    EXPECT_FALSE(BlurRefractionLevels(blur.blur, *context_, refraction())) << "no map";
}

}  // namespace
}  // namespace kel::test

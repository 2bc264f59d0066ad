// The post-processing passes on the real driver in the running client (its
// program cache, render-target pool and chain): small images drawn through
// each pass and read back against the same sums done here on the CPU. The
// blurs, the tone-map operators, the luminance reduction and the eye's
// adaptation over frames, the depth downsample, the cube map unrolled, the
// outline, FXAA on a hard edge, and the chain's plain copy when nothing is
// on. A KHR_debug callback turns every GL error into a failure.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/myr_app.h"
#include "app/windowed_app_fixture.h"
#include "gl/device/gl_context.h"
#include "gl/frame_step.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture.h"
#include "render/renderer.h"
#include "shader/post/cube_to_equirect_effect.h"
#include "shader/post/depth_of_field_effect.h"
#include "shader/post/fxaa_effect.h"
#include "shader/post/hdr_effect.h"
#include "shader/post/outline_and_shadow_effect.h"
#include "shader/post/post_process_chain.h"

namespace kel {
namespace {

// An image of RGBA floats, row 0 first (texture row 0, at v = 0).
struct Image {
    // The four channels of a pixel lie side by side, so px holds w * h * 4 floats and Make starts
    // them at zero, ready for the tests to add filter taps into.
    int w = 0, h = 0;
    std::vector<float> px;
    // In an image 8 wide, (3, 4) starts at (4 * 8 + 3) * 4 = 140. The caller keeps x and y inside
    // the image; Texel is the accessor that clamps.
    float* At(int x, int y) { return &px[size_t((y * w + x) * 4)]; }
    const float* At(int x, int y) const { return &px[size_t((y * w + x) * 4)]; }
    static Image Make(int w, int h) { return Image{w, h, std::vector<float>(size_t(w * h * 4), 0.0f)}; }
};

// Clamp-to-edge texel fetch and the bilinear filter GL applies at (u, v).
const float* Texel(const Image& img, int x, int y) {
    // Coordinates past an edge repeat the edge texel: x = -1 reads column 0 and x = w reads column
    // w - 1.
    return img.At(std::clamp(x, 0, img.w - 1), std::clamp(y, 0, img.h - 1));
}
// The result mixes the four texels around the sample point, first along x in two rows, then
// between the rows. Sampling at a texel's centre returns that texel unchanged.
void Bilinear(const Image& img, float u, float v, float out[4]) {
    // Texel i has its centre at (i + 0.5) / w, so half a texel comes off to make whole numbers
    // mean centres. With w = 8, u = 0.125 gives x = 0.5, an even mix of texels 0 and 1.
    const float x = u * float(img.w) - 0.5f, y = v * float(img.h) - 0.5f;
    // The floor matters below zero: u = 0 gives x = -0.5, hence x0 = -1 and fx = 0.5, and both
    // taps clamp to column 0. A plain cast would give x0 = 0 and a negative weight.
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    for (int c = 0; c < 4; ++c) {
        const float a = Texel(img, x0, y0)[c] * (1 - fx) + Texel(img, x0 + 1, y0)[c] * fx;
        const float b = Texel(img, x0, y0 + 1)[c] * (1 - fx) + Texel(img, x0 + 1, y0 + 1)[c] * fx;
        out[c] = a * (1 - fy) + b * fy;
    }
}
// The three weights add up to 1, so white gives 1.0001 and black 0.0001. The floor keeps the
// logarithm and the division by luminance in the tests finite.
float Lum(const float* c) {
    return std::max(c[0] * 0.2125f + c[1] * 0.7154f + c[2] * 0.0721f + 0.0001f, 0.0001f);
}

// Starts the client for a test and lends it small textures and targets. A test uploads an Image,
// runs a pass into a Target, reads that back and compares it with ExpectNear; TearDown then
// reports what GL complained about meanwhile.
class PostEffectsTest : public test::WindowedAppFixture {
protected:
    void SetUp() override {
        WindowedAppFixture::SetUp();
        // A skip raised in the base SetUp ends only that function, so it has to be asked for here
        // before the app is started.
        if (IsSkipped()) return;
        ASSERT_TRUE(StartApp()) << app->StartupError();
        context_ = app->MainContext();
        ASSERT_NE(context_, nullptr);
        renderer_ = app->render.renderer.get();
        ASSERT_NE(renderer_, nullptr);
        chain_ = &renderer_->postChain;
        ASSERT_NE(chain_->pool, nullptr) << "the renderer made the chain's effects";
        // The list is static and outlives a single test, so messages left by an earlier one are
        // dropped before the callback is installed.
        Errors().clear();
        // Synchronous output makes the driver call back on the thread and inside the GL call that
        // caused the message, so the callback can append to a plain vector without a lock.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(&OnDebugMessage, nullptr);
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
        // glGetError hands out one recorded flag per call, so it is drained until empty. Otherwise
        // an error raised during startup would be blamed on the test in TearDown.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // gtest runs this after a skipped or failed SetUp too, hence the check of app and context_.
    // The GL objects are deleted before the base class tears down, while the context is still
    // there to delete them in.
    void TearDown() override {
        if (app && context_) {
            const GLenum error = glGetError();
            EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "GL error 0x" << std::hex << error;
            for (const std::string& e : Errors()) ADD_FAILURE() << "GL debug: " << e;
            // The callback is removed after its messages are reported, so nothing the later
            // clean-up provokes is added to the list.
            glDebugMessageCallback(nullptr, nullptr);
            for (auto& t : textures_) t->Destroy();
            for (auto& t : targets_) t->DeleteGlObjects();
        }
        WindowedAppFixture::TearDown();
    }
    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    // The driver calls this directly, so the signature and GLAPIENTRY calling convention must stay
    // as GL declares them.
    static void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                          const GLchar* message, const void*) {
        // Errors count at whatever severity, and high-severity messages whatever their type; the
        // remaining driver notes, such as low-severity performance hints, are dropped.
        if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) Errors().emplace_back(message);
    }
    // A float texture of the image, sampled with `preset`.
    Texture2D* Upload(const Image& img, int preset = kSamplerBilinearClamp,
                      uint32_t format = TextureFormat::RGBA32F) {
        textures_.push_back(std::make_unique<Texture2D>());
        Texture2D& t = *textures_.back();
        TextureDesc desc;
        desc.width = uint32_t(img.w);
        desc.height = uint32_t(img.h);
        desc.format = format;
        desc.levels = 1;
        EXPECT_TRUE(t.CreateStorage(desc));
        if (format == TextureFormat::RGBA32F) {
            t.UpdateSubImage(0, 0, 0, desc.width, desc.height, format, img.px.data());
        } else {
            // A format other than RGBA32F is fed four bytes per pixel, so it must be an RGBA8
            // kind. Values are clamped and rounded to the nearest byte: 0.25 becomes 63.75 and is
            // stored as 64.
            std::vector<uint8_t> bytes(img.px.size());
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(std::lround(std::clamp(img.px[i], 0.0f, 1.0f) * 255));
            t.UpdateSubImage(0, 0, 0, desc.width, desc.height, format, bytes.data());
        }
        t.SetSampler(RenderStatePresets::Get()->sampler[preset]);
        return &t;
    }
    // Float by default, so that results above 1 or below 0 survive for the comparison. The fixture
    // owns the target just as it owns the uploaded textures.
    RenderTarget* Target(int w, int h, uint32_t format = TextureFormat::RGBA32F) {
        targets_.push_back(std::make_unique<RenderTarget>());
        RenderTarget& t = *targets_.back();
        EXPECT_TRUE(t.CreateColourOnly(uint32_t(w), uint32_t(h), format, false, false, 0));
        t.colourTextures[0]->SetSampler(RenderStatePresets::Get()->sampler[kSamplerBilinearClamp]);
        return &t;
    }
    // Pixels come back as floats with row 0 first, the order Image uses, so no flip is needed. The
    // target is left bound afterwards.
    Image Read(RenderTarget* target) {
        const Texture* t = target->colourTextures[0];
        Image out = Image::Make(int(t->desc.width), int(t->desc.height));
        BindRenderTarget(*context_, target);
        glReadPixels(0, 0, out.w, out.h, GL_RGBA, GL_FLOAT, out.px.data());
        return out;
    }
    // A size mismatch returns from this helper only; the calling test carries on to its next
    // statement.
    static void ExpectNear(const Image& got, const Image& want, float tolerance, const char* what) {
        ASSERT_EQ(got.px.size(), want.px.size());
        // The count goes up only on a miss, because the tolerance is tested first. The first seven
        // are described one by one and the rest show only in the final total.
        int misses = 0;
        for (int y = 0; y < want.h; ++y)
            for (int x = 0; x < want.w; ++x)
                for (int c = 0; c < 4; ++c)
                    if (std::fabs(got.At(x, y)[c] - want.At(x, y)[c]) > tolerance && ++misses < 8)
                        ADD_FAILURE() << what << " at (" << x << ", " << y << ") channel " << c << ": got "
                                      << got.At(x, y)[c] << ", want " << want.At(x, y)[c];
        EXPECT_EQ(misses, 0) << what;
    }
    // The red and green steps differ along x and y, so a flipped or transposed result does not
    // match. Red reaches 2.5 and green 2, beyond what a byte format holds.
    static Image Pattern(int w, int h) {
        Image img = Image::Make(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float* p = img.At(x, y);
                p[0] = float((x * 7 + y * 3) % 11) / 4.0f;
                p[1] = float((x + y * 5) % 7) / 3.0f;
                // A single bright texel at (3, 4) makes a filter's footprint stand out. Images of
                // four rows or fewer do not contain it.
                p[2] = (x == 3 && y == 4) ? 8.0f : 0.25f;
                p[3] = 1.0f;
            }
        return img;
    }
    Viewport Whole(int w, int h) const { return Viewport{0, 0, w, h, 0.0f, 1.0f}; }
    // The cast is unchecked, so T must be the class that belongs to the kind. A null pointer stays
    // null through it, which the callers test for.
    template <typename T>
    T* Effect(int32_t kind) {
        return static_cast<T*>(chain_->FindEffect(kind));
    }

    // These three pointers are borrowed from the running app. context_ stays null until StartApp
    // has succeeded, and TearDown relies on that.
    GlContext* context_ = nullptr;
    Renderer* renderer_ = nullptr;
    PostProcessChain* chain_ = nullptr;
    std::vector<std::unique_ptr<Texture2D>> textures_;
    std::vector<std::unique_ptr<RenderTarget>> targets_;
};

TEST_F(PostEffectsTest, GaussianBlurIsTwo13TapPassesWithTheKernelOfSigma) {
    const Image src = Pattern(8, 6);
    // Point sampling gives the pass whole texels, matching the sums below, which fetch with Texel
    // and never interpolate.
    Texture2D* tex = Upload(src, kSamplerPointClamp);
    RenderTarget* dst = Target(8, 6);
    const float sigma = 2.0f;
    chain_->gaussianBlur.Apply(*context_, *dst, *tex, 1, -1, sigma);
    // Seven weights serve 13 taps because the kernel is symmetric: w[0] is the centre, and w[k] is
    // used at both -k and +k.
    float w[7];
    GaussianWeights(sigma, w);
    // The second pass reads the finished result of the first, so the horizontal sums need an image
    // of their own. Its alpha stays 0, which is harmless as the vertical pass reads three channels
    // and sets alpha to 1.
    Image horizontal = Image::Make(8, 6), want = Image::Make(8, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = -6; k <= 6; ++k)
                for (int c = 0; c < 3; ++c)
                    horizontal.At(x, y)[c] += Texel(src, x + k, y)[c] * w[std::abs(k)];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            for (int k = -6; k <= 6; ++k)
                for (int c = 0; c < 3; ++c)
                    want.At(x, y)[c] += Texel(horizontal, x, y + k)[c] * w[std::abs(k)];
            want.At(x, y)[3] = 1.0f;
        }
    ExpectNear(Read(dst), want, 1e-4f, "gaussian");
}

TEST_F(PostEffectsTest, KawaseBlurRunsItsPassesOfDiagonalBilinearTaps) {
    const Image src = Pattern(8, 8);
    Texture2D* tex = Upload(src);
    RenderTarget* dst = Target(8, 8);
    // Both strengths draw into the same target, so the second must cover the first completely to
    // match.
    for (int strength : {1, 2}) {
        chain_->kawaseBlur.Apply(*context_, *dst, *tex, strength, nullptr);
        int32_t it[10];
        // KawasePasses fills the list of offsets and returns how many are in use; the loop below
        // runs one pass for each.
        const int32_t passes = KawasePasses(strength, it);
        Image cur = src;
        for (int32_t p = 0; p < passes; ++p) {
            Image next = Image::Make(8, 8);
            // The offset is a half-texel more than the listed step. For a step of 0 that is
            // 0.0625, so from pixel 0 (u = 0.0625) the right-hand taps land at u = 0.125, midway
            // between texels 0 and 1.
            const float d = (float(it[p]) + 0.5f) / 8.0f;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const float u = (float(x) + 0.5f) / 8.0f, v = (float(y) + 0.5f) / 8.0f;
                    float s[4];
                    const float offsets[4][2] = {{-d, d}, {d, d}, {d, -d}, {-d, -d}};
                    for (const auto& o : offsets) {
                        Bilinear(cur, u + o[0], v + o[1], s);
                        for (int c = 0; c < 3; ++c) next.At(x, y)[c] += s[c] * 0.25f;
                    }
                    next.At(x, y)[3] = 1.0f;
                }
            // Each pass filters the output of the one before, so the swap waits until the whole
            // image is done.
            cur = next;
        }
        // The tolerance is wider than for the Gaussian because GPUs filter with fixed-point
        // fractions, and these taps go through the bilinear filter.
        ExpectNear(Read(dst), cur, 2e-3f, strength == 1 ? "kawase 1" : "kawase 2");
    }
}

TEST_F(PostEffectsTest, DualFilteringGoesDownToHalfSizeAndBackUp) {
    const Image src = Pattern(8, 8);
    Texture2D* tex = Upload(src);
    RenderTarget* dst = Target(8, 8);
    chain_->dualFilteringBlur.Apply(*context_, *dst, *tex, 0);
    Image half = Image::Make(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // hx and hy are half a texel of the 8 x 8 source. For x = 0, u = 0.125 falls between
            // source texels 0 and 1, while u + hx = 0.1875 falls exactly on the centre of texel 1.
            const float u = (x + 0.5f) / 4, v = (y + 0.5f) / 4, hx = 0.5f / 8, hy = 0.5f / 8;
            float s[4];
            // Each entry is an offset and a weight. The centre counts 4 and the four diagonals 1
            // each, 8 in all, so dividing by 8 keeps the brightness.
            const float taps[5][3] = {{0, 0, 4}, {hx, hy, 1}, {-hx, -hy, 1}, {-hx, hy, 1}, {hx, -hy, 1}};
            for (const auto& t : taps) {
                Bilinear(src, u + t[0], v + t[1], s);
                for (int c = 0; c < 3; ++c) half.At(x, y)[c] += s[c] * t[2] / 8.0f;
            }
            half.At(x, y)[3] = 1.0f;
        }
    Image want = Image::Make(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The offsets are now measured in texels of the 4 x 4 image: fx and fy are one whole
            // texel, hx and hy half of one.
            const float u = (x + 0.5f) / 8, v = (y + 0.5f) / 8, fx = 1.0f / 4, fy = 1.0f / 4, hx = 0.5f / 4,
                        hy = 0.5f / 4;
            float s[4];
            // Four diagonals at weight 2 and four straight neighbours at weight 1 make 12, the
            // divisor below.
            const float taps[8][3] = {{hx, hy, 2}, {-hx, -hy, 2}, {-hx, hy, 2}, {hx, -hy, 2},
                                      {0, fy, 1},  {0, -fy, 1},   {fx, 0, 1},   {-fx, 0, 1}};
            for (const auto& t : taps) {
                Bilinear(half, u + t[0], v + t[1], s);
                for (int c = 0; c < 3; ++c) want.At(x, y)[c] += s[c] * t[2] / 12.0f;
            }
            want.At(x, y)[3] = 1.0f;
        }
    ExpectNear(Read(dst), want, 2e-3f, "dual filtering");
}

// The composite of each operator at a known average luminance.
TEST_F(PostEffectsTest, EachToneMapOperatorMapsTheSceneAsItsFormulaSays) {
    // The test writes into the eye adaptation's own target, so that object must exist even though
    // adaptation is switched off.
    ASSERT_NE(chain_->eyeAdaptation, nullptr);
    HdrEffect* hdr = Effect<HdrEffect>(kPostEffectHdr);
    ASSERT_NE(hdr, nullptr);
    const Image src = Pattern(6, 4);
    Texture2D* tex = Upload(src, kSamplerPointClamp);
    RenderTarget* dst = Target(6, 4);
    // The frame's own average, written straight into the 1 x 1 reduction target.
    const float L = 0.35f;
    // With adaptation off the composite takes the frame's own average, which the test controls,
    // instead of the adapted value.
    chain_->adaptationOn = 0;
    RenderTarget* frameLum = chain_->eyeAdaptation->reduction[3].Get();
    BindRenderTarget(*context_, frameLum);
    context_->SetViewport(Whole(1, 1));
    // The luminance is carried in the red channel, the one the adaptation test also reads back.
    const float lum[4] = {L, 0, 0, 1};
    context_->ClearColour(lum);
    // Black level, white level, key value and the two exposure limits. The sums agree with the
    // shader only while these match the values the composite runs with.
    const float b = 0.01f, W = 1.5f, k = 0.55f, e0 = 0.0f, e1 = 3.0f;
    for (int op = 0; op < 5; ++op) {
        // Bloom, sRGB output and colour correction are all off, so the tone-map curve alone shapes
        // the pixels.
        HdrSettings s;
        s.bloom = 0;
        s.toneMapping = 1;
        s.outputSrgb = 0;
        s.colourCorrection = 0;
        s.toneMapOperator = op;
        hdr->Configure(s);
        hdr->Render(*context_, dst, tex, nullptr, Whole(6, 4), *chain_);
        Image want = Image::Make(6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const float* c = src.At(x, y);
                float r[3];
                // Operators 2 to 4 share this exposure: 0.55 / 0.35 = 1.571, inside the limits of
                // 0 and 3, so it is not clamped here.
                const float exposure = std::clamp(k / L, e0, e1);
                // The subtracted 1/30 is the curve's value at zero, 0.002 / 0.06, so black stays
                // black.
                auto uncharted = [](float v) {
                    return (v * (0.22f * v + 0.03f) + 0.002f) / (v * (0.22f * v + 0.3f) + 0.06f) -
                           1.0f / 30.0f;
                };
                // The same shape with other constants; again 0.02 / 0.3 equals 0.004 / 0.06, which
                // brings the curve to 0 at v = 0.
                auto hable = [](float v) {
                    return (v * (0.15f * v + 0.05f) + 0.004f) / (v * (0.15f * v + 0.5f) + 0.06f) -
                           0.02f / 0.3f;
                };
                // This fit has display gamma built in, and the power of 2.2 takes it back to
                // linear. Inputs up to 0.004 give 0.
                auto hejl = [](float v) {
                    const float yv = std::max(v - 0.004f, 0.0f);
                    return std::pow((yv * (6.2f * yv + 0.5f)) / (yv * (6.2f * yv + 1.7f) + 0.06f), 2.2f);
                };
                for (int ch = 0; ch < 3; ++ch) {
                    const float xv = c[ch] * exposure;
                    if (op == 0) {
                        // Here the black level comes off before scaling, and the curve multiplies
                        // the colour directly. The factor (1 + sc / W²) in the curve sc (1 + sc /
                        // W²) / (1 + sc) makes sc = W = 1.5 come out as exactly 1.
                        const float l = std::max(Lum(c) - b, 0.0f), sc = std::clamp(l * k / L, e0, e1);
                        r[ch] = c[ch] * sc * (1 + sc / (W * W)) / (1 + sc);
                    } else if (op == 1) {
                        // This variant scales first and takes the black level off afterwards.
                        // Dividing the colour by its own luminance keeps the ratios between
                        // channels; Lum is at least 0.0001, so a black pixel divides cleanly.
                        const float l = Lum(c), sc = std::max(std::clamp(l * k / L, e0, e1) - b, 0.0f);
                        r[ch] = c[ch] / l * sc * (1 + sc / (W * W)) / (1 + sc);
                    } else if (op == 2) {
                        // Dividing by the curve at W puts the white level at 1 before the black
                        // level's own value is taken off. The two operators below are normalised
                        // in the same way.
                        r[ch] = hejl(xv) / hejl(W) - hejl(b);
                    } else if (op == 3) {
                        r[ch] = uncharted(xv) / uncharted(W) - uncharted(b);
                    } else {
                        r[ch] = hable(xv) / hable(W) - hable(b);
                    }
                    // A float target would keep values out of range, so the clamp is part of the
                    // expected result. A zero channel goes negative once the black term is
                    // subtracted, and red at 2.5 * 1.571 = 3.93 passes the white level.
                    want.At(x, y)[ch] = std::clamp(r[ch], 0.0f, 1.0f);
                }
                want.At(x, y)[3] = 1.0f;
            }
        ExpectNear(Read(dst), want, 2e-3f, ("operator " + std::to_string(op)).c_str());
    }
    chain_->adaptationOn = 1;
}

// The reduction of a 64 x 64 image to its log-average luminance, then the
// adapted value approaching it frame by frame from 1.
TEST_F(PostEffectsTest, AverageLuminanceAndTheEyesAdaptationOverFrames) {
    EyeAdaptation* eye = chain_->eyeAdaptation.get();
    ASSERT_NE(eye, nullptr);
    Image src = Image::Make(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float* p = src.At(x, y);
            // Greys from 0.05 to 2.05 in 17 steps: wide enough that a plain mean and a log average
            // differ clearly.
            p[0] = p[1] = p[2] = 0.05f + float((x * 13 + y * 7) % 17) / 8.0f;
            p[3] = 1;
        }
    Texture2D* tex = Upload(src, kSamplerPointClamp);
    // A double holds the sum of 4096 logarithms, so rounding on this side does not eat into the
    // tolerance.
    double logSum = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Luminance is taken from a 3 x 3 box average around each texel, with edges repeated,
            // rather than from the texel itself. Taking the log of unsmoothed texels would give
            // another average.
            float avg[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int c = 0; c < 3; ++c) avg[c] += Texel(src, x + dx, y + dy)[c] / 9.0f;
            logSum += std::log(Lum(avg));
        }
    // The exponential of the mean logarithm is the geometric mean.
    const float average = float(std::exp(logSum / (64.0 * 64.0)));
    // The flag restarts adaptation from 1, matched by the starting value of adapted. Without it,
    // whatever the running client had adapted to would be the starting point.
    eye->firstFrame = true;
    float adapted = 1.0f;
    const float dt = 0.1f, speed = 0.5f;
    for (int frame = 0; frame < 6; ++frame) {
        eye->Run(*context_, *tex, dt, speed);
        float got[4];
        BindRenderTarget(*context_, eye->reduction[3].Get());
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, got);
        EXPECT_NEAR(got[0], average, average * 4e-3f) << "frame average, frame " << frame;
        // s is near 1 for a dark scene and near 0 for a bright one, and blends the time constant
        // between 0.2 and 0.4, divided by speed. At an average of 0.04, s = 0.5 and tau = 0.3 /
        // 0.5 = 0.6.
        const float s = 0.04f / (0.04f + average);
        const float tau = (s * 0.2f + (1 - s) * 0.4f) * (1.0f / speed);
        // The step covers 1 - exp(-dt / tau) of the remaining gap: with tau = 0.6 and dt = 0.1,
        // about 15 per cent. The prediction feeds on itself rather than on the pixel read back, so
        // drift over the frames would show.
        adapted = std::max(0.00001f, adapted + (average - adapted) * (1.0f - std::exp(-dt / tau)));
        BindRenderTarget(*context_, eye->current.Get());
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, got);
        EXPECT_NEAR(got[0], adapted, adapted * 4e-3f) << "adapted, frame " << frame;
    }
}

// The adaptation's time constant is the ramped speed's inverse: a speed of
// 0 makes it endless, so the adapted value stays at the first frame's 1.
TEST_F(PostEffectsTest, AnExposureSpeedOfZeroHoldsTheAdaptedLuminance) {
    EyeAdaptation* eye = chain_->eyeAdaptation.get();
    ASSERT_NE(eye, nullptr);
    Image src = Image::Make(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            float* p = src.At(x, y);
            // The scene sits far from 1 so that movement would be seen: at a speed of 0.5 the
            // first frame alone would bring the value down to about 0.90, well outside the
            // tolerance.
            p[0] = p[1] = p[2] = 0.2f;
            p[3] = 1;
        }
    Texture2D* tex = Upload(src, kSamplerPointClamp);
    eye->firstFrame = true;
    for (int frame = 0; frame < 3; ++frame) {
        eye->Run(*context_, *tex, 0.1f, 0.0f);
        float got[4];
        BindRenderTarget(*context_, eye->current.Get());
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, got);
        EXPECT_NEAR(got[0], 1.0f, 4e-3f) << "frame " << frame;
    }
}

TEST_F(PostEffectsTest, DepthDownsampleKeepsTheNearestAndTheFarthestOfEachBlock) {
    const int n = 8;
    std::vector<float> depth(size_t(n * n));
    // 37 and 64 share no factor, so the 64 texels take the values 0/64 to 63/64 once each. With no
    // ties, the minimum and maximum of a block always differ.
    for (int i = 0; i < n * n; ++i) depth[size_t(i)] = float((i * 37) % 64) / 64.0f;
    textures_.push_back(std::make_unique<Texture2D>());
    Texture2D& tex = *textures_.back();
    TextureDesc desc;
    desc.width = desc.height = n;
    desc.format = TextureFormat::DEPTH32F;
    desc.levels = 1;
    ASSERT_TRUE(tex.CreateStorage(desc));
    tex.UpdateSubImage(0, 0, 0, n, n, TextureFormat::DEPTH32F, depth.data());
    for (bool max : {false, true}) {
        SharedRef<RenderTarget> chainTargets[2];
        for (int i = 0; i < 2; ++i) {
            TextureDesc d;
            // The two levels are 4 x 4 and 2 x 2, each half the size of the one before.
            d.width = d.height = uint32_t(n >> (i + 1));
            d.format = TextureFormat::DEPTH16;
            // The colour description has no format, which asks the pool for a target with depth
            // alone.
            TextureDesc none = d;
            none.format = TextureFormat::NONE;
            renderer_->targetPool->Acquire(chainTargets[i], max ? "TestDepthMaxRT" : "TestDepthMinRT",
                                           GL_TEXTURE_2D, none, 0, d, 0);
            ASSERT_TRUE(chainTargets[i]);
        }
        chain_->depthDownsample.Apply(*context_, chainTargets, 2, tex, 5, max);
        // The expected chain starts from the original depths and is reduced level by level, as the
        // passes do.
        std::vector<float> level = depth;
        int size = n;
        for (int i = 0; i < 2; ++i) {
            const int half = size / 2;
            std::vector<float> next(size_t(half * half));
            for (int y = 0; y < half; ++y)
                for (int x = 0; x < half; ++x) {
                    float v = level[size_t(2 * y * size + 2 * x)];
                    // These are the index steps to the right neighbour, the next row and the
                    // diagonal. With size 8, block (1, 1) starts at index 18 and also covers 19,
                    // 26 and 27.
                    for (int k : {1, size, size + 1}) {
                        const float o = level[size_t(2 * y * size + 2 * x + k)];
                        v = max ? std::max(v, o) : std::min(v, o);
                    }
                    next[size_t(y * half + x)] = v;
                }
            std::vector<float> got(next.size());
            BindRenderTarget(*context_, chainTargets[i].Get());
            glReadPixels(0, 0, half, half, GL_DEPTH_COMPONENT, GL_FLOAT, got.data());
            // The targets store 16-bit depth, which cannot hold most multiples of 1/64 exactly, so
            // two of its steps are allowed.
            for (size_t j = 0; j < next.size(); ++j)
                EXPECT_NEAR(got[j], next[j], 2.0f / 65535.0f)
                    << (max ? "max" : "min") << " level " << i << " at " << j;
            // The next level reduces this one, so size must shrink along with the data or the row
            // stride would be wrong.
            level = next;
            size = half;
        }
        // The targets belong to the pool, so they go back to it here and are not left to the
        // fixture's clean-up.
        for (auto& t : chainTargets) renderer_->targetPool->Release(t);
    }
}

TEST_F(PostEffectsTest, AConstantCubeUnrollsToItsColourWithAlphaOne) {
    CubeToEquirectEffect* cube = Effect<CubeToEquirectEffect>(kPostEffectCubeToEquirect);
    ASSERT_NE(cube, nullptr);
    std::vector<uint8_t> face(4 * 4 * 4);
    for (size_t i = 0; i < face.size(); i += 4) {
        face[i] = 200;
        face[i + 1] = 100;
        face[i + 2] = 50;
        // The faces carry an alpha of 64 while the expected image has 1, which tells an alpha
        // written by the pass from one copied out of the cube.
        face[i + 3] = 64;
    }
    TextureLevelList lists[6];
    const TextureLevelList* faces[6];
    for (int f = 0; f < 6; ++f) {
        lists[f].Add(face.data());
        faces[f] = &lists[f];
    }
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = TextureFormat::RGBA8;
    desc.levels = 1;
    ASSERT_TRUE(cube->cubeMap.Create(desc, faces));
    RenderTarget* dst = Target(32, 16);
    // No scene and no depth are passed; the picture comes from the effect's own cubeMap.
    cube->Render(*context_, dst, nullptr, nullptr, Whole(32, 16), *chain_);
    Image want = Image::Make(32, 16);
    for (size_t i = 0; i < want.px.size(); i += 4) {
        want.px[i] = 200 / 255.0f;
        want.px[i + 1] = 100 / 255.0f;
        want.px[i + 2] = 50 / 255.0f;
        want.px[i + 3] = 1.0f;
    }
    ExpectNear(Read(dst), want, 1.0f / 255.0f, "equirectangular");
    // GL may give a deleted name to a new texture, so the context drops its record of this one
    // first, while the name can still be asked for. The cube is not among the fixture's textures,
    // so the test destroys it itself.
    context_->ForgetTexture(cube->cubeMap.Name());
    cube->cubeMap.Destroy();
}

// A 4 x 4 red square on transparency, one ring (its four-neighbour
// dilation in 0xFF000002) and the last pass that makes pixels opaque or clear.
TEST_F(PostEffectsTest, OneOutlineRingGrowsAroundTheMask) {
    OutlineAndShadowEffect* outline = Effect<OutlineAndShadowEffect>(kPostEffectOutlineAndShadow);
    ASSERT_NE(outline, nullptr);
    Image mask = Image::Make(12, 12);
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x) {
            float* p = mask.At(x, y);
            p[0] = 1;
            p[3] = 1;
        }
    Texture2D* tex = Upload(mask, kSamplerPointClamp, TextureFormat::RGBA8);
    RenderTarget* dst = Target(12, 12, TextureFormat::RGBA8);
    dst->colourTextures[0]->SetSampler(RenderStatePresets::Get()->sampler[kSamplerPointClamp]);
    outline->outlineSteps = 1;
    outline->passesPerStep = 1;
    outline->shadowColour = 0;
    outline->Render(*context_, dst, tex, nullptr, Whole(12, 12), *chain_);
    Image want = Image::Make(12, 12);
    // Positions off the image count as empty, so the neighbour tests below need no bounds checks
    // of their own. The test is on alpha, not colour.
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < 12 && y < 12 && mask.At(x, y)[3] > 0.02f;
    };
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            float* p = want.At(x, y);
            if (inside(x, y)) {
                p[0] = 1;
                p[3] = 1;
            } else if (inside(x - 1, y) || inside(x + 1, y) || inside(x, y - 1) || inside(x, y + 1)) {
                // The outline colour 0xFF000002 has 2 in its lowest byte, which lands in blue, and
                // full alpha.
                p[2] = 2.0f / 255.0f;
                p[3] = 1;
            }
        }
    // Half a byte step of tolerance means the stored bytes must match exactly.
    ExpectNear(Read(dst), want, 0.5f / 255.0f, "outline");
}

// A hard vertical edge, black to white: the pixels either side blend across
// it by FXAA's sub-pixel amount, ((3 - 2/3) (1/3)^2)^2 x 0.75 = 0.0504, and
// pixels away from it stay as they were.
TEST_F(PostEffectsTest, FxaaSoftensAHardEdgeByItsSubpixelBlend) {
    FxaaEffect* fxaa = Effect<FxaaEffect>(kPostEffectFxaa);
    ASSERT_NE(fxaa, nullptr);
    // The quality is configured before the program is checked, so readiness is asked of the
    // variant that will draw.
    fxaa->Configure(1);
    ASSERT_TRUE(fxaa->program && fxaa->program->IsReady()) << fxaa->program->failureLog.CStr();
    Image edge = Image::Make(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            float* p = edge.At(x, y);
            p[0] = p[1] = p[2] = x >= 8 ? 1.0f : 0.0f;
            p[3] = 1;
        }
    Texture2D* tex = Upload(edge, kSamplerPointClamp, TextureFormat::RGBA8);
    RenderTarget* dst = Target(16, 16, TextureFormat::RGBA8);
    fxaa->Render(*context_, dst, tex, nullptr, Whole(16, 16), *chain_);
    // c is the neighbourhood's contrast. For column 7 the right neighbour counts 2 and the two
    // right corners 1 each, 4 of 12, while the pixel itself is 0; column 8 gives 8/12 - 1, the
    // same size. f is the smoothstep of c.
    const float c = 1.0f / 3.0f, f = (3.0f - 2.0f * c) * c * c, blend = f * f * 0.75f;
    Image want = edge;
    for (int y = 0; y < 16; ++y) {
        for (int ch = 0; ch < 3; ++ch) {
            // The two columns move by the same amount in opposite directions: column 7 rises to
            // about 0.05 and column 8 falls to about 0.95.
            want.At(7, y)[ch] = blend;
            want.At(8, y)[ch] = 1.0f - blend;
        }
        // On the edge FXAA hands on the centre's luma in alpha; elsewhere
        // the pixel leaves early, as it was.
        want.At(7, y)[3] = 0.0f;
    }
    ExpectNear(Read(dst), want, 2.0f / 255.0f, "fxaa");
}

TEST_F(PostEffectsTest, WithNoEffectOnTheChainStillCopiesTheSceneToTheDestination) {
    // Every effect is switched off by hand, since the client may have started with some on.
    for (const auto& e : chain_->effects) e->enabled = false;
    const Image src = Pattern(10, 6);
    Image clamped = src;
    // An RGBA8 texture cannot hold the pattern's values above 1, so both the input and the
    // expected image start from the clamped copy.
    for (float& v : clamped.px) v = std::clamp(v, 0.0f, 1.0f);
    Texture2D* tex = Upload(clamped, kSamplerPointClamp, TextureFormat::RGBA8);
    RenderTarget* dst = Target(10, 6, TextureFormat::RGBA8);
    chain_->Render(*context_, dst, tex, nullptr, Whole(10, 6), 0.016f, PostViewParams{});
    EXPECT_TRUE(chain_->copiedPlain);
    Image want = clamped;
    // The expected pixels take the same rounding as the stored bytes: 0.25 becomes 64 / 255 =
    // 0.25098.
    for (float& v : want.px) v = std::round(v * 255.0f) / 255.0f;
    ExpectNear(Read(dst), want, 0.5f / 255.0f, "plain copy");
}

TEST_F(PostEffectsTest, DepthOfFieldWithoutADepthLetsTheImageThrough) {
    // With the others off, the count of effects drawn below can only come from this one.
    for (const auto& e : chain_->effects) e->enabled = false;
    DepthOfFieldEffect* dof = Effect<DepthOfFieldEffect>(kPostEffectDepthOfField);
    ASSERT_NE(dof, nullptr);
    dof->enabled = true;
    // The effect's own IsEnabled is asked as well as its flag being set, since an effect may
    // decline to run with the flag on.
    ASSERT_TRUE(dof->IsEnabled());
    Image src = Pattern(8, 8);
    for (float& v : src.px) v = std::clamp(v, 0.0f, 1.0f);
    Texture2D* tex = Upload(src, kSamplerPointClamp, TextureFormat::RGBA8);
    RenderTarget* dst = Target(8, 8, TextureFormat::RGBA8);
    chain_->Render(*context_, dst, tex, nullptr, Whole(8, 8), 0.016f, PostViewParams{});
    // The chain must have run the effect rather than fallen back to its plain copy; the picture is
    // the same in both cases, so these two checks are what tell them apart.
    EXPECT_FALSE(chain_->copiedPlain);
    EXPECT_EQ(chain_->effectsDrawn, 1);
    Image want = src;
    for (float& v : want.px) v = std::round(v * 255.0f) / 255.0f;
    ExpectNear(Read(dst), want, 0.5f / 255.0f, "depth of field without its targets");
}

// The raw GL state a pass could leave changed behind it.
std::vector<GLint> GlStateWords() {
    std::vector<GLint> words;
    auto get = [&](GLenum name, int count) {
        // glGetIntegerv writes as many values as the name has, up to four for those asked here, so
        // the buffer has room for four and only count of them are kept.
        std::array<GLint, 4> v{};
        glGetIntegerv(name, v.data());
        words.insert(words.end(), v.begin(), v.begin() + count);
    };
    get(GL_DRAW_FRAMEBUFFER_BINDING, 1);
    get(GL_READ_FRAMEBUFFER_BINDING, 1);
    get(GL_VIEWPORT, 4);
    get(GL_SCISSOR_BOX, 4);
    get(GL_COLOR_WRITEMASK, 4);
    get(GL_DEPTH_WRITEMASK, 1);
    get(GL_DEPTH_FUNC, 1);
    get(GL_BLEND_SRC_RGB, 1);
    get(GL_BLEND_DST_RGB, 1);
    get(GL_VERTEX_ARRAY_BINDING, 1);
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_STENCIL_TEST})
        words.push_back(glIsEnabled(cap));
    return words;
}

// Each effect of the chain alone, then all of them, on one scene and depth
// twice: the same bytes both times (the eye adaptation started again from
// 1.0 each time, as the goldens' redraw does), and the GL state the chain
// found is the state it leaves. All of them run once without a cube map,
// where the cube effect must stand aside rather than pass on a stale
// target, and once with one.
TEST_F(PostEffectsTest, EachEffectRepeatsItsFrameAndLeavesTheGlStateAsItFoundIt) {
    constexpr int w = 64, h = 36;
    Texture2D* scene = Upload(Pattern(w, h));
    targets_.push_back(std::make_unique<RenderTarget>());
    RenderTarget& depthSource = *targets_.back();
    ASSERT_TRUE(depthSource.Create(w, h, TextureFormat::RGBA8, false, false, 24, 0));
    ASSERT_NE(depthSource.depthTexture, nullptr);
    BindRenderTarget(*context_, &depthSource);
    // The viewport and the default depth state are set before the clear because a GL depth clear
    // obeys the depth write mask.
    context_->SetViewport(Whole(w, h));
    context_->ApplyDepthStencilState(DepthStencilState());
    context_->ClearDepthStencil(0, kClearListDepth, 0.5f);
    RenderTarget* dst = Target(w, h, TextureFormat::RGBA8);
    BindRenderTarget(*context_, nullptr);
    // A 7 x 5 viewport differs from the 64 x 36 frame, so a chain that left the frame's own
    // viewport behind would be caught.
    context_->SetViewport(Whole(7, 5));
    auto frame = [&](const std::string& what) {
        // Adaptation carries a value from frame to frame; without the restart the second frame
        // would begin from the first one's result and differ.
        if (chain_->eyeAdaptation) chain_->eyeAdaptation->firstFrame = true;
        // The destination's old pixels are input too for an effect that
        // blends over them.
        BindRenderTarget(*context_, dst);
        context_->SetViewport(Whole(w, h));
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        context_->ClearColour(clear);
        // The clear changed the binding and the viewport, so both are put back before the state is
        // recorded.
        BindRenderTarget(*context_, nullptr);
        context_->SetViewport(Whole(7, 5));
        // The snapshot is taken right before the chain runs and compared right after, ahead of the
        // read-back, which touches the read framebuffer itself.
        const std::vector<GLint> before = GlStateWords();
        chain_->Render(*context_, dst, scene, depthSource.depthTexture, Whole(w, h), 0.016f,
                       PostViewParams{});
        EXPECT_EQ(GlStateWords(), before) << what << ": the GL state";
        std::vector<uint8_t> bytes(size_t{w} * h * 4);
        // The read binding is changed by a raw GL call, past the context, and restored to what it
        // was, so the next frame starts from the same binding.
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, dst->framebuffer);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        return bytes;
    };
    auto check = [&](const std::string& what) {
        const std::vector<uint8_t> first = frame(what);
        const std::vector<uint8_t> second = frame(what);
        int differing = 0;
        // Differing bytes are counted and reported as one number, instead of up to 9216 separate
        // failures.
        for (size_t i = 0; i < first.size(); ++i) differing += first[i] != second[i] ? 1 : 0;
        EXPECT_EQ(differing, 0) << what << ": bytes of the second frame";
    };
    // Each effect alone, then all of them.
    for (size_t k = 0; k < chain_->effects.size(); ++k) {
        // This clears the flags of all the others as well as setting one, so nothing carries over
        // from the previous round.
        for (size_t j = 0; j < chain_->effects.size(); ++j) chain_->effects[j]->enabled = j == k;
        // An effect that declines even with its flag set is passed over, as there would be nothing
        // of its own to check.
        if (!chain_->effects[k]->IsEnabled()) continue;
        check("effect kind " + std::to_string(chain_->effects[k]->kind));
    }
    for (const auto& e : chain_->effects) e->enabled = true;
    CubeToEquirectEffect* cube = Effect<CubeToEquirectEffect>(kPostEffectCubeToEquirect);
    ASSERT_NE(cube, nullptr);
    check("every effect but the cube");
    EXPECT_GE(chain_->effectsDrawn, 3);
    // A 2 x 2 cube of one colour per face.
    std::vector<uint8_t> faceBytes[6];
    TextureLevelList lists[6];
    const TextureLevelList* faces[6];
    for (int f = 0; f < 6; ++f) {
        // The faces are filled with 20, 60, 100, 140, 180 and 220, alpha included, so they can be
        // told apart.
        faceBytes[f] = std::vector<uint8_t>(2 * 2 * 4, static_cast<uint8_t>(40 * f + 20));
        lists[f].Add(faceBytes[f].data());
        faces[f] = &lists[f];
    }
    TextureDesc desc;
    desc.width = desc.height = 2;
    desc.format = TextureFormat::RGBA8;
    desc.levels = 1;
    ASSERT_TRUE(cube->cubeMap.Create(desc, faces));
    ASSERT_TRUE(cube->IsEnabled());
    check("every effect");
    // One more than the minimum without a cube map, to allow for the cube effect now taking part.
    EXPECT_GE(chain_->effectsDrawn, 4);
    // The cube map was made by the test, so it is forgotten and destroyed here, in that order,
    // before the app goes down.
    context_->ForgetTexture(cube->cubeMap.Name());
    cube->cubeMap.Destroy();
}

}  // namespace
}  // namespace kel

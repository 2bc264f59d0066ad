// The ambient-occlusion pass on llvmpipe: SSAO and HBAO over a known depth
// and normal image (a ramp meeting a wall, sky above) against the same sums
// made here from the same texels and the pass's fixed-seed noise; the
// geometry-aware blur's weights; what modes 0 and 3 and a missing noise
// texture leave in "SSAO"; the multisample variants.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/math/matrix4.h"
#include "gl/device/gl_context.h"
#include "gl/textures/texture_format.h"
#include "render/passes/pass_states.h"
#include "render/passes/ssao_pass.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/render_queue.h"
#include "render/view_uniform_blocks.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

// The targets, the viewport and the reference images all use this size, 6144 texels, and the
// outlier limits below are fractions of it. Width and height differ, so mixing up the axes changes
// the result.
constexpr int kW = 96;
constexpr int kH = 64;
constexpr float kNear = 10.0f;
constexpr float kFar = 10000.0f;
// Feature number that OpenWith enables before it takes the handler as ViewportLookupScale; the
// multisample test expects it in the program key.
constexpr int kLookupScale = 85;

// Held in doubles, so the reference adds little rounding of its own to the byte tolerances of the
// comparisons.
struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Divides by the length, so the argument must not be the zero vector.
V3 Normalised(V3 a) {
    const double l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Left-handed, as the cameras make them: w = view z, depth 0..1 from near to far.
Matrix4 Projection() {
    Matrix4 p = Matrix4::Zero;
    // Half the vertical field of view is 0.5 radians; the x scale is this times 64 / 96, which
    // keeps texels square in view space.
    const float t = 1.0f / std::tan(0.5f);
    p.m[0] = t * static_cast<float>(kH) / static_cast<float>(kW);
    p.m[5] = t;
    p.m[10] = (kFar + kNear) / (kFar - kNear);
    p.m[11] = 1.0f;
    // With near 10 and far 10000, m[10] is about 1.002 and m[14] about -20.02. After the divide by
    // z, depth is 1.002 - 2.002 = -1 at z = 10 and 1.002 - 0.002 = 1 at z = 10000.
    p.m[14] = -2.0f * kFar * kNear / (kFar - kNear);
    return p;
}

double DepthOfViewZ(double z) {
    const Matrix4 p = Projection();
    // Turns the -1..1 result of the projection into the 0..1 a depth texture holds. The curve is
    // steep near the eye: z = 10 gives 0, z = 20 already about 0.5, z = 1000 about 0.991. z must
    // not be 0.
    return 0.5 * (p.m[10] + p.m[14] / z) + 0.5;
}

// A plane facing the eye: points x with dot(n, x) = d.
struct Plane {
    V3 n;
    double d;
    // Hits above this height are dropped, which gives the wall a top edge at y = 150; the ramp's
    // 1e30 means no limit.
    double maxY;
};

// What the pre-pass would leave: sphere-map view normals with z turned in red
// and green (blue 0), depth; sky where nothing is hit within 2200.
struct GBufferImage {
    // Both arrays start as sky: normal bytes 0 and depth 1. Texels that are not written stay sky,
    // and a default-built image is sky throughout.
    std::vector<uint8_t> normals = std::vector<uint8_t>(size_t{kW} * kH * 3, 0);
    std::vector<float> depth = std::vector<float>(size_t{kW} * kH, 1.0f);

    // Casts one ray from the eye through each texel centre and keeps the nearest plane it meets.
    // Row 0 is the bottom of the view, matching the row order of glTexSubImage2D and
    // glGetTexImage.
    static GBufferImage RampAndWall() {
        GBufferImage g;
        const Matrix4 p = Projection();
        const V3 rampNormal = Normalised({0, 1, -1});
        const V3 wallNormal = Normalised({-1, 0, -0.6});
        const Plane planes[2] = {{rampNormal, Dot(rampNormal, {0, -300, 1000}), 1e30},
                                 {wallNormal, Dot(wallNormal, {300, 0, 1000}), 150}};
        for (int py = 0; py < kH; ++py)
            for (int px = 0; px < kW; ++px) {
                const double nx = (px + 0.5) / kW * 2 - 1, ny = (py + 0.5) / kH * 2 - 1;
                // Undoes the projection's x and y scales. Because z is 1, the distance t along the
                // ray is the view z itself and can go straight into DepthOfViewZ.
                const V3 dir{nx / p.m[0], ny / p.m[5], 1.0};
                double best = 1e30;
                V3 normal;
                for (const Plane& plane : planes) {
                    const double facing = Dot(plane.n, dir);
                    // A ray running along the plane or meeting its back is skipped, which also
                    // keeps the division below away from zero.
                    if (facing >= 0) continue;
                    const double t = plane.d / facing;
                    if (t <= 0 || t * dir.y > plane.maxY || t >= best) continue;
                    best = t;
                    normal = plane.n;
                }
                // Also catches rays that hit nothing, since best is then still 1e30.
                if (best > 2200) continue;
                const size_t i = size_t(py) * kW + px;
                g.depth[i] = static_cast<float>(DepthOfViewZ(best));
                // Sphere-map encoding, the inverse of Reference::Normal. For the ramp, normal (0,
                // 0.707, -0.707), q is sqrt(13.66) = 3.70, so red is 0.5 * 255 rounded to 128 and
                // green is 0.691 * 255 rounded to 176. q would be 0 for a normal of z = 1, which
                // no plane facing the eye here has.
                const double q = std::sqrt(-normal.z * 8 + 8);
                g.normals[3 * i] = static_cast<uint8_t>(std::lround((normal.x / q + 0.5) * 255));
                g.normals[3 * i + 1] = static_cast<uint8_t>(std::lround((normal.y / q + 0.5) * 255));
            }
        return g;
    }
};

// The shaders' sums, on the texels the GL textures hold.
class Reference {
public:
    // Keeps a reference to the image, not a copy, so the image must outlive this object and hold
    // its final texels. The tests pass stored_, which OpenWith has filled by then.
    explicit Reference(const GBufferImage& g) : g_(g) {
        inverse_ = Projection();
        Matrix4Invert(inverse_);
        SsaoPass::NoiseTexels(rotation_, offsets_);
    }

    // Blue is 0 in the whole image, so red and green decide. The ramp and wall encode to non-zero
    // bytes and cannot be taken for sky.
    bool Sky(int px, int py) const {
        const uint8_t* s = &g_.normals[3 * Index(px, py)];
        return s[0] == 0 && s[1] == 0 && s[2] == 0;
    }
    // Decodes the two bytes back to a unit normal. The ramp's (128, 176) gives fx = 0.008, fy =
    // 0.761, d = 0.579, hence y = 0.761 * 0.925 = 0.704 and z = -0.711, close to the 0.707 and
    // -0.707 that went in. The max keeps the root real for byte pairs outside the circle.
    V3 Normal(int px, int py) const {
        const uint8_t* s = &g_.normals[3 * Index(px, py)];
        const double fx = s[0] / 255.0 * 4 - 2, fy = s[1] / 255.0 * 4 - 2;
        const double d = fx * fx + fy * fy;
        const double k = std::sqrt(std::max(1 - d / 4, 0.0));
        return {fx * k, fy * k, d / 2 - 1};
    }
    // The texel under a coordinate, clamped to the edge, as the shaders fetch it.
    float DepthAt(double u, double v) const {
        const int x = std::clamp(static_cast<int>(std::floor(u * kW)), 0, kW - 1);
        const int y = std::clamp(static_cast<int>(std::floor(v * kH)), 0, kH - 1);
        return g_.depth[Index(x, y)];
    }
    V3 ViewPos(double u, double v) const {
        // Rebuilds the clip-space point from the texture coordinate and the stored depth with w =
        // 1, then applies the inverse projection. The divide by r[3] below is what restores view
        // units. Only the depth fetch is clamped; u and v outside 0..1 still move the point
        // sideways.
        const double c[4] = {u * 2 - 1, v * 2 - 1, DepthAt(u, v) * 2.0 - 1, 1};
        double r[4] = {0, 0, 0, 0};
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[row] += inverse_.m[k * 4 + row] * c[k];
        return {r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    }

    // Returns 1 for open and less for occluded. Of params it reads the intensity [1], the bias [2]
    // and the radius [3]; [0] is not used here.
    double Ssao(int px, int py, const float params[4], double zFar) const {
        if (Sky(px, py)) return 1;
        const double u = (px + 0.5) / kW, v = (py + 0.5) / kH;
        const V3 n = Normal(px, py);
        const V3 p = ViewPos(u, v);
        const double radius = params[3] / p.z;
        // Nearby texels take more samples. With zFar 9990, a texel at z = 100 gives t = 9.09 and 9
        // samples, one at z = 1000 gives t = 5.0 just under five and so 4 samples, and one at z =
        // 2000 is raised to 4. The final scale divides by the fractional t, not by count, so the
        // two must stay separate.
        const double t = std::max(10 * zFar / (zFar + 10 * p.z), 4.0);
        const int count = static_cast<int>(std::min(10.0, t));
        double sum = 0;
        for (int k = 0; k < count; ++k) {
            // (k / 4, k / 16) falls on texel k of the 4 x 4 offsets.
            const V3 dir = Normalised({offsets_[2 * k] * 2.0 - 1, offsets_[2 * k + 1] * 2.0 - 1, 0});
            const V3 d = ViewPos(u + dir.x * radius, v + dir.y * radius) - p;
            // A sample counts by how far it rises above the tangent plane beyond the bias, divided
            // by its squared distance. The small constant keeps the division finite when the
            // sample lands on the centre point.
            sum += std::max(0.0, Dot(d, n) - params[2]) / (Dot(d, d) + 0.00001);
        }
        return std::max(0.0, 1 - 2 * params[1] / t * sum);
    }

    // Marches four directions of four samples each and sums how far the samples rise above the
    // tangent plane. params holds the radius, -1 / radius squared, the angle bias and the power,
    // in that order.
    double Hbao(int px, int py, const float params[4]) const {
        if (Sky(px, py)) return 1;
        const double x = px + 0.5, y = py + 0.5;
        const V3 p = ViewPos(x / kW, y / kH);
        const V3 n = Normal(px, py);
        // The noise repeats every 4 x 4 texels, three floats each: cosine and sine of a rotation,
        // then a jitter for the start of the ray.
        const float* noise = &rotation_[3 * ((py % 4) * 4 + px % 4)];
        // Step length in texels, shrinking with distance: a radius of 100 at z = 1000 gives 64 *
        // 100 / 1000 / 5 = 1.28.
        const double step = kH * params[0] / p.z / 5;
        double sum = 0;
        for (int d = 0; d < 4; ++d) {
            const double a = 1.5707963 * d;
            const double dx = std::cos(a) * noise[0] - std::sin(a) * noise[1];
            const double dy = std::cos(a) * noise[1] + std::sin(a) * noise[0];
            // The added 1 puts the first sample at least one texel out. Even on a diagonal the
            // offset 0.707 rounds to 1, so a ray does not begin on its own texel.
            double ray = noise[2] * step + 1;
            for (int s = 0; s < 4; ++s, ray += step) {
                // Offsets are rounded to whole texels. As x and y are texel centres, each sample
                // is a centre too, and the depth fetch does not depend on edge rounding.
                const double sx = x + std::floor(dx * ray + 0.5), sy = y + std::floor(dy * ray + 0.5);
                const V3 w = ViewPos(sx / kW, sy / kH) - p;
                const double ww = Dot(w, w);
                // First factor: the sine of the sample's angle above the tangent plane, less the
                // bias. Second factor: a falloff of 1 - distance squared / radius squared, so 0.75
                // at half the radius and 0 from the radius on.
                sum += std::clamp(Dot(n, w) / std::sqrt(std::max(ww, 1e-12)) - params[2], 0.0, 1.0) *
                       std::clamp(ww * params[1] + 1, 0.0, 1.0);
            }
        }
        // 16 is the sample count and 1 - bias the most one sample can add, so the quotient is an
        // average; doubled, an average of one half already gives full occlusion. The clamp also
        // keeps the base of the power from going negative.
        const double ao = std::clamp(1 - 2 * sum / ((1 - params[2]) * 16), 0.0, 1.0);
        return std::pow(ao, params[3]);
    }

    // One direction of the blur over `source` (bytes, one a texel).
    double Blur(int px, int py, const std::vector<uint8_t>& source, bool vertical, double n, double f,
                double sharpness) const {
        const float d0 = g_.depth[Index(px, py)];
        // Sky is recognised by a depth of exactly 1 and comes out open whatever the source holds
        // there.
        if (d0 == 1.0f) return 1;
        // Turns stored depth into view z: 0 gives n and 1 gives f. The weights need this, since
        // equal steps of stored depth are very unequal distances.
        auto viewDepth = [&](float d) { return n * f / ((n - f) * d + f); };
        const double z0 = viewDepth(d0);
        double sum = source[Index(px, py)] / 255.0, weights = 1;
        for (int k = -3; k <= 3; ++k) {
            if (k == 0) continue;
            // Past the border the edge texel is read again and counted again: at px = 0 the three
            // taps to the left all add texel 0.
            const int x = std::clamp(vertical ? px : px + k, 0, kW - 1);
            const int y = std::clamp(vertical ? py + k : py, 0, kH - 1);
            const double dz = (viewDepth(g_.depth[Index(x, y)]) - z0) * sharpness;
            // Distance alone gives weights of 0.86, 0.54 and 0.25 at one, two and three texels. A
            // depth gap of 400 at sharpness 0.1 makes dz 40 and the weight practically 0;
            // sharpness 0 leaves the plain distance weights.
            const double w = std::exp2(-k * k / 4.5 - dz * dz);
            sum += w * source[Index(x, y)] / 255.0;
            weights += w;
        }
        return sum / weights;
    }

    static size_t Index(int px, int py) { return size_t(py) * kW + px; }

private:
    const GBufferImage& g_;
    Matrix4 inverse_;
    float rotation_[48];
    float offsets_[32];
};

// A test opens the renderer with a known image, picks a mode, fills the occlusion target with a
// known value, runs the pass and reads the target back. The fill comes before the run so that
// texels the pass leaves alone can be told apart.
class SsaoPassGlTest : public RendererFixture {
protected:
    // The mode is set through free functions rather than on the fixture's renderer, so TearDown
    // puts the saved value back for the tests that follow.
    void SetUp() override { savedMode_ = AmbientOcclusionMode(); }
    void TearDown() override {
        SetAmbientOcclusionMode(savedMode_);
        // Destroyed before the base class tears down, while the GL context its texture belongs to
        // is still there.
        source_.Destroy();
        RendererFixture::TearDown();
    }

    void OpenWith(const GBufferImage& g) {
        // A fatal assertion only leaves the function it stands in, so the tests wrap OpenWith in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_NO_FATAL_FAILURE(Open(kW, kH));
        ASSERT_TRUE(renderer_->gbufferNormalDepth && renderer_->ssao);
        renderer_->features.Enable(kLookupScale);
        ASSERT_TRUE(renderer_->features.Enabled(kLookupScale));
        auto& lookup = renderer_->features.HandlerAs<ViewportLookupScale>(kLookupScale);
        lookup.SetSize(kW, kH);
        Upload(*renderer_->gbufferNormalDepth->colourTextures[0], GL_RGB, GL_UNSIGNED_BYTE, g.normals.data());
        Upload(*renderer_->gbufferNormalDepth->depthTexture, GL_DEPTH_COMPONENT, GL_FLOAT, g.depth.data());
        // The reference works on the depths as the texture stores them.
        stored_ = g;
        Download(*renderer_->gbufferNormalDepth->depthTexture, GL_DEPTH_COMPONENT, GL_FLOAT,
                 stored_.depth.data());
        // Normals must survive the round trip byte for byte, because the reference decodes these
        // same bytes. Depths may shift by up to 1e-6 through the texture's own precision.
        std::vector<uint8_t> back(g.normals.size());
        Download(*renderer_->gbufferNormalDepth->colourTextures[0], GL_RGB, GL_UNSIGNED_BYTE, back.data());
        EXPECT_EQ(back, g.normals);
        int changed = 0;
        for (size_t i = 0; i < g.depth.size(); ++i) changed += std::abs(g.depth[i] - stored_.depth[i]) > 1e-6f;
        EXPECT_EQ(changed, 0);
    }

    void Upload(const Texture& texture, GLenum format, GLenum type, const void* data) {
        const uint32_t unit = context_->stateCache->activeTextureUnit;
        glBindTexture(GL_TEXTURE_2D, texture.Name());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, format, type, data);
        // The bind above went straight to GL, so the state cache no longer knows what this unit
        // holds. Without this call a later bind through the cache could be skipped as redundant.
        context_->ForgetTextureUnit(static_cast<int32_t>(unit));
    }
    void Download(const Texture& texture, GLenum format, GLenum type, void* data) {
        const uint32_t unit = context_->stateCache->activeTextureUnit;
        glBindTexture(GL_TEXTURE_2D, texture.Name());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, format, type, data);
        context_->ForgetTextureUnit(static_cast<int32_t>(unit));
    }
    std::vector<uint8_t> Occlusion() {
        std::vector<uint8_t> out(size_t{kW} * kH);
        Download(*renderer_->ssao->colourTextures[0], GL_RED, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    void FillOcclusion(float value) {
        BindRenderTarget(*context_, renderer_->ssao.Get());
        const float c[4] = {value, value, value, value};
        context_->ClearColour(c);
    }

    RenderList List() const {
        RenderList list;
        RenderList::Reset(list);
        const Viewport whole{0, 0, kW, kH, 0.0f, 1.0f};
        RenderList::Assign(list, &whole, &whole + 1);
        ViewProjection::Set(list.camera, Matrix4::Identity, Projection());
        return list;
    }
    // The pass as the main run calls it, the main target below it on the stack.
    void RunPass() {
        // Setup, Execute and Finish must run in this order: Setup leaves the occlusion target
        // bound, and Finish returns to the target below it with the stack at its former depth.
        SsaoPass& pass = renderer_->passes->ssao;
        RenderTargetStack targets;
        BindRenderTarget(*context_, renderer_->forwardLighting.Get());
        targets.entries[targets.count++] = renderer_->forwardLighting.Get();
        const RenderList list = List();
        pass.Setup(*context_, targets, renderer_->features, list, queue_);
        EXPECT_EQ(context_->stateCache->currentRenderTarget, renderer_->ssao.Get());
        pass.Execute(*renderer_, renderer_->features, list, queue_);
        pass.Finish(*context_, targets, renderer_->features, queue_);
        EXPECT_EQ(targets.count, 1u);
        EXPECT_EQ(context_->stateCache->currentRenderTarget, renderer_->forwardLighting.Get());
    }
    void ClipDepths(float& n, float& f) const {
        const RenderList list = List();
        RenderList::GetClipDepths(list, n, f);
    }

    // Every texel within 2 of the reference but for at most `outliers`
    // (a sample falling on a texel edge may take the neighbour).
    template <typename F>
    void ExpectOcclusion(const std::vector<uint8_t>& got, F&& expected, int outliers) {
        // Counts mismatches over the whole image but describes just the first one, so a failure
        // stays readable. The limit the callers pass, 6144 / 200, allows 30 texels.
        int off = 0, dark = 0, open = 0;
        std::string first;
        for (int py = 0; py < kH; ++py)
            for (int px = 0; px < kW; ++px) {
                const double want = expected(px, py) * 255.0;
                const int have = got[Reference::Index(px, py)];
                dark += have < 200;
                open += have == 255;
                if (std::abs(have - want) <= 2.0) continue;
                if (off++ == 0)
                    first = "(" + std::to_string(px) + ", " + std::to_string(py) + "): " + std::to_string(have) +
                            " for " + std::to_string(want);
            }
        EXPECT_LE(off, outliers) << "first " << first;
        // Neither all open nor all dark: the image has both.
        EXPECT_GT(dark, kW * kH / 50);
        EXPECT_GT(open, kW * kH / 50);
    }

    int32_t savedMode_ = 1;
    GBufferImage stored_;
    RenderQueue queue_;
    Texture source_;
};

TEST_F(SsaoPassGlTest, SsaoMatchesTheSumsOverTheDepthAndNormals) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(GBufferImage::RampAndWall()));
    // The renderer's own settings.
    const SsaoSettings& s = renderer_->ssaoSettings;
    SetAmbientOcclusionMode(SsaoPass::kModeSsao);
    // Starting from black, a sky texel the pass failed to write would read 0 where the reference
    // wants 255.
    FillOcclusion(0.0f);
    RunPass();
    float n = 0, f = 0;
    // The pass's own near and far depths are taken from the same kind of list RunPass hands it;
    // their difference is the zFar of the sample count.
    ClipDepths(n, f);
    const float params[4] = {s.ssaoRadiusScale, s.ssaoIntensity, s.ssaoBias,
                             s.ssaoRadiusScale * s.ssaoRadiusFactor};
    Reference ref(stored_);
    ExpectOcclusion(Occlusion(), [&](int x, int y) { return ref.Ssao(x, y, params, f - n); }, kW * kH / 200);
}

TEST_F(SsaoPassGlTest, HbaoMatchesTheHorizonSumsWithTheBlurOff) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(GBufferImage::RampAndWall()));
    SsaoSettings& s = renderer_->ssaoSettings;
    // The reference sums have no blur, so the pass's blur has to be off for the two to agree.
    s.blur = 0;
    SetAmbientOcclusionMode(SsaoPass::kModeHbao);
    FillOcclusion(0.0f);
    RunPass();
    const float r = s.hbaoRadius;
    const float params[4] = {r, -1.0f / (r * r), s.hbaoAngleBias, s.hbaoPower};
    Reference ref(stored_);
    ExpectOcclusion(Occlusion(), [&](int x, int y) { return ref.Hbao(x, y, params); }, kW * kH / 200);
}

TEST_F(SsaoPassGlTest, HbaoLeavesAnOpenPlaneOpenAndDarkensTheCrease) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(GBufferImage::RampAndWall()));
    renderer_->ssaoSettings.blur = 0;
    SetAmbientOcclusionMode(SsaoPass::kModeHbao);
    FillOcclusion(0.0f);
    RunPass();
    const std::vector<uint8_t> ao = Occlusion();
    // Far left on the ramp: no sample rises above its plane.
    EXPECT_EQ(ao[Reference::Index(4, 8)], 255);
    // The crease, where the ramp meets the wall: the darkest texels.
    int creaseDarkest = 255;
    for (int py = 0; py < kH; ++py)
        for (int px = 1; px < kW; ++px) {
            const size_t i = Reference::Index(px, py), left = Reference::Index(px - 1, py);
            // Neighbours belong to different planes when their red bytes differ: the ramp has 128,
            // the wall 65. Zero is sky, so the wall's outline against the sky is not taken for the
            // crease. The loop starts at px = 1 to have a left neighbour.
            const bool crease = stored_.normals[3 * i] != stored_.normals[3 * left] &&
                                stored_.normals[3 * i] != 0 && stored_.normals[3 * left] != 0;
            if (crease) creaseDarkest = std::min<int>(creaseDarkest, ao[i]);
        }
    EXPECT_LT(creaseDarkest, 128);
    // The sky stays open.
    EXPECT_EQ(ao[Reference::Index(kW / 2, kH - 1)], 255);
}

TEST_F(SsaoPassGlTest, BlurWeighsNeighboursByDistanceAndDepthDifference) {
    // View depth rising along x, with a step of 400 at x = 48; sky on the top rows.
    GBufferImage g;
    // The top four rows keep depth 1 and so exercise the sky case. On row 10, view depth goes from
    // 1161 at x = 47 to 1564 at x = 48.
    for (int py = 0; py < kH - 4; ++py)
        for (int px = 0; px < kW; ++px)
            g.depth[Reference::Index(px, py)] =
                static_cast<float>(DepthOfViewZ(1000.0 + 3.0 * px + 2.0 * py + (px >= 48 ? 400.0 : 0.0)));
    ASSERT_NO_FATAL_FAILURE(OpenWith(g));
    std::vector<uint8_t> pattern(size_t{kW} * kH);
    // Adjacent texels differ by 37 along x and 91 along y, modulo 256, so a tap on the wrong texel
    // or axis shows in the result.
    for (int py = 0; py < kH; ++py)
        for (int px = 0; px < kW; ++px) pattern[Reference::Index(px, py)] = uint8_t((px * 37 + py * 91) % 256);
    TextureDesc desc;
    desc.width = kW;
    desc.height = kH;
    desc.format = TextureFormat::R8_IMAGE;
    TextureLevelList levels;
    levels.Add(pattern.data());
    ASSERT_TRUE(source_.Create(desc, &levels, static_cast<int32_t>(pattern.size())));
    float n = 0, f = 0;
    ClipDepths(n, f);
    Reference ref(stored_);
    SsaoPass& pass = renderer_->passes->ssao;
    for (const bool vertical : {false, true}) {
        for (const float sharpness : {0.1f, 0.0f}) {
            // DrawBlur is called directly, without Setup, so the target, viewport and states are
            // set here for each draw.
            BindRenderTarget(*context_, renderer_->ssao.Get());
            context_->SetViewport(Viewport{0, 0, kW, kH, 0.0f, 1.0f});
            PassStates::Apply(*context_, PassStates::BlendOff(), PassStates::RasterCullBack(),
                              PassStates::DepthOff());
            pass.DrawBlur(*context_, *renderer_, renderer_->features, source_, vertical, n, f, sharpness);
            const std::vector<uint8_t> got = Occlusion();
            int off = 0;
            std::string first;
            for (int py = 0; py < kH; ++py)
                for (int px = 0; px < kW; ++px) {
                    const double want = ref.Blur(px, py, pattern, vertical, n, f, sharpness) * 255.0;
                    const int have = got[Reference::Index(px, py)];
                    if (std::abs(have - want) <= 1.0) continue;
                    if (off++ == 0)
                        first = std::to_string(px) + "," + std::to_string(py) + ": " + std::to_string(have) +
                                " for " + std::to_string(want);
                }
            EXPECT_EQ(off, 0) << (vertical ? "vertical" : "horizontal") << " sharpness " << sharpness
                              << ", first " << first;
        }
    }
    // Across the step the sharp blur keeps the two sides apart: a texel
    // beside it weighs only its own side.
    const double sharp = ref.Blur(47, 10, pattern, false, n, f, 0.1);
    const double soft = ref.Blur(47, 10, pattern, false, n, f, 0.0);
    EXPECT_GT(std::abs(sharp - soft), 0.01);
}

TEST_F(SsaoPassGlTest, ModesOtherThanSsaoAndHbaoDrawNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(GBufferImage::RampAndWall()));
    for (const int32_t mode : {0, 3}) {
        SetAmbientOcclusionMode(mode);
        FillOcclusion(0.25f);
        RunPass();
        const std::vector<uint8_t> ao = Occlusion();
        // The fill of 0.25 is stored as 63.75 rounded to 64, so a full count of 64 means the pass
        // changed no texel.
        EXPECT_EQ(std::count(ao.begin(), ao.end(), uint8_t{64}), kW * kH) << "mode " << mode;
    }
}

TEST_F(SsaoPassGlTest, MissingNoiseLeavesTheTargetOpen) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(GBufferImage::RampAndWall()));
    renderer_->passes->ssao.ReleaseGpuObjects();
    for (const int32_t mode : {1, 2}) {
        SetAmbientOcclusionMode(mode);
        // Filled with something other than 1, so the 255 expected below must have been written by
        // the pass.
        FillOcclusion(0.25f);
        RunPass();
        const std::vector<uint8_t> ao = Occlusion();
        EXPECT_EQ(std::count(ao.begin(), ao.end(), uint8_t{255}), kW * kH) << "mode " << mode;
    }
    // The next context's restore makes them again, from the fixed seed.
    SsaoPass& pass = renderer_->passes->ssao;
    pass.OnDeviceEvent(kGlContextRestored);
    ASSERT_NE(pass.rotationNoise.Name(), 0u);
    ASSERT_NE(pass.offsets.Name(), 0u);
    float rotation[48], offsets[32], rotationBack[48], offsetsBack[32];
    SsaoPass::NoiseTexels(rotation, offsets);
    const uint32_t unit = context_->stateCache->activeTextureUnit;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, pass.rotationNoise.Name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, rotationBack);
    glBindTexture(GL_TEXTURE_2D, pass.offsets.Name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, offsetsBack);
    context_->ForgetTextureUnit(static_cast<int32_t>(unit));
    // Compared exactly: the textures must return each float unrounded, and the restored noise must
    // equal what NoiseTexels makes now.
    for (int i = 0; i < 48; ++i) EXPECT_EQ(rotationBack[i], rotation[i]) << i;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(offsetsBack[i], offsets[i]) << i;
}

// A plane at one depth with one normal, cleared into the pre-pass target
// (multisampled or not); the HBAO result of each.
class SsaoMultisampleTest : public SsaoPassGlTest {
protected:
    std::vector<uint8_t> HbaoOfClearedPlane(int32_t samples) {
        // Replaces the renderer's targets, so they are looked up through renderer_ again below.
        // These are EXPECT checks because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(renderer_->CreateTargets(samples));
        EXPECT_EQ(static_cast<int32_t>(renderer_->gbufferNormalDepth->depthTexture->desc.samples),
                  samples == 1 ? 1 : samples);
        BindRenderTarget(*context_, renderer_->gbufferNormalDepth.Get());
        context_->SetViewport(Viewport{0, 0, kW, kH, 0.0f, 1.0f});
        RenderStateScope states(*context_);
        // A depth clear obeys the depth write mask, so the depth state is applied before the
        // clear.
        context_->ApplyDepthStencilState(DepthStencilState());
        // Decodes to the normal (0, 0.96, 0.28). The depth of 0.995 puts each texel at about z =
        // 1668, so points further up the image rise above the tangent plane and occlude.
        const float normal[4] = {0.5f, 0.9f, 0.0f, 0.0f};
        context_->ClearColour(normal);
        context_->ClearDepthStencil(0, kClearDepth, 0.995f);
        FillOcclusion(0.0f);
        RunPass();
        return Occlusion();
    }
};

TEST_F(SsaoMultisampleTest, AMultisampledPrePassSelectsTheMultisampleProgramsAndReadsTheSame) {
    ASSERT_NO_FATAL_FAILURE(OpenWith(GBufferImage()));
    ASSERT_TRUE(device_->hasMultisampleTextures);
    renderer_->ssaoSettings.blur = 1;
    SetAmbientOcclusionMode(SsaoPass::kModeHbao);
    const std::vector<uint8_t> single = HbaoOfClearedPlane(1);
    // Checked between the two runs, while the single-sample targets are still in place.
    EXPECT_FALSE(renderer_->passes->ssao.ProgramKey(renderer_->features, false).Has(74));
    const std::vector<uint8_t> multi = HbaoOfClearedPlane(4);
    const ShaderFeatureBits key = renderer_->passes->ssao.ProgramKey(renderer_->features, true);
    EXPECT_TRUE(key.Has(74));
    EXPECT_TRUE(key.Has(93));
    EXPECT_TRUE(key.Has(kLookupScale));
    int differing = 0;
    // A clear gives each sample of a texel the same value, so the multisample path should agree
    // with the single-sample one to within one byte, whichever sample it reads.
    for (size_t i = 0; i < single.size(); ++i) differing += std::abs(single[i] - multi[i]) > 1;
    EXPECT_EQ(differing, 0);
    // The plane leans up out of the screen: some of it is occluded.
    EXPECT_LT(*std::min_element(multi.begin(), multi.end()), 250);
}

}  // namespace
}  // namespace kel::test

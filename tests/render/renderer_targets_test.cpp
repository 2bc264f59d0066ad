// The renderer's screen targets on llvmpipe, on the device as it is and with
// branches forced through the device's capability record: the deferred and
// forward paths, the formats, sample counts, a minimised window, a resize;
// and the texture-atlas row a device gets.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "gl/resources/gl_resource.h"
#include "gl/textures/texture_format.h"
#include "render/passes/renderer_passes.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

class RendererTargetsTest : public RendererFixture {};

TEST_F(RendererTargetsTest, DeferredPathSharesOneDepthBetweenPrePassAndLighting) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    // The deferred path depends on depth textures; without them there would be no pre-pass target
    // for the checks below to look at.
    ASSERT_TRUE(device_->hasDepthTextures);
    EXPECT_TRUE(initResult_);
    Renderer& r = *renderer_;
    EXPECT_EQ(r.renderSize.width, 64);
    EXPECT_EQ(r.renderSize.height, 48);
    ASSERT_TRUE(r.gbufferNormalDepth);
    ASSERT_TRUE(r.forwardLighting);
    ASSERT_TRUE(r.ssao);
    EXPECT_EQ(r.gbufferNormalDepth->colourTextures[0]->desc.format, uint32_t(TextureFormat::RGB8));
    ASSERT_NE(r.gbufferNormalDepth->depthTexture, nullptr);
    EXPECT_EQ(r.gbufferNormalDepth->depthTexture->desc.format, uint32_t(TextureFormat::DEPTH32));
    // This is the same texture object, not just one of the same format: lighting then tests
    // against the depth that the pre-pass wrote, with no copy in between.
    EXPECT_EQ(r.forwardLighting->depthTexture, r.gbufferNormalDepth->depthTexture);
    // llvmpipe renders into the packed float format, the first choice.
    ASSERT_TRUE(device_->canRenderR11G11B10F);
    EXPECT_EQ(r.forwardLighting->colourTextures[0]->desc.format, uint32_t(TextureFormat::R11F_G11F_B10F));
    EXPECT_EQ(r.ssao->colourTextures[0]->desc.format, uint32_t(TextureFormat::R8_IMAGE));
    // The occlusion target has the full render width of 64, not a reduced one.
    EXPECT_EQ(r.ssao->colourTextures[0]->desc.width, 64u);
    EXPECT_TRUE(r.HasTarget("GBufferNormalDepth"));
    EXPECT_FALSE(r.HasTarget("Shadow"));
    EXPECT_FLOAT_EQ(r.ssaoSettings.hbaoRadius, 250.0f);
    EXPECT_FLOAT_EQ(r.ssaoSettings.hbaoPower, 2.75f);
    EXPECT_FLOAT_EQ(r.ssaoSettings.sharpness, 0.1f);
    // Nothing fills the shadow buffer's output: its pass draws nothing here.
    EXPECT_FALSE(r.shadowBufferInput);
    EXPECT_FALSE(r.passes->shadowBuffer.output);
}

// The cascade boxes exist from the start-up, not only after a restored
// context: the first context's cascade-selection pass has them to draw.
TEST_F(RendererTargetsTest, TheCascadeBoxesAreMadeAtStartUp) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    CascadeDebugPass& pass = renderer_->passes->cascadeDebug;
    ASSERT_NE(pass.vertexArray.name, 0u);
    ASSERT_TRUE(pass.indices.Live());
    GLint size = 0;
    // The size is asked of GL itself, so the check covers the storage really allocated, at 16
    // bytes a vertex, and not only the presence of a name.
    glGetNamedBufferParameteriv(pass.vertices.name, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, GLint(CascadeDebugPass::kVertexCount * 16));
    // A lost and restored context makes them once more, without a leak.
    pass.OnDeviceEvent(kGlContextLost);
    EXPECT_EQ(pass.vertexArray.name, 0u);
    // Only the events are delivered by hand; the context itself stays alive. The name must be 0
    // before this call, so a nonzero one afterwards can only come from the restore.
    pass.OnDeviceEvent(kGlContextRestored);
    EXPECT_NE(pass.vertexArray.name, 0u);
}

TEST_F(RendererTargetsTest, WithoutDepthTexturesOnlyForwardLightingExistsWithItsOwnDepth) {
    // The record's fields are optional, and only the one set here is forced.
    GlCapabilityOverride o;
    o.depthTextures = false;
    ASSERT_NO_FATAL_FAILURE(Open(64, 48, &o));
    ASSERT_FALSE(device_->hasDepthTextures);
    EXPECT_TRUE(initResult_);
    Renderer& r = *renderer_;
    EXPECT_FALSE(r.gbufferNormalDepth);
    EXPECT_FALSE(r.ssao);
    ASSERT_TRUE(r.forwardLighting);
    EXPECT_EQ(r.forwardLighting->depthTexture, nullptr);
    EXPECT_NE(r.forwardLighting->depthRenderbuffer, 0u) << "the forward path keeps a depth buffer of its own";
    EXPECT_FALSE(r.HasTarget("GBufferNormalDepth"));
    EXPECT_TRUE(r.HasTarget("ForwardLighting"));
    // The lighting target draws and keeps its depth.
    BindRenderTarget(*context_, r.forwardLighting.Get());
    // The status is that of the framebuffer bound at the moment, so the target has to be bound
    // first. The window's framebuffer is bound again afterwards.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    BindRenderTarget(*context_, nullptr);
}

TEST_F(RendererTargetsTest, NoFloatTargetsGiveLightingInRgb8) {
    GlCapabilityOverride o;
    o.renderTargetProbe = false;
    ASSERT_NO_FATAL_FAILURE(Open(64, 48, &o));
    ASSERT_TRUE(renderer_->forwardLighting);
    // This is the fallback for the packed float format that the deferred test expects; the target
    // is still made, only with a plainer format.
    EXPECT_EQ(renderer_->forwardLighting->colourTextures[0]->desc.format, uint32_t(TextureFormat::RGB8));
}

TEST_F(RendererTargetsTest, SampleCountIsTheSmallestOfRequestAndLimits) {
    ASSERT_NO_FATAL_FAILURE(Open(32, 32));
    Renderer& r = *renderer_;
    ASSERT_TRUE(device_->hasMultisampleTextures);
    // Both limits count because the lighting target joins a colour and a depth texture, and a
    // framebuffer is complete only if its attachments have the same number of samples.
    const int limit = std::min(device_->maxColourTextureSamples, device_->maxDepthTextureSamples);
    // With a lower limit the request for 4 would itself be cut down, and the first half of the
    // test would prove nothing.
    ASSERT_GE(limit, 4);
    ASSERT_TRUE(r.CreateTargets(4));
    EXPECT_EQ(r.sampleCount, 4);
    EXPECT_EQ(r.forwardLighting->colourTextures[0]->desc.samples, 4u);
    // Asking for too many samples succeeds with fewer: with a limit of 4, the request for 8 gives
    // 4.
    ASSERT_TRUE(r.CreateTargets(limit * 2));
    EXPECT_EQ(r.sampleCount, limit);
}

TEST_F(RendererTargetsTest, WithoutMultisampleTexturesOneSampleWhateverIsAsked) {
    GlCapabilityOverride o;
    o.multisampleTextures = false;
    ASSERT_NO_FATAL_FAILURE(Open(32, 32, &o));
    ASSERT_TRUE(renderer_->CreateTargets(8));
    // The request for 8 is lowered to 1 and still counts as a success, so callers must read the
    // sample count back and not assume they got what they asked for.
    EXPECT_EQ(renderer_->sampleCount, 1);
    EXPECT_EQ(renderer_->forwardLighting->colourTextures[0]->desc.samples, 1u);
}

TEST_F(RendererTargetsTest, MinimisedWindowLeavesTheTargetsAsTheyAre) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    Renderer& r = *renderer_;
    RenderTarget* before = r.forwardLighting.Get();
    ASSERT_NE(before, nullptr);
    r.UpdateRenderSize(0, 0);
    // A size of 0 by 0 makes the call return false before it drops anything. The old targets stay
    // usable until the window has a size again.
    EXPECT_FALSE(r.CreateTargets(1));
    EXPECT_EQ(r.forwardLighting.Get(), before);
    EXPECT_TRUE(r.gbufferNormalDepth);
}

TEST_F(RendererTargetsTest, ResizeRemakesTheTargetsAtTheWindowSize) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    SDL_SetWindowSize(window_, 80, 40);
    // No event loop runs here, so the handler is called directly. It takes no size and has to read
    // the new one from the window.
    EXPECT_TRUE(renderer_->OnWindowResize());
    EXPECT_EQ(renderer_->renderSize.width, 80);
    EXPECT_EQ(renderer_->renderSize.height, 40);
    ASSERT_TRUE(renderer_->gbufferNormalDepth);
    EXPECT_EQ(renderer_->gbufferNormalDepth->colourTextures[0]->desc.width, 80u);
    // The sharing has to be set up again on every remake; a lighting target still holding the old
    // depth would have the wrong size.
    EXPECT_EQ(renderer_->forwardLighting->depthTexture, renderer_->gbufferNormalDepth->depthTexture);
}

// Pool entries under that name.
size_t EntriesNamed(const RenderTargetPool& pool, const char* name) {
    size_t n = 0;
    // The names are compared as text through a string_view, since comparing the two char pointers
    // would compare addresses. Each match adds 1.
    for (const RenderTargetPool::Entry& entry : pool.entries)
        n += std::string_view(entry.name.CStr()) == name;
    return n;
}

TEST_F(RendererTargetsTest, ReleasedScreenTargetsLeaveThePool) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    const RenderTargetPool& pool = *renderer_->targetPool;
    EXPECT_EQ(EntriesNamed(pool, "ForwardLighting"), 1u);
    EXPECT_EQ(EntriesNamed(pool, "GBufferNormalDepth"), 1u);
    // The passes hold what they were given.
    EXPECT_EQ(renderer_->passes->depthNormal.target.Get(), renderer_->gbufferNormalDepth.Get());
    EXPECT_EQ(renderer_->passes->ssao.output.Get(), renderer_->ssao.Get());
    // The passes keep references of their own, so the release has to clear those as well as the
    // renderer's before the entries can leave the pool.
    renderer_->ReleaseScreenTargets();
    EXPECT_FALSE(renderer_->forwardLighting);
    EXPECT_FALSE(renderer_->passes->depthNormal.target);
    EXPECT_FALSE(renderer_->passes->ssao.depthInput);
    for (const char* name : {"ForwardLighting", "GBufferNormalDepth", "SSAO"})
        EXPECT_EQ(EntriesNamed(pool, name), 0u) << name;
}

TEST(AtlasSizeRowTest, RowByTierCompressionVendorAndLargestTexture) {
    struct Case {
        int32_t tier;
        bool s3tc, etc2;
        int32_t vendor, maxTexture;
        int32_t row;
    };
    // A row fits when its size, 1024, 2048, 4096 or 8192 for rows 0 to 3, is no larger than the
    // largest texture; 8192 under a limit of 8192 still fits. At tier 1, 4096 leads to row 2 and
    // 2048 to row 1, while at 512 nothing fits and row 0 is returned all the same. The Intel case
    // has room for row 3, so its row 2 does not come from the limit. Lacking compression gives row
    // 0 at tier 0 but row 3 at tier 1.
    const Case cases[] = {
        {0, false, false, kGpuVendorAmd, 16384, 0},  // no compression: the smallest, whatever the limit
        {0, true, false, kGpuVendorAmd, 16384, 1},
        {0, false, true, kGpuVendorAmd, 16384, 1},
        {0, true, false, kGpuVendorAmd, 1024, 0},  // 2048 does not fit
        {1, false, false, kGpuVendorAmd, 16384, 3},
        {3, true, true, kGpuVendorNvidia, 8192, 3},
        {2, true, false, kGpuVendorIntel, 16384, 2},
        {1, true, false, kGpuVendorAmd, 4096, 2},
        {1, true, false, kGpuVendorAmd, 2048, 1},
        {1, true, false, kGpuVendorAmd, 512, 0},  // never below row 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseAtlasSizeRow(c.tier, c.s3tc, c.etc2, c.vendor, c.maxTexture), c.row)
            << "tier " << c.tier << " s3tc " << c.s3tc << " etc2 " << c.etc2 << " vendor " << c.vendor
            << " max " << c.maxTexture;
    EXPECT_EQ(AtlasRowSize(kAtlasSizeRows[0]), 1024);
    EXPECT_EQ(AtlasRowSize(kAtlasSizeRows[1]), 2048);
    EXPECT_EQ(AtlasRowSize(kAtlasSizeRows[2]), 4096);
    EXPECT_EQ(AtlasRowSize(kAtlasSizeRows[3]), 8192);
}

TEST(CapabilityOverrideTest, EnvironmentListForcesItsBranches) {
    GlCapabilityOverride o;
    std::string unknown;
    ASSERT_TRUE(ParseCapabilityOverride("no-uniform-buffers,no-depth-textures,glsl=1.30", o, unknown));
    // Compared with false on purpose: EXPECT_FALSE on an optional would ask whether it holds a
    // value, and a branch forced off does hold one. A branch that the list does not name stays
    // empty, as the multisample one shows.
    EXPECT_EQ(o.uniformBuffers, false);
    EXPECT_EQ(o.depthTextures, false);
    EXPECT_FALSE(o.multisampleTextures.has_value());
    EXPECT_EQ(o.glslVersion, "1.30");
    GlCapabilityOverride other;
    // One unknown entry fails the whole list, even after a good one, and its text is handed back
    // for the message.
    EXPECT_FALSE(ParseCapabilityOverride("no-depth-textures,no-shadows", other, unknown));
    EXPECT_EQ(unknown, "no-shadows");
}

TEST_F(RendererTargetsTest, EnvironmentListTakesTheForwardPath) {
    // As the application makes its device: the list is read at construction.
    setenv(kGlCapabilityEnvironment, "no-depth-textures", 1);
    // The steps of Open are done by hand, because Open hands over a capability record and this
    // test needs the device to find the list itself. The fixture's own members are filled, so
    // TearDown releases everything as usual.
    window_ = OpenHiddenGlWindow(64, 48);
    ASSERT_NE(window_, nullptr);
    device_ = std::make_unique<GlDevice>();
    // The device has read the list by now. Left set, the variable would force the same branch on
    // devices that later tests make.
    unsetenv(kGlCapabilityEnvironment);
    ASSERT_NE(device_->capabilityOverride, nullptr);
    SurfaceDesc desc;
    desc.width = 64;
    desc.height = 48;
    desc.window = window_;
    context_ = GlContext::Create(*device_, desc, nullptr);
    ASSERT_NE(context_, nullptr);
    InstallProgramCaches();
    renderer_ = std::make_unique<Renderer>(window_);
    // The result is checked on the spot, as initResult_ is filled only by Open.
    EXPECT_TRUE(renderer_->Init());
    EXPECT_FALSE(device_->hasDepthTextures);
    EXPECT_FALSE(renderer_->gbufferNormalDepth);
    EXPECT_TRUE(renderer_->forwardLighting);
}

TEST_F(RendererTargetsTest, ForcedBranchesReachTheDetectedDevice) {
    GlCapabilityOverride o;
    std::string unknown;
    ASSERT_TRUE(ParseCapabilityOverride("no-uniform-buffers,glsl=1.30", o, unknown));
    ASSERT_NO_FATAL_FAILURE(Open(32, 32, &o));
    EXPECT_FALSE(device_->hasUniformBuffers);
    // The version text 1.30 is split at the point into 1 and 30, so the minor number has two
    // digits and is not 3.
    EXPECT_EQ(device_->glslMajor, 1);
    EXPECT_EQ(device_->glslMinor, 30);
    EXPECT_TRUE(initResult_);
}

// The render size the window's settings make of a window size.
TEST(RendererSizeTest, FixedCappedAndScaledSizesFallBackToTheWindowAtZero) {
    struct Case {
        const char* what;
        Renderer::RenderSizeSettings settings;
        // Tells a window without settings, passed as a null pointer, from one whose settings hold
        // zeros.
        bool given;
        int32_t window[2];
        int32_t size[2];
    };
    // The settings read: fixed flag, fixed width and height, maximum width and height, scale. A
    // fixed size skips the cap. The cap needs both maxima and works on each side alone, so
    // 1280x720 under 1024x900 becomes 1024x720 and the proportions change. Scaling comes last and
    // truncates: 1281 * 0.75 = 960.75 gives 960. Capping 1280x720 to 1000x500 and then halving
    // gives 500x250, where halving first would give 640x360. A side that ends at 0, as 640 * 0.001
    // does, takes the window's.
    const Case cases[] = {
        {"no settings", {}, false, {1280, 720}, {1280, 720}},
        {"fixed", {true, 800, 600, 0, 0, 1.0f}, true, {1280, 720}, {800, 600}},
        {"fixed wins over the cap", {true, 800, 600, 640, 480, 1.0f}, true, {1280, 720}, {800, 600}},
        {"capped on both sides", {false, 0, 0, 1024, 600, 1.0f}, true, {1280, 720}, {1024, 600}},
        {"capped on the wide side only", {false, 0, 0, 1024, 900, 1.0f}, true, {1280, 720}, {1024, 720}},
        {"one maximum alone caps nothing", {false, 0, 0, 1024, 0, 1.0f}, true, {1280, 720}, {1280, 720}},
        {"scaled and truncated", {false, 0, 0, 0, 0, 0.75f}, true, {1281, 721}, {960, 540}},
        {"capped, then scaled", {false, 0, 0, 1000, 500, 0.5f}, true, {1280, 720}, {500, 250}},
        {"a side scaled to nothing falls back", {false, 0, 0, 0, 0, 0.001f}, true, {640, 480}, {640, 480}},
        {"a fixed side of 0 falls back", {true, 0, 600, 0, 0, 1.0f}, true, {1280, 720}, {1280, 600}},
    };
    for (const Case& c : cases) {
        // A fresh renderer with no window or context is enough, as only the size arithmetic runs.
        Renderer r;
        // The renderer keeps a pointer to the settings, which is valid here because the case table
        // outlives each renderer.
        r.sizeSettings = c.given ? &c.settings : nullptr;
        r.UpdateRenderSize(c.window[0], c.window[1]);
        EXPECT_EQ(r.renderSize.width, c.size[0]) << c.what;
        EXPECT_EQ(r.renderSize.height, c.size[1]) << c.what;
    }
}

}  // namespace
}  // namespace kel::test

// The state cache on a real context: redundant changes reach no GL entry point
// (counted by wrapping the entry table), changes and forced application do.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl_test_context.h"

namespace kel {
namespace {

// Runs the state cache on a real context and checks which GL calls get through it. The fixture
// swaps chosen members of the entry table for functions that log the member's name and then
// forward to the driver, so tests compare names while GL state still changes. State is read back
// with plain glGet and glIsEnabled calls, which do not enter the log. Entries that are not wrapped
// leave no trace, so an empty log speaks for the wrapped ones alone. Tests clear the log before
// the step they measure.
std::vector<std::string> gCalls;

// Each table member gets its own instantiation and so its own pair of statics. A GL entry is a
// plain function pointer that carries no state, and these statics are how the counting function
// finds the driver's entry and its name.
template <auto Member>
struct Hook {
    using Fn = std::remove_reference_t<decltype(std::declval<GlApi&>().*Member)>;
    static inline Fn real = nullptr;
    static inline const char* name = "";
};

// Has the entry's own signature and calling convention, so it fits in the table. It logs first and
// then forwards, returning the driver's result.
template <auto Member, typename R, typename... A>
R GLAPIENTRY Counted(A... args) {
    gCalls.emplace_back(Hook<Member>::name);
    return Hook<Member>::real(args...);
}

// The argument's value is unused; its type lets the compiler deduce the return and parameter types
// that Counted needs.
template <auto Member, typename R, typename... A>
auto CountingFor(R(GLAPIENTRY*)(A...)) -> R(GLAPIENTRY*)(A...) {
    return &Counted<Member, R, A...>;
}

template <auto Member>
void Wrap(const char* name) {
    auto& entry = Gl().*Member;
    // Saved before the slot is overwritten. Wrapping a slot that is already wrapped would store
    // Counted as its own target, and the first call would recurse without end.
    Hook<Member>::real = entry;
    Hook<Member>::name = name;
    entry = CountingFor<Member>(entry);
}

// The member's name is also the logged text: KEL_WRAP(Clear) logs "Clear".
#define KEL_WRAP(entry) Wrap<&GlApi::entry>(#entry)

class GlStateCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion inside the helper returns from the helper alone; the macro makes SetUp
        // stop as well, before it touches a context that was not made.
        ASSERT_NO_FATAL_FAILURE(test::OpenGlTestContext(window_, device_, context_));
        // Copied after the context exists and before the first wrap, so TearDown puts back the
        // entries the context was using.
        saved_ = Gl();
        KEL_WRAP(Enable);
        KEL_WRAP(Disable);
        KEL_WRAP(DepthMask);
        KEL_WRAP(DepthFunc);
        KEL_WRAP(StencilMask);
        KEL_WRAP(StencilFuncSeparate);
        KEL_WRAP(StencilOpSeparate);
        KEL_WRAP(CullFace);
        KEL_WRAP(PolygonOffset);
        KEL_WRAP(PolygonMode);
        KEL_WRAP(BlendFuncSeparate);
        KEL_WRAP(BlendEquationSeparate);
        KEL_WRAP(ColorMask);
        KEL_WRAP(Viewport);
        KEL_WRAP(DepthRangef);
        KEL_WRAP(Scissor);
        KEL_WRAP(Clear);
        gCalls.clear();
    }
    void TearDown() override {
        // Restored before the context closes, so GL calls made while closing do not pass through
        // the hooks.
        Gl() = saved_;
        test::CloseGlTestContext(window_, device_, context_);
    }
    static std::string Joined() {
        std::string all;
        for (const std::string& c : gCalls) all += c + " ";
        return all;
    }
    // Asks the driver rather than the cache, which shows that a forwarded call took effect.
    static bool On(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    GlApi saved_{};
};

TEST_F(GlStateCacheTest, RedundantBlocksReachNoGlCall) {
    // After creation the cache holds the reset blocks.
    context_->ApplyDepthStencilState(DepthStencilState());
    context_->ApplyRasterState(RasterState());
    context_->ApplyBlendState(BlendState());
    EXPECT_TRUE(gCalls.empty()) << Joined();

    DepthStencilState ds;
    ds.depthFunc = GL_LEQUAL;
    context_->ApplyDepthStencilState(ds);
    // The count is kept rather than the log cleared, so the second apply must add nothing to it.
    const size_t first = gCalls.size();
    EXPECT_GT(first, 0u);
    context_->ApplyDepthStencilState(ds);
    EXPECT_EQ(gCalls.size(), first) << "second apply of the same block: " << Joined();
}

TEST_F(GlStateCacheTest, OneChangedFieldReissuesTheWholeBlock) {
    const bool clamp = device_->hasDepthClamp;
    DepthStencilState ds;
    ds.depthWrite = false;
    context_->ApplyDepthStencilState(ds);
    // Only depthWrite differs from the defaults, yet the block goes out whole: ten calls with
    // depth clamp, nine without. The order counts too, because the lists are compared element by
    // element. The stencil function and operation appear twice, once for each face.
    std::vector<std::string> expected = {"Enable"};
    if (clamp) expected.push_back("Disable");
    // Every state of the block, the stencil's with its test off included.
    for (const char* c : {"DepthMask", "DepthFunc", "Disable", "StencilMask", "StencilFuncSeparate",
                          "StencilOpSeparate", "StencilFuncSeparate", "StencilOpSeparate"})
        expected.push_back(c);
    EXPECT_EQ(gCalls, expected) << Joined();

    gCalls.clear();
    BlendState blend;
    blend.target.enabled = true;
    blend.target.srcRgb = GL_SRC_ALPHA;
    blend.target.dstRgb = GL_ONE_MINUS_SRC_ALPHA;
    context_->ApplyBlendState(blend);
    // ColorMask is in the list although the test left the mask alone: a change to the blend fields
    // resends the block with its unchanged parts.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"Disable", "Enable", "BlendFuncSeparate",
                                                "BlendEquationSeparate", "ColorMask"}))
        << Joined();
    EXPECT_TRUE(On(GL_BLEND));
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    EXPECT_EQ(src, GL_SRC_ALPHA);
}

TEST_F(GlStateCacheTest, ForcedApplyAlwaysReachesGl) {
    const std::string before = Joined();
    context_->ForceRasterState(RasterState());
    const size_t raster = gCalls.size();
    // Cull (enable + face), offset off, polygon mode, multisample, discard.
    EXPECT_EQ(raster, device_->glMajor > 2 ? 6u : 5u) << Joined();
    context_->ForceBlendState(BlendState());
    context_->ForceDepthStencilState(DepthStencilState());
    EXPECT_GT(gCalls.size(), raster);
}

TEST_F(GlStateCacheTest, BackFaceOnlyDifferenceAppliesFrontValuesToBothFaces) {
    DepthStencilState ds;
    ds.stencilTest = true;
    ds.stencilFunc = GL_EQUAL;
    context_->ApplyDepthStencilState(ds);
    gCalls.clear();
    // Just the back-face function changes. The cache must see a difference and reissue the block,
    // yet both queries below read GL_EQUAL, the front value, and GL_NEVER never reaches the
    // driver.
    ds.backStencilFunc = GL_NEVER;
    context_->ApplyDepthStencilState(ds);
    EXPECT_FALSE(gCalls.empty()) << "back-face fields are part of the comparison";
    GLint front = 0, back = 0;
    glGetIntegerv(GL_STENCIL_FUNC, &front);
    glGetIntegerv(GL_STENCIL_BACK_FUNC, &back);
    EXPECT_EQ(front, GL_EQUAL);
    EXPECT_EQ(back, GL_EQUAL);
    EXPECT_TRUE(On(GL_STENCIL_TEST));
}

TEST_F(GlStateCacheTest, TheStencilMaskAndOperationsReachGlWithTheTestOff) {
    // Leaves a write mask of 0 and GL_REPLACE in GL. If the next block skipped its stencil part
    // because the test is off, both would stay in force and the reads below would find them.
    DepthStencilState masked;
    masked.stencilTest = true;
    masked.stencilWriteMask = 0;
    masked.stencilPass = GL_REPLACE;
    context_->ApplyDepthStencilState(masked);
    // The test off again, every other field at its default: a later stencil
    // clear writes all eight bits, and nothing replaces.
    context_->ApplyDepthStencilState(DepthStencilState());
    GLint mask = 0, pass = 0, backPass = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &mask);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &pass);
    glGetIntegerv(GL_STENCIL_BACK_PASS_DEPTH_PASS, &backPass);
    // A driver may report more mask bits than the stencil buffer has, so just the low eight are
    // compared.
    EXPECT_EQ(mask & 0xFF, 0xFF);
    EXPECT_EQ(pass, GL_KEEP);
    EXPECT_EQ(backPass, GL_KEEP);
    EXPECT_FALSE(On(GL_STENCIL_TEST));
}

TEST_F(GlStateCacheTest, RasterOffsetAndNaNRules) {
    RasterState raster;
    raster.polygonOffsetUnits = 5.0f;  // factor 0 keeps offset off
    context_->ApplyRasterState(raster);
    EXPECT_FALSE(On(GL_POLYGON_OFFSET_FILL));
    raster.polygonOffsetFactor = 1.0f;
    context_->ApplyRasterState(raster);
    EXPECT_TRUE(On(GL_POLYGON_OFFSET_FILL));

    gCalls.clear();
    RasterState withNaN = raster;
    // A NaN is unequal to everything under ordinary float comparison, itself included, so a plain
    // compare would resend the block on every apply. Here the cached value is the field's default
    // and the new one NaN, and the two must still count as equal.
    withNaN.reservedFloat = std::nanf("");
    context_->ApplyRasterState(withNaN);
    EXPECT_TRUE(gCalls.empty()) << "a NaN compares equal: " << Joined();

    // Zero stands for no culling rather than for a face.
    raster.cullFace = 0;
    context_->ApplyRasterState(raster);
    EXPECT_FALSE(On(GL_CULL_FACE));
}

TEST_F(GlStateCacheTest, ViewportAndDepthRangeAreCachedApart) {
    // The box differs from the 64x48 window, while the depth range of 0 to 1 is already cached, so
    // one call is enough. The next step keeps the box and changes the range, and just the other
    // call appears.
    context_->SetViewport(Viewport{0, 0, 32, 16, 0.0f, 1.0f});
    EXPECT_EQ(gCalls, (std::vector<std::string>{"Viewport"})) << Joined();
    gCalls.clear();
    context_->SetViewport(Viewport{0, 0, 32, 16, 0.25f, 0.75f});
    EXPECT_EQ(gCalls, (std::vector<std::string>{"DepthRangef"})) << Joined();
    gCalls.clear();
    context_->SetViewport(Viewport{0, 0, 32, 16, 0.25f, 0.75f});
    const Viewport list[2] = {{0, 0, 32, 16, 0.25f, 0.75f}, {0, 0, 32, 16, 0.25f, 0.75f}};
    // Both elements repeat the current viewport, so the array form must filter them as the single
    // form does. A count of 0 must do nothing either.
    context_->SetViewportArray(list, 2);
    context_->SetViewportArray(list, 0);
    EXPECT_TRUE(gCalls.empty()) << Joined();
    GLint vp[4] = {};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 32);
    EXPECT_EQ(vp[3], 16);
}

TEST_F(GlStateCacheTest, ScissorKeepsItsBoxWhileDisabled) {
    context_->SetScissor(true, 1, 2, 3, 4);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"Enable", "Scissor"})) << Joined();
    gCalls.clear();
    // Turning the test off sends no box. The cache keeps 1, 2, 3, 4, so turning it on again with
    // the same numbers needs the enable alone.
    context_->SetScissor(false, 1, 2, 3, 4);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"Disable"})) << Joined();
    gCalls.clear();
    context_->SetScissor(true, 1, 2, 3, 4);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"Enable"})) << "same box, no glScissor: " << Joined();
    EXPECT_TRUE(On(GL_SCISSOR_TEST));
}

TEST_F(GlStateCacheTest, ScopesRestoreWhatWasCurrent) {
    BlendState preset;
    // Unlike the default, so a scope that restored the defaults instead of the earlier block would
    // be caught below.
    preset.target.enabled = true;
    context_->ApplyBlendState(preset);
    context_->SetScissor(true, 5, 5, 10, 10);
    context_->SetViewport(Viewport{0, 0, 20, 20, 0.0f, 1.0f});
    {
        // The scopes take their copies here, before the changes, and put them back at the closing
        // brace in reverse order of declaration.
        RenderStateScope states(*context_);
        ScissorScope scissor(*context_);
        ViewportScope viewport(*context_);
        context_->ApplyBlendState(BlendState());
        context_->SetScissor(false, 0, 0, 0, 0);
        context_->SetViewport(Viewport{1, 1, 2, 2, 0.0f, 1.0f});
    }
    EXPECT_TRUE(context_->stateCache->blend.target.enabled) << "the preset, not the defaults";
    EXPECT_TRUE(On(GL_BLEND));
    EXPECT_TRUE(On(GL_SCISSOR_TEST));
    EXPECT_EQ(context_->stateCache->viewport[2], 20);
}

TEST_F(GlStateCacheTest, ResetStateReachesGlAndClearsTheCachedViewport) {
    context_->SetViewport(Viewport{0, 0, 10, 10, 0.0f, 1.0f});
    gCalls.clear();
    context_->ResetState(true);
    EXPECT_FALSE(gCalls.empty());
    // Element 2 is the cached width. A width of 0 differs from the 64 set next, so that call
    // cannot be dropped as redundant.
    EXPECT_EQ(context_->stateCache->viewport[2], 0) << "the next SetViewport must reach GL";
    gCalls.clear();
    context_->SetViewport(Viewport{0, 0, 64, 48, 0.0f, 1.0f});
    // No DepthRangef: the range of 0 to 1 still matches the cache after the reset.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"Viewport"})) << Joined();
}

TEST_F(GlStateCacheTest, SwapIntervalRecordsModeOnlyWithSwapControl) {
    device_->hasSwapControl = false;
    context_->SetSwapInterval(2);
    EXPECT_EQ(context_->stateCache->swapMode, 0);
    device_->hasSwapControl = true;
    // The cache records the mode as given, although SwapIntervalForMode turns 7 into interval 0.
    context_->SetSwapInterval(7);
    EXPECT_EQ(context_->stateCache->swapMode, 7);
}

TEST(GlSwapIntervalTest, ModesMapToIntervals) {
    // Mode -1 stays -1 when tear is true and becomes 1 otherwise. Modes 1 and 2 map to themselves,
    // 3 maps to 4, and 0, 4 and 7 map to 0.
    const struct {
        int32_t mode;
        bool tear;
        int interval;
    } cases[] = {{-1, true, -1}, {-1, false, 1}, {0, true, 0}, {1, false, 1},
                 {2, false, 2},  {3, false, 4},  {4, true, 0}, {7, false, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SwapIntervalForMode(c.mode, c.tear), c.interval) << "mode " << c.mode << " tear " << c.tear;
}

TEST_F(GlStateCacheTest, StatisticsAverageOverSixtyFrames) {
    // Starts the sixty-frame window here, whatever was counted before.
    context_->statsFrameCount = 0;
    for (int frame = 0; frame < 60; ++frame) {
        // Set again on each pass because counting a frame zeroes the per-frame numbers. Sixty
        // frames of 10 draws sum to 600, and 600 / 60 gives the average of 10; the triangles give
        // 6000 / 60 = 100.
        context_->drawCalls = 10;
        context_->triangles = 100;
        context_->CountFrameStatistics();
    }
    EXPECT_EQ(context_->avgDrawCalls, 10);
    EXPECT_EQ(context_->avgTriangles, 100);
    EXPECT_EQ(context_->drawCallSum, 0);
    EXPECT_EQ(context_->statsFrameCount, 0);
    EXPECT_EQ(context_->drawCalls, 0);
}

// Counts resize events and keeps the last width. Its base registers it, so it has to be created
// while the device exists.
class SizeListener : public GlResource {
public:
    SizeListener() : GlResource(0) {}
    void OnBackBufferResized(const BackBufferEvent& e) override {
        ++events;
        width = e.width;
    }
    int events = 0;
    int width = 0;
};

TEST_F(GlStateCacheTest, BackBufferSizeNotifiesOnlyOnChangeOrForce) {
    SizeListener listener;
    context_->UpdateBackBufferSize(false);  // the window is still 64x48
    EXPECT_EQ(listener.events, 0);
    EXPECT_TRUE(gCalls.empty()) << Joined();
    // The size is still the same, so the event and the GL calls come from the force flag alone.
    context_->UpdateBackBufferSize(true);
    EXPECT_EQ(listener.events, 1);
    EXPECT_EQ(listener.width, 64);
    EXPECT_FALSE(gCalls.empty()) << "forced: the state is reset with bindings";
}

TEST_F(GlStateCacheTest, BlankFramesClearOnlyOnceTheContextIsReady) {
    // Set by hand to put the context back into its creation stage; with 0 below the same call is
    // allowed to clear.
    context_->restoreState = 2;
    context_->PresentBlankFrames();
    EXPECT_TRUE(gCalls.empty()) << "still being created: swap only, " << Joined();
    context_->restoreState = 0;
    context_->PresentBlankFrames();
    int clears = 0;
    // Counts just the clears, since other state calls may accompany them. A single
    // PresentBlankFrames call must clear twice.
    for (const std::string& c : gCalls) clears += c == "Clear";
    EXPECT_EQ(clears, 2) << Joined();
}

}  // namespace
}  // namespace kel

// Render lists run by a view renderer on llvmpipe: the pass filter, the
// clears and their scissor, the target and viewport stacks of 8 and the
// view-transforms record, read back from GL.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/math/view_projection.h"
#include "gl/device/gl_context.h"
#include "gl/gl_test_context.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture_format.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/view_uniform_blocks.h"

namespace kel::test {
namespace {

class LoggedPass final : public RenderPass {
public:
    LoggedPass(int32_t passId, std::string* passLog) : RenderPass(passId), log(passLog) {}
    void Prepare(Renderer&, RenderFeatureSet&, const RenderList&, RenderQueue&) override { Note("prepare"); }
    void Setup(GlContext&, RenderTargetStack&, RenderFeatureSet&, const RenderList&, RenderQueue&) override {
        // Asks GL rather than the state cache, so a scissor left on behind the cache's back would
        // show as well.
        scissorOnAtSetup = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        Note("setup");
    }
    void Execute(Renderer&, RenderFeatureSet&, const RenderList&, RenderQueue&) override { Note("execute"); }
    void Finish(GlContext&, RenderTargetStack&, RenderFeatureSet&, RenderQueue&) override { Note("finish"); }

    // Gives words such as "2prepare ", id first and a space last; the expected strings in the
    // tests depend on that trailing space.
    void Note(const char* what) { *log += std::to_string(id) + what + " "; }
    std::string* log;
    // Starts true so that a pass whose Setup never runs fails the EXPECT_FALSE on it instead of
    // passing unnoticed.
    bool scissorOnAtSetup = true;
};

// Logs its name when asked for draws, followed by "! " instead of a space if the queue's sort
// modes are not what the run should have set by then.
class LoggedDrawable final : public RenderDrawable {
public:
    LoggedDrawable(const char* drawableName, std::string* drawableLog)
        : name(drawableName), log(drawableLog) {}
    void SubmitDraws(RenderQueue& queue, Renderer&, const RenderList&, RenderFeatureSet&) override {
        *log += name;
        // The run sets row 3's first two sub-lists back to grouped near first.
        *log += queue.SortModeOf(3, 0) == 2 && queue.SortModeOf(3, 1) == 2 ? " " : "! ";
    }
    const char* name;
    std::string* log;
};

// Replaces entity submission by a count, so that the log shows where it falls among the drawables
// and passes. The inherited constructor takes no log, so the pointer has to be assigned before the
// first run, as the fixture's SetUp does.
class LoggedEntities final : public ViewRenderer {
public:
    using ViewRenderer::ViewRenderer;
    void SubmitEntities(const GatheredEntity* first, const GatheredEntity* last, const RenderList&, void*,
                        RenderFeatureSet&) override {
        *log += "entities" + std::to_string(last - first) + " ";
    }
    std::string* log = nullptr;
};

// Holds one context, view and list per test. GoogleTest builds a new fixture for each TEST_F, so
// no log text, stacked target or list setting carries over.
class ViewRendererTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 80;

    void SetUp() override {
        // Returns from SetUp when no context could be opened. TearDown still runs then, which is
        // why it checks context_ and can meet an empty view_.
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, kWidth, kHeight));
        view_ = std::make_unique<LoggedEntities>(renderer_, *context_);
        view_->log = &log_;
        RenderList::Reset(list_);
    }
    void TearDown() override {
        // The view and the targets go first, while the context they were made with is still there;
        // after that the context gives up its own objects, and the window closes last.
        view_.reset();
        targets_.clear();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    // The returned pointer stays valid until TearDown: the vector owns each target through a
    // unique_ptr, so growing it moves the owners and not the targets. A failed Create is reported
    // but does not stop the test.
    RenderTarget* MakeTarget(uint32_t width, uint32_t height) {
        auto target = std::make_unique<RenderTarget>();
        EXPECT_TRUE(target->Create(width, height, TextureFormat::RGBA8, false, false, 24, 0));
        targets_.push_back(std::move(target));
        return targets_.back().get();
    }
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
        const ViewportRect v{x, y, w, h, 0.0f, 1.0f};
        // Hands over one rectangle as a first and past-the-end pair.
        RenderList::Assign(list_, &v, &v + 1);
    }
    // Reads from the framebuffer currently bound for reading, with y counted from the bottom, so
    // it has to be called while the target of interest is still bound.
    std::array<uint8_t, 4> Pixel(int x, int y) const {
        std::array<uint8_t, 4> p{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    static GLint BoundFramebuffer() {
        // Starts at -1 because 0 is a real answer, the window's own framebuffer.
        GLint name = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
        return name;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    Renderer renderer_;
    std::unique_ptr<LoggedEntities> view_;
    RenderList list_;
    std::string log_;
    // Owns what MakeTarget returns; the list and the target stack are given plain pointers to
    // these.
    std::vector<std::unique_ptr<RenderTarget>> targets_;
};

TEST_F(ViewRendererTest, PassFilterChoosesWhichPassesPrepareAndRun) {
    LoggedPass two(2, &log_);
    LoggedPass three(3, &log_);
    RenderList::Add(list_, &two);
    RenderList::Add(list_, &three);
    // Bits 2 and 3 give 4 + 8 = 12.
    EXPECT_EQ(list_.passMask, (1u << 2) | (1u << 3));
    SetViewport(0, 0, kWidth, kHeight);

    // The filter is a mask of pass ids: 4 is 1 << 2, so pass 3 is left out of Prepare as well as
    // of the run.
    const uint32_t onlyTwo = 4;
    view_->RunPasses(nullptr, nullptr, list_, nullptr, renderer_.features, true, &onlyTwo);
    EXPECT_EQ(log_, "entities0 2prepare 2setup 2execute 2finish ");

    log_.clear();
    // A mask of 0 stands for no filtering, not for no passes. The log also fixes the order: both
    // passes prepare before the first one is set up, and each then finishes before the next
    // begins.
    const uint32_t all = 0;
    view_->RunPasses(nullptr, nullptr, list_, nullptr, renderer_.features, true, &all);
    EXPECT_EQ(log_, "entities0 2prepare 3prepare 2setup 2execute 2finish 3setup 3execute 3finish ");
}

TEST_F(ViewRendererTest, RemoveLastClearsTheIdBitEvenWhenTheIdIsStillListed) {
    // On an empty list this has to change nothing, neither the size nor the mask.
    RenderList::RemoveLast(list_);
    EXPECT_EQ(list_.passes.Size(), 0u);
    EXPECT_EQ(list_.passMask, 0u);

    LoggedPass first(3, &log_);
    LoggedPass second(3, &log_);
    LoggedPass other(35, &log_);  // id & 31 = 3
    RenderList::Add(list_, &first);
    RenderList::Add(list_, &second);
    // Takes out `second` and clears bit 3, although `first` with the same id is still listed. The
    // mask can therefore say less than the list holds, and code that trusts it has to allow for
    // that.
    RenderList::RemoveLast(list_);
    EXPECT_EQ(list_.passes.Size(), 1u);
    EXPECT_EQ(list_.passMask, 0u);
    // The mask has 32 bits, so id 35 lands on 35 & 31 = 3 and sets the bit that the removal
    // cleared.
    RenderList::Add(list_, &other);
    EXPECT_EQ(list_.passMask, 1u << 3);
}

TEST_F(ViewRendererTest, DrawablesSubmitListAThenListBOnceEach) {
    LoggedDrawable a("a", &log_);
    LoggedDrawable b("b", &log_);
    view_->drawablesA.push_back(&a);
    view_->AddDrawable(&b);
    // Adding the same drawable again is ignored, which keeps "b" from appearing twice in the log.
    view_->AddDrawable(&b);
    EXPECT_EQ(view_->drawablesB.size(), 1u);
    // Spoils the sort mode on purpose. If the run did not set it back before asking for draws, the
    // log would read "a! b! ".
    view_->queue.SetSortMode(3, 0, SortMode::FarFirst);
    GatheredEntity entities[3];
    SetViewport(0, 0, kWidth, kHeight);
    view_->RunPasses(entities, entities + 3, list_, nullptr, renderer_.features, false, nullptr);
    EXPECT_EQ(log_, "a b entities3 ");
}

TEST_F(ViewRendererTest, ClearsAreScissoredOnlyWhenTheViewportIsSmaller) {
    RenderTarget* target = MakeTarget(128, 128);
    list_.target = target;
    list_.clearFlags = kClearListColour;
    LoggedPass pass(3, &log_);
    RenderList::Add(list_, &pass);

    // Whole target: every pixel cleared, the scissor never switched on.
    const float red[4] = {1, 0, 0, 1};
    std::copy(red, red + 4, list_.clearColour);
    SetViewport(0, 0, 128, 128);
    view_->RenderToTarget(*context_, list_, renderer_.features, true, nullptr);
    // Looks at the cached state, which here stands for what the context last set; the corner
    // pixels then show that the clear reached the whole target.
    EXPECT_FALSE(context_->stateCache->scissorEnabled);
    EXPECT_EQ(Pixel(0, 0)[0], 255);
    EXPECT_EQ(Pixel(127, 127)[0], 255);
    view_->PopTarget(*context_);

    // A smaller viewport: only its rectangle is cleared, and the scissor is
    // off again before the passes run.
    const float green[4] = {0, 1, 0, 1};
    std::copy(green, green + 4, list_.clearColour);
    // Covers pixels 16 to 79 on both axes, as 16 + 64 = 80 is the first one outside. The checks
    // sit on both sides of that edge: 16 and 79 turn green, 15 and 80 keep the red of the first
    // clear.
    SetViewport(16, 16, 64, 64);
    view_->RenderToTarget(*context_, list_, renderer_.features, true, nullptr);
    // Setup is reached through this call, so it is needed for the pass to record the scissor
    // state.
    view_->RunPassList(list_, *context_, renderer_.features, nullptr);
    EXPECT_FALSE(pass.scissorOnAtSetup);
    EXPECT_EQ(Pixel(16, 16), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(79, 79), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(15, 16), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(Pixel(80, 79), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    view_->PopTarget(*context_);
}

TEST_F(ViewRendererTest, ClearFlagsTable) {
    struct Case {
        uint32_t flags;
        bool colour, depth, stencil;
    };
    // Bit 1 clears colour, bit 2 depth and bit 4 stencil, so 6 is depth with stencil. The 0 row
    // makes sure that nothing is cleared unasked.
    const Case cases[] = {
        {1, true, false, false}, {2, false, true, false}, {6, false, true, true}, {0, false, false, false}};
    SetViewport(0, 0, kWidth, kHeight);
    const float green[4] = {0, 1, 0, 1};
    std::copy(green, green + 4, list_.clearColour);
    list_.depthClearValue = 1.0f;
    list_.stencilClearValue = 3;
    for (const Case& c : cases) {
        // What was there before: red, depth 0.25, stencil 9.
        glDepthMask(GL_TRUE);
        // glClear obeys the write masks, so both are opened first; otherwise the old values might
        // not be written and a row would start from what the previous one left.
        glStencilMask(0xFF);
        glClearColor(1, 0, 0, 1);
        glClearDepth(0.25);
        glClearStencil(9);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        list_.clearFlags = c.flags;
        view_->RenderToTarget(*context_, list_, renderer_.features, true, nullptr);
        float depth = 0;
        uint8_t stencil = 0;
        glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        glReadPixels(5, 5, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
        // Green tells the two cases apart: the list's clear colour has 255 there, the red from
        // before has 0.
        EXPECT_EQ(Pixel(5, 5)[1], c.colour ? 255 : 0) << "flags " << c.flags;
        // Depth is compared with a tolerance since the buffer's format need not hold 0.25 exactly,
        // while the stencil value is a whole number and must match.
        EXPECT_NEAR(depth, c.depth ? 1.0f : 0.25f, 1e-3) << "flags " << c.flags;
        EXPECT_EQ(stencil, c.stencil ? 3 : 9) << "flags " << c.flags;
        // Balances the push of this row, so the stack is as deep for the last row as for the
        // first.
        view_->PopTarget(*context_);
    }
}

TEST_F(ViewRendererTest, DepthAndStencilClearEvenWithDepthWritesLeftOff) {
    SetViewport(0, 0, kWidth, kHeight);
    list_.depthClearValue = 1.0f;
    list_.stencilClearValue = 3;
    list_.clearFlags = 6;
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearDepth(0.25);
    glClearStencil(9);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // What a pass drawing without depth writes leaves behind.
    DepthStencilState noWrites;
    noWrites.depthWrite = false;
    // Goes through the context and not straight to GL, so that the cached state and the real mask
    // agree that depth writes are off. A plain glClear would now leave depth at 0.25.
    context_->ApplyDepthStencilState(noWrites);
    view_->RenderToTarget(*context_, list_, renderer_.features, true, nullptr);
    float depth = 0;
    uint8_t stencil = 0;
    glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    glReadPixels(5, 5, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    EXPECT_NEAR(depth, 1.0f, 1e-3);
    EXPECT_EQ(stencil, 3);
    // The pass's own depth writes are back for what the list draws next.
    GLboolean depthWrites = GL_TRUE;
    // The variable starts as GL_TRUE, so a query that wrote nothing would fail the check below.
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_FALSE);
    view_->PopTarget(*context_);
}

TEST_F(ViewRendererTest, WithoutPushNothingIsBoundClearedOrStacked) {
    SetViewport(0, 0, kWidth, kHeight);
    const float red[4] = {1, 0, 0, 1};
    // Paints the window red first; had the list's green clear run anyway, the red channel read
    // below would be 0.
    context_->ClearColour(red);
    const float green[4] = {0, 1, 0, 1};
    std::copy(green, green + 4, list_.clearColour);
    list_.clearFlags = kClearListColour;
    list_.target = MakeTarget(32, 32);
    // Bound after the target is made, so the framebuffer name 0 expected below does not depend on
    // what making a target leaves bound.
    BindRenderTarget(*context_, nullptr);
    LoggedPass pass(3, &log_);
    RenderList::Add(list_, &pass);
    view_->RenderToTarget(*context_, list_, renderer_.features, false, nullptr);
    // Passes are still prepared without push; it is the binding, the clear and the stacking that
    // are left out.
    EXPECT_EQ(log_, "3prepare ");
    EXPECT_EQ(BoundFramebuffer(), 0);
    EXPECT_EQ(Pixel(5, 5)[0], 255);
    EXPECT_EQ(view_->targets.count, 0u);
    EXPECT_TRUE(view_->viewportStack.Empty());
}

TEST_F(ViewRendererTest, NinthPushBindsNothingAndPopsUnwindToTheWindow) {
    std::vector<RenderTarget*> nested;
    // The targets are all made before the first push, so that making one cannot disturb the
    // binding under test.
    for (int i = 0; i < 9; ++i) nested.push_back(MakeTarget(32, 32));
    for (int i = 0; i < 9; ++i) {
        list_.target = nested[size_t(i)];
        // The origin doubles as a label: a viewport x of 7 means that the push with i = 7, the
        // eighth, is the one in force.
        SetViewport(i, i, 20, 20);
        view_->RenderToTarget(*context_, list_, renderer_.features, true, nullptr);
    }
    // The ninth neither bound its target nor set its viewport.
    EXPECT_EQ(BoundFramebuffer(), GLint(nested[7]->framebuffer));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 7);
    EXPECT_EQ(view_->targets.count, 8u);

    // Its pop removes the eighth entry and binds the seventh.
    view_->PopTarget(*context_);
    EXPECT_EQ(BoundFramebuffer(), GLint(nested[6]->framebuffer));
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 6);
    // Seven more pops empty the stack, eight in all, because the ninth push added no entry.
    for (int i = 0; i < 7; ++i) view_->PopTarget(*context_);
    // The last pop binds nothing and sets the window's whole viewport, depth 0 to 1.
    EXPECT_EQ(BoundFramebuffer(), GLint(nested[0]->framebuffer));
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, kWidth, kHeight}));
    float range[2] = {};
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 1.0f);
    EXPECT_EQ(view_->targets.count, 0u);
    EXPECT_TRUE(view_->viewportStack.Empty());
}

TEST_F(ViewRendererTest, ViewTransformsFromThePerspectiveCamera) {
    CameraView camera;
    camera.nearPlane = 0.1f;
    camera.farPlane = 10000.0f;
    camera.position = Vec3f{100.0f, 200.0f, -300.0f};
    MakeProjectionFromFov(list_.camera, camera);
    SetViewport(0, 0, kWidth, kHeight);
    // The feature has to be on before the render, since that call is what fills the block read
    // below.
    renderer_.features.Enable(kFeatureViewTransforms);
    view_->RenderToTarget(*context_, list_, renderer_.features, false, nullptr);
    // What the block's buffer holds, as the shaders read it.
    const ViewTransforms& block = renderer_.features.HandlerAs<ViewTransforms>(kFeatureViewTransforms);
    ASSERT_TRUE(block.Buffer().Live());
    ViewTransformsRecord record{};
    glBindBuffer(GL_UNIFORM_BUFFER, block.Buffer().name);
    // Reads the bytes back from the buffer object, so the memcmp below proves that the upload
    // happened and not just that the CPU copy was worked out. It compares the whole record,
    // padding included.
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof record, &record);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    EXPECT_EQ(std::memcmp(&record, &block.data, sizeof record), 0);
    // A float projection keeps the far plane only to about 0.6 %: its (2, 2)
    // term differs from 1 by 2n / (f - n), some 170 float steps.
    EXPECT_NEAR(record.zBufferParams[0], 1000.0f, 10.0f);
    EXPECT_NEAR(record.zBufferParams[1], -9999.9f, 100.0f);
    EXPECT_NEAR(record.zBufferParams[2], 10000.0f, 100.0f);
    // The near plane itself comes out exact enough: n = n f / f.
    EXPECT_NEAR(record.zBufferParams[0] / record.zBufferParams[2], 0.1f, 1e-5f);
    EXPECT_EQ(record.zBufferParams[3], 0.0f);
    EXPECT_NEAR(record.camera.eye.x, 100.0f, 1e-3f);
    EXPECT_NEAR(record.camera.eye.y, 200.0f, 1e-3f);
    EXPECT_NEAR(record.camera.eye.z, -300.0f, 1e-3f);
    // Without push nothing was bound or stacked.
    EXPECT_EQ(view_->targets.count, 0u);
}

}  // namespace
}  // namespace kel::test

// The main colour pass's prepare without a GPU: which pass's grid serves the
// frame, and the visible-until values it keeps for the draws of row 3 when it
// is the source itself. On a real context: its frame resources when the
// slots' textures cannot be mapped in place.
#include "render/passes/main_colour_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "render/passes/scene_passes.h"
#include "render/render_list.h"
#include "render/render_queue.h"
#include "render/render_submitters.h"
#include "render/renderer.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

class PlainItem final : public PooledDrawItem<PlainItem, 4> {
public:
    void Draw(Renderer&, const RenderList&, int32_t, RenderFeatureSet&) override {}
    void* GetDrawContext(Renderer&) override { return nullptr; }
};

class Drawable final : public RenderDrawable {
public:
    void SubmitDraws(RenderQueue&, Renderer&, const RenderList&, RenderFeatureSet&) override {}
};

TEST(MainColourPassTest, TheDepthPassesRecentGridLeavesRowThreeAlone) {
    // Far enough from the start that "ten frames ago" does not wrap.
    for (int i = 0; i < 40; ++i) AdvanceOcclusionFrame();
    const uint32_t F = OcclusionFrameNumber();
    struct Case {
        const char* name;
        bool depthHasReadback;
        uint32_t depthLastChange;
        // Expected visible-until values for rows 3 and 2 (start 5 and 7).
        uint32_t row3, row2;
    };
    const Case cases[] = {
        // Usable and recent: the depth pass is the source, this pass stops.
        {"depth pass usable and recent", true, F, 5, 7},
        // Not usable: this pass is the source; its own read-back is not
        // usable (disabled), so row 3 gets F + 30, and row 2 always F + 30.
        {"depth pass without a read-back", false, F, F + 30, F + 30},
        // Usable but its last change is ten frames back: not recent.
        {"depth pass result too old", true, F - 10, F + 30, F + 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer;
        RenderFeatureSet features;
        ScenePassId2 depth(nullptr);
        MainColourPass main(nullptr, nullptr);
        main.depthPass = &depth;
        depth.enabled = true;
        if (c.depthHasReadback) depth.readback = std::make_unique<TextureReadback>();
        depth.tester.lastChangedFrame = c.depthLastChange;
        ASSERT_TRUE(ScenePass::ReadbackEnabled());

        RenderList list;
        RenderList::Reset(list);
        list.frameResources = 1;
        RenderQueue queue;
        Drawable drawables[2];
        for (Drawable& d : drawables) {
            d.visibleUntil[kPassMainColour] = 5;
            d.visibleUntil[kPassDepthNormal] = 7;
        }
        queue.Push(0, PlainItem::Make(), &drawables[0], 0, kPassMainColour);
        queue.Push(0, PlainItem::Make(), &drawables[1], 4, kPassMainColour);

        main.Prepare(renderer, features, list, queue);
        for (const Drawable& d : drawables) {
            EXPECT_EQ(d.visibleUntil[kPassMainColour], c.row3);
            EXPECT_EQ(d.visibleUntil[kPassDepthNormal], c.row2);
        }
        queue.Clear();
    }
}

// A driver's in-place texture mapping that maps nothing.
void* GLAPIENTRY RefuseMapTexture(GLuint, GLint, GLbitfield, GLint*, GLenum*) {
    return nullptr;
}

class ScenePassResourcesTest : public RendererFixture {};

// With textures the CPU maps in place, a slot that cannot be mapped leaves
// the pass without a read-back: its targets go back to the pool, while its
// grids and debug texture stay.
TEST_F(ScenePassResourcesTest, AnUnmappableSlotLeavesThePassWithoutAReadback) {
    ASSERT_NO_FATAL_FAILURE(Open());
    if (!ScenePass::ReadbackSupported()) GTEST_SKIP() << "no read-back on this device";
    MainColourPass& pass = renderer_->passes->mainColour;
    ASSERT_TRUE(pass.enabled);
    ASSERT_NE(pass.readback, nullptr) << "made at construction";
    pass.SetOcclusionEnabled(false);
    const bool saved = device_->hasIntelMapTexture;
    const PFNGLMAPTEXTURE2DINTELPROC savedMap = glMapTexture2DINTEL;
    __glewMapTexture2DINTEL = &RefuseMapTexture;
    device_->hasIntelMapTexture = true;
    pass.SetOcclusionEnabled(true);
    device_->hasIntelMapTexture = saved;
    __glewMapTexture2DINTEL = savedMap;
    // This driver has no linear layout to ask for: what it said to that is
    // not the pass's fault.
    WatchGlErrors(CollectGlError, nullptr, GlErrorLog());
    EXPECT_TRUE(pass.enabled);
    EXPECT_EQ(pass.readback, nullptr);
    EXPECT_EQ(pass.tester.width, 192);
    EXPECT_EQ(pass.tester.height, 108);
    EXPECT_NE(pass.tester.grid0.values, nullptr);
    EXPECT_NE(pass.tester.debugTexture, nullptr);
    EXPECT_TRUE(ScenePass::ReadbackEnabled()) << "the device can read back; only this ring failed";
    int slots = 0;
    for (const RenderTargetPool::Entry& e : renderer_->targetPool->entries) {
        if (std::string_view(e.name.CStr()).rfind("ForwardOcclusion", 0) != 0) continue;
        ++slots;
        EXPECT_EQ(e.target.UseCount(), 1) << e.name.CStr() << " is back in the pool";
    }
    EXPECT_GE(slots, 3);
    // Able to map again, the pass makes its ring as before.
    pass.SetOcclusionEnabled(false);
    pass.SetOcclusionEnabled(true);
    EXPECT_NE(pass.readback, nullptr);
}

}  // namespace
}  // namespace kel::test

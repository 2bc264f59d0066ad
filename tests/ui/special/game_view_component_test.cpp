// The game view's own decisions: the letterbox margins its input step takes
// from the game camera's largest view, the bars its draw puts over them, and
// when the 2D batch under a full-window view is thrown away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/special/game_view_component.h"

namespace kel {
namespace {

// The client as a game view sees it; the scene step itself draws nothing here.
class RecordingHost : public GameViewHost {
public:
    bool GameViewEnabled() override { return enabled; }
    SceneWorld* ActiveWorld() override { return world; }
    SceneRect CanvasToWindowRect(int32_t x, int32_t y, int32_t w, int32_t h) override { return {x, y, w, h}; }
    void WindowSize(int32_t& w, int32_t& h) override {
        w = 1920;
        h = 1080;
    }
    bool GpuTestIdle() override { return idle; }
    void FlushCanvas() override { calls.push_back("flush"); }
    void DropCanvasBatch() override { calls.push_back("drop"); }
    void RenderScene(const SceneRect&) override { calls.push_back("scene"); }
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgba) override {
        calls.push_back("bar " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                        std::to_string(h) + (rgba == 0x000000FFu ? " black" : " other"));
    }
    void MaxViewSize(int32_t& w, int32_t& h) override {
        w = maxWidth;
        h = maxHeight;
    }
    void SetViewRect(int32_t, int32_t, int32_t, int32_t) override {}
    void SetGameView(InterfaceComponent* c) override { view = c; }
    void SetGameViewDrawn() override { calls.push_back("drawn"); }
    void DrawEntityOverlays(int32_t, int32_t, int32_t, int32_t) override { calls.push_back("overlays"); }

    bool enabled = true;
    bool idle = true;
    SceneWorld* world = nullptr;
    int32_t maxWidth = 1600, maxHeight = 1080;
    InterfaceComponent* view = nullptr;
    std::vector<std::string> calls;
};

// A world that only remembers whether it was drawn.
class RenderedFlagWorld : public SceneWorld {
public:
    bool HasRenderer() override { return true; }
    bool HasCurrentSquare() override { return true; }
    bool HasEnvironment() override { return true; }
    int32_t LoadState() override { return 0; }
    void UpdateTree(uint64_t, uint64_t) override {}
    int32_t Update(uint32_t, uint32_t, const Vec3f&) override { return 100; }
    bool RoofHiding() override { return false; }
    void SetRoofHiding(bool) override {}
    void UpdateRoofHiding(uint32_t, int32_t, int32_t, int32_t) override {}
    void HideRoofsAt(uint32_t, int32_t, int32_t, int32_t) override {}
    int32_t TileFlags(int32_t, int32_t, int32_t) override { return 0; }
    float GroundHeight(int32_t, float, float) override { return 0; }
    void SetPlayerLevel(int32_t) override {}
    void SetNoGroundDecoration(bool) override {}
    bool GroundBlending() override { return false; }
    void ChangeGroundBlending(bool) override {}
    void SetCameraDistanceFactor(float) override {}
    void SetInView(bool, int32_t, int32_t) override {}
    void ClearHeldReferences() override {}
    void SetLastCapturePosition(const Vec3f&) override {}
    void NotifyViewRendered(uint32_t) override {}
    bool RenderedThisFrame() override { return rendered; }
    void SetRenderedThisFrame(bool on) override { rendered = on; }
    WorldView* View() override { return nullptr; }
    WorldViewSource* ViewSource() override { return nullptr; }
    bool rendered = false;
};

class GameViewTest : public ::testing::Test {
protected:
    void SetUp() override { GameViewComponent::SetHost(&host); }
    void TearDown() override { GameViewComponent::SetHost(nullptr); }
    GameViewComponent& View(int32_t w, int32_t h) {
        view.computedWidth = w;
        view.computedHeight = h;
        return view;
    }
    RecordingHost host;
    RenderedFlagWorld world;
    GameViewComponent view{nullptr, nullptr, 0, 1337};
};

TEST_F(GameViewTest, AViewWiderThanTheCamerasLargestGetsSideBars) {
    host.world = &world;
    GameViewComponent& v = View(1920, 1080);
    v.HandleInput(0, 0, false, false, false, true);
    EXPECT_EQ(host.view, &v);
    EXPECT_EQ(v.horizontalMargin, 320);
    EXPECT_EQ(v.verticalMargin, 0);
    v.Draw(0, 0);
    // The overlays before the bars, which cover what of them lies in the margins.
    const std::vector<std::string> expected = {
        "flush", "scene", "flush", "overlays", "bar 0,0 160x1080 black", "bar 1760,0 160x1080 black",
        "drawn"};
    EXPECT_EQ(host.calls, expected);
}

// While a GPU benchmark runs the world is not drawn and neither are the
// overlays over it; the batch is still flushed and the bars still drawn.
TEST_F(GameViewTest, ABenchmarkInProgressDrawsNoWorldAndNoOverlaysButTheBars) {
    host.world = &world;
    host.idle = false;
    GameViewComponent& v = View(1920, 1080);
    v.HandleInput(0, 0, false, false, false, true);
    v.Draw(0, 0);
    const std::vector<std::string> expected = {"flush", "bar 0,0 160x1080 black", "bar 1760,0 160x1080 black",
                                               "drawn"};
    EXPECT_EQ(host.calls, expected);
}

TEST_F(GameViewTest, AFullWindowViewDropsTheBatchOnlyAfterAFrameWithTheWorld) {
    host.world = &world;
    host.maxWidth = 4096;
    host.maxHeight = 4096;
    GameViewComponent& v = View(1920, 1080);
    v.HandleInput(0, 0, false, false, false, true);
    v.Draw(0, 0);
    EXPECT_EQ(host.calls.front(), "flush") << "the world was not drawn last frame";
    world.rendered = true;
    host.calls.clear();
    v.Draw(0, 0);
    EXPECT_EQ(host.calls.front(), "drop");
    // A view smaller than the window always flushes what lies under it.
    host.calls.clear();
    View(800, 600).Draw(10, 10);
    EXPECT_EQ(host.calls.front(), "flush");
}

TEST_F(GameViewTest, ADisabledViewClearsTheRenderedFlagAndNoWorldDrawsNothing) {
    host.world = &world;
    world.rendered = true;
    host.enabled = false;
    View(1920, 1080).Draw(0, 0);
    EXPECT_FALSE(world.rendered);
    EXPECT_TRUE(host.calls.empty());
    host.enabled = true;
    host.world = nullptr;
    View(1920, 1080).Draw(0, 0);
    EXPECT_TRUE(host.calls.empty()) << "not even the bars";
}

}  // namespace
}  // namespace kel

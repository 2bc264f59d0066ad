// The render start-up and shutdown on a real window: the main GL context and
// the device's capabilities, one drawn frame read back, the render singletons
// and the order they are made and taken down in, and a start-up that cannot
// get a GL context.
#include <GL/glew.h>
#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/myr_app.h"
#include "app/windowed_app_fixture.h"
#include "core/threads/thread_pool.h"
#include "core/threads/thread_registry.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "gl/render_startup.h"
#include "platform/main_window.h"
#include "app/window_icon.h"

namespace kel {
namespace {

using test::kGoodArgs;

// These tests bring the render side up on a real window and take it down again, checking what
// exists at each point and in what order. RenderStartupTest drives the whole application through
// Start, FrameStep, Shutdown and DestroyWindow, while RenderStartupStepsTest calls RenderStartup
// and RenderShutdown directly with StartupHost in the application's place. Trace callbacks collect
// the names of the steps into a list, which is how order is checked. The render singletons are
// shared by the whole process, so every start must be matched by a shutdown before the next test
// begins.
struct Pixel {
    unsigned r, g, b;
};

// The centre pixel of the last frame. Read after the swap: the software
// rasteriser's swap copies the back buffer out and leaves it as it was, and
// the first test checks that by reading a frame it drew itself.
Pixel FrontCentre(int width, int height) {
    // A failed read leaves the buffer as it was, and 7 matches neither the 0 nor the 255 that the
    // tests expect, so it cannot pass for a colour.
    unsigned char px[4] = {7, 7, 7, 7};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2]};
}

class RenderStartupTest : public test::WindowedAppFixture {
protected:
    void SetUp() override {
        WindowedAppFixture::SetUp();
        // A skip in the base only leaves the base's own function, so this one has to return by
        // itself.
        if (IsSkipped()) return;
        // Set before any test calls Start, so that the start-up's own events are recorded too.
        app->trace = [this](const std::string& e) { events.push_back(e); };
    }
    bool Start() { return StartApp(); }

    std::vector<std::string> events;
};

TEST_F(RenderStartupTest, BringsUpTheWindowWithACurrentContextAndItsCapabilities) {
    ASSERT_TRUE(Start()) << app->StartupError();
    ASSERT_NE(app->Window(), nullptr);
    ASSERT_NE(app->Window()->sdlWindow, nullptr);
    GlContext* context = app->MainContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->sdlWindow, app->Window()->sdlWindow);
    // SDL reports the context current on the calling thread, so this also shows that start-up left
    // it current here for the test's own GL calls.
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context->sdlContext);
    EXPECT_EQ(context->restoreState, 0) << "the device's detection leaves the context ready";

    GlDevice* device = GlDevice::Get();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->mainContext.Get(), context);
    // The tests expect the software rasteriser by name, because FrontCentre relies on its swap
    // leaving the back buffer readable.
    EXPECT_NE(device->rendererName.find("llvmpipe"), std::string::npos) << device->rendererName;
    // Major and minor are folded into one number, so 4.5 becomes 45 and 4.6 becomes 46.
    EXPECT_GE(device->glMajor * 10 + device->glMinor, 45) << device->glMajor << "." << device->glMinor;
    EXPECT_TRUE(device->hasVertexArrayObjects);
    EXPECT_NE(context->defaultVertexArray, 0u);

    int w = 0, h = 0;
    SDL_GetWindowSize(app->Window()->sdlWindow, &w, &h);
    EXPECT_EQ(context->width, w);
    EXPECT_EQ(context->height, h);
}

// Started without the launcher, the window shows the program's own icon.
TEST_F(RenderStartupTest, WithoutTheLauncherTheWindowTakesTheBuiltInIcon) {
    ASSERT_TRUE(Start()) << app->StartupError();
    EXPECT_NE(std::find(events.begin(), events.end(), "window icon"), events.end());
    // The event only tells that the icon step ran, so the picture is decoded separately here and
    // checked at three sample points.
    Image icon;
    ASSERT_TRUE(DecodeWindowIcon(icon));
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    EXPECT_EQ(icon.Pixel(0, 0)[3], 0) << "the corners are clear";
    const uint8_t* tile = icon.Pixel(3, 16);
    EXPECT_EQ((std::vector<int>{tile[0], tile[1], tile[2], tile[3]}), (std::vector<int>{24, 34, 64, 255}));
    const uint8_t* bar = icon.Pixel(15, 16);
    EXPECT_EQ((std::vector<int>{bar[0], bar[1], bar[2], bar[3]}), (std::vector<int>{222, 178, 64, 255}));
}

// The frame clock outlives an application; the next one starts it again on
// its own clock, whatever the last one left there.
TEST_F(RenderStartupTest, TheFrameClockStartsAgainOnTheApplicationsOwnClock) {
    constexpr uint64_t kS = 1'000'000'000;
    // The clock is a process-wide instance, so the stale values can be planted before the
    // application starts. They must be written before Start, since Start is what has to replace
    // them.
    FrameClock& frameClock = FrameClock::Instance();
    // As an application whose held clock ran an hour ahead leaves it.
    frameClock.lastUpdateNs = FrameClockSource::Steady().NowNs() + 3600 * kS;
    // The stale fields agree with one another: milliseconds are nanoseconds divided by 1,000,000,
    // and a start 100 seconds back matches the elapsed 100.
    frameClock.currentMs = frameClock.lastUpdateNs / 1'000'000;
    frameClock.startNs = frameClock.lastUpdateNs - 100 * kS;
    frameClock.elapsed = 100.0f;
    // The application's clock is held so that its time does not move between Start and the
    // comparison, which asks for equality to the millisecond.
    clock.Hold();
    clock.now -= 10 * kS;
    ASSERT_TRUE(Start()) << app->StartupError();
    EXPECT_EQ(frameClock.currentMs, clock.now / 1'000'000) << "not the application's clock";
}

TEST_F(RenderStartupTest, OneFrameClearsTheWindowAndShowsIt) {
    ASSERT_TRUE(Start()) << app->StartupError();
    GlContext* context = app->MainContext();
    ASSERT_NE(context, nullptr);
    // Something else on screen first, so that the frame's clear is seen.
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(context->sdlWindow);
    // A red of 255 proves that the read-back sees what was drawn. Without this, a black result
    // after the frame could come from a read that sees nothing.
    Pixel before = FrontCentre(context->width, context->height);
    ASSERT_EQ(before.r, 255u) << "the read-back does not see the shown frame";

    // Needed before the step, since a frame in tick-only mode neither draws nor counts.
    app->LeaveTickOnlyMode();
    uint32_t frames = app->Frames().frameCount;
    app->FrameStep(0.016f);
    EXPECT_EQ(app->Frames().frameCount, frames + 1);
    Pixel after = FrontCentre(context->width, context->height);
    EXPECT_EQ(after.r, 0u);
    EXPECT_EQ(after.g, 0u);
    EXPECT_EQ(after.b, 0u);
    // GL keeps an error flag until it is asked for, so this covers the calls of the frame as well
    // as the reads made by the test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderStartupTest, TickOnlyFramesDrawNothing) {
    ASSERT_TRUE(Start()) << app->StartupError();
    GlContext* context = app->MainContext();
    ASSERT_NE(context, nullptr);
    // Blue serves as the mark here: a frame that cleared to black, as the drawn frame in the test
    // above does, would leave 0 in this channel.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(context->sdlWindow);
    uint32_t frames = app->Frames().frameCount;
    app->FrameStep(0.016f);  // still tick-only
    EXPECT_EQ(app->Frames().frameCount, frames);
    EXPECT_EQ(FrontCentre(context->width, context->height).b, 255u) << "a tick-only frame swapped";
}

TEST(RenderStatePresets, TheTablesHoldTheBuiltInStates) {
    // The tables are filled by the constructor alone, so this test runs without a window or a GL
    // context.
    RenderStatePresets p;
    struct DepthCase {
        int i;
        bool test, clip, write;
        uint32_t func;
    };
    // Only the presets listed here are checked in full. Stencil testing is expected to be off in
    // each of them, so it has no column.
    for (const DepthCase& c :
         {DepthCase{0, true, true, true, GL_LESS}, DepthCase{1, true, false, true, GL_LESS},
          DepthCase{2, true, true, true, GL_GREATER}, DepthCase{5, false, true, true, GL_LESS},
          DepthCase{6, false, true, false, GL_LESS}, DepthCase{7, true, true, false, GL_LEQUAL}}) {
        const DepthStencilState& s = p.depthStencil[c.i];
        EXPECT_EQ(s.depthTest, c.test) << "depth preset " << c.i;
        EXPECT_EQ(s.depthClip, c.clip) << "depth preset " << c.i;
        EXPECT_EQ(s.depthWrite, c.write) << "depth preset " << c.i;
        EXPECT_EQ(s.depthFunc, c.func) << "depth preset " << c.i;
        EXPECT_FALSE(s.stencilTest) << "depth preset " << c.i;
    }
    EXPECT_TRUE(SameState(p.depthStencil[0], DepthStencilState())) << "preset 0 is the default";
    EXPECT_EQ(p.raster[1].polygonMode, static_cast<uint32_t>(GL_LINE));
    EXPECT_EQ(p.raster[2].cullFace, static_cast<uint32_t>(GL_BACK));
    EXPECT_EQ(p.raster[3].cullFace, 0u);
    EXPECT_TRUE(SameState(p.raster[0], RasterState()));
    EXPECT_TRUE(SameState(p.blend[0], BlendState()));
    // Two indices share one state on purpose as far as this test goes, so a change to either of
    // them has to be made to both.
    EXPECT_TRUE(SameState(p.blend[2], p.blend[4])) << "presets 2 and 4 are the same";
    EXPECT_TRUE(p.blend[3].alphaToCoverage && p.blend[3].target.enabled);
    EXPECT_EQ(p.blend[5].target.srcRgb, static_cast<uint32_t>(GL_DST_COLOR));
    EXPECT_EQ(p.blend[6].target.dstRgb, static_cast<uint32_t>(GL_ONE_MINUS_SRC_ALPHA));
    // One mask for each of the presets 0 to 12. 15 sets all four low bits, 7 leaves out the
    // highest of them, 0 sets none, and the last four presets set one bit each.
    const uint8_t masks[13] = {15, 15, 15, 15, 15, 1, 1, 0, 7, 1, 2, 4, 8};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(p.blend[i].target.colourWriteMask, masks[i]) << "blend preset " << i;
}

TEST_F(RenderStartupTest, ShutdownReleasesTheContextBeforeTheWindowGoes) {
    ASSERT_TRUE(Start()) << app->StartupError();
    ASSERT_NE(app->Window(), nullptr);
    // The id is taken while the window exists, because SDL can still be asked about an id after
    // the window pointer has become invalid.
    const Uint32 windowId = SDL_GetWindowID(app->Window()->sdlWindow);
    ASSERT_NE(windowId, 0u);
    // A weak reference, so that the test does not itself keep the context alive and spoil the
    // expiry check below.
    WeakRef<GlContext> context = GlDevice::Get()->mainContext;
    EXPECT_NE(RenderStatePresets::Get(), nullptr);

    // Shutdown and DestroyWindow are separate calls, and the checks between them show the state in
    // which the context is gone but its window still exists.
    app->Shutdown();
    EXPECT_EQ(RenderStatePresets::Get(), nullptr);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_EQ(app->MainContext(), nullptr);
    EXPECT_TRUE(context.Expired()) << "someone still holds the main context";
    EXPECT_EQ(GlDevice::Get(), nullptr);
    ASSERT_NE(app->Window(), nullptr) << "the window goes after the context, not with it";
    EXPECT_EQ(SDL_GetWindowFromID(windowId), app->Window()->sdlWindow);

    app->DestroyWindow();
    EXPECT_EQ(app->Window(), nullptr);
    // SDL returns null for an id it no longer knows, so this shows that the window itself was
    // destroyed and not just the application's pointer to it.
    EXPECT_EQ(SDL_GetWindowFromID(windowId), nullptr);
}

TEST_F(RenderStartupTest, WithoutAGlContextTheStartUpFailsInOneLineAndLeavesNoThread) {
    // Touching the pool first puts any threads it starts into the snapshot below, so they are not
    // counted as left over from the failed start.
    ThreadPool::Instance();
    const std::set<std::string> before = test::ThreadIds();
    // A holder without a window: the context gets an all-zero description.
    app->ApplyLaunchConfig();
    // With a holder already in place, start-up does not make a window of its own, and so there is
    // nothing to create a context on. The launch configuration is applied first because the holder
    // is built from the window description.
    app->SetWindow(std::make_unique<WindowHolder>(*app, app->GetWindowCreateInfo()));
    EXPECT_FALSE(Start());
    const std::string& why = app->StartupError();
    EXPECT_NE(why.find("OpenGL"), std::string::npos) << why;
    EXPECT_EQ(std::count(why.begin(), why.end(), '\n'), 0) << why;
    EXPECT_EQ(app->MainContext(), nullptr);
    EXPECT_EQ(app->GetWindow()->window, nullptr) << "a holder without a window must not get one";
    // rfind with position 0 can match only at the very start, so the result is 0 exactly when the
    // event begins with "create ".
    for (const std::string& e : events)
        EXPECT_NE(e.rfind("create ", 0), 0u) << "the application's start-up ran: " << e;

    // Both calls run after the failure as well, so they have to cope with a start-up that got only
    // part of the way.
    app->Shutdown();
    app->DestroyWindow();
    EXPECT_EQ(GlDevice::Get(), nullptr);
    EXPECT_EQ(test::ThreadsStartedSince(before), 0u) << "the failed start-up left threads running";
}

// The smallest application the render start-up needs: a window host that
// keeps the holder and the window, and a frame target that does nothing.
class StartupHost final : public WindowHost, public FrameTarget {
public:
    // Members are destroyed in the reverse of their declaration, which would drop `window` before
    // `holder`, so both are released by hand here.
    ~StartupHost() override {
        // The holder goes before the window, as the application's does.
        holder.reset();
        window.Reset();
    }
    void ApplyLaunchConfig() override {
        info.width = 320;
        info.height = 240;
        info.startHidden = true;
        info.title = "render start-up";
    }
    const WindowCreateInfo& GetWindowCreateInfo() override { return info; }
    void SetWindow(std::unique_ptr<WindowHolder> fresh) override {
        // The hook runs before the new holder is stored, so a test can look at what exists at the
        // moment the window side begins.
        if (onSetWindow) onSetWindow();
        holder = std::move(fresh);
    }
    WindowHolder* GetWindow() override { return holder.get(); }
    InputHandlerSet* GetInputTarget() override { return &input; }
    void AdoptWindow(SharedRef<MainWindow> made) override {
        // The window is held twice, by the host and by the holder. The copy has to come before the
        // move, which leaves `made` empty, and with no holder the host's reference is the only
        // one.
        window = made;
        if (holder) holder->window = std::move(made);
    }
    void SendWindowRect(WindowHolder&) override {}
    SubscriberSet<>::Callable* CloseRequestCallable() override { return nullptr; }

    bool WindowHasFocus() override { return true; }
    void TickClient(uint32_t, uint32_t, bool) override {}
    void Present() override {}
    void DrawFrame(float) override {}

    WindowCreateInfo info;
    InputHandlerSet input;
    std::unique_ptr<WindowHolder> holder;
    SharedRef<MainWindow> window;
    std::function<void()> onSetWindow;
};

// True as soon as one of the six exists, so a false result proves that all are gone, while a true
// one does not prove that all are there.
bool AnyRenderSingleton() {
    return RenderStatePresets::Get() || ShaderObjectCache::Vertex() || ShaderObjectCache::Fragment() ||
           ProgramCache::Get() || StringIdTable::Get() || BuiltinPrograms::Get();
}

// Looks for the very same object by address in one category's list. The category is used as an
// index without a check, so callers must pass one that exists.
bool InCategory(const GlDevice& device, int category, const GlResource* resource) {
    for (GlResource* member : device.resourceRegistries[category].order)
        if (member == resource) return true;
    return false;
}

// Whole milliseconds, rounded down, on the same steady clock that the fixture gives to the
// stepper, so the two can be compared directly.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Used in failure messages, where the whole sequence tells more than the one step that differs.
std::string Joined(const std::vector<std::string>& steps) {
    std::string all;
    for (const std::string& s : steps) all += s + "; ";
    return all;
}

class RenderStartupStepsTest : public test::GlDisplayFixture {
protected:
    void SetUp() override {
        GlDisplayFixture::SetUp();
        if (IsSkipped()) return;
        // A fatal failure here ends the set-up before the device is made, but TearDown still runs,
        // which is why it checks `device` first.
        ASSERT_FALSE(AnyRenderSingleton()) << "an earlier test left render singletons behind";
        device = std::make_unique<GlDevice>();
        host = std::make_unique<StartupHost>();
        // The stepper is given the host by reference, so the host has to outlive it.
        frames = std::make_unique<FrameStepper>(FrameClockSource::Steady(), *host);
        render.trace = [this](const char* step) { steps.emplace_back(step); };
    }
    void TearDown() override {
        // This also runs after tests that have already shut down or whose start-up failed, so
        // RenderShutdown must accept a state with little or nothing left to release.
        if (device) RenderShutdown(*device, render);
        frames.reset();
        // The device goes before the host, because the host keeps the window that the context was
        // made on.
        device.reset();
        host.reset();
        GlDisplayFixture::TearDown();
    }

    std::unique_ptr<GlDevice> device;
    std::unique_ptr<StartupHost> host;
    std::unique_ptr<FrameStepper> frames;
    RenderState render;
    std::vector<std::string> steps;
};

TEST_F(RenderStartupStepsTest, MakesTheWindowFirstThenTheSingletonsTheContextAndTheClock) {
    // Starts as true, so the check below also fails if the hook is never called.
    bool singletonsBeforeWindow = true;
    host->onSetWindow = [&] { singletonsBeforeWindow = AnyRenderSingleton(); };
    bool ranStartup = false;
    const int64_t before = SteadyMs();
    int64_t startupAt = 0;
    // The callback stands for the application's own start-up. The checks inside it show that all
    // six singletons and the main context are ready by the time it runs, and its return value
    // tells RenderStartup whether to go on.
    ASSERT_TRUE(RenderStartup(*host, *device, render, *frames, [&] {
        ranStartup = true;
        startupAt = SteadyMs();
        EXPECT_NE(RenderStatePresets::Get(), nullptr);
        EXPECT_NE(ShaderObjectCache::Vertex(), nullptr);
        EXPECT_NE(ShaderObjectCache::Fragment(), nullptr);
        EXPECT_NE(ProgramCache::Get(), nullptr);
        EXPECT_NE(StringIdTable::Get(), nullptr);
        EXPECT_NE(BuiltinPrograms::Get(), nullptr);
        EXPECT_TRUE(render.mainContext) << "the context exists before the application's start-up";
        return true;
    })) << render.error;
    EXPECT_TRUE(ranStartup);
    EXPECT_FALSE(singletonsBeforeWindow) << "the window comes before anything else";
    ASSERT_TRUE(host->window);
    ASSERT_NE(host->window->sdlWindow, nullptr);

    ASSERT_TRUE(render.mainContext);
    EXPECT_EQ(device->mainContext.Get(), render.mainContext.Get());
    EXPECT_EQ(render.mainContext->sdlWindow, host->window->sdlWindow);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), render.mainContext->sdlContext);
    EXPECT_EQ(ShaderObjectCache::Vertex()->shaderType, static_cast<uint32_t>(GL_VERTEX_SHADER));
    EXPECT_EQ(ShaderObjectCache::Fragment()->shaderType, static_cast<uint32_t>(GL_FRAGMENT_SHADER));
    // The program cache is registered under category 3, while the built-in programs and the full
    // screen quad share category 1.
    EXPECT_TRUE(InCategory(*device, 3, ProgramCache::Get()));
    EXPECT_TRUE(InCategory(*device, 1, BuiltinPrograms::Get()));
    ASSERT_TRUE(render.fullScreenQuad);
    EXPECT_TRUE(InCategory(*device, 1, render.fullScreenQuad.get()));
    EXPECT_NE(render.fullScreenQuad->positionsUv.name, 0u);
    EXPECT_GE(StringIdTable::Get()->Entries().Capacity(), 16u);
    for (int i = 0; i < kSamplerPresetCount; ++i)
        EXPECT_EQ(RenderStatePresets::Get()->sampler[i].maxAnisotropy, 1.0f) << "sampler preset " << i;
    // The ticks count from just before the application's start-up.
    const int64_t origin = frames->clockOriginMs + frames->tickLength;
    // The stored origin lies one tick length before the moment the clock was set, so adding the
    // length back gives that moment. With a tick of 20 and a clock set at 5000 the origin is 4980.
    // The result has to fall between the call and the callback.
    EXPECT_GE(origin, before);
    EXPECT_LE(origin, startupAt);
}

TEST_F(RenderStartupStepsTest, ShutdownGoesInItsOrderAndLeavesOnlyTheWindow) {
    ASSERT_TRUE(RenderStartup(*host, *device, render, *frames, [] { return true; })) << render.error;
    WeakRef<GlContext> context = render.mainContext;
    // Drops the steps recorded during start-up, leaving only those of the shutdown for the
    // comparison.
    steps.clear();
    RenderShutdown(*device, render);
    // The comparison is exact, so a missing, added or swapped step fails. The main context comes
    // last because GL objects can be deleted only while a context is current, and the pool workers
    // are waited for before it goes.
    const std::vector<std::string> want = {
        "release main context defaults",
        "delete full screen quad",
        "delete builtin programs",
        "delete string id table",
        "delete program cache",
        "delete fragment shader cache",
        "delete vertex shader cache",
        "delete render state presets",
        "release resources and wait for pool workers",
        "release main context",
    };
    EXPECT_EQ(steps, want) << Joined(steps);
    EXPECT_FALSE(AnyRenderSingleton());
    EXPECT_FALSE(render.mainContext);
    EXPECT_FALSE(device->mainContext);
    // The context has to leave the device's registry as well, beyond the references held by the
    // device and the render state.
    EXPECT_TRUE(device->contextRegistry.empty());
    EXPECT_TRUE(context.Expired()) << "someone still holds the main context";
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
    ASSERT_TRUE(host->window);
    EXPECT_NE(host->window->sdlWindow, nullptr) << "the window outlives the render side";
}

TEST_F(RenderStartupStepsTest, AHolderWithoutAWindowGetsNoneAndAnAllZeroDescription) {
    host->ApplyLaunchConfig();
    host->SetWindow(std::make_unique<WindowHolder>(*host, host->GetWindowCreateInfo()));
    // Starts as false and is set only in the hook, so the test can tell that the hook ran and that
    // the checks inside it were made.
    bool prepared = false;
    render.prepareSurface = [&](SurfaceDesc& desc) {
        prepared = true;
        EXPECT_EQ(desc.width, 0);
        EXPECT_EQ(desc.height, 0);
        EXPECT_EQ(desc.vsyncMode, 0u);
        EXPECT_FALSE(desc.secondary);
        EXPECT_EQ(desc.window, nullptr);
        EXPECT_FALSE(desc.record);
    };
    bool ranStartup = false;
    // The lambda assigns and returns true in one expression, so it would report success if it ran.
    // The false result therefore comes from the missing context and not from the callback.
    EXPECT_FALSE(RenderStartup(*host, *device, render, *frames, [&] { return ranStartup = true; }));
    EXPECT_TRUE(prepared) << "the surface hook was not called";
    EXPECT_FALSE(ranStartup) << "the application's start-up ran without a context";
    EXPECT_FALSE(host->window) << "a holder without a window must not get one";
    EXPECT_FALSE(render.mainContext);
    EXPECT_NE(render.error.find("OpenGL"), std::string::npos) << render.error;
    // What was made before the context stays; the built-in programs need it.
    EXPECT_NE(RenderStatePresets::Get(), nullptr);
    EXPECT_NE(ProgramCache::Get(), nullptr);
    EXPECT_NE(StringIdTable::Get(), nullptr);
    // The built-in programs are the one singleton still missing, which shows that the failure came
    // after the others were made and before this one.
    EXPECT_EQ(BuiltinPrograms::Get(), nullptr);

    steps.clear();
    RenderShutdown(*device, render);
    EXPECT_FALSE(AnyRenderSingleton());
    // Count compares whole strings, so the separate step "release main context defaults" does not
    // match. No context was made, so there is none to release.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "release main context"), 0) << Joined(steps);
}

}  // namespace
}  // namespace kel

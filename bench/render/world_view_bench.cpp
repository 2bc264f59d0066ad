// The world view of the default world, drawn by the whole client after its
// login against the loopback servers, against a replay of the very GL calls
// that one world view made, issued bare in the same order. The ratio
// replay / world view is what the pipeline's bookkeeping costs on top of
// the driver. Needs a display (xvfb-run).
#include <GL/glew.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/myr_app.h"
#include "app/scene_wiring.h"
#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/login_test_key.h"
#include "gameserver/region_change.h"
#include "gfx/gl/device/gl_api.h"
#include "gfx/scene/scene_view_draw.h"
#include "loopback_bench_home.h"
#include "platform/user_folder.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

// The recorded calls of one world view; each replays its call with the
// arguments it was made with.
std::vector<std::function<void()>>* recording = nullptr;

void Push(std::function<void()> f) {
    if (recording) recording->push_back(std::move(f));
}

// One wrapped entry; the tag keeps entries of one signature apart.
template <int Tag, typename R, typename... A>
struct Recorder {
    static inline R(GLAPIENTRY* real)(A...) = nullptr;
    static R GLAPIENTRY Call(A... a) {
        Push([a...] { real(a...); });
        return real(a...);
    }
};
template <int Tag, typename R, typename... A>
void Wrap(R(GLAPIENTRY*& slot)(A...)) {
    Recorder<Tag, R, A...>::real = slot;
    slot = &Recorder<Tag, R, A...>::Call;
}

// Entries taking a float array of `Width` per element: copied at the call.
template <int Tag, int Width>
struct ArrayRecorder {
    static inline void(GLAPIENTRY* real)(GLint, GLsizei, const GLfloat*) = nullptr;
    static void GLAPIENTRY Call(GLint location, GLsizei count, const GLfloat* v) {
        if (recording) {
            std::vector<GLfloat> copy(v, v + count * Width);
            recording->push_back([location, count, copy] { real(location, count, copy.data()); });
        }
        real(location, count, v);
    }
};

void(GLAPIENTRY* realMatrix4)(GLint, GLsizei, GLboolean, const GLfloat*) = nullptr;
void GLAPIENTRY RecordMatrix4(GLint location, GLsizei count, GLboolean transpose, const GLfloat* v) {
    if (recording) {
        std::vector<GLfloat> copy(v, v + count * 16);
        recording->push_back([=] { realMatrix4(location, count, transpose, copy.data()); });
    }
    realMatrix4(location, count, transpose, v);
}
void(GLAPIENTRY* realBufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*) = nullptr;
void GLAPIENTRY RecordBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    if (recording) {
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(data),
                                  static_cast<const uint8_t*>(data) + size);
        recording->push_back([=] { realBufferSubData(target, offset, size, copy.data()); });
    }
    realBufferSubData(target, offset, size, data);
}
void(GLAPIENTRY* realInvalidate)(GLenum, GLsizei, const GLenum*) = nullptr;
void GLAPIENTRY RecordInvalidate(GLenum target, GLsizei count, const GLenum* attachments) {
    if (recording) {
        std::vector<GLenum> copy(attachments, attachments + count);
        recording->push_back([=] { realInvalidate(target, count, copy.data()); });
    }
    realInvalidate(target, count, attachments);
}
void(GLAPIENTRY* realMultiDraw)(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei) = nullptr;
void GLAPIENTRY RecordMultiDraw(GLenum mode, const GLsizei* counts, GLenum type, const void* const* indices,
                                GLsizei runs) {
    if (recording) {
        std::vector<GLsizei> c(counts, counts + runs);
        std::vector<const void*> i(indices, indices + runs);
        recording->push_back([=] { realMultiDraw(mode, c.data(), type, i.data(), runs); });
    }
    realMultiDraw(mode, counts, type, indices, runs);
}

// Every state, bind, clear and draw entry of the device's table, and the
// uniform, buffer, framebuffer and blit calls the layers make past it, for
// the one recorded world view: the replay must draw with the state the view
// drew with (a uniform left at another draw's value changes what a draw
// discards and so what it costs).
struct GlRecording {
    std::vector<std::function<void()>> calls;
    GlApi saved{};
    // GLEW's own entry pointers wrapped, with the driver's, to put back.
    std::vector<std::pair<void**, void*>> glew;

    template <int Tag, typename R, typename... A>
    void WrapGlew(R(GLAPIENTRY*& slot)(A...)) {
        glew.emplace_back(reinterpret_cast<void**>(&slot), reinterpret_cast<void*>(slot));
        Wrap<Tag>(slot);
    }
    template <typename F>
    void SwapGlew(F& slot, F& real, F call) {
        glew.emplace_back(reinterpret_cast<void**>(&slot), reinterpret_cast<void*>(slot));
        real = slot;
        slot = call;
    }

    void Start() {
        GlApi& gl = Gl();
        saved = gl;
        Wrap<1>(gl.Enable);
        Wrap<2>(gl.Disable);
        Wrap<3>(gl.DepthMask);
        Wrap<4>(gl.DepthFunc);
        Wrap<5>(gl.StencilMask);
        Wrap<6>(gl.StencilFuncSeparate);
        Wrap<7>(gl.StencilOpSeparate);
        Wrap<8>(gl.CullFace);
        Wrap<9>(gl.PolygonOffset);
        Wrap<10>(gl.PolygonMode);
        Wrap<11>(gl.BlendFuncSeparate);
        Wrap<12>(gl.BlendEquationSeparate);
        Wrap<13>(gl.ColorMask);
        Wrap<14>(gl.Viewport);
        Wrap<15>(gl.DepthRangef);
        Wrap<16>(gl.Scissor);
        Wrap<17>(gl.LineWidth);
        Wrap<18>(gl.PixelStorei);
        Wrap<19>(gl.ActiveTexture);
        Wrap<20>(gl.BindTexture);
        Wrap<21>(gl.BindVertexArray);
        Wrap<22>(gl.BindBufferBase);
        Wrap<23>(gl.BindFramebuffer);
        Wrap<24>(gl.BindBuffer);
        Wrap<25>(gl.UseProgram);
        Wrap<26>(gl.ClearColor);
        Wrap<27>(gl.Clear);
        Wrap<28>(gl.DrawArrays);
        Wrap<29>(gl.DrawElements);
        Wrap<30>(gl.DrawRangeElements);
        Wrap<31>(gl.Uniform1i);
        realInvalidate = gl.InvalidateFramebuffer;
        gl.InvalidateFramebuffer = &RecordInvalidate;
        realMultiDraw = gl.MultiDrawElements;
        gl.MultiDrawElements = &RecordMultiDraw;
        // The calls made straight through GLEW: uniform setters, the depth
        // and stencil clear values, and the post-process blit with its binds.
        WrapGlew<40>(__glewUniform1i);
        WrapGlew<41>(__glewUniform1f);
        WrapGlew<42>(__glewUniform2f);
        WrapGlew<43>(__glewUniform4f);
        WrapGlew<44>(__glewBindFramebuffer);
        WrapGlew<45>(__glewBlitFramebuffer);
        if (__glewClearDepthf != nullptr) WrapGlew<46>(__glewClearDepthf);
        SwapGlew(__glewUniform1fv, ArrayRecorder<50, 1>::real, &ArrayRecorder<50, 1>::Call);
        SwapGlew(__glewUniform3fv, ArrayRecorder<51, 3>::real, &ArrayRecorder<51, 3>::Call);
        SwapGlew(__glewUniform4fv, ArrayRecorder<52, 4>::real, &ArrayRecorder<52, 4>::Call);
        SwapGlew(__glewUniformMatrix4fv, realMatrix4, &RecordMatrix4);
        SwapGlew(__glewBufferSubData, realBufferSubData, &RecordBufferSubData);
        recording = &calls;
    }
    void Stop() {
        recording = nullptr;
        Gl() = saved;
        for (auto it = glew.rbegin(); it != glew.rend(); ++it) *it->first = it->second;
        glew.clear();
    }
    void Replay() const {
        for (const auto& call : calls) call();
    }
};

// The client logged in to the loopback servers with the default world built
// and drawn, shared by both rows.
struct World {
    std::unique_ptr<LoopbackBenchHome> home;
    std::unique_ptr<::gameserver::GameServer> game;
    std::unique_ptr<MyrApp> app;
    ThreadRegistry threads;
    uint32_t tick = 0;
    GlRecording recorded;
    std::string error;

    void Step() {
        ++tick;
        app->TickClient(tick, tick, true);
        app->FrameStep(0.016f);
    }
    template <typename Done>
    bool RunUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    WorldScene* Scene() const {
        return app->world.worldState ? app->world.worldState->ActiveScene() : nullptr;
    }
    bool Built() const {
        WorldScene* scene = Scene();
        if (scene == nullptr || scene->streaming.empty()) return false;
        for (const StreamingEntry& e : scene->streaming) {
            const SquareCell& cell = scene->GetSquareCell(e.x, e.z);
            if (!cell.square || cell.square->currentBand != cell.square->targetBand) return false;
        }
        return true;
    }
    bool Start() {
        home = std::make_unique<LoopbackBenchHome>("/tmp/myr-world-view-bench-XXXXXX");
        const std::string folder = std::string(BaseFolder().CStr());
        std::ofstream(folder + "/login-key.hex") << gameserver::kLoginTestModulus;
        std::ofstream(folder + "/launcher/preferences.cfg", std::ios::app)
            << "login_key=" << folder << "/login-key.hex\n";
        std::ofstream(folder + "/password") << "letmein\n";
        setenv("MYR_DIRECT_LOGIN_USER", "tester", 1);
        setenv("MYR_DIRECT_LOGIN_PASSWORD_FILE", (folder + "/password").c_str(), 1);
        // The login scripts name the server's own port: started twice.
        uint16_t port = 0;
        for (int pass = 0; pass < 2; ++pass) {
            ::gameserver::GameServerOptions options;
            options.port = port;
            options.login =
                gameserver::MakeScriptedLoginHook(gameserver::RunLoginScripts("letmein", "127.0.0.1", port));
            options.afterGameLogin = [](::gameserver::GameSession& session) {
                ::gameserver::RegionOptions region;
                region.region.firstSquareX = 49;
                region.region.firstSquareZ = 49;
                ::gameserver::SendRegionChanges(session, region);
            };
            if (game) game->Stop();
            game = std::make_unique<::gameserver::GameServer>(options);
            if (!game->Start()) return Fail("the game server did not start");
            port = game->Port();
        }
        app = std::make_unique<MyrApp>(nullptr, &threads);
        LaunchConfig config = home->Config();
        const std::string p = std::to_string(port);
        for (const char* n : {"8", "19", "29", "41"}) {
            config.args.push_back(n);
            config.args.push_back(p);
        }
        if (!app->Start(config)) return Fail("start-up: " + app->StartupError());
        app->LeaveTickOnlyMode();
        SDL_SetWindowSize(app->Window()->sdlWindow, 1280, 720);
        if (!RunUntil([&] { return app->GetState() == client_state::kInGame; })) return Fail("no game login");
        if (!RunUntil([&] { return Built(); })) return Fail("the world was not built");
        if (!RunUntil([&] { return app->scene.sceneState.viewsDrawn > 60; }))
            return Fail("no world view drawn");
        return true;
    }
    bool Fail(const std::string& why) {
        error = why;
        return false;
    }
    // One main world view into "ForwardLighting", as the scene step draws it.
    void DrawView() {
        SceneWorld* world = app->scene.ActiveWorld();
        SceneViewDraw::DrawMainView(app->scene, *world, app->scene.sceneState.cameraRecord,
                                    app->FrameCount());
    }
    void Stop() {
        app.reset();
        if (game) game->Stop();
        home.reset();
        unsetenv("MYR_DIRECT_LOGIN_USER");
        unsetenv("MYR_DIRECT_LOGIN_PASSWORD_FILE");
    }
};

World* world = nullptr;

void BM_WorldView(benchmark::State& state) {
    for (auto _ : state) {
        world->DrawView();
        glFinish();
    }
    state.counters["calls"] = static_cast<double>(world->recorded.calls.size());
}

void BM_ReplayOfItsGlCalls(benchmark::State& state) {
    for (auto _ : state) {
        world->recorded.Replay();
        glFinish();
    }
    state.counters["calls"] = static_cast<double>(world->recorded.calls.size());
}

BENCHMARK(BM_WorldView)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReplayOfItsGlCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace kel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "world view bench: no video: %s\n", SDL_GetError());
        return 1;
    }
    kel::World world;
    if (!world.Start()) {
        std::fprintf(stderr, "world view bench: %s\n", world.error.c_str());
        world.Stop();
        return 1;
    }
    kel::world = &world;
    // One world view recorded call by call, the calls replayed in the second row.
    world.recorded.Start();
    world.DrawView();
    world.recorded.Stop();
    glFinish();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world.Stop();
    SDL_Quit();
    return 0;
}

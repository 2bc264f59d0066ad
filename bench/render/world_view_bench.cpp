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

template <typename R, typename... A>
struct Recorder {
    static inline R(GLAPIENTRY* real)(A...) = nullptr;
    static R GLAPIENTRY Call(A... a) {
        if (recording) recording->push_back([a...] { real(a...); });
        return real(a...);
    }
    static void Wrap(R(GLAPIENTRY*& slot)(A...)) {
        real = slot;
        slot = &Call;
    }
    static void Unwrap(R(GLAPIENTRY*& slot)(A...)) { slot = real; }
};

// Pointer arguments to data copied at the call: uniforms and buffer updates.
template <typename T>
struct ArrayRecorder {
    static inline void(GLAPIENTRY* real)(GLint, GLsizei, const T*) = nullptr;
    static void GLAPIENTRY Call(GLint location, GLsizei count, const T* v) {
        if (recording) {
            std::vector<T> copy(v, v + count * Width());
            recording->push_back([location, count, copy] { real(location, count, copy.data()); });
        }
        real(location, count, v);
    }
    static inline int width = 1;
    static int Width() { return width; }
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

// Every state, bind and draw entry of the device's table and the uniform
// and buffer uploads, for the one recorded world view.
struct GlRecording {
    std::vector<std::function<void()>> calls;
    GlApi saved{};
    PFNGLUNIFORM4FVPROC uniform4fv = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC matrix4fv = nullptr;
    PFNGLBUFFERSUBDATAPROC bufferSubData = nullptr;

    void Start() {
        GlApi& gl = Gl();
        saved = gl;
        Recorder<void, GLenum>::Wrap(gl.Enable);
        Recorder<void, GLboolean>::Wrap(gl.DepthMask);
        Recorder<void, GLint, GLint, GLsizei, GLsizei>::Wrap(gl.Viewport);
        Recorder<void, GLenum, GLuint>::Wrap(gl.BindTexture);
        Recorder<void, GLuint>::Wrap(gl.UseProgram);
        Recorder<void, GLbitfield>::Wrap(gl.Clear);
        Recorder<void, GLfloat, GLfloat, GLfloat, GLfloat>::Wrap(gl.ClearColor);
        Recorder<void, GLenum, GLsizei, GLenum, const void*>::Wrap(gl.DrawElements);
        Recorder<void, GLenum, GLuint, GLuint, GLsizei, GLenum, const void*>::Wrap(gl.DrawRangeElements);
        Recorder<void, GLenum, GLint, GLsizei>::Wrap(gl.DrawArrays);
        // Each wrapped signature keeps one real pointer; entries sharing a
        // signature with one above go through WrapSame.
        Recorder<void, GLenum, GLenum, GLenum, GLenum>::Wrap(gl.BlendFuncSeparate);
        Recorder<void, GLenum, GLuint, GLuint>::Wrap(gl.BindBufferBase);
        WrapSame();
        recording = &calls;
        matrix4fv = __glewUniformMatrix4fv;
        realMatrix4 = matrix4fv;
        __glewUniformMatrix4fv = &RecordMatrix4;
        bufferSubData = __glewBufferSubData;
        realBufferSubData = bufferSubData;
        __glewBufferSubData = &RecordBufferSubData;
        uniform4fv = __glewUniform4fv;
        ArrayRecorder<GLfloat>::width = 4;
        ArrayRecorder<GLfloat>::real = uniform4fv;
        __glewUniform4fv = &ArrayRecorder<GLfloat>::Call;
    }
    void Stop() {
        recording = nullptr;
        Gl() = saved;
        __glewUniformMatrix4fv = matrix4fv;
        __glewBufferSubData = bufferSubData;
        __glewUniform4fv = uniform4fv;
    }
    void Replay() const {
        for (const auto& call : calls) call();
    }

    // The entries whose signature one wrapped above already has.
    static inline void(GLAPIENTRY* realDisable)(GLenum) = nullptr;
    static inline void(GLAPIENTRY* realBindVertexArray)(GLuint) = nullptr;
    static inline void(GLAPIENTRY* realBindBuffer)(GLenum, GLuint) = nullptr;
    static inline void(GLAPIENTRY* realBindFramebuffer)(GLenum, GLuint) = nullptr;
    static inline void(GLAPIENTRY* realActiveTexture)(GLenum) = nullptr;
    static inline void(GLAPIENTRY* realDepthFunc)(GLenum) = nullptr;
    static inline void(GLAPIENTRY* realCullFace)(GLenum) = nullptr;
    static inline void(GLAPIENTRY* realScissor)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    static inline void(GLAPIENTRY* realColorMask)(GLboolean, GLboolean, GLboolean, GLboolean) = nullptr;
    static inline void(GLAPIENTRY* realDepthRangef)(GLfloat, GLfloat) = nullptr;
    static inline void(GLAPIENTRY* realBlendEquationSeparate)(GLenum, GLenum) = nullptr;
    static inline void(GLAPIENTRY* realUniform1i)(GLint, GLint) = nullptr;

    static void Push(std::function<void()> f) {
        if (recording) recording->push_back(std::move(f));
    }
    static void GLAPIENTRY Disable(GLenum a) {
        Push([a] { realDisable(a); });
        realDisable(a);
    }
    static void GLAPIENTRY BindVertexArray(GLuint a) {
        Push([a] { realBindVertexArray(a); });
        realBindVertexArray(a);
    }
    static void GLAPIENTRY BindBuffer(GLenum a, GLuint b) {
        Push([a, b] { realBindBuffer(a, b); });
        realBindBuffer(a, b);
    }
    static void GLAPIENTRY BindFramebuffer(GLenum a, GLuint b) {
        Push([a, b] { realBindFramebuffer(a, b); });
        realBindFramebuffer(a, b);
    }
    static void GLAPIENTRY ActiveTexture(GLenum a) {
        Push([a] { realActiveTexture(a); });
        realActiveTexture(a);
    }
    static void GLAPIENTRY DepthFunc(GLenum a) {
        Push([a] { realDepthFunc(a); });
        realDepthFunc(a);
    }
    static void GLAPIENTRY CullFace(GLenum a) {
        Push([a] { realCullFace(a); });
        realCullFace(a);
    }
    static void GLAPIENTRY Scissor(GLint a, GLint b, GLsizei c, GLsizei d) {
        Push([=] { realScissor(a, b, c, d); });
        realScissor(a, b, c, d);
    }
    static void GLAPIENTRY ColorMask(GLboolean a, GLboolean b, GLboolean c, GLboolean d) {
        Push([=] { realColorMask(a, b, c, d); });
        realColorMask(a, b, c, d);
    }
    static void GLAPIENTRY DepthRangef(GLfloat a, GLfloat b) {
        Push([=] { realDepthRangef(a, b); });
        realDepthRangef(a, b);
    }
    static void GLAPIENTRY BlendEquationSeparate(GLenum a, GLenum b) {
        Push([=] { realBlendEquationSeparate(a, b); });
        realBlendEquationSeparate(a, b);
    }
    static void GLAPIENTRY Uniform1i(GLint a, GLint b) {
        Push([=] { realUniform1i(a, b); });
        realUniform1i(a, b);
    }
    void WrapSame() {
        GlApi& gl = Gl();
        realDisable = saved.Disable;
        gl.Disable = &Disable;
        realBindVertexArray = saved.BindVertexArray;
        gl.BindVertexArray = &BindVertexArray;
        realBindBuffer = saved.BindBuffer;
        gl.BindBuffer = &BindBuffer;
        realBindFramebuffer = saved.BindFramebuffer;
        gl.BindFramebuffer = &BindFramebuffer;
        realActiveTexture = saved.ActiveTexture;
        gl.ActiveTexture = &ActiveTexture;
        realDepthFunc = saved.DepthFunc;
        gl.DepthFunc = &DepthFunc;
        realCullFace = saved.CullFace;
        gl.CullFace = &CullFace;
        realScissor = saved.Scissor;
        gl.Scissor = &Scissor;
        realColorMask = saved.ColorMask;
        gl.ColorMask = &ColorMask;
        realDepthRangef = saved.DepthRangef;
        gl.DepthRangef = &DepthRangef;
        realBlendEquationSeparate = saved.BlendEquationSeparate;
        gl.BlendEquationSeparate = &BlendEquationSeparate;
        realUniform1i = saved.Uniform1i;
        gl.Uniform1i = &Uniform1i;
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

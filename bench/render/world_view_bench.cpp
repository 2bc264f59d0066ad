// The world view of the default world, drawn by the whole client after its
// login against the loopback servers, against a replay of every GL call that
// one world view made (the device table's, GLEW's and the GL 1.1 exports',
// with the uniform values, arrays and mapped bytes they passed), issued bare
// in the same order. Before the rows the program prints the recording's census
// and whether the replay drew the view's picture; after them, the replay's
// main-thread (processor) time over the view's, and the same in wall time:
// what the pipeline's bookkeeping costs on top of the driver. A further row
// gives the process's resident set before the client, on its start and in the
// world, beside the bytes of the material atlases' and image pages' textures
// it then holds (under llvmpipe texture storage is the process's own memory).
// Needs a display (xvfb-run).
#include <GL/glew.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/myr_app.h"
#include "app/scene_wiring.h"
#include "asset/texture/texture_atlas_set.h"
#include "asset/texture/texture_manager.h"
#include "asset/texture/texture_page.h"
#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/login_test_key.h"
#include "gameserver/region_change.h"
#include "gameserver/server_world.h"
#include "gl/targets/render_target.h"
#include "gl/textures/staged_texture.h"
#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "loopback_bench_home.h"
#include "platform/user_folder.h"
#include "render/gl_call_recording.h"
#include "render/renderer.h"
#include "scene_draw/scene_view_draw.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

// The process's resident set (VmRSS), in bytes.
uint64_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

// The bytes of a 2D texture's storage, every level of its chain.
uint64_t TextureBytes(const Texture& t) {
    uint64_t bytes = 0;
    for (uint32_t l = 0; l < t.levelCount; ++l)
        bytes +=
            TextureFormat::ByteSize(static_cast<int32_t>(std::max(t.desc.width >> l, 1u)),
                                    static_cast<int32_t>(std::max(t.desc.height >> l, 1u)), t.desc.format);
    return bytes;
}

// The client logged in to the loopback servers with the default world built
// and drawn, shared by both rows.
struct World {
    std::unique_ptr<LoopbackBenchHome> home;
    std::unique_ptr<::gameserver::WorldHost> worlds;
    std::unique_ptr<::gameserver::GameServer> game;
    std::unique_ptr<MyrApp> app;
    ThreadRegistry threads;
    uint32_t tick = 0;
    GlCallRecording recorded;
    // The resident set before the client, once it started and in the world.
    uint64_t residentBefore = 0, residentStarted = 0, residentInWorld = 0;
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
        // The loopback server's own world: the region with its items lying
        // round the start, as a player finds it.
        ::gameserver::WorldOptions worldOptions;
        worldOptions.region.firstSquareX = 49;
        worldOptions.region.firstSquareZ = 49;
        worldOptions.startItems = true;
        worlds = std::make_unique<::gameserver::WorldHost>(worldOptions);
        for (int pass = 0; pass < 2; ++pass) {
            ::gameserver::GameServerOptions options;
            options.port = port;
            // The game screen, which the game server names first to every player.
            options.rootInterface = ::gameserver::kDefaultGameRoot;
            options.login =
                gameserver::MakeScriptedLoginHook(gameserver::RunLoginScripts("letmein", "127.0.0.1", port));
            options.afterGameLogin = [this, worldOptions](::gameserver::GameSession& session) {
                ::gameserver::RegionOptions region;
                region.region = worldOptions.region;
                if (::gameserver::SendRegionChanges(session, region))
                    worlds->Start(session.shared_from_this());
            };
            if (game) game->Stop();
            game = std::make_unique<::gameserver::GameServer>(options);
            if (!game->Start()) return Fail("the game server did not start");
            port = game->Port();
        }
        residentBefore = ResidentBytes();
        app = std::make_unique<MyrApp>(nullptr, &threads);
        LaunchConfig config = home->Config();
        const std::string p = std::to_string(port);
        for (const char* n : {"8", "19", "29", "41"}) {
            config.args.push_back(n);
            config.args.push_back(p);
        }
        if (!app->Start(config)) return Fail("start-up: " + app->StartupError());
        residentStarted = ResidentBytes();
        app->LeaveTickOnlyMode();
        SDL_SetWindowSize(app->Window()->sdlWindow, 1280, 720);
        if (!RunUntil([&] { return app->GetState() == client_state::kInGame; })) return Fail("no game login");
        if (!RunUntil([&] { return Built(); })) return Fail("the world was not built");
        if (!RunUntil([&] { return app->scene.sceneState.viewsDrawn > 60; }))
            return Fail("no world view drawn");
        residentInWorld = ResidentBytes();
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
        if (worlds) worlds->StopAll();
        if (game) game->Stop();
        home.reset();
        unsetenv("MYR_DIRECT_LOGIN_USER");
        unsetenv("MYR_DIRECT_LOGIN_PASSWORD_FILE");
    }
};

World* world = nullptr;
// Whether the replay drew the view's picture, value for value.
bool replayDrawsTheView = false;

void BM_WorldView(benchmark::State& state) {
    for (auto _ : state) {
        world->DrawView();
        glFinish();
    }
    state.counters["calls"] = static_cast<double>(world->recorded.Calls());
}

void BM_ReplayOfItsGlCalls(benchmark::State& state) {
    if (!world->recorded.Unreplayable().empty()) {
        state.SkipWithError("the recording holds calls the replay leaves out (listed above)");
        return;
    }
    if (!replayDrawsTheView) {
        state.SkipWithError("the replay did not draw the view's picture");
        return;
    }
    for (auto _ : state) {
        world->recorded.Replay();
        glFinish();
    }
    state.counters["calls"] = static_cast<double>(world->recorded.Calls());
}

// The resident set in the world beside the textures that explain most of it:
// the material atlases (block-compressed and RGBA apart) and the image pages.
// The growth over the start is set against the bytes those textures hold.
void BM_WorldResidentSet(benchmark::State& state) {
    uint64_t resident = 0;
    for (auto _ : state) benchmark::DoNotOptimize(resident = ResidentBytes());
    uint64_t compressedAtlases = 0, rgbaAtlases = 0, settings = 0, pages = 0;
    Renderer* renderer = world->app->scene.GetRenderer();
    if (renderer != nullptr && renderer->atlases)
        for (const TextureAtlasSet::Record& record : renderer->atlases->records) {
            const TextureAtlas* atlas = record.atlas.Get();
            if (atlas == nullptr) continue;
            if (atlas->atlasTexture_) {
                const uint64_t bytes = TextureBytes(*atlas->atlasTexture_);
                (TextureFormat::IsCompressed(atlas->atlasTexture_->desc.format) ? compressedAtlases
                                                                                : rgbaAtlases) += bytes;
            }
            if (atlas->settingsTexture_) settings += TextureBytes(*atlas->settingsTexture_);
        }
    if (TextureManager* manager = world->app->interfaces.textureManager.get())
        for (const SharedRef<TexturePage>& page : manager->Pages())
            if (page && page->texture) pages += TextureBytes(*page->texture);
    constexpr double kMb = 1024.0 * 1024.0;
    const uint64_t held = compressedAtlases + rgbaAtlases + settings + pages;
    const double growth =
        static_cast<double>(world->residentInWorld) - static_cast<double>(world->residentStarted);
    state.counters["rss_before_MB"] = static_cast<double>(world->residentBefore) / kMb;
    state.counters["rss_started_MB"] = static_cast<double>(world->residentStarted) / kMb;
    state.counters["rss_world_MB"] = static_cast<double>(world->residentInWorld) / kMb;
    state.counters["rss_now_MB"] = static_cast<double>(resident) / kMb;
    state.counters["atlas_rgba_MB"] = static_cast<double>(rgbaAtlases) / kMb;
    state.counters["atlas_packed_MB"] = static_cast<double>(compressedAtlases) / kMb;
    state.counters["atlas_side"] =
        static_cast<double>(renderer != nullptr ? AtlasRowSize(renderer->atlasSize) : 0);
    state.counters["pages_MB"] = static_cast<double>(pages) / kMb;
    state.counters["held_MB"] = static_cast<double>(held) / kMb;
    state.counters["growth_per_held"] = held != 0 ? growth / static_cast<double>(held) : 0.0;
}

BENCHMARK(BM_WorldResidentSet)->Iterations(1);
BENCHMARK(BM_WorldView)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReplayOfItsGlCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The view's picture: the colour and depth of its target, as floats.
std::vector<float> ReadPicture(World& w) {
    std::vector<float> pixels;
    Renderer* renderer = w.app->scene.GetRenderer();
    if (renderer == nullptr || !renderer->forwardLighting) return pixels;
    const RenderTarget& target = *renderer->forwardLighting;
    const size_t n = static_cast<size_t>(renderer->renderSize.width) * renderer->renderSize.height;
    if (!target.colourTextures.Empty()) {
        pixels.resize(n * 4);
        glGetTextureImage(target.colourTextures[0]->Name(), 0, GL_RGBA, GL_FLOAT,
                          static_cast<GLsizei>(pixels.size() * sizeof(float)), pixels.data());
    }
    if (target.depthTexture != nullptr) {
        const size_t at = pixels.size();
        pixels.resize(at + n);
        glGetTextureImage(target.depthTexture->Name(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                          static_cast<GLsizei>(n * sizeof(float)), pixels.data() + at);
    }
    return pixels;
}

// Fills the view's target with values no draw makes, so that a replay that
// left a draw out cannot pass for the view by what the view left there.
void SpoilPicture(World& w) {
    Renderer* renderer = w.app->scene.GetRenderer();
    if (renderer == nullptr || !renderer->forwardLighting) return;
    const RenderTarget& target = *renderer->forwardLighting;
    const float colour[4] = {0.3125f, -7.0f, 0.8125f, 0.4375f}, depth = 0.0625f;
    if (!target.colourTextures.Empty())
        glClearTexImage(target.colourTextures[0]->Name(), 0, GL_RGBA, GL_FLOAT, colour);
    if (target.depthTexture != nullptr)
        glClearTexImage(target.depthTexture->Name(), 0, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
}

// Prints each row's median (or only) main-thread and wall time, then the
// replay's over the view's: the figure.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            Times& t = times_[run.run_name.function_name];
            // A single run's time stands until a median replaces it.
            if (median || !t.median) {
                t.cpuMs = run.GetAdjustedCPUTime();
                t.wallMs = run.GetAdjustedRealTime();
                t.median = median;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto v = times_.find("BM_WorldView");
        auto r = times_.find("BM_ReplayOfItsGlCalls");
        if (v == times_.end() || r == times_.end()) return;
        std::printf("\n%-24s %12s %12s\n", "", "main thread", "wall");
        std::printf("%-24s %9.2f ms %9.2f ms\n", "world view", v->second.cpuMs, v->second.wallMs);
        std::printf("%-24s %9.2f ms %9.2f ms\n", "replay of its GL calls", r->second.cpuMs, r->second.wallMs);
        std::printf("%-24s %12.2f %12.2f\n", "replay / view", r->second.cpuMs / v->second.cpuMs,
                    r->second.wallMs / v->second.wallMs);
        std::printf(
            "(%s; main thread: its own processor time, the pipeline's bookkeeping and the driver's\n"
            "work on that thread; wall: to glFinish, with llvmpipe's raster threads)\n",
            v->second.median ? "medians of the repetitions" : "one run each");
    }

private:
    struct Times {
        double cpuMs = 0, wallMs = 0;
        bool median = false;
    };
    std::map<std::string, Times> times_;
};

}  // namespace
}  // namespace kel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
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
    // One view drawn first, so the recorded one starts from the state a view
    // leaves (as every timed view and replay does) and makes nothing for the
    // first time.
    world.DrawView();
    glFinish();
    world.recorded.Start();
    world.DrawView();
    world.recorded.Stop();
    glFinish();
    const std::vector<float> viewPicture = kel::ReadPicture(world);
    kel::SpoilPicture(world);
    world.recorded.Replay();
    glFinish();
    const std::vector<float> replayPicture = kel::ReadPicture(world);

    std::printf("recorded %zu GL calls of one world view:\n", world.recorded.Calls());
    for (const auto& [name, count] : world.recorded.Census())
        std::printf("  %-32s %6d\n", name.c_str(), count);
    for (const auto& [name, count] : world.recorded.Unreplayable())
        std::printf("left out of the replay: %s (%d)\n", name.c_str(), count);
    size_t differing = 0;
    if (viewPicture.size() != replayPicture.size())
        differing = viewPicture.size();
    else
        for (size_t i = 0; i < viewPicture.size(); ++i)
            if (std::memcmp(&viewPicture[i], &replayPicture[i], sizeof(float)) != 0) ++differing;
    kel::replayDrawsTheView = !viewPicture.empty() && differing == 0;
    if (viewPicture.empty())
        std::printf("the view's picture was not read\n");
    else
        std::printf("the replay's picture (colour and depth, %zu values): %zu differ from the view's\n",
                    viewPicture.size(), differing);
    std::fflush(stdout);

    kel::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    world.Stop();
    SDL_Quit();
    return 0;
}

// The program entry and the main loop.
#include "app/program_entry.h"

#include <SDL.h>

#include <pthread.h>
#include <chrono>

#include <csignal>
#include <cstdio>
#include <memory>

#include "app/lost_display.h"
#include "app/myr_app.h"
#include "core/memory/thread_block_pools.h"
#include "core/threads/thread_pool.h"
#include "core/threads/thread_registry.h"
#include "core/diag/error_reporter.h"
#include "platform/input_event_dispatch.h"

namespace kel {

namespace {

uint64_t SteadyNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Stamped at load so that the first frame's time runs from there.
uint64_t thisStamp = SteadyNs();
uint64_t previousStamp = thisStamp;

// Set by SIGINT and SIGTERM. SDL would turn them into a quit event, which
// the main window turns off, so an interrupt could not end the program.
volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int) {
    stopSignal = 1;
}

class StopSignals {
public:
    StopSignals() {
        stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
        // A signal that came while the starter had them blocked arrives now.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    ~StopSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace

void RegisterWorkerStartCallbacks(ThreadRegistry& registry) {
    struct NamedPools {
        const char* threadName;
        BlockPoolSet pools;
    };
    static constexpr NamedPools kWorkers[] = {
        {"AssetWorkerThread", BlockPoolSet::kAssetWorker},
        {"Kx9WorkerThread", BlockPoolSet::kNamedWorker},
        {"MixerWorker", BlockPoolSet::kNamedWorker},
        {"VorbisWorker", BlockPoolSet::kNamedWorker},
    };
    for (const NamedPools& worker : kWorkers) {
        if (registry.StartCallbackCount(worker.threadName) != 0) continue;
        BlockPoolSet pools = worker.pools;
        registry.AddStartCallback(worker.threadName, [pools](WorkerJob&) { CreateStartUpBlockPools(pools); });
    }
}

int RunProgram(int argc, char** argv, const std::function<void()>& onLoopStart) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    StopSignals stopSignals;
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "myrclient: cannot initialise SDL: %s\n", SDL_GetError());
        // Releases what the failed attempt left behind.
        SDL_Quit();
        return 255;
    }
    // SDL has its X display now: losing it ends the run with one line.
    EndOnLostDisplay();
    auto app = std::make_unique<MyrApp>();
    // Fatal errors from here on are uploaded and reach the launcher; the
    // reporter leaves its place when the application goes.
    SetCurrentErrorReporter(&app->Reporter());
    // The registry first: it installs the log-line prefix before any worker.
    RegisterWorkerStartCallbacks(ThreadRegistry::Instance());
    ThreadPool::Instance();

    LaunchConfig config;
    for (int i = 0; i < argc; ++i) config.args.emplace_back(argv[i]);
    if (!app->Start(config)) {
        // Nothing of a failed start-up may outlive main: stop its threads.
        const std::string& why = app->StartupError();
        std::fprintf(stderr, "%s\n", why.empty() ? "myrclient: start-up failed" : why.c_str());
        const int code = app->exitCode;
        app->Shutdown();
        app->DestroyWindow();
        app.reset();
        SDL_Quit();
        return code;
    }

    app->running = true;
    SDL_StartTextInput();
    if (onLoopStart) onLoopStart();
    while (app->running) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (DispatchInputEvent(app->GetInputTarget(), event)) app->running = false;
        }
        if (stopSignal) app->running = false;
        previousStamp = thisStamp;
        thisStamp = SteadyNs();
        app->FrameStep(static_cast<float>(static_cast<double>(thisStamp - previousStamp) * 1e-9));
    }
    SDL_StopTextInput();
    int exitCode = app->exitCode;
    app->Shutdown();
    app->DestroyWindow();
    app.reset();
    SDL_Quit();
    return exitCode;
}

}  // namespace kel

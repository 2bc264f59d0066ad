// The particle update of 1,024 systems of 2,048 particles each, spread over
// the thread pool by ranges of systems, against the same update on one
// thread, timed in the same run (`vs_one_thread`, one thread's time over the
// pool's; the goal is at least 0.7 x the worker count). A third set is
// updated by the same ranges on bare threads started for the frame: what
// this machine gives the same work spread the same way with no pool at all
// (`bare_threads_vs_one_thread`), so that the pool's figure can be read
// against the machine's own ceiling (`pool_vs_bare_threads`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/threads/thread_pool.h"
#include "scene_draw/particle_system.h"

namespace kel {
namespace {

constexpr int kSystems = 1024;
constexpr size_t kParticles = 2048;

struct Particles {
    explicit Particles(int32_t jobs) {
        ParticleEmitterDefinition smoke;
        // Long-lived and never spawning once full: the count stays at 2,048.
        smoke.lifetimeMin = smoke.lifetimeMax = 60000;
        smoke.speedMin = smoke.speedMax = 524288;
        smoke.sizeMin = smoke.sizeMax = 10;
        smoke.colourA = smoke.colourB = 0xFF808080u;
        smoke.finalColour = 0x00A0A0A0;
        smoke.globalForces = {0};
        ParticleEffectorDefinition wind;
        wind.direction[0] = 1.0f;
        manager.emitterDefinitions = {smoke};
        manager.effectorDefinitions = {wind};
        manager.RebuildEmitterTypes();
        manager.RebuildEffectorTypes();
        manager.jobCount = jobs;
        manager.SetSeed(1);
        points.resize(kSystems);
        ParticleRandom random(7);
        for (int i = 0; i < kSystems; ++i) {
            systems.push_back(std::make_unique<ParticleSystem>(&manager));
            const float a[3] = {i * 100.0f, 100, 0}, b[3] = {i * 100.0f, 100, 10},
                        c[3] = {i * 100.0f + 10, 100, 0};
            systems.back()->AddEmitter(&points[static_cast<size_t>(i)], 0, 0, a, b, c, true, false);
            ParticleEmitter& e = systems.back()->emitters[0];
            e.moved = false;
            for (size_t k = 0; k < kParticles; ++k) e.Spawn(random);
        }
    }
    double Frame() {
        for (auto& s : systems)
            for (ParticleEmitter& e : s->emitters) e.refreshStamp = e.updateCounter;
        const auto start = std::chrono::steady_clock::now();
        manager.UpdateAll(0.016);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The pool's split (equal ranges, the last one on this thread) run on
    // threads of their own.
    double BareThreadsFrame(int32_t jobs) {
        for (auto& s : systems)
            for (ParticleEmitter& e : s->emitters) e.refreshStamp = e.updateCounter;
        const auto start = std::chrono::steady_clock::now();
        const int32_t per = kSystems / jobs;
        std::vector<std::thread> threads;
        randoms.resize(static_cast<size_t>(jobs));
        for (int32_t j = 0; j < jobs - 1; ++j)
            threads.emplace_back([this, j, per] {
                manager.UpdateRange(j * per, (j + 1) * per, 0.016f, randoms[static_cast<size_t>(j)]);
            });
        manager.UpdateRange((jobs - 1) * per, kSystems, 0.016f, randoms.back());
        for (std::thread& t : threads) t.join();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    ParticleManager manager{0, 1};
    std::vector<int> points;
    std::vector<std::unique_ptr<ParticleSystem>> systems;
    std::vector<ParticleRandom> randoms;
};

void BM_ParticleUpdatePoolVsOneThread(benchmark::State& state) {
    ThreadPool& pool = ThreadPool::Instance();
    const auto workers = static_cast<int32_t>(pool.WorkerCount());
    Particles spread(std::max(workers, 4));
    Particles single(1);
    Particles bare(1);
    double spreadSeconds = 0.0, singleSeconds = 0.0, bareSeconds = 0.0;
    for (auto _ : state) {
        spreadSeconds += spread.Frame();
        singleSeconds += single.Frame();
        bareSeconds += bare.BareThreadsFrame(std::max(workers, 4));
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["workers"] = workers;
    state.counters["pool_ms"] = 1e3 * spreadSeconds / n;
    state.counters["one_thread_ms"] = 1e3 * singleSeconds / n;
    state.counters["bare_threads_ms"] = 1e3 * bareSeconds / n;
    state.counters["vs_one_thread"] = spreadSeconds > 0.0 ? singleSeconds / spreadSeconds : 0.0;
    state.counters["bare_threads_vs_one_thread"] = bareSeconds > 0.0 ? singleSeconds / bareSeconds : 0.0;
    state.counters["pool_vs_bare_threads"] = spreadSeconds > 0.0 ? bareSeconds / spreadSeconds : 0.0;
    state.counters["goal"] = 0.7 * workers;
}
BENCHMARK(BM_ParticleUpdatePoolVsOneThread)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace kel

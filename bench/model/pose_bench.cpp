// Live poses of 200 actors, each a 20-bone skeleton blended between two
// frames, computed on the program's thread pool against the same poses
// computed one after another on one thread, both in every iteration. The
// figure is `vs_one_thread` (one thread's time over the pool's) beside
// `workers`; `per_worker` is their quotient. The same poses are also
// computed in equal shares by a bare fork-join of as many threads asleep on
// one condition variable, woken at once for each iteration: what this
// machine gives a burst of this size spread over that many sleeping threads
// with no queues at all (`bare_threads_vs_one_thread`), the ceiling against
// which the pool's figure reads (`pool_vs_bare_threads`).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/threads/thread_pool.h"
#include "model/anim/animation_state.h"

namespace kel {
namespace {

constexpr int kActors = 200;
constexpr uint16_t kBones = 20;

SharedRef<FrameBase> Skeleton() {
    SharedRef<FrameBase> base = MakeShared<FrameBase>();
    // Per bone: its origin, three turns of it and everything after it (a
    // chain), and a shift of the bone alone.
    for (uint16_t b = 0; b < kBones; ++b) {
        std::vector<uint16_t> chain;
        for (uint16_t k = b; k < kBones; ++k) chain.push_back(k);
        base->types.push_back(kTransformOrigin);
        base->labels.push_back({b});
        for (int turn = 0; turn < 3; ++turn) {
            base->types.push_back(kTransformRotate);
            base->labels.push_back(chain);
        }
        base->types.push_back(kTransformTranslate);
        base->labels.push_back({b});
    }
    base->transformCount = static_cast<uint32_t>(base->types.size());
    base->decoded = true;
    return base;
}

SharedRef<PoseFrame> Frame(const SharedRef<FrameBase>& base, float phase, int32_t endTick) {
    SharedRef<AnimationFrame> frame = MakeShared<AnimationFrame>();
    frame->base = base;
    for (uint32_t j = 0; j < base->transformCount; ++j) {
        FrameEntry e;
        e.transform = j;
        const float a = phase + 0.01f * static_cast<float>(j);
        e.value = Vec3f{0.1f * a, 0.2f, 0.3f};
        e.quaternion = Quaternion{std::sin(a) * 0.5f, 0.1f, 0.2f, std::cos(a)};
        frame->entries.push_back(e);
    }
    frame->entryCount = static_cast<uint32_t>(frame->entries.size());
    frame->decoded = true;
    SharedRef<PoseFrame> baked = MakeShared<PoseFrame>();
    baked->Bake(frame, endTick, BonePoints{}, false);
    return baked;
}

struct Actors {
    Actors() : states(kActors) {
        for (uint16_t b = 0; b < kBones; ++b) points.push_back(BonePoint{b * 1.0f, b * 2.0f, 0, 10 + b});
        const SharedRef<FrameBase> base = Skeleton();
        const SharedRef<PoseFrame> a = Frame(base, 0, 10), b = Frame(base, 1, 20);
        for (int i = 0; i < kActors; ++i) states[i].SetLayer(i % 10, 0, 10, a, b, false, 2, 0, {}, false);
    }
    BonePoints Points() const { return BonePoints{points.data(), static_cast<uint32_t>(points.size())}; }
    std::vector<BonePoint> points;
    std::vector<AnimationState> states;
};

// Threads that sleep until a round starts, run their share of it and count
// themselves done; Run returns when every share has run.
class BareForkJoin {
public:
    explicit BareForkJoin(unsigned count) {
        for (unsigned t = 0; t < count; ++t) threads_.emplace_back([this, t, count] { Loop(t, count); });
    }
    ~BareForkJoin() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    void Run(std::function<void(unsigned, unsigned)> share) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            share_ = std::move(share);
            done_ = 0;
            ++round_;
        }
        wake_.notify_all();
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] { return done_ == threads_.size(); });
    }

private:
    void Loop(unsigned index, unsigned count) {
        uint64_t seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
            lock.unlock();
            share_(index, count);
            lock.lock();
            if (++done_ == threads_.size()) finished_.notify_one();
        }
    }
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::function<void(unsigned, unsigned)> share_;
    uint64_t round_ = 0;
    size_t done_ = 0;
    bool stop_ = false;
};

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void Measure(benchmark::State& state, ThreadPool& pool) {
    Actors actors;
    double oneThread = 0, onPool = 0, onBare = 0;
    BareForkJoin bare(pool.WorkerCount());
    int32_t stamp = 0;
    for (auto _ : state) {
        ++stamp;
        auto start = std::chrono::steady_clock::now();
        for (AnimationState& s : actors.states) s.ComputePose(actors.Points(), stamp);
        oneThread += Seconds(start);
        ++stamp;
        start = std::chrono::steady_clock::now();
        for (AnimationState& s : actors.states) s.ComputePoseAsync(stamp, actors.Points(), pool);
        for (AnimationState& s : actors.states) s.WaitPending();
        onPool += Seconds(start);
        ++stamp;
        start = std::chrono::steady_clock::now();
        bare.Run([&actors, stamp](unsigned t, unsigned count) {
            for (size_t i = kActors * t / count; i < kActors * (t + 1) / count; ++i)
                actors.states[i].ComputePose(actors.Points(), stamp);
        });
        onBare += Seconds(start);
        benchmark::DoNotOptimize(actors.states[kActors - 1].pose.matrices[kBones - 1]);
    }
    const double ratio = onPool > 0 ? oneThread / onPool : 0;
    state.counters["vs_one_thread"] = ratio;
    state.counters["workers"] = pool.WorkerCount();
    state.counters["bare_threads_vs_one_thread"] = onBare > 0 ? oneThread / onBare : 0;
    state.counters["pool_vs_bare_threads"] = onPool > 0 ? onBare / onPool : 0;
    state.counters["per_worker"] = ratio / pool.WorkerCount();
    state.counters["us_per_pose_one_thread"] =
        oneThread * 1e6 / (static_cast<double>(state.iterations()) * kActors);
}

void BM_LivePoses200OnPoolVsOneThread(benchmark::State& state) {
    Measure(state, ThreadPool::Instance());
}

// The same on a pool of its own of 2 and 4 workers, to see how the figure
// grows with the workers on a machine that is busy with other work.
void BM_LivePoses200OnSmallPoolVsOneThread(benchmark::State& state) {
    ThreadPool pool(static_cast<unsigned>(state.range(0)));
    Measure(state, pool);
}

BENCHMARK(BM_LivePoses200OnPoolVsOneThread)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LivePoses200OnSmallPoolVsOneThread)->Arg(2)->Arg(4)->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace kel

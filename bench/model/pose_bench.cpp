// Live poses of 200 actors, each a 20-bone skeleton blended between two
// frames, computed on the program's thread pool against the same poses
// computed one after another on one thread, both in every iteration. The
// figure is `vs_one_thread` (one thread's time over the pool's) beside
// `workers`; `per_worker` is their quotient.
#include <benchmark/benchmark.h>

#include <chrono>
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

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_LivePoses200OnPoolVsOneThread(benchmark::State& state) {
    Actors actors;
    ThreadPool& pool = ThreadPool::Instance();
    double oneThread = 0, onPool = 0;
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
        benchmark::DoNotOptimize(actors.states[kActors - 1].pose.matrices[kBones - 1]);
    }
    const double ratio = onPool > 0 ? oneThread / onPool : 0;
    state.counters["vs_one_thread"] = ratio;
    state.counters["workers"] = pool.WorkerCount();
    state.counters["per_worker"] = ratio / pool.WorkerCount();
    state.counters["us_per_pose_one_thread"] =
        oneThread * 1e6 / (static_cast<double>(state.iterations()) * kActors);
}

BENCHMARK(BM_LivePoses200OnPoolVsOneThread)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace kel

// The installed job makers of the map square and of its scenery, the
// scenery's state maker, and the fitted scenery model's finish.
#include "asset/map_square_hooks.h"

#include <atomic>

#include "asset/decode_jobs.h"

namespace kel {
namespace {

// Written at start-up and shut-down, read by the main-thread pass.
std::atomic<MapSquareJobMaker> installedMaker{nullptr};
std::atomic<SceneryModelJobMaker> installedSceneryMaker{nullptr};
std::atomic<SceneryStateMaker> installedSceneryState{nullptr};
std::atomic<SceneryModelJobMaker> installedFittedMaker{nullptr};
std::atomic<DecodeFinishStep> installedFittedFinish{nullptr};

}  // namespace

void InstallMapSquareJobMaker(MapSquareJobMaker maker) {
    installedMaker.store(maker, std::memory_order_release);
}

SharedRef<AssetJob> MakeMapSquareJob() {
    if (MapSquareJobMaker maker = installedMaker.load(std::memory_order_acquire)) return maker();
    return MakeDecodeJob<MapSquareJobPool>();
}

}  // namespace kel

namespace kel {

void InstallSceneryModelJobMaker(SceneryModelJobMaker maker) {
    installedSceneryMaker.store(maker, std::memory_order_release);
}

SharedRef<AssetJob> MakeSceneryModelJob() {
    if (SceneryModelJobMaker maker = installedSceneryMaker.load(std::memory_order_acquire)) return maker();
    return MakeDecodeJob<EmptySceneryModelJobPool>();
}

void InstallSceneryStateMaker(SceneryStateMaker maker) {
    installedSceneryState.store(maker, std::memory_order_release);
}

SharedRef<void> MakeSceneryState(void* sceneryList, int32_t squareX, int32_t squareZ) {
    if (SceneryStateMaker maker = installedSceneryState.load(std::memory_order_acquire))
        return maker(sceneryList, squareX, squareZ);
    return {};
}

void InstallFittedModelHooks(SceneryModelJobMaker maker, DecodeFinishStep finish) {
    installedFittedMaker.store(maker, std::memory_order_release);
    installedFittedFinish.store(finish, std::memory_order_release);
}

SharedRef<AssetJob> MakeFittedModelJob() {
    if (SceneryModelJobMaker maker = installedFittedMaker.load(std::memory_order_acquire)) return maker();
    return MakeDecodeJob<EmptyFittedModelJobPool>();
}

SharedRef<void> FinishFittedModel(const SharedRef<void>& request, const SharedRef<void>& result) {
    if (DecodeFinishStep finish = installedFittedFinish.load(std::memory_order_acquire))
        return finish(request, result);
    return result;
}

}  // namespace kel

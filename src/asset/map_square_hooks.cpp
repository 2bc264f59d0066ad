// The installed job makers of the map square and of the fitted scenery
// model, and the fitted model's finish.
#include "asset/map_square_hooks.h"

#include <atomic>

#include "asset/decode_jobs.h"

namespace kel {
namespace {

// Written at start-up and shut-down, read by the main-thread pass.
std::atomic<MapSquareJobMaker> installedMaker{nullptr};
std::atomic<DecodeJobMaker> installedFittedMaker{nullptr};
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

void InstallFittedModelHooks(DecodeJobMaker maker, DecodeFinishStep finish) {
    installedFittedMaker.store(maker, std::memory_order_release);
    installedFittedFinish.store(finish, std::memory_order_release);
}

SharedRef<AssetJob> MakeFittedModelJob() {
    if (DecodeJobMaker maker = installedFittedMaker.load(std::memory_order_acquire)) return maker();
    return MakeDecodeJob<EmptyFittedModelJobPool>();
}

SharedRef<void> FinishFittedModel(const SharedRef<void>& request, const SharedRef<void>& result) {
    if (DecodeFinishStep finish = installedFittedFinish.load(std::memory_order_acquire))
        return finish(request, result);
    return result;
}

}  // namespace kel

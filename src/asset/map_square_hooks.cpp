// The installed job makers of the map square and of its scenery.
#include "asset/map_square_hooks.h"

#include <atomic>

#include "asset/decode_jobs.h"

namespace kel {
namespace {

// Written at start-up and shut-down, read by the main-thread pass.
std::atomic<MapSquareJobMaker> installedMaker{nullptr};
std::atomic<SceneryModelJobMaker> installedSceneryMaker{nullptr};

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

}  // namespace kel

// The installed map-square job maker.
#include "asset/map_square_hooks.h"

#include <atomic>

#include "asset/decode_jobs.h"

namespace kel {
namespace {

// Written at start-up and shut-down, read by the main-thread pass.
std::atomic<MapSquareJobMaker> installedMaker{nullptr};

}  // namespace

void InstallMapSquareJobMaker(MapSquareJobMaker maker) {
    installedMaker.store(maker, std::memory_order_release);
}

SharedRef<AssetJob> MakeMapSquareJob() {
    if (MapSquareJobMaker maker = installedMaker.load(std::memory_order_acquire)) return maker();
    return MakeDecodeJob<MapSquareJobPool>();
}

}  // namespace kel

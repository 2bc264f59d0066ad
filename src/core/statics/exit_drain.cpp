// The drain run at the head of every object pool's exit-time teardown.
#include "core/statics/exit_drain.h"

#include <atomic>

namespace kel {

namespace {

constinit std::atomic<ExitDrainFn> gExitDrain{nullptr};

}  // namespace

void SetExitDrain(ExitDrainFn drain) noexcept {
    gExitDrain.store(drain, std::memory_order_release);
}

void RunExitDrain() noexcept {
    ExitDrainFn drain = gExitDrain.load(std::memory_order_acquire);
    if (drain != nullptr) drain();
}

}  // namespace kel

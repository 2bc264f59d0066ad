// The layout change count. Relaxed: the count only has to differ from the
// one a root layout saw, it orders nothing else.
#include "ui/layout_changes.h"

#include <atomic>

namespace kel {

namespace {

std::atomic<uint32_t> changes{0};

}  // namespace

// A load and a store, not a locked add: two marks that meet may count once,
// and once is enough.
void MarkLayoutChanged() {
    changes.store(changes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

uint32_t LayoutChangeCount() {
    return changes.load(std::memory_order_relaxed);
}

}  // namespace kel

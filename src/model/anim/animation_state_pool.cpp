// Animation state slots.
#include "model/anim/animation_state_pool.h"

#include <mutex>
#include <new>

#include "core/memory/memory_manager.h"
#include "core/memory/object_pool.h"

namespace kel {

namespace {

struct alignas(AnimationState) StateSlot {
    unsigned char bytes[sizeof(AnimationState)];
};

struct StatePoolSite {
    using Slot = StateSlot;
    static constexpr int32_t kCapacity = AnimationStatePool::kCapacity;
    static void ClearSlot(void* slot) noexcept { static_cast<AnimationState*>(slot)->~AnimationState(); }
};
using StatePool = ObjectPoolSite<StatePoolSite>;

bool InPool(const void* p) {
    const ObjectPool& pool = StatePool::Instance();
    if (pool.Capacity() == 0) return false;
    const auto* first = static_cast<const unsigned char*>(pool.SlotAddress(0));
    const auto* at = static_cast<const unsigned char*>(p);
    return at >= first && at < first + static_cast<size_t>(pool.Capacity()) * pool.SlotSize();
}

}  // namespace

AnimationStatePool::Holder AnimationStatePool::Acquire() {
    void* slot;
    {
        std::lock_guard<std::mutex> lock(StatePool::Mutex());
        slot = StatePool::Instance().Acquire();
    }
    if (slot == nullptr) return Holder(new AnimationState());
    return Holder(::new (slot) AnimationState());
}

void AnimationStatePool::Release(AnimationState* state) noexcept {
    if (state == nullptr) return;
    if (!InPool(state)) {
        delete state;
        return;
    }
    state->~AnimationState();
    std::lock_guard<std::mutex> lock(StatePool::Mutex());
    StatePool::Instance().Release(state);
}

int32_t AnimationStatePool::InUse() {
    return StatePool::Instance().Count();
}

}  // namespace kel

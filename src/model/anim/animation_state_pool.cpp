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
    const ObjectPool& pool = StatePool::Instance();
    if (!pool.Holds(state)) {
        delete state;
        return;
    }
    // The pool's exit-time teardown destroyed whatever was still in use: a
    // holder dropped later, by an object of a pool torn down after this one,
    // has nothing left to destroy.
    if (pool.TornDown()) return;
    state->~AnimationState();
    std::lock_guard<std::mutex> lock(StatePool::Mutex());
    StatePool::Instance().Release(state);
}

int32_t AnimationStatePool::InUse() {
    return StatePool::Instance().Count();
}

}  // namespace kel

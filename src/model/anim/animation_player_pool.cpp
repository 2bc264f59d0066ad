// Animation player slots.
#include "model/anim/animation_player_pool.h"

#include <mutex>
#include <new>

#include "core/memory/object_pool.h"

namespace kel {

namespace {

struct alignas(AnimationPlayer) PlayerSlot {
    unsigned char bytes[sizeof(AnimationPlayer)];
};

struct PlayerPoolSite {
    using Slot = PlayerSlot;
    static constexpr int32_t kCapacity = AnimationPlayerPool::kCapacity;
    static void ClearSlot(void* slot) noexcept { static_cast<AnimationPlayer*>(slot)->~AnimationPlayer(); }
};
using PlayerPool = ObjectPoolSite<PlayerPoolSite>;

}  // namespace

AnimationPlayerPool::Holder AnimationPlayerPool::Acquire() {
    void* slot;
    {
        std::lock_guard<std::mutex> lock(PlayerPool::Mutex());
        slot = PlayerPool::Instance().Acquire();
    }
    if (slot == nullptr) return Holder(new AnimationPlayer());
    return Holder(::new (slot) AnimationPlayer());
}

void AnimationPlayerPool::Release(AnimationPlayer* player) noexcept {
    if (player == nullptr) return;
    const ObjectPool& pool = PlayerPool::Instance();
    if (!pool.Holds(player)) {
        delete player;
        return;
    }
    // The pool's exit-time teardown destroyed whatever was still in use: a
    // holder dropped later, by an object of a pool torn down after this one,
    // has nothing left to destroy.
    if (pool.TornDown()) return;
    player->~AnimationPlayer();
    std::lock_guard<std::mutex> lock(PlayerPool::Mutex());
    PlayerPool::Instance().Release(player);
}

int32_t AnimationPlayerPool::InUse() {
    return PlayerPool::Instance().Count();
}

}  // namespace kel

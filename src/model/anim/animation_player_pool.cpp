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

bool InPool(const void* p) {
    const ObjectPool& pool = PlayerPool::Instance();
    if (pool.Capacity() == 0) return false;
    const auto* first = static_cast<const unsigned char*>(pool.SlotAddress(0));
    const auto* at = static_cast<const unsigned char*>(p);
    return at >= first && at < first + static_cast<size_t>(pool.Capacity()) * pool.SlotSize();
}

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
    if (!InPool(player)) {
        delete player;
        return;
    }
    player->~AnimationPlayer();
    std::lock_guard<std::mutex> lock(PlayerPool::Mutex());
    PlayerPool::Instance().Release(player);
}

int32_t AnimationPlayerPool::InUse() {
    return PlayerPool::Instance().Count();
}

}  // namespace kel

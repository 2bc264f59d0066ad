// The fixed pools a square's parts come from, with the heap when a pool is
// full. A part's allocation tag says which: release through the same pool
// with the same tag destroys it and gives the slot back under the pool's
// mutex, or frees the heap object. Releases may run on any thread.
#pragma once

#include <mutex>
#include <new>
#include <utility>

#include "core/memory/object_pool.h"
#include "world/scene/map_square.h"

namespace kel {

template <typename T, int32_t Capacity>
class PartPool : public ObjectPoolSite<PartPool<T, Capacity>> {
public:
    struct alignas(alignof(T)) Slot {
        unsigned char bytes[sizeof(T)];
    };
    static constexpr int32_t kCapacity = Capacity;
    static void ClearSlot(void* slot) noexcept { static_cast<T*>(slot)->~T(); }

    // A new part in a pool slot (tag heap byte 0) or on the heap (1).
    template <typename... Args>
    static T* Make(AllocTag& tag, Args&&... args) {
        void* slot;
        {
            std::lock_guard<std::mutex> lock(PartPool::Mutex());
            slot = PartPool::Instance().Acquire();
        }
        if (slot == nullptr) {
            tag = AllocTag{1, 1};
            return new T(std::forward<Args>(args)...);
        }
        try {
            T* made = ::new (slot) T(std::forward<Args>(args)...);
            tag = AllocTag{0, 0};
            return made;
        } catch (...) {
            std::lock_guard<std::mutex> lock(PartPool::Mutex());
            PartPool::Instance().Release(slot);
            throw;
        }
    }
    // Destroys the part and gives its storage back; nothing for null. The
    // pointer and tag are emptied.
    static void Release(AllocTag& tag, T*& object) noexcept {
        T* part = object;
        const bool heap = tag.heap != 0;
        object = nullptr;
        tag = AllocTag{1, 1};
        if (part == nullptr) return;
        if (heap) {
            delete part;
            return;
        }
        part->~T();
        std::lock_guard<std::mutex> lock(PartPool::Mutex());
        PartPool::Instance().Release(part);
    }
};

}  // namespace kel

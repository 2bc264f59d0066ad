// The pools of the animation states that model parts play on. A state lies in
// a slot of its pool or, when the pool was full, on the heap; its holder
// remembers which, so releasing it returns the slot or frees the state.
#pragma once

#include <cstdint>
#include <utility>

#include "core/memory/pooled_ptr.h"

namespace kel {

// A pool of `Capacity` animation states of type `State`. Any thread: the
// slots are taken and given back under the pool's mutex.
template <typename State, int32_t Capacity>
class ModelPartPool : public OwningObjectPool<State, Capacity, ModelPartPool<State, Capacity>> {
public:
    // One state and whether it was made on the heap.
    using Holder = PooledPtr<ModelPartPool>;

    // A new state in a free slot, or on the heap when there is none.
    template <typename... Args>
    static Holder Make(Args&&... args) {
        return MakePooled<ModelPartPool>(std::forward<Args>(args)...);
    }

    // Gives a state back: destroyed, then its slot returned to the pool, or
    // freed when it was made on the heap. The holder is left empty; an empty
    // holder is left alone.
    static void Release(Holder& holder) { holder.Reset(); }
};

}  // namespace kel

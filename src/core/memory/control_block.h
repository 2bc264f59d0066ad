// The counting part shared by every kind of control block behind SharedRef and
// WeakRef. The kinds differ only in how they destroy the object and give back
// their storage; every count change here is an atomic read-modify-write.
#pragma once

#include <atomic>
#include <cstdint>

namespace kel {

// Counts are touched by any thread holding a handle to the object, always
// atomically; Dispose and Destroy run on whichever thread drops the last
// reference of each count, with no lock held here.
class ControlBlock {
public:
    ControlBlock(const ControlBlock&) = delete;
    ControlBlock& operator=(const ControlBlock&) = delete;

    // Destroys the held object; called once, when the use count reaches zero.
    virtual void Dispose() noexcept = 0;
    // Gives back the block's storage with the object's; called once, when the
    // weak count reaches zero. The block must not be touched afterwards.
    virtual void Destroy() noexcept = 0;

    void AddRef() noexcept { useCount_.fetch_add(1, std::memory_order_relaxed); }
    void AddWeakRef() noexcept { weakCount_.fetch_add(1, std::memory_order_relaxed); }

    // Drops one strong reference.
    void Release() noexcept {
        if (useCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Dispose();
            // Only now: the block must stay valid while the object's destructor
            // runs, even when that destructor drops further handles.
            ReleaseWeak();
        }
    }

    // Drops one weak reference.
    void ReleaseWeak() noexcept {
        if (weakCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
    }

    // Adds a strong reference unless the object is already gone.
    bool TryAddRef() noexcept {
        int32_t n = useCount_.load(std::memory_order_relaxed);
        while (n != 0) {
            if (useCount_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel,
                                                std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    int32_t UseCount() const noexcept { return useCount_.load(std::memory_order_relaxed); }
    int32_t WeakCount() const noexcept { return weakCount_.load(std::memory_order_relaxed); }

protected:
    // A new block starts owned by one SharedRef; the weak count holds one for
    // all SharedRefs together.
    ControlBlock() noexcept = default;
    // Does nothing in every kind; the release rules never delete a block.
    virtual ~ControlBlock() = default;

private:
    std::atomic<int32_t> useCount_{1};
    std::atomic<int32_t> weakCount_{1};
};

}  // namespace kel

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

    void AddRef() noexcept { counts_.fetch_add(kOneUse, std::memory_order_relaxed); }
    void AddWeakRef() noexcept { counts_.fetch_add(kOneWeak, std::memory_order_relaxed); }
    // Counts `n` strong references in one change, for handles made at once.
    void AddRefs(uint32_t n) noexcept { counts_.fetch_add(uint64_t{n} * kOneUse, std::memory_order_relaxed); }

    // Drops one strong reference.
    void Release() noexcept {
        // The only reference there is, strong or weak: no other thread can
        // reach the block, so the counts need no atomic change. Most objects
        // end this way.
        if (counts_.load(std::memory_order_acquire) == kOneUse + kOneWeak) {
            counts_.store(kOneWeak, std::memory_order_relaxed);
            Dispose();
            // The object's destructor may have taken a weak reference.
            if (counts_.load(std::memory_order_acquire) == kOneWeak)
                Destroy();
            else
                ReleaseWeak();
            return;
        }
        if ((counts_.fetch_sub(kOneUse, std::memory_order_acq_rel) & kUseMask) == 1) {
            Dispose();
            // Only now: the block must stay valid while the object's destructor
            // runs, even when that destructor drops further handles.
            ReleaseWeak();
        }
    }

    // Drops `n` strong references in one change; `n` must not pass the use count.
    void ReleaseRefs(uint32_t n) noexcept {
        if (n == 0) return;
        if ((counts_.fetch_sub(uint64_t{n} * kOneUse, std::memory_order_acq_rel) & kUseMask) == n) {
            Dispose();
            ReleaseWeak();
        }
    }

    // True when the caller's handle is the only reference, strong or weak:
    // no other thread can reach the block.
    bool SoleReference() const noexcept {
        return counts_.load(std::memory_order_acquire) == kOneUse + kOneWeak;
    }

    // Drops one weak reference.
    void ReleaseWeak() noexcept {
        if ((counts_.fetch_sub(kOneWeak, std::memory_order_acq_rel) >> 32) == 1) Destroy();
    }

    // Adds a strong reference unless the object is already gone.
    bool TryAddRef() noexcept {
        uint64_t n = counts_.load(std::memory_order_relaxed);
        while ((n & kUseMask) != 0) {
            if (counts_.compare_exchange_weak(n, n + kOneUse, std::memory_order_acq_rel,
                                              std::memory_order_relaxed))
                return true;
        }
        return false;
    }

    int32_t UseCount() const noexcept {
        return static_cast<int32_t>(counts_.load(std::memory_order_relaxed) & kUseMask);
    }
    int32_t WeakCount() const noexcept {
        return static_cast<int32_t>(counts_.load(std::memory_order_relaxed) >> 32);
    }
    // Both counts in their word, for a block that takes this one's place.
    uint64_t Counts() const noexcept { return counts_.load(std::memory_order_acquire); }

protected:
    // A new block starts owned by one SharedRef; the weak count holds one for
    // all SharedRefs together.
    ControlBlock() noexcept = default;
    // A block that takes over the counts of the one that stood in its place
    // (none for storage that waits for an object).
    enum TakeCounts { kTakeCounts };
    ControlBlock(TakeCounts, uint64_t counts) noexcept : counts_{counts} {}
    // Does nothing in every kind; the release rules never delete a block.
    virtual ~ControlBlock() = default;

private:
    // Both counts in one word, so that one load tells whether a reference is
    // the last of either kind: the use count in the low half, the weak count
    // in the high one.
    static constexpr uint64_t kOneUse = 1;
    static constexpr uint64_t kOneWeak = uint64_t{1} << 32;
    static constexpr uint64_t kUseMask = 0xFFFFFFFFu;

    std::atomic<uint64_t> counts_{kOneUse + kOneWeak};
};

}  // namespace kel

// Which thread's pool owns which slab, so that a block given back on another
// thread reaches its owner instead of the heap. The other thread marks the
// block in the owner's hand-back bits; the owner applies the marks when it next
// needs a block. A pool whose thread ends with blocks still out stays here
// until the last of them comes back.
#pragma once

#include <atomic>
#include <cstdint>

namespace kel {

struct BlockPool;

// The directory's record of one registered slab. The figures of the slab are
// fixed at registration. While the owner lives, other threads only set bits in
// the hand-back words (under the directory mutex) and the owner takes them
// with atomic exchanges; once it is orphaned, every field is under the mutex.
struct SlabOwner {
    uint8_t* slabStart = nullptr;
    uint64_t blockSize = 0;
    uint64_t blockCount = 0;
    uint64_t indexMagic = 0;
    const void* thread = nullptr;                      // the owning thread's token; null once orphaned
    BlockPool* pool = nullptr;                         // the owner's record; null once orphaned
    std::atomic<uint32_t>* handedBack = nullptr;       // one bit per block
    std::atomic<uint64_t>* handedBackWords = nullptr;  // one bit per word of handedBack
    uint64_t summaryWordCount = 0;
    std::atomic<bool> pending{false};
    // Taken over from the pool when its thread ends with blocks still out.
    void* rawSlab = nullptr;
    uint32_t* bitmap = nullptr;
    uint64_t used = 0;
};

class SlabDirectory {
public:
    // Registers the slab of a pool the calling thread owns (it must have one)
    // and sets the pool's owner record.
    static void Register(BlockPool& pool);
    // Called by the owner as it destroys the pool. True: nothing is out and the
    // caller frees the slab. False: the directory took over the slab and the
    // bitmap and frees them when the last block comes back.
    static bool Retire(BlockPool& pool);
    // Gives back a block of any registered slab from any thread; false when no
    // registered slab holds the address.
    static bool GiveBack(void* address);
    // False when no registered slab touches the address's page: lock-free.
    static bool MayHold(const void* address);

    static uint64_t RegisteredCount();
    static uint64_t OrphanedCount();
};

}  // namespace kel

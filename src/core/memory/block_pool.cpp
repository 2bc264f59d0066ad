// One block pool: a slab of equal blocks found through the returned list, then
// a word-wise bitmap scan, then the heap. The bitmap is the truth about which
// slab blocks are out; the returned list only makes the next find cheap.
#include "core/memory/block_pool.h"

#include <cassert>
#include <new>

#include "core/memory/memory_manager.h"
#include "core/memory/slab_directory.h"

namespace kel {

namespace {

constexpr uint32_t kFullWord = 0xffffffffu;

// ceil(2^64 / d): exact block numbers for 32-bit offsets with one multiply.
uint64_t IndexMagicFor(uint64_t size, uint64_t slabBytes) {
    // Size 1 would need 2^64, which does not fit, and size 0 would divide by zero; both get 0, as
    // do slabs whose offsets exceed 32 bits. For size 16 the result is 2^60.
    if (size < 2 || slabBytes > 0xffffffffull) return 0;
    return UINT64_MAX / size + 1;
}

}  // namespace

void BlockPool::Init(uint64_t count, uint64_t size, uint32_t poolFlags, uint64_t poolAlignment) {
    assert(blockSize == 0 && rawSlab == nullptr && "pool already set up");
    assert(size != 0);
    assert((poolAlignment & (poolAlignment - 1)) == 0);
#if MYR_POOL_PASSTHROUGH
    // No slab: every block comes from the heap so the sanitizers see it.
    count = 0;
#endif
    // Nulls every pointer first, so that the catch block can run FreeStorage whichever allocation
    // throws.
    Reset();
    blockCount = count;
    blockSize = size;
    flags = poolFlags;
    alignment = poolAlignment;
    indexMagic = IndexMagicFor(size, count * size);
    slabBytes = count * size;
    try {
        if (count != 0) {
            // The extra poolAlignment bytes pay for moving the start up. With alignment 16, raw
            // 0x1008 starts at 0x1010, while raw 0x1010 moves a full 16 bytes to 0x1020.
            rawSlab = ::operator new(poolAlignment + count * size);
            uintptr_t raw = reinterpret_cast<uintptr_t>(rawSlab);
            // The first multiple strictly above the raw address, as the slab
            // has always been laid out.
            uintptr_t start = poolAlignment == 0 ? raw : (raw / poolAlignment + 1) * poolAlignment;
            slabStart = reinterpret_cast<uint8_t*>(start);
            bitmapWordCount = (count + 31) / 32;
            bitmap = static_cast<uint32_t*>(::operator new(bitmapWordCount * sizeof(uint32_t)));
            for (uint64_t w = 0; w < bitmapWordCount; ++w) bitmap[w] = 0;
            // One slot per slab block, so the list has room even when all of them have been
            // returned.
            returnedBegin = static_cast<ReturnedSlot*>(MemAllocForward(count * sizeof(ReturnedSlot)));
            if (returnedBegin == nullptr) throw std::bad_alloc();
            returnedEnd = returnedBegin;
            returnedCapacityEnd = returnedBegin + count;
        }
        if (poolFlags & kBlockPoolLocked) mutex = new std::mutex();
    } catch (...) {
        // Must precede Reset, which drops the pointers without freeing them.
        FreeStorage();
        Reset();
        throw;
    }
}

BlockAllocation BlockPool::ScanOrAllocateHeapBlock() {
    // Collects blocks handed back by other threads first: this can lower used and spare a heap
    // allocation.
    if (owner != nullptr) TakeHandedBackBlocks();
    if (used < blockCount) {
        const uint64_t fullWords = blockCount / 32;
        const uint32_t tailBits = static_cast<uint32_t>(blockCount % 32);
        // The first pass starts at the cursor, the second at word 0, so blocks freed behind the
        // cursor are still found before the search gives up.
        for (int pass = 0; pass < 2; ++pass) {
            for (uint64_t w = pass == 0 ? scanCursor : 0; w < fullWords; ++w) {
                uint32_t word = bitmap[w];
                if (word == kFullWord) continue;
                // The full-word check above keeps ~word non-zero, which the bit count requires. In
                // word 2 with value 7, the lowest free bit is 3, so the block is 32 x 2 + 3 = 67.
                uint32_t bit = static_cast<uint32_t>(__builtin_ctz(~word));
                bitmap[w] = word | (1u << bit);
                scanCursor = w;
                ++used;
                if (used > peak) peak = used;
                uint64_t index = 32 * w + bit;
                return {1, slabStart + blockSize * index, index, this};
            }
            if (tailBits != 0) {
                // Limits the last word to blocks that exist. With 70 blocks there are 2 full words
                // and 6 tail bits, mask 0x3f; the bits above are 0 too and would otherwise look
                // free.
                uint32_t mask = (1u << tailBits) - 1;
                uint32_t freeBits = ~bitmap[fullWords] & mask;
                if (freeBits != 0) {
                    uint32_t bit = static_cast<uint32_t>(__builtin_ctz(freeBits));
                    bitmap[fullWords] |= 1u << bit;
                    ++used;
                    if (used > peak) peak = used;
                    uint64_t index = 32 * fullWords + bit;
                    return {1, slabStart + blockSize * index, index, this};
                }
            }
            scanCursor = 0;
        }
        assert(!"used is below the block count but the bitmap is full");
    }
    return AllocateHeapBlock();
}

BlockAllocation BlockPool::AllocateHeapBlock() {
    ++overflowAllocations;
    // This condition must match the one in FreeHeapBlock, or a block would go back to the wrong
    // allocator.
    void* address = alignment == 0 || (flags & kBlockPoolUnalignedHeap)
                        ? HeapAllocPlain(blockSize)
                        : MemAllocAligned(blockSize, alignment);
    if (address == nullptr) return {0, nullptr, 0, nullptr};
    // Read before the insert, so the first heap block is numbered right after the slab: with 100
    // slab blocks and 2 held, the new one is 102. Numbers can repeat after frees; heap blocks are
    // released by address, not by number.
    uint64_t held = overflow.Size();
    if (!overflow.Insert(address)) {
        // Untracked, the block could never come back to this pool: give it up.
        FreeHeapBlock(address);
        return {0, nullptr, 0, nullptr};
    }
    heapBlocksHeld.store(overflow.Size(), std::memory_order_relaxed);
    if (used + overflow.Size() > peak) peak = used + overflow.Size();
    return {2, address, blockCount + held, this};
}

BlockAllocation BlockPool::AllocateUnderLock() {
    // Needs a pool set up with kBlockPoolLocked, as the mutex is used without a null check. It is
    // not recursive, so nothing called under it may lock it again.
    std::lock_guard<std::mutex> lock(*mutex);
    return Allocate();
}

void BlockPool::FreeHeapBlock(void* address) const {
    if (alignment == 0 || (flags & kBlockPoolUnalignedHeap))
        HeapFreePlain(address);
    else
        MemFree(address);
}

void BlockPool::Release(const ReturnedBlock& record) {
    // Kind 2 is a heap block; any other kind is treated as a slab block and trusts the record's
    // index.
    if (record.kind == 2) {
        ReleaseHeapBlock(record.address);
        return;
    }
    ReleaseSlabBlock(record.address, record.index);
}

bool BlockPool::ReleaseHeapBlock(void* address) {
    // The counter spares the set lookup while no heap block is held. False means that the address
    // is not one of this pool's heap blocks, and nothing was changed.
    if (heapBlocksHeld.load(std::memory_order_relaxed) == 0 || !overflow.Contains(address)) return false;
    FreeHeapBlock(address);
    overflow.Erase(address);
    heapBlocksHeld.store(overflow.Size(), std::memory_order_relaxed);
    return true;
}

void BlockPool::LockedRelease(const ReturnedBlock& record) {
    if (mutex == nullptr) return Release(record);
    std::lock_guard<std::mutex> lock(*mutex);
    Release(record);
}

void BlockPool::ReleaseAddressUnderLock(void* address) {
    std::lock_guard<std::mutex> lock(*mutex);
    // With no record at hand, the slab's address range decides the kind and the index is derived
    // from the address.
    if (SlabHolds(address))
        ReleaseSlabBlock(address, BlockIndex(address));
    else
        ReleaseHeapBlock(address);
}

void BlockPool::TakeHandedBackBlocks() {
    SlabOwner* record = owner;
    // A plain relaxed read keeps the common case, with nothing handed back, free of an atomic
    // exchange.
    if (record == nullptr || !record->pending.load(std::memory_order_relaxed)) return;
    // The flag is cleared before the words are swept, so a hand-back that sets it during the sweep
    // leaves it set for the next call.
    if (!record->pending.exchange(false, std::memory_order_acquire)) return;
    for (uint64_t s = 0; s < record->summaryWordCount; ++s) {
        uint64_t words = record->handedBackWords[s].exchange(0, std::memory_order_acquire);
        while (words != 0) {
            // Each summary bit stands for one 32-block word: s = 1 and bit 3 give w = 67, which
            // covers blocks 2144 to 2175.
            uint64_t w = s * 64 + static_cast<uint64_t>(__builtin_ctzll(words));
            words &= words - 1;
            // Masking with the bitmap keeps only blocks still marked as out, so used drops by
            // exactly the number of bits cleared.
            uint32_t back = record->handedBack[w].exchange(0, std::memory_order_acquire) & bitmap[w];
            bitmap[w] &= ~back;
            used -= static_cast<uint64_t>(__builtin_popcount(back));
        }
    }
}

void BlockPool::Destroy() {
    if (owner != nullptr && !SlabDirectory::Retire(*this)) {
        // Blocks are still out on other threads: the directory now holds the
        // slab and the bitmap and frees them when the last block comes back.
        rawSlab = nullptr;
        bitmap = nullptr;
    }
    // Runs in both cases: after a hand-over the two nulled pointers make their deletes do nothing,
    // while the returned list and the mutex are still freed here.
    FreeStorage();
    Reset();
}

void BlockPool::FreeStorage() {
    overflow.Clear();
    delete mutex;
    // The list came from MemAllocForward and goes back through MemFree; the slab and the bitmap
    // came from operator new.
    MemFree(returnedBegin);
    ::operator delete(rawSlab);
    ::operator delete(bitmap);
}

// Only forgets, never frees: on a live pool FreeStorage has to run first. The overflow set is not
// touched here.
void BlockPool::Reset() {
    used = 0;
    blockCount = 0;
    blockSize = 0;
    peak = 0;
    overflowAllocations = 0;
    scanCursor = 0;
    slabStart = nullptr;
    bitmapWordCount = 0;
    bitmap = nullptr;
    rawSlab = nullptr;
    returnedBegin = returnedEnd = returnedCapacityEnd = nullptr;
    mutex = nullptr;
    flags = 0;
    alignment = 0;
    indexMagic = 0;
    slabBytes = 0;
    heapBlocksHeld.store(0, std::memory_order_relaxed);
    owner = nullptr;
}

}  // namespace kel

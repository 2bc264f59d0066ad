// The slab directory: a sorted array of registered slabs under one mutex, and a
// page map of counts that answers "no slab here" without the mutex, so a free
// of a block that no pool owns costs a few loads.
#include "core/memory/slab_directory.h"

#include <cassert>
#include <cstring>
#include <mutex>
#include <new>

#include "core/memory/block_pool.h"
#include "core/memory/memory_manager.h"

namespace kel {

namespace {

// Page map over 48-bit addresses: 4 KiB pages, three levels of 4096 entries.
// Nodes are made under the directory mutex and never freed, so readers need
// no lock; a leaf counts the registered slabs that touch each page.
constexpr unsigned kPageShift = 12;
constexpr unsigned kLevelBits = 12;
constexpr uint64_t kLevelSize = 1ull << kLevelBits;
constexpr uint64_t kPageLimit = 1ull << (3 * kLevelBits);

struct PageLeaf {
    std::atomic<uint32_t> count[kLevelSize];
};
struct PageMid {
    std::atomic<PageLeaf*> leaves[kLevelSize];
};
std::atomic<PageMid*> gPageRoot[kLevelSize];

struct DirectoryEntry {
    uintptr_t begin;
    uintptr_t end;
    SlabOwner* owner;
};

// Guards the entries and every orphaned record; held while another thread's
// hand-back bits are set so the owner cannot retire its record meanwhile.
std::mutex gDirectoryMutex;
DirectoryEntry* gEntries = nullptr;
uint64_t gEntryCount = 0;
uint64_t gEntryCapacity = 0;
uint64_t gOrphanCount = 0;

// Tells live threads apart; a record's token is cleared before its thread ends.
thread_local char tThreadToken;

PageLeaf* LeafFor(uint64_t page, bool make) {
    std::atomic<PageMid*>& rootSlot = gPageRoot[page >> (2 * kLevelBits)];
    PageMid* mid = rootSlot.load(std::memory_order_acquire);
    if (mid == nullptr) {
        if (!make) return nullptr;
        mid = new PageMid();
        rootSlot.store(mid, std::memory_order_release);
    }
    std::atomic<PageLeaf*>& midSlot = mid->leaves[(page >> kLevelBits) & (kLevelSize - 1)];
    PageLeaf* leaf = midSlot.load(std::memory_order_acquire);
    if (leaf == nullptr) {
        if (!make) return nullptr;
        leaf = new PageLeaf();
        midSlot.store(leaf, std::memory_order_release);
    }
    return leaf;
}

// Caller holds the directory mutex.
void CountPages(uintptr_t begin, uintptr_t end, bool add) {
    for (uint64_t page = begin >> kPageShift; page <= (end - 1) >> kPageShift; ++page) {
        PageLeaf* leaf = LeafFor(page, add);
        assert(leaf != nullptr);
        std::atomic<uint32_t>& count = leaf->count[page & (kLevelSize - 1)];
        if (add)
            count.fetch_add(1, std::memory_order_relaxed);
        else
            count.fetch_sub(1, std::memory_order_relaxed);
    }
}

// The first entry whose begin lies above `address`. Caller holds the mutex.
uint64_t UpperBound(uintptr_t address) {
    uint64_t low = 0, high = gEntryCount;
    while (low < high) {
        uint64_t mid = (low + high) / 2;
        if (gEntries[mid].begin <= address)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

SlabOwner* FindOwner(uintptr_t address) {
    uint64_t at = UpperBound(address);
    if (at == 0) return nullptr;
    const DirectoryEntry& entry = gEntries[at - 1];
    return address < entry.end ? entry.owner : nullptr;
}

void Insert(const DirectoryEntry& entry) {
    if (gEntryCount == gEntryCapacity) {
        uint64_t grown = gEntryCapacity == 0 ? 64 : gEntryCapacity * 2;
        auto* entries = static_cast<DirectoryEntry*>(MemAlloc(grown * sizeof(DirectoryEntry)));
        if (entries == nullptr) throw std::bad_alloc();
        if (gEntryCount != 0) std::memcpy(entries, gEntries, gEntryCount * sizeof(DirectoryEntry));
        MemFree(gEntries);
        gEntries = entries;
        gEntryCapacity = grown;
    }
    uint64_t at = UpperBound(entry.begin);
    std::memmove(gEntries + at + 1, gEntries + at, (gEntryCount - at) * sizeof(DirectoryEntry));
    gEntries[at] = entry;
    ++gEntryCount;
}

void FreeHandBackBits(SlabOwner& record) {
    delete[] record.handedBack;
    delete[] record.handedBackWords;
    record.handedBack = nullptr;
    record.handedBackWords = nullptr;
}

// Takes the record out of the directory and frees it. Caller holds the mutex.
void Unregister(SlabOwner* record) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(record->slabStart);
    uint64_t at = UpperBound(begin);
    assert(at != 0 && gEntries[at - 1].owner == record);
    --at;
    std::memmove(gEntries + at, gEntries + at + 1, (gEntryCount - at - 1) * sizeof(DirectoryEntry));
    --gEntryCount;
    CountPages(begin, begin + record->blockCount * record->blockSize, false);
    FreeHandBackBits(*record);
    delete record;
}

uint64_t IndexIn(const SlabOwner& record, uintptr_t address) {
    uint64_t offset = address - reinterpret_cast<uintptr_t>(record.slabStart);
    if (record.indexMagic != 0)
        return static_cast<uint64_t>((static_cast<__uint128_t>(offset) * record.indexMagic) >> 64);
    return offset / record.blockSize;
}

}  // namespace

void SlabDirectory::Register(BlockPool& pool) {
    assert(pool.blockCount != 0 && pool.owner == nullptr);
    auto* record = new SlabOwner();
    record->slabStart = pool.slabStart;
    record->blockSize = pool.blockSize;
    record->blockCount = pool.blockCount;
    record->indexMagic = pool.indexMagic;
    record->thread = &tThreadToken;
    record->pool = &pool;
    try {
        record->handedBack = new std::atomic<uint32_t>[pool.bitmapWordCount]();
        record->summaryWordCount = (pool.bitmapWordCount + 63) / 64;
        record->handedBackWords = new std::atomic<uint64_t>[record->summaryWordCount]();
        uintptr_t begin = reinterpret_cast<uintptr_t>(pool.slabStart);
        uintptr_t end = reinterpret_cast<uintptr_t>(pool.SlabEnd());
        std::lock_guard<std::mutex> lock(gDirectoryMutex);
        // Make the page map's nodes first: past this point nothing can throw
        // after the directory has changed.
        for (uint64_t page = begin >> kPageShift; page <= (end - 1) >> kPageShift; ++page)
            LeafFor(page, true);
        Insert({begin, end, record});
        CountPages(begin, end, true);
    } catch (...) {
        FreeHandBackBits(*record);
        delete record;
        throw;
    }
    pool.owner = record;
}

bool SlabDirectory::Retire(BlockPool& pool) {
    SlabOwner* record = pool.owner;
    assert(record != nullptr);
    std::lock_guard<std::mutex> lock(gDirectoryMutex);
    // No hand-back can arrive while the mutex is held: this takes them all.
    pool.TakeHandedBackBlocks();
    pool.owner = nullptr;
    if (pool.used == 0) {
        Unregister(record);
        return true;
    }
    record->rawSlab = pool.rawSlab;
    record->bitmap = pool.bitmap;
    record->used = pool.used;
    record->pool = nullptr;
    record->thread = nullptr;
    FreeHandBackBits(*record);
    ++gOrphanCount;
    return false;
}

bool SlabDirectory::GiveBack(void* address) {
    if (!MayHold(address)) return false;
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> lock(gDirectoryMutex);
    SlabOwner* record = FindOwner(at);
    if (record == nullptr) return false;
    uint64_t index = IndexIn(*record, at);
    assert(at == reinterpret_cast<uintptr_t>(record->slabStart) + index * record->blockSize &&
           "not the start of a block");
    uint64_t word = index / 32;
    uint32_t bit = 1u << (index % 32);
    if (record->pool == nullptr) {
        // Orphaned: its thread is gone, so the mutex guards the bitmap.
        if ((record->bitmap[word] & bit) == 0) return true;
        record->bitmap[word] &= ~bit;
        if (--record->used == 0) {
            ::operator delete(record->rawSlab);
            ::operator delete(record->bitmap);
            --gOrphanCount;
            Unregister(record);
        }
        return true;
    }
    if (record->thread == &tThreadToken) {
        record->pool->Release({1, address, index, nullptr});
        return true;
    }
    // Release: the owner that takes this bit may reuse the block at once.
    record->handedBack[word].fetch_or(bit, std::memory_order_release);
    record->handedBackWords[word / 64].fetch_or(1ull << (word % 64), std::memory_order_release);
    record->pending.store(true, std::memory_order_release);
    return true;
}

bool SlabDirectory::MayHold(const void* address) {
    uint64_t page = reinterpret_cast<uintptr_t>(address) >> kPageShift;
    if (page >= kPageLimit) return false;
    PageLeaf* leaf = LeafFor(page, false);
    return leaf != nullptr && leaf->count[page & (kLevelSize - 1)].load(std::memory_order_relaxed) != 0;
}

uint64_t SlabDirectory::RegisteredCount() {
    std::lock_guard<std::mutex> lock(gDirectoryMutex);
    return gEntryCount;
}

uint64_t SlabDirectory::OrphanedCount() {
    std::lock_guard<std::mutex> lock(gDirectoryMutex);
    return gOrphanCount;
}

}  // namespace kel

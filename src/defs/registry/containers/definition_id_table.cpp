// The id table's find, store, sweep and clear.
#include "defs/registry/containers/definition_id_table.h"

#include <cassert>
#include <cstring>
#include <new>

#include "core/memory/memory_manager.h"
#include "core/memory/thread_block_pools.h"

namespace kel {
namespace {

// An id splits into page key, block and entry: 0x00012345 has key 0x00010000 and offset 0x2345,
// which is entry 0x45 of block 0x23. The cast lets negative ids split the same way.
uint32_t PageKeyOf(int32_t id) {
    return static_cast<uint32_t>(id) & 0xFFFF0000u;
}
uint32_t BlockOf(uint32_t offset) {
    return offset >> 8;
}
uint32_t EntryOf(uint32_t offset) {
    return offset & 0xFF;
}

}  // namespace

static_assert(sizeof(DefinitionIdTable::Block) <= 4128, "a block is one block of the thread's 4128-byte pool");

DefinitionIdTable::DefinitionIdTable() : pool_(GetCurrentThreadPoolRecord()) {}

DefinitionIdTable::~DefinitionIdTable() {
    Clear();
    minusOne_.Reset();
    lastHandle_.Reset();
}

DefinitionIdTable::Page* DefinitionIdTable::FindPage(uint32_t key) const {
    for (Page* page : pages_)
        if (page->key == key) return page;
    return nullptr;
}

const SharedRef<Definition>* DefinitionIdTable::Find(int32_t id, const SharedRef<Definition>* empty) const {
    // A miss on the last id goes on to decoding, not to the page search.
    // The entry itself while it exists, so the address a caller keeps does
    // not change with the next store.
    if (id == lastId_) return lastEntry_ != nullptr ? lastEntry_ : &lastHandle_;
    if (id == -1) return &minusOne_;
    const Page* page = FindPage(PageKeyOf(id));
    if (page == nullptr) return empty;
    const uint32_t offset = static_cast<uint32_t>(id) & 0xFFFF;
    const Block* block = page->blocks[BlockOf(offset)];
    if (block == nullptr) return empty;
    return &block->entries[EntryOf(offset)];
}

const SharedRef<Definition>* DefinitionIdTable::Store(int32_t id, const SharedRef<Definition>& handle) {
    if (id == -1) {
        minusOne_ = handle;
        return &minusOne_;
    }
    const uint32_t key = PageKeyOf(id);
    Page* page = FindPage(key);
    if (page == nullptr) {
        page = static_cast<Page*>(MemAlloc(sizeof(Page)));
        if (page == nullptr) throw std::bad_alloc();
        // The zeroed memory serves as the page's initial state: null block pointers and a cursor
        // at 0.
        std::memset(static_cast<void*>(page), 0, sizeof(Page));
        page->key = key;
        pages_.push_back(page);
    }
    const uint32_t offset = static_cast<uint32_t>(id) & 0xFFFF;
    Block*& block = page->blocks[BlockOf(offset)];
    if (block == nullptr) {
        const BlockAllocation got = pool_->LockedAllocate();
        // A new page is already listed at this point; it stays with this block null, which Find
        // and Sweep take as empty.
        if (got.address == nullptr) throw std::bad_alloc();
        block = ::new (got.address) Block();
        block->count = 0;
        // ReleaseBlock needs kind, index and pool to give the block back.
        block->kind = got.kind;
        block->index = got.index;
        block->pool = got.pool != nullptr ? got.pool : pool_;
    }
    SharedRef<Definition>& entry = block->entries[EntryOf(offset)];
    // Counted only when the entry was empty, so replacing a definition leaves count alone; Sweep
    // releases the block when count falls to 0.
    if (!entry) ++block->count;
    entry = handle;
    lastId_ = id;
    // This second reference keeps the use count of the last stored entry at 2 or more, so Sweep
    // passes over it and its block stays; lastEntry_ thus remains valid until Clear or until
    // another Store replaces it.
    lastHandle_ = entry;
    lastEntry_ = &entry;
    return &entry;
}

void DefinitionIdTable::ReleaseBlock(Block* block) {
    // Copied out first, since these fields live inside the block about to be destroyed.
    const ReturnedBlock record{block->kind, block, block->index, block->pool};
    BlockPool* pool = block->pool;
    block->~Block();
    pool->LockedRelease(record);
}

// A call looks at kSweepStep entries of each page, going on where the previous call stopped and
// wrapping from 0xFFFF to 0. Emptied pages stay listed until Clear.
void DefinitionIdTable::Sweep() {
    for (Page* page : pages_) {
        uint32_t cursor = page->cursor;
        for (uint32_t n = 0; n < kSweepStep; ++n, cursor = (cursor + 1) & 0xFFFF) {
            Block*& block = page->blocks[BlockOf(cursor)];
            if (block == nullptr) continue;
            SharedRef<Definition>& entry = block->entries[EntryOf(cursor)];
            // Only the table holds it: drop it (the object goes back to its pool).
            if (entry.Block() == nullptr || entry.UseCount() != 1) continue;
            entry.Reset();
            assert(block->count > 0);
            if (--block->count == 0) {
                ReleaseBlock(block);
                // block refers to the page's own slot, so the next Store there allocates a new
                // block.
                block = nullptr;
            }
        }
        page->cursor = cursor;
    }
}

void DefinitionIdTable::Clear() {
    for (Page* page : pages_) {
        for (Block*& block : page->blocks) {
            if (block == nullptr) continue;
            for (SharedRef<Definition>& entry : block->entries) entry.Reset();
            ReleaseBlock(block);
            block = nullptr;
        }
        MemFree(page);
    }
    pages_.clear();
    // The entry's block has been released. lastId_ and lastHandle_ stay, so Find still answers
    // that id, now from lastHandle_.
    lastEntry_ = nullptr;
}

}  // namespace kel

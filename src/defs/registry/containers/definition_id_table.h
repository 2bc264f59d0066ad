// The kind-2 back-end's store of decoded definitions: a sparse two-level
// table from a 32-bit id to a handle (pages of 65,536 ids, blocks of 256 from
// the thread's 4128-byte block pool), plus the last stored id and id -1 in
// handles of their own. A sweep looks at 16 entries of each page per call.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/block_pool.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"

namespace kel {

// Main thread only; the block pool is the constructing thread's own.
class DefinitionIdTable {
public:
    static constexpr uint32_t kEntriesPerBlock = 256;
    static constexpr uint32_t kBlocksPerPage = 256;
    static constexpr uint32_t kSweepStep = 16;

    struct Block {
        SharedRef<Definition> entries[kEntriesPerBlock];
        uint32_t count;
        int32_t kind;  // of the pool allocation, to give it back
        uint64_t index;
        BlockPool* pool;
    };
    struct Page {
        Block* blocks[kBlocksPerPage];
        uint32_t key;
        uint32_t cursor;
    };

    DefinitionIdTable();
    ~DefinitionIdTable();
    DefinitionIdTable(const DefinitionIdTable&) = delete;
    DefinitionIdTable& operator=(const DefinitionIdTable&) = delete;

    // The handle kept for `id` (empty on a miss); `empty` stands for none.
    const SharedRef<Definition>* Find(int32_t id, const SharedRef<Definition>* empty) const;
    // Keeps `handle` for `id` and answers where it now lies.
    const SharedRef<Definition>* Store(int32_t id, const SharedRef<Definition>& handle);
    // Drops up to 16 entries per page that only the table holds.
    void Sweep();
    // Drops every entry and page; the last handle and id -1 stay.
    void Clear();

    size_t PageCount() const { return pages_.size(); }
    const Page* PageAt(size_t i) const { return pages_[i]; }
    int32_t LastId() const { return lastId_; }

private:
    Page* FindPage(uint32_t key) const;
    void ReleaseBlock(Block* block);

    std::vector<Page*> pages_;
    int32_t lastId_ = 0;
    SharedRef<Definition> lastHandle_;
    // Where the last stored handle lies in its block; null after a clear.
    const SharedRef<Definition>* lastEntry_ = nullptr;
    BlockPool* pool_;
    SharedRef<Definition> minusOne_;
};

}  // namespace kel

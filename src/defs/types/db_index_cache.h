// The client's loaded database column indexes and table row lists, each kept
// in a small LRU map and fetched from archive 49 on a miss. Questions are
// answered at once: ready with the index, not yet while its file loads, or
// failed (no file, an empty one, or bytes that are no index). An index that
// is evicted stays alive while a caller holds it.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "defs/types/db_index.h"

namespace kel {

class DefinitionSource;

// Where the index files come from: file `file` of group `group` of archive
// 49, answered at once like every update client question.
class DbIndexFiles {
public:
    static constexpr uint32_t kArchive = 49;
    virtual ~DbIndexFiles() = default;
    virtual LoadStatus RequestIndexFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file) = 0;
};

// The files from the definition source's archive 49; failed without a source.
class ArchiveDbIndexFiles final : public DbIndexFiles {
public:
    explicit ArchiveDbIndexFiles(DefinitionSource* source) : source_(source) {}
    void SetSource(DefinitionSource* source) { source_ = source; }
    LoadStatus RequestIndexFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file) override;

private:
    DefinitionSource* source_;
};

// Main thread only, like the files behind it.
class DbIndexCache {
public:
    static constexpr size_t kColumnCapacity = 64;
    static constexpr size_t kTableCapacity = 32;

    // Null files answer failed to every question.
    explicit DbIndexCache(DbIndexFiles* files) : files_(files) {}

    void SetFiles(DbIndexFiles* files) { files_ = files; }
    // The index of column key (table << 8 | column).
    LoadStatus GetColumnIndex(int32_t columnKey, SharedRef<DbIndex>& out);
    // The list of every row of a table (its file 0, key 0).
    LoadStatus GetTableRows(int32_t tableId, SharedRef<DbIndex>& out);
    void Clear();

    size_t ColumnCount() const { return columns_.map.size(); }
    size_t TableCount() const { return tables_.map.size(); }
    // Files decoded so far, so tests see a reload.
    uint32_t LoadCount() const { return loads_; }

private:
    struct Lru {
        using Order = std::list<std::pair<int32_t, SharedRef<DbIndex>>>;
        Order order;  // most recent first
        std::unordered_map<int32_t, Order::iterator> map;
        SharedRef<DbIndex> Find(int32_t key);
        void Insert(int32_t key, SharedRef<DbIndex> index, size_t capacity);
    };

    LoadStatus Load(Lru& lru, size_t capacity, int32_t key, uint32_t group, uint32_t file, SharedRef<DbIndex>& out);

    DbIndexFiles* files_;
    Lru columns_;
    Lru tables_;
    uint32_t loads_ = 0;
};

}  // namespace kel

// Recently delivered groups, unpacked, so polling consumers get their files
// without another disk or network request. Bounded by bytes (64 MiB) and by
// idle time (1024 ticks); every hit is checked against the archive index so
// a group made stale by a new index is never handed out. Main thread only.
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/containers/hash_table.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class ArchiveIndex;

// A cached group: the version and crc the index gave when it was stored.
struct CachedGroup {
    int32_t version = 0;
    uint32_t crc = 0;
    SharedRef<ByteBuffer> data;
};

class GroupCache {
public:
    static constexpr uint32_t kByteLimit = 64u << 20;
    static constexpr uint32_t kMaxIdleTicks = 1024;

    explicit GroupCache(uint32_t byteLimit = kByteLimit);
    ~GroupCache();
    GroupCache(const GroupCache&) = delete;
    GroupCache& operator=(const GroupCache&) = delete;

    // Stores a group, replacing a cached copy, and evicts the least recently
    // used groups past the byte limit; the new group itself is never evicted
    // by its own insert.
    void Insert(uint32_t archive, uint32_t group, int32_t version, uint32_t crc,
                const SharedRef<ByteBuffer>& data);
    // The cached group, or an empty handle; a copy that no longer matches the
    // index is dropped.
    SharedRef<CachedGroup> Lookup(uint32_t archive, uint32_t group, const ArchiveIndex& index);
    void Erase(uint32_t key);
    // File `file` of the group into `out`: the shared buffer of a one-file
    // group, a copy of the file's range otherwise.
    LoadStatus GetFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group, uint32_t file,
                       const ArchiveIndex& index, bool removeAfterTake);
    // Once per client tick: drops groups idle for 1024 ticks that nobody holds.
    void Age();
    void Clear();

    static uint32_t KeyOf(uint32_t archive, uint32_t group) { return (archive & 0xFF) | (group << 8); }
    uint64_t Count() const { return table_.Size(); }
    int64_t RemainingBytes() const { return remaining_; }
    uint64_t TickCounter() const { return tick_; }

private:
    struct Entry;
    using Table = HashTable<uint32_t, Entry*>;
    struct Entry {
        uint32_t key = 0;
        SharedRef<CachedGroup> item;
        uint64_t size = 0;
        uint64_t lastUse = 0;
        Entry* prev = nullptr;  // towards the most recently used
        Entry* next = nullptr;
    };

    void Unlink(Entry& e);
    void LinkFront(Entry& e);
    void Remove(Entry* e);

    uint32_t byteLimit_;
    int64_t remaining_;
    uint64_t tick_ = 0;
    Table table_;
    Entry* front_ = nullptr;
    Entry* back_ = nullptr;
};

}  // namespace kel

// The in-memory cache of unpacked groups.
#include "cache/client/group_cache.h"

#include <cstring>

#include "cache/client/archive_index.h"
#include "cache/worker/group_layout.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"

namespace kel {

namespace {

using CachedGroupPool = SharedObjectPool<CachedGroup, 18432, struct CachedGroupPoolTag>;

// The version and crc the index expects of a group; -1 for one it does not list.
void Expected(const ArchiveIndex& index, uint32_t group, int32_t& version, uint32_t& crc) {
    // A single-value index has one revision and one crc that stand for every group, so the group
    // id plays no part.
    if (index.singleValue) {
        version = index.revision;
        crc = index.crc;
        return;
    }
    version = index.VersionOf(group);
    crc = index.CrcOf(group);
}

}  // namespace

GroupCache::GroupCache(uint32_t byteLimit) : byteLimit_(byteLimit), remaining_(byteLimit) {
    table_.Rehash(4027);
}

GroupCache::~GroupCache() {
    Clear();
}

void GroupCache::Unlink(Entry& e) {
    (e.prev ? e.prev->next : front_) = e.next;
    (e.next ? e.next->prev : back_) = e.prev;
    e.prev = e.next = nullptr;
}

void GroupCache::LinkFront(Entry& e) {
    e.prev = nullptr;
    e.next = front_;
    (front_ ? front_->prev : back_) = &e;
    front_ = &e;
}

// Frees the entry, so a caller walking the list must read its neighbour first, as Age does. A
// CachedGroup handed out earlier lives on through its own reference.
void GroupCache::Remove(Entry* e) {
    Unlink(*e);
    if (byteLimit_ != 0) remaining_ += static_cast<int64_t>(e->size);
    table_.EraseKey(e->key);
    delete e;
}

void GroupCache::Erase(uint32_t key) {
    if (Table::Node* node = table_.Find(key)) Remove(node->value);
}

void GroupCache::Clear() {
    while (back_) Remove(back_);
    // Without a byte limit Remove leaves the budget alone; setting it here covers both cases.
    remaining_ = byteLimit_;
}

void GroupCache::Insert(uint32_t archive, uint32_t group, int32_t version, uint32_t crc,
                        const SharedRef<ByteBuffer>& data) {
    SharedRef<CachedGroup> item = MakePooledShared<CachedGroupPool>();
    item->version = version;
    item->crc = crc;
    item->data = data;
    const uint32_t key = KeyOf(archive, group);
    // The old copy goes before the new size is charged, so its bytes count towards the room.
    Erase(key);
    const uint64_t size = data ? data->Length() : 0;
    if (byteLimit_ != 0) {
        // The budget may dip below zero and is then refilled from the back. With a limit of 100
        // and entries of 60 (oldest) and 30, inserting 50 gives 10 - 50 = -40; dropping the 60
        // brings it to 20. A group larger than the limit empties the cache and leaves the budget
        // negative until it is removed itself.
        remaining_ -= static_cast<int64_t>(size);
        while (remaining_ < 0 && back_) Remove(back_);
    }
    auto* e = new Entry();
    e->key = key;
    e->item = item;
    e->size = size;
    e->lastUse = tick_;
    table_.Insert(key)->value = e;
    LinkFront(*e);
}

SharedRef<CachedGroup> GroupCache::Lookup(uint32_t archive, uint32_t group, const ArchiveIndex& index) {
    Table::Node* node = table_.Find(KeyOf(archive, group));
    if (!node) return SharedRef<CachedGroup>();
    Entry* e = node->value;
    Unlink(*e);
    LinkFront(*e);
    e->lastUse = tick_;
    int32_t version;
    uint32_t crc;
    Expected(index, group, version, crc);
    // Both values must match; after a new index arrives, the first lookup of a changed group drops
    // it and the caller sees a miss.
    if (e->item->version != version || e->item->crc != crc) {
        Remove(e);
        return SharedRef<CachedGroup>();
    }
    return e->item;
}

LoadStatus GroupCache::GetFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group, uint32_t file,
                               const ArchiveIndex& index, bool removeAfterTake) {
    SharedRef<CachedGroup> item = Lookup(archive, group, index);
    if (!item) return LoadStatus::kNotYet;
    ByteBuffer& data = *item->data;
    // The buffer is shared by everyone who gets this group, so a position left by an earlier
    // reader is reset.
    data.SetPosition(0);
    const uint32_t files = index.singleValue ? index.groupCount : index.FileCountOf(group);
    if (files == 1) {
        out = item->data;
        if (removeAfterTake) Erase(KeyOf(archive, group));
        return LoadStatus::kReady;
    }
    const GroupFileSpan span =
        FindGroupFileSpan(data, index.FileIndexOf(group, file), GroupRef{archive, group});
    const uint32_t start = span.start;
    const uint32_t end = span.end;
    out = MakeMessageBuffer(end - start);
    if (end > start) std::memcpy(out->Data(), data.Data() + start, end - start);
    return LoadStatus::kReady;
}

void GroupCache::Age() {
    ++tick_;
    Entry* e = back_;
    while (e) {
        Entry* towardsFront = e->prev;
        // Every use moves an entry to the front, so lastUse never falls towards the front and the
        // first recent entry ends the walk. An entry last used at tick 10 stays at 1033 and may go
        // at 1034.
        if (tick_ - e->lastUse < kMaxIdleTicks) break;
        // A count of 1 is the cache's own reference. A held group is skipped, not a reason to
        // stop.
        if (e->item.UseCount() == 1) Remove(e);
        e = towardsFront;
    }
}

}  // namespace kel

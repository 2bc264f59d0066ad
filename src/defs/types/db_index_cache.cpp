// Fetching, decoding and keeping the database indexes.
#include "defs/types/db_index_cache.h"

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "defs/registry/definition_source.h"

namespace kel {

LoadStatus ArchiveDbIndexFiles::RequestIndexFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file) {
    if (source_ == nullptr) return LoadStatus::kFailed;
    const LoadStatus indexStatus = source_->IndexStatus(kArchive);
    if (indexStatus != LoadStatus::kReady) return indexStatus;
    return source_->RequestFile(out, kArchive, group, file, 0);
}

SharedRef<DbIndex> DbIndexCache::Lru::Find(int32_t key) {
    auto found = map.find(key);
    if (found == map.end()) return nullptr;
    order.splice(order.begin(), order, found->second);
    return found->second->second;
}

void DbIndexCache::Lru::Insert(int32_t key, SharedRef<DbIndex> index, size_t capacity) {
    while (map.size() >= capacity && !order.empty()) {
        map.erase(order.back().first);
        order.pop_back();
    }
    order.emplace_front(key, std::move(index));
    map[key] = order.begin();
}

LoadStatus DbIndexCache::Load(Lru& lru, size_t capacity, int32_t key, uint32_t group, uint32_t file,
                              SharedRef<DbIndex>& out) {
    if (SharedRef<DbIndex> hit = lru.Find(key)) {
        out = std::move(hit);
        return LoadStatus::kReady;
    }
    if (files_ == nullptr) return LoadStatus::kFailed;
    SharedRef<ByteBuffer> bytes;
    const LoadStatus status = files_->RequestIndexFile(bytes, group, file);
    if (status != LoadStatus::kReady) return status;
    if (!bytes || bytes->Length() == 0) return LoadStatus::kFailed;
    try {
        ByteBuffer reader(*bytes);
        reader.SetPosition(0);
        SharedRef<DbIndex> index = DecodeDbIndex(reader);
        ++loads_;
        lru.Insert(key, index, capacity);
        out = std::move(index);
        return LoadStatus::kReady;
    } catch (const KelException& e) {
        Logger::Instance().Log("Database index %u/%u of archive %u is unusable: %s", group, file, DbIndexFiles::kArchive, e.Message());
        return LoadStatus::kFailed;
    }
}

LoadStatus DbIndexCache::GetColumnIndex(int32_t columnKey, SharedRef<DbIndex>& out) {
    const auto key = static_cast<uint32_t>(columnKey);
    return Load(columns_, kColumnCapacity, columnKey, key >> 8, (key & 255) + 1, out);
}

LoadStatus DbIndexCache::GetTableRows(int32_t tableId, SharedRef<DbIndex>& out) {
    return Load(tables_, kTableCapacity, tableId, static_cast<uint32_t>(tableId), 0, out);
}

void DbIndexCache::Clear() {
    columns_ = Lru();
    tables_ = Lru();
}

}  // namespace kel

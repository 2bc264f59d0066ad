// Square area tables: decoding the runs and keeping the decoded tables in
// use order.
#include "world/scene/square_area_table.h"

#include "cache/kx9_client.h"
#include "core/memory/shared_block.h"

namespace kel {

// Every read is checked against the length: a cut run ends the table, and a
// run that ends right after its id fills the rest.
void SquareAreaTable::Decode(const uint8_t* data, size_t length, SquareAreaTable& table) {
    table.areaIds.fill(0);
    size_t at = 0;
    int32_t index = 0;
    int32_t runs = 0;
    int32_t firstId = 0;
    while (index < 64 && at + 3 <= length) {
        const int32_t id = data[at] << 16 | data[at + 1] << 8 | data[at + 2];
        at += 3;
        if (runs++ == 0) firstId = id;
        const int32_t count = at < length ? data[at++] : 64 - index;
        for (int32_t i = 0; i < count && index < 64; ++i) table.areaIds[static_cast<size_t>(index++)] = id;
    }
    // Runs after the table is full fill nothing, but the square is still not
    // one area.
    for (; at + 3 <= length; at += 4) ++runs;
    table.uniformId = runs <= 1 ? firstId : -1;
}

LoadStatus SquareAreaTableList::Get(SharedRef<SquareAreaTable>& out, int32_t x, int32_t z) {
    const uint32_t key = static_cast<uint32_t>(x) | static_cast<uint32_t>(z) << 7;
    if (auto hit = entries_.find(key); hit != entries_.end()) {
        useOrder_.splice(useOrder_.begin(), useOrder_, hit->second.use);
        out = hit->second.table;
        return LoadStatus::kReady;
    }
    if (!cache_ || !archive_) return LoadStatus::kFailed;
    SharedRef<ByteBuffer> file;
    const LoadStatus status = cache_->RequestGroup(file, *archive_, kSquareAreaGroup, key, 1, false, false);
    if (status != LoadStatus::kReady) return status;
    SharedRef<SquareAreaTable> table = MakeShared<SquareAreaTable>();
    if (file)
        SquareAreaTable::Decode(file->Data(), file->Length(), *table);
    else
        SquareAreaTable::Decode(nullptr, 0, *table);
    Store(key, table);
    out = table;
    return LoadStatus::kReady;
}

void SquareAreaTableList::Store(uint32_t key, const SharedRef<SquareAreaTable>& table) {
    if (auto old = entries_.find(key); old != entries_.end()) {
        useOrder_.erase(old->second.use);
        entries_.erase(old);
    }
    useOrder_.push_front(key);
    entries_[key] = Entry{table, useOrder_.begin()};
    // Each table costs one of the budget; the least recently used go first.
    while (budget_ > 0 && static_cast<int32_t>(entries_.size()) > budget_) {
        entries_.erase(useOrder_.back());
        useOrder_.pop_back();
    }
}

}  // namespace kel

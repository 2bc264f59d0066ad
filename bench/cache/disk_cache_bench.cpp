// The disk cache's warm start and batched writes, next to plain SQLite on the
// same schema and rows: what the worker, the queues and the read-back checks
// cost on top of the statements themselves. Both sides of a pair do the same
// zlib work inside the timer (inflate on the reads, deflate on the writes),
// since zlib is most of either side's time.
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache.h"
#include "cache/worker/message_pool.h"

namespace kel {
namespace {

constexpr int32_t kGroups = 2000;
constexpr size_t kGroupBytes = 2048;

std::vector<uint8_t> GroupBytes(int32_t g) {
    std::vector<uint8_t> bytes(kGroupBytes);
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(g + 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>(i % 5 == 0 ? x >> 24 : g + i / 32);
    }
    return bytes;
}

// Every group's bytes, made before a timer starts.
std::vector<std::vector<uint8_t>> AllGroupBytes() {
    std::vector<std::vector<uint8_t>> groups;
    for (int32_t g = 0; g < kGroups; ++g) groups.push_back(GroupBytes(g));
    return groups;
}

struct Folder {
    Folder() {
        char name[] = "/tmp/disk-bench-XXXXXX";
        path = mkdtemp(name);
    }
    ~Folder() { (void)!std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

String StringOf(const std::string& s) {
    String out;
    out.AssignCString(s.c_str());
    return out;
}

// Polls gently: a tight loop on the state bytes would fight the worker for
// their lock and measure that instead.
void WaitStored(DiskCache& cache, int32_t base = 0) {
    for (int32_t g = 0; g < kGroups; ++g)
        while (cache.StateOf(2, base + g) != kDiskPresent)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void Fill(const std::string& folder, const ArchiveTable& table) {
    DiskCache cache(table, StringOf(folder));
    for (int32_t g = 0; g < kGroups; ++g) {
        const std::vector<uint8_t> bytes = GroupBytes(g);
        SharedRef<ByteBuffer> b = MakeMessageBuffer(bytes.size());
        std::memcpy(b->Data(), bytes.data(), bytes.size());
        cache.QueueWrite(2, g, b, 100u + g, 1, 1);
    }
    WaitStored(cache);
}

void BM_WarmStartDiskCache(benchmark::State& state) {
    Folder folder;
    std::unique_ptr<ArchiveTable> table(RegisterArchives(nullptr));
    Fill(folder.path, *table);
    for (auto _ : state) {
        DiskCache cache(*table, StringOf(folder.path));
        for (int32_t g = 0; g < kGroups; ++g) cache.QueueRead(2, g, 1, 100u + g, 0, true, 1);
        int32_t answered = 0;
        while (answered < kGroups) {
            Vector<DiskCacheResult> results;
            cache.TakeResults(results);
            for (const DiskCacheResult& r : results) {
                if (r.status != kDiskFound) state.SkipWithError("a stored group was not found");
                ++answered;
            }
            if (results.Empty()) std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * kGroups);
}
BENCHMARK(BM_WarmStartDiskCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rows read with one prepared statement and inflated through one
// stream reset per row (as the cache's reader does), nothing else.
void BM_WarmStartPlainSqlite(benchmark::State& state) {
    Folder folder;
    std::unique_ptr<ArchiveTable> table(RegisterArchives(nullptr));
    Fill(folder.path, *table);
    const std::string file = folder.path + "/kx9-2.qcache";
    std::vector<uint8_t> out(kGroupBytes);
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK) {
        state.SkipWithError("no inflate stream");
        return;
    }
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db, "SELECT DATA,VERSION,CRC FROM cache WHERE KEY = ?", -1, &read, nullptr);
        for (int32_t g = 0; g < kGroups; ++g) {
            sqlite3_bind_int(read, 1, g);
            if (sqlite3_step(read) != SQLITE_ROW) state.SkipWithError("a stored group was not found");
            const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(read, 0));
            inflateReset(&inflater);
            inflater.next_in = const_cast<Bytef*>(blob + 8);
            inflater.avail_in = static_cast<uInt>(sqlite3_column_bytes(read, 0) - 8);
            inflater.next_out = out.data();
            inflater.avail_out = static_cast<uInt>(out.size());
            if (inflate(&inflater, Z_FINISH) != Z_STREAM_END) state.SkipWithError("a row did not inflate");
            benchmark::DoNotOptimize(out.data());
            sqlite3_reset(read);
        }
        sqlite3_finalize(read);
        sqlite3_close(db);
    }
    inflateEnd(&inflater);
    state.SetItemsProcessed(state.iterations() * kGroups);
}
BENCHMARK(BM_WarmStartPlainSqlite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes into a running cache (its start, with the worker's block pools, is
// part of the warm start above); each round stores new groups.
void BM_BatchedWritesDiskCache(benchmark::State& state) {
    Folder folder;
    std::unique_ptr<ArchiveTable> table(RegisterArchives(nullptr));
    DiskCache cache(*table, StringOf(folder.path));
    const std::vector<std::vector<uint8_t>> groups = AllGroupBytes();
    int32_t base = 0;
    for (auto _ : state) {
        for (int32_t g = 0; g < kGroups; ++g) {
            const std::vector<uint8_t>& bytes = groups[g];
            SharedRef<ByteBuffer> b = MakeMessageBuffer(bytes.size());
            std::memcpy(b->Data(), bytes.data(), bytes.size());
            cache.QueueWrite(2, base + g, b, 100u + g, 1, 1);
        }
        WaitStored(cache, base);
        base += kGroups;
    }
    state.SetItemsProcessed(state.iterations() * kGroups);
}
BENCHMARK(BM_BatchedWritesDiskCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// One transaction of the same rows, each deflated at the same level into the
// same framing as the cache stores it (one stream reset per row, as the
// cache's worker does), with the disk cache's journal settings (0) and with
// the key-value stores' (1).
void BM_BatchedWritesPlainSqlite(benchmark::State& state) {
    const char* settings = state.range(0) == 0 ? "PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;"
                                               : "PRAGMA journal_mode=DELETE;PRAGMA synchronous=NORMAL;";
    const std::vector<std::vector<uint8_t>> groups = AllGroupBytes();
    std::vector<uint8_t> blob(compressBound(kGroupBytes) + 8);
    z_stream deflater{};
    if (deflateInit(&deflater, Z_DEFAULT_COMPRESSION) != Z_OK) {
        state.SkipWithError("no deflate stream");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder;
        const std::string file = folder.path + "/plain.qcache";
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC "
                     "INTEGER);",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, settings, nullptr, nullptr, nullptr);
        sqlite3_stmt* write = nullptr;
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO cache(KEY,DATA,VERSION,CRC) VALUES(?,?,?,?);", -1,
                           &write, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int32_t g = 0; g < kGroups; ++g) {
            const std::vector<uint8_t>& bytes = groups[g];
            std::memcpy(blob.data(), "ZLB\x01", 4);
            const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(bytes.size()));
            std::memcpy(blob.data() + 4, &be, 4);
            deflateReset(&deflater);
            deflater.next_in = const_cast<Bytef*>(bytes.data());
            deflater.avail_in = static_cast<uInt>(bytes.size());
            deflater.next_out = blob.data() + 8;
            deflater.avail_out = static_cast<uInt>(blob.size() - 8);
            if (deflate(&deflater, Z_FINISH) != Z_STREAM_END) state.SkipWithError("a row did not deflate");
            sqlite3_bind_int(write, 1, g);
            sqlite3_bind_blob(write, 2, blob.data(), static_cast<int>(deflater.total_out + 8), SQLITE_STATIC);
            sqlite3_bind_int(write, 3, 1);
            sqlite3_bind_int(write, 4, 101 + g);
            sqlite3_step(write);
            sqlite3_reset(write);
        }
        sqlite3_exec(db, "END", nullptr, nullptr, nullptr);
        sqlite3_finalize(write);
        sqlite3_close(db);
    }
    deflateEnd(&deflater);
    state.SetItemsProcessed(state.iterations() * kGroups);
}
BENCHMARK(BM_BatchedWritesPlainSqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kel

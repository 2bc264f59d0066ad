// Key-value store writes: rows per second through a store (its worker, the
// rollback journal and synchronous=NORMAL), next to plain SQLite inserts of
// the same rows, one commit each, with the journal and syncing off and with
// the store's settings. The store answers a write only once it is committed,
// but writes queued together share a commit.
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "cache/kvstore/key_value_store.h"

namespace kel {
namespace {

constexpr int kRows = 500;
constexpr size_t kRowBytes = 1024;

std::string MakeFolder() {
    char pattern[] = "/tmp/kvbench-XXXXXX";
    return mkdtemp(pattern);
}

void StoreWrites(benchmark::State& state) {
    std::string base = MakeFolder();
    StoreBaseFolders::Set(base.c_str(), (base + "-user").c_str(), 0);
    SharedRef<KeyValueStore> store = OpenKeyValueStore("ObjCache", StoreScope::CacheFolder, "Bench", false);
    int round = 0;
    for (auto _ : state) {
        int written = 0;
        for (int i = 0; i < kRows; ++i) {
            ByteArray value;
            value.Resize(kRowBytes);
            std::memset(value.Data(), i & 0xff, kRowBytes);
            store->Put(("r" + std::to_string(round) + "-" + std::to_string(i)).c_str(), std::move(value),
                       [&](const char*) { ++written; }, nullptr);
        }
        while (written < kRows) {
            PumpKeyValueStores();
            std::this_thread::yield();
        }
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    store = nullptr;
    PumpKeyValueStores();
    RemoveFolderContents(base.c_str());
    rmdir(base.c_str());
}
BENCHMARK(StoreWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

void PlainWrites(benchmark::State& state, const char* settings) {
    std::string base = MakeFolder();
    std::string file = base + "/plain.qcache";
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, settings, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS cache(KEY      STRING PRIMARY KEY UNIQUE,DATA     BLOB);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO cache(KEY,DATA) VALUES(?,?)", -1, &put, nullptr);
    std::string value(kRowBytes, 'v');
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            std::string key = "r" + std::to_string(round) + "-" + std::to_string(i);
            sqlite3_bind_text(put, 1, key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(put, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
            if (sqlite3_step(put) != SQLITE_DONE) state.SkipWithError("insert failed");
            sqlite3_reset(put);
        }
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    sqlite3_finalize(put);
    sqlite3_close(db);
    RemoveFolderContents(base.c_str());
    rmdir(base.c_str());
}
// Wall time, as for the store: a sync costs waiting, not CPU.
BENCHMARK_CAPTURE(PlainWrites, JournalOff, "PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(PlainWrites, StoreSettings, "PRAGMA journal_mode=DELETE;PRAGMA synchronous=NORMAL;")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kel

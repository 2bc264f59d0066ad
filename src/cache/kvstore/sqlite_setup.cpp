// SQLite's process set-up and its memory methods on the block pools. A block
// is the pool block with a 16-byte prefix that records how many bytes the
// caller may use: a pool lookup on the calling thread cannot see a block that
// another thread's pool handed out, and the store workers and the folder
// migration do free and resize blocks away from their owner.
#include "cache/kvstore/sqlite_setup.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/memory/block_pool.h"

namespace kel {

namespace {

// Keeps the caller's bytes 16-aligned, as the pools and MemAlloc give them.
constexpr size_t kPrefixBytes = 16;

struct BlockPrefix {
    uint64_t usable;
    uint64_t unused;
};
static_assert(sizeof(BlockPrefix) == kPrefixBytes);

std::mutex gSetupLock;
bool gConfigured = false;

const sqlite3_mem_methods kMemMethods = {
    SqlitePoolMalloc, SqlitePoolFree, SqlitePoolRealloc, SqlitePoolSize,
    SqliteRoundup,    SqliteMemInit,  SqliteMemShutdown, nullptr,
};

void ShutdownSqliteAtExit() {
    sqlite3_shutdown();
}

}  // namespace

bool ConfigureSqliteOnce() {
    std::lock_guard<std::mutex> lock(gSetupLock);
    if (gConfigured) return true;
    gConfigured = true;
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_LOG, static_cast<void (*)(void*, int, const char*)>(nullptr), nullptr);
    sqlite3_config(SQLITE_CONFIG_MALLOC, &kMemMethods);
    if (sqlite3_initialize() != SQLITE_OK) return false;
    std::atexit(ShutdownSqliteAtExit);
    return true;
}

bool SqliteConfigured() {
    std::lock_guard<std::mutex> lock(gSetupLock);
    return gConfigured;
}

void* SqlitePoolMalloc(int n) {
    if (n < 0) return nullptr;
    size_t wanted = static_cast<size_t>(n) + kPrefixBytes;
    BlockAllocation block = PoolAlloc(wanted);
    if (block.address == nullptr) return nullptr;
    uint64_t usable = static_cast<uint64_t>(n);
    // A slab block may be larger than asked; SQLite may use all of it.
    if (block.kind == 1 && block.pool != nullptr && block.pool->blockSize >= wanted)
        usable = block.pool->blockSize - kPrefixBytes;
    auto* prefix = static_cast<BlockPrefix*>(block.address);
    prefix->usable = usable;
    prefix->unused = 0;
    return static_cast<uint8_t*>(block.address) + kPrefixBytes;
}

void SqlitePoolFree(void* p) {
    if (p == nullptr) return;
    PoolFree(static_cast<uint8_t*>(p) - kPrefixBytes);
}

int SqlitePoolSize(void* p) {
    if (p == nullptr) return 0;
    const auto* prefix = reinterpret_cast<const BlockPrefix*>(static_cast<uint8_t*>(p) - kPrefixBytes);
    return static_cast<int>(prefix->usable);
}

void* SqlitePoolRealloc(void* p, int n) {
    if (n < 0) return nullptr;
    int current = SqlitePoolSize(p);
    // Memory never shrinks: a block already large enough is kept.
    if (p != nullptr && current >= n) return p;
    void* grown = SqlitePoolMalloc(n);
    if (grown == nullptr) return nullptr;
    if (p != nullptr) {
        std::memcpy(grown, p, static_cast<size_t>(current));
        SqlitePoolFree(p);
    }
    return grown;
}

int SqliteRoundup(int n) {
    return (n + 3) & ~3;
}

int SqliteMemInit(void*) {
    return 0;
}

void SqliteMemShutdown(void*) {}

}  // namespace kel

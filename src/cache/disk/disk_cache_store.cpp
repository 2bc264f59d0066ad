// One archive's disk cache file: open with its schema and settings, kept
// statements, commit and close. The row operations live with the DiskCache,
// which owns the per-group state they update.
#include "cache/disk/disk_cache_store.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cache/disk/disk_cache.h"

namespace kel {

namespace {

constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS cache(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);"
    "CREATE TABLE IF NOT EXISTS cache_index(KEY INTEGER PRIMARY KEY,DATA BLOB,VERSION INTEGER,CRC INTEGER);";
constexpr const char* kSettings =
    "PRAGMA page_size;PRAGMA page_count;PRAGMA freelist_count;PRAGMA temp_store=MEMORY;PRAGMA "
    "journal_mode=OFF;PRAGMA synchronous=OFF;PRAGMA auto_vacuum=NONE;";
// "Vorn", first byte first, read as a little-endian word.
constexpr uint32_t kApplicationId = 0x6E726F56u;

bool IsRegularFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

uint32_t ParseU32(const char* text) {
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : 0;
}

}  // namespace

bool IsFatalSqliteError(int code) {
    switch (code & 0xFF) {
        case SQLITE_CORRUPT:
        case SQLITE_SCHEMA:
        case SQLITE_NOLFS:
        case SQLITE_FORMAT:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

void DiskCacheStore::MarkDamaged(int code, const char* what) {
    broken = 1;
    if (damage[0]) return;  // the first report names the damage
    if (what)
        std::snprintf(damage, sizeof damage, "%s", what);
    else
        std::snprintf(damage, sizeof damage, "SQLite error %d: %s", code, sqlite3_errstr(code));
}

namespace {

// First row of "PRAGMA quick_check(1)": "ok", or the first problem found.
int QuickCheckCallback(void* opaque, int columnCount, char** values, char**) {
    auto* first = static_cast<std::string*>(opaque);
    if (columnCount > 0 && values[0] && first->empty()) *first = values[0];
    return 0;
}

}  // namespace

int PageStatsCallback(void* opaque, int columnCount, char** values, char** names) {
    auto* store = static_cast<DiskCacheStore*>(opaque);
    for (int i = 0; i < columnCount; ++i) {
        if (!names[i]) continue;
        if (std::strcmp(names[i], "page_size") == 0) {
            store->pageSize = ParseU32(values[i]);
        } else if (std::strcmp(names[i], "page_count") == 0) {
            const uint32_t count = ParseU32(values[i]);
            if (count != store->pageCount && store->owner) store->owner->sizeChanged = 1;
            store->pageCount = count;
        } else if (std::strcmp(names[i], "freelist_count") == 0) {
            store->freelistCount = ParseU32(values[i]);
        }
    }
    return 0;
}

bool DiskCacheStore::Open() {
    const bool newFile = !IsRegularFile(path.CStr());
    db = nullptr;
    int rc = sqlite3_open_v2(path.CStr(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_NOMEM) {
        sqlite3_close(db);
        db = nullptr;
        return false;
    }
    if (rc != SQLITE_OK) {
        // The failed handle stays: every statement on it fails.
        if (rc == SQLITE_ERROR || IsFatalSqliteError(rc)) MarkDamaged(rc, nullptr);
        return false;
    }
    if (!newFile && !QuickCheck()) {
        sqlite3_close(db);
        db = nullptr;
        return false;
    }
    rc = sqlite3_exec(db, kCreateTables, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        if (rc == SQLITE_ERROR || IsFatalSqliteError(rc)) MarkDamaged(rc, nullptr);
        return false;
    }
    ApplySettings(newFile);
    return true;
}

// A file cut inside a page, or with a damaged page header, can still open
// and answer every query while SQLite would call it malformed: writing on
// into it only spreads the damage, so it is checked once as it opens.
bool DiskCacheStore::QuickCheck() {
    std::string first;
    const int rc = sqlite3_exec(db, "PRAGMA quick_check(1);", QuickCheckCallback, &first, nullptr);
    if (rc == SQLITE_OK && first == "ok") return true;
    if (rc == SQLITE_OK || rc == SQLITE_ERROR || IsFatalSqliteError(rc)) {
        char what[192];
        if (rc == SQLITE_OK)
            std::snprintf(what, sizeof what, "quick check: %s", first.c_str());
        else
            std::snprintf(what, sizeof what, "quick check: SQLite error %d: %s", rc, sqlite3_errstr(rc));
        MarkDamaged(rc, what);
    }
    return false;
}

bool DiskCacheStore::ApplySettings(bool newFile) {
    char text[512];
    if (newFile) {
        std::snprintf(text, sizeof text, "%s%s=%u;%s=%u;", kSettings, "PRAGMA application_id", kApplicationId,
                      "PRAGMA user_version", 2u);
    } else {
        std::snprintf(text, sizeof text, "%s%s;%s;", kSettings, "PRAGMA application_id",
                      "PRAGMA user_version");
    }
    const int rc = sqlite3_exec(db, text, PageStatsCallback, this, nullptr);
    NoteCode(rc);
    return rc == SQLITE_OK;
}

sqlite3_stmt* DiskCacheStore::Prepare(const char* sql, Slot slot) {
    if (statements[slot]) return statements[slot];
    if (!db) return nullptr;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        NoteCode(rc);
        sqlite3_finalize(statement);
        return nullptr;
    }
    statements[slot] = statement;
    return statement;
}

bool DiskCacheStore::Commit() {
    if (!inTransaction) return true;
    sqlite3_stmt* end = Prepare("END", kEnd);
    const int rc = end ? sqlite3_step(end) : SQLITE_ERROR;
    if (end) sqlite3_reset(end);
    if (rc == SQLITE_DONE) {
        inTransaction = 0;
        uncommitted.Clear();
        return true;
    }
    if (end && (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)) {
        if (owner) owner->QueueCommit(archive);
        return false;
    }
    NoteCode(rc);
    // With the journal off nothing can be rolled back: which of the batch's
    // rows reached the file is unknown, so its groups are fetched again.
    if (owner) owner->AbandonTransaction(*this);
    inTransaction = 0;
    uncommitted.Clear();
    return false;
}

bool DiskCacheStore::Close() {
    if (verifying.load()) {
        closeRequested = 1;
        if (!owner || !owner->IsVerifierThread(*this)) {
            while (verifying.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool ok = true;
    for (sqlite3_stmt*& statement : statements) {
        if (statement && sqlite3_finalize(statement) != SQLITE_OK) ok = false;
        statement = nullptr;
    }
    inTransaction = 0;
    uncommitted.Clear();
    if (db) {
        const int rc = sqlite3_close(db);
        if (rc != SQLITE_OK) {
            NoteCode(rc);
            return false;
        }
        db = nullptr;
    }
    return ok;
}

}  // namespace kel

// The key-value store's file: its settings and stamps, the open that migrates
// an old layout and replaces a damaged file, and the set of known tables. The
// file runs with a rollback journal: it holds the player's own settings, which
// cannot be fetched again, so a crash mid-write must roll back, not destroy.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cache/kvstore/key_value_store.h"
#include "core/diag/logger.h"

namespace kel {

namespace {

const char kSettingsText[] =
    "PRAGMA temp_store=MEMORY;PRAGMA journal_mode=DELETE;PRAGMA synchronous=NORMAL;PRAGMA auto_vacuum=NONE;"
    "PRAGMA page_size;PRAGMA page_count;";
const char kTableNamesText[] = "SELECT name FROM sqlite_master WHERE type = 'table';";
const char kCacheTableText[] =
    "CREATE TABLE IF NOT EXISTS cache(KEY      STRING PRIMARY KEY UNIQUE,DATA     BLOB);";

bool MeansDamagedFile(int code) {
    return code == SQLITE_CORRUPT || code == SQLITE_SCHEMA || code == SQLITE_NOLFS || code == SQLITE_FORMAT ||
           code == SQLITE_NOTADB;
}

// Appends formatted SQL; "%w" quotes a table name as an identifier.
bool AppendSql(String& script, const char* format, const char* table) {
    char* text = sqlite3_mprintf(format, table, table, table, table, table, table);
    if (text == nullptr) return false;
    script.AppendCString(text);
    sqlite3_free(text);
    return true;
}

}  // namespace

void KeyValueStore::RemoveStoreFile(const String& path) {
    store_paths::RemoveFile(path.CStr());
    // A journal left beside a fresh file would be played back into it.
    String journal;
    journal.AppendCString(path.CStr());
    journal.AppendCString("-journal");
    store_paths::RemoveFile(journal.CStr());
}

bool KeyValueStore::OpenDatabase() {
    if (database_ != nullptr) return true;
    String path = FilePath();
    bool existed = store_paths::IsRegularFile(path.CStr());
    applicationId_ = 0;
    userVersion_ = 0;
    // A file that stays damaged after being replaced twice is given up on
    // instead of being retried for ever.
    for (int attempt = 0;; ++attempt) {
        int code =
            sqlite3_open_v2(path.CStr(), &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (code == SQLITE_OK) {
            // Another connection holding the file is waited for, not fatal.
            sqlite3_busy_timeout(database_, 2000);
            String text;
            text.AppendCString(kSettingsText);
            if (existed)
                text.AppendFormat("%s;%s;", "PRAGMA application_id", "PRAGMA user_version");
            else
                text.AppendFormat("%s=%u;%s=%u;", "PRAGMA application_id", kKeyValueApplicationId,
                                  "PRAGMA user_version", kKeyValueUserVersion);
            code = sqlite3_exec(database_, text.CStr(), CollectPragma, this, nullptr);
        }
        if (code == SQLITE_OK) break;
        if ((code != SQLITE_ERROR && !MeansDamagedFile(code)) || attempt >= 2) {
            openCode_ = code;
            openErrno_ = database_ != nullptr ? sqlite3_system_errno(database_) : 0;
            CloseDatabase();
            if (database_ != nullptr) {
                sqlite3_close_v2(database_);
                database_ = nullptr;
            }
            return false;
        }
        if (CloseDatabase()) {
            if (store_paths::IsRegularFile(path.CStr())) NoteReplacedFile(code);
            RemoveStoreFile(path);
            knownTables_.Clear();
        } else {
            sqlite3_close_v2(database_);
            database_ = nullptr;
        }
    }
    for (StatementSlot& slot : statements_) slot.connection = database_;
    if (applicationId_ == kKeyValueApplicationId && userVersion_ <= 1) Migrate();
    if (grouped_) {
        int code = sqlite3_exec(database_, kTableNamesText, CollectTableNames, &knownTables_, nullptr);
        if (code != SQLITE_OK) RecoverBrokenFile(code);
    } else {
        sqlite3_exec(database_, kCacheTableText, nullptr, nullptr, nullptr);
    }
    return database_ != nullptr;
}

String KeyValueStore::OpenFailure() const {
    String text;
    text.AppendCString(sqlite3_errstr(openCode_));
    if (openErrno_ != 0) text.AppendFormat(" (%s)", std::strerror(openErrno_));
    return text;
}

bool KeyValueStore::CloseDatabase() {
    for (StatementSlot& slot : statements_) slot.Finalize();
    if (database_ == nullptr) return true;
    int code = sqlite3_close(database_);
    if (code != SQLITE_OK) {
        RecoverBrokenFile(code);
        return false;
    }
    database_ = nullptr;
    inTransaction_ = false;
    return true;
}

void KeyValueStore::NoteReplacedFile(int code) {
    // What the player kept there (settings, the console's history) is gone:
    // said once per replacement, as nothing on screen says it.
    Logger::Instance().Log("store \"%s\": the file \"%s\" is damaged (%s) and is replaced by an empty one; "
                           "what it held is lost",
                           requestedName_.CStr(), FilePath().CStr(), sqlite3_errstr(code));
}

void KeyValueStore::RecoverBrokenFile(int code) {
    if (!MeansDamagedFile(code)) return;
    NoteReplacedFile(code);
    CloseDatabase();
    RemoveStoreFile(FilePath());
    knownTables_.Clear();
    OpenDatabase();
}

void KeyValueStore::ReloadKnownTables() {
    if (!grouped_ || database_ == nullptr) return;
    knownTables_.Clear();
    int code = sqlite3_exec(database_, kTableNamesText, CollectTableNames, &knownTables_, nullptr);
    if (code != SQLITE_OK) RecoverBrokenFile(code);
}

bool KeyValueStore::EnsureTable(const char* table) {
    String script;
    if (!AppendSql(script,
                   "CREATE TABLE IF NOT EXISTS \"%w\"(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);"
                   "PRAGMA page_size;PRAGMA page_count;",
                   table))
        return false;
    int code = sqlite3_exec(database_, script.CStr(), CollectPragma, this, nullptr);
    if (code != SQLITE_OK) {
        RecoverBrokenFile(code);
        return false;
    }
    RememberTable(knownTables_, table);
    return true;
}

bool KeyValueStore::KnowsTable(const char* table) const {
    uint32_t hash = TableNameHash(table);
    // Entries are told apart by name too: two groups whose names share a
    // hash each get their own table.
    for (auto it = knownTables_.LowerBound(hash); it != knownTables_.end() && it->key == hash; ++it)
        if (it->value.EqualsCString(table)) return true;
    return false;
}

void KeyValueStore::RememberTable(KnownTables& into, const char* table) {
    uint32_t hash = TableNameHash(table);
    for (auto it = into.LowerBound(hash); it != into.end() && it->key == hash; ++it)
        if (it->value.EqualsCString(table)) return;
    into.Insert(hash, InlineString<260>::FromCString(table));
}

bool KeyValueStore::HasTable(const char* table, bool create) {
    if (KnowsTable(table)) return true;
    return create && EnsureTable(table);
}

void KeyValueStore::Migrate() {
    KnownTables found;
    int code = sqlite3_exec(database_, kTableNamesText, CollectTableNames, &found, nullptr);
    if (code != SQLITE_OK) {
        RecoverBrokenFile(code);
        return;
    }
    knownTables_.Clear();
    for (auto it = found.begin(); it != found.end(); ++it) RememberTable(knownTables_, it->value.CStr());
    bool reopen = inTransaction_;
    if (reopen) EndTransaction();
    String script;
    script.AppendCString("BEGIN;");
    for (auto it = found.begin(); it != found.end(); ++it) {
        if (!AppendSql(
                script,
                "ALTER TABLE \"%w\" RENAME TO \"OLD_%w\";CREATE TABLE IF NOT EXISTS \"%w\"(  KEY      STRING "
                "PRIMARY KEY UNIQUE,  DATA     TEXT  );INSERT INTO \"%w\" SELECT * FROM \"OLD_%w\";DROP "
                "TABLE "
                "\"OLD_%w\";",
                it->value.CStr()))
            return;
    }
    script.AppendFormat("PRAGMA user_version=%u;", kKeyValueUserVersion);
    script.AppendCString("END;VACUUM;");
    code = sqlite3_exec(database_, script.CStr(), CollectPragma, this, nullptr);
    if (code != SQLITE_OK) {
        // The journal undoes a half-done rebuild; the next open tries again.
        if (database_ != nullptr && !sqlite3_get_autocommit(database_))
            sqlite3_exec(database_, "ROLLBACK;", nullptr, nullptr, nullptr);
        RecoverBrokenFile(code);
    }
    if (reopen) BeginTransaction();
}

int KeyValueStore::CollectPragma(void* argument, int columns, char** values, char** names) {
    auto* store = static_cast<KeyValueStore*>(argument);
    for (int i = 0; i < columns; ++i) {
        if (names[i] == nullptr || values[i] == nullptr) continue;
        if (std::strcmp(names[i], "page_size") == 0) {
            store->pageSize_ = static_cast<int32_t>(std::strtol(values[i], nullptr, 10));
        } else if (std::strcmp(names[i], "page_count") == 0) {
            uint32_t count = static_cast<uint32_t>(std::strtol(values[i], nullptr, 10));
            // Multiplied in 32 bits: the figure wraps at the 4 GiB capacity.
            uint32_t bytes = count * static_cast<uint32_t>(store->pageSize_);
            store->sizeInBytes_.store(bytes, std::memory_order_release);
        } else if (std::strcmp(names[i], "user_version") == 0) {
            store->userVersion_ = static_cast<uint32_t>(std::strtoul(values[i], nullptr, 10));
        } else if (std::strcmp(names[i], "application_id") == 0) {
            // The pragma reads the stamp as a signed number.
            store->applicationId_ = static_cast<uint32_t>(std::strtol(values[i], nullptr, 10));
        }
    }
    return 0;
}

int KeyValueStore::CollectTableNames(void* argument, int columns, char** values, char**) {
    auto* tables = static_cast<KnownTables*>(argument);
    for (int i = 0; i < columns; ++i)
        if (values[i] != nullptr) RememberTable(*tables, values[i]);
    return 0;
}

}  // namespace kel

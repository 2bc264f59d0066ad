// The key-value store's worker ("FileSystemSQL-%d"): takes the posted requests
// in order, runs each against the store file and hands it to the completion
// queue. Table names reach SQL only as quoted identifiers; keys and values
// only as bound parameters.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "cache/kvstore/key_value_store.h"
#include "cache/kvstore/sqlite_setup.h"
#include "core/memory/thread_block_pools.h"
#include "platform/crash_guard.h"
#include "core/diag/kel_exception.h"

namespace kel {

namespace {

// Drains the request queue on one thread. RunWorker opens the file, then sends neighbouring writes
// to RunWrites as one batch and other requests to Dispatch; finished requests go through
// PostCompletion. requestLock_ is held only while the queue is examined and emptied, fileLock_
// while the file is used, so posters do not wait for SQL. WriteRow and DeleteRow only report
// success, which lets a batch be undone and run again before anyone is answered. Statements must
// be finalized before the file is closed, so error paths release theirs before calling
// RecoverBrokenFile.
struct KeyValueWorkerGuard {};

// Each value indexes both kSlotTexts and the store's statements_ array, so the order must match
// the texts below.
enum StatementIndex { kPutSlot = 0, kGetSlot = 1, kDeleteSlot = 2, kBeginSlot = 3, kEndSlot = 4 };

// The first three serve ungrouped stores only. A table name cannot be a bound parameter, so
// grouped stores build a TableStatement per request; BEGIN and END serve both modes.
const char* const kSlotTexts[5] = {
    "INSERT OR REPLACE INTO cache(KEY,DATA) VALUES(?,?)",
    "SELECT DATA FROM cache WHERE KEY = ?",
    "DELETE FROM cache WHERE KEY = ?",
    "BEGIN",
    "END",
};

// A statement built for one grouped table, finalized when it goes.
struct TableStatement {
    sqlite3_stmt* statement = nullptr;
    int code = SQLITE_OK;
    // Expects the table name inside double quotes as %w, which doubles any quote in it: a"b
    // becomes "a""b". Callers must check both code and statement before use.
    TableStatement(sqlite3* db, const char* format, const char* table) {
        char* text = sqlite3_mprintf(format, table);
        if (text == nullptr) {
            code = SQLITE_NOMEM;
            return;
        }
        code = sqlite3_prepare_v2(db, text, -1, &statement, nullptr);
        sqlite3_free(text);
    }
    // Finalizing null does nothing, so this also covers a constructor that failed. Copying is
    // deleted because two owners would finalize the same statement twice.
    ~TableStatement() { sqlite3_finalize(statement); }
    TableStatement(const TableStatement&) = delete;
    TableStatement& operator=(const TableStatement&) = delete;
};

// An empty key binds nothing and leaves parameter 1 as NULL, so a lookup with KEY = ? matches no
// row. SQLITE_TRANSIENT makes SQLite copy the text, so the key need not outlive the call.
int BindKey(sqlite3_stmt* statement, const char* key) {
    if (key[0] == '\0') return SQLITE_OK;
    return sqlite3_bind_text(statement, 1, key, -1, SQLITE_TRANSIENT);
}

// SQLITE_ROW does not count as success: the callers pass the code that ended a statement.
bool Succeeded(int code) {
    return code == SQLITE_DONE || code == SQLITE_OK;
}

bool IsWrite(const KeyValueRequest& request) {
    return request.type == KeyValueRequestType::Put || request.type == KeyValueRequestType::Delete;
}

// Writes that share one commit at most: bounds how long the first of them
// waits for its answer.
constexpr size_t kMaxSharedCommit = 256;

}  // namespace

// Finalizes first, so preparing a filled slot does not leak its old statement. connection must
// already be set.
int StatementSlot::Prepare(const char* text) {
    Finalize();
    return sqlite3_prepare_v2(connection, text, static_cast<int>(std::strlen(text)), &statement, nullptr);
}

// Nulling the pointer makes the next use prepare again. CloseDatabase relies on this call, since
// sqlite3_close refuses a connection that still has unfinalized statements.
void StatementSlot::Finalize() {
    if (statement != nullptr) sqlite3_finalize(statement);
    statement = nullptr;
}

// The outer loop reopens the file after a request threw; the inner loop serves requests. On
// stopping, the inner loop ends once the queue is empty, closes the file, and the outer check then
// ends the thread.
void KeyValueStore::RunWorker(int32_t workerNumber) {
    // The label is this thread's name in reports; the system name is left as is.
    InlineString<32> label;
    label.Format("FileSystemSQL-%d", workerNumber);
    // Kept outside the guarded body, so a second pass after an exception does not create this
    // thread's pools again.
    bool poolsMade = false;
    for (;;) {
        if (failed_.load(std::memory_order_acquire)) return;
        if (stopping_.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(requestLock_);
            if (requests_.empty()) return;
        }
        GuardOutcome outcome = RunGuarded<KeyValueWorkerGuard>([&] {
            if (!poolsMade) {
                CreateStartUpBlockPools(BlockPoolSet::kKeyValueStore);
                poolsMade = true;
            }
            if (!ConfigureSqliteOnce()) {
                MarkFailed(FilePath().CStr(), "SQLite could not be set up");
                // Returns from the guarded body only; the failed_ check at the top of the outer
                // loop then ends the thread.
                return;
            }
            bool opened = false;
            String failure;
            {
                std::lock_guard<std::mutex> file(fileLock_);
                opened = OpenDatabase();
                // Read under the same lock as the attempt, so a file move on another thread cannot
                // overwrite the error code in between.
                if (!opened) failure = OpenFailure();
            }
            if (!opened) {
                MarkFailed(FilePath().CStr(), failure.CStr());
                return;
            }
            std::vector<KeyValueRequest> writes;
            for (;;) {
                KeyValueRequest request;
                {
                    std::unique_lock<std::mutex> lock(requestLock_);
                    if (requests_.empty()) {
                        if (stopping_.load(std::memory_order_acquire)) break;
                        // The predicate is tested under requestLock_. Waking for a request, for
                        // stopping or after 500 ms all lead back to the top, where the queue is
                        // examined again.
                        requestReady_.wait_for(lock, std::chrono::milliseconds(500), [this] {
                            return !requests_.empty() || stopping_.load(std::memory_order_acquire);
                        });
                        continue;
                    }
                    request = std::move(requests_.front());
                    requests_.pop_front();
                    // The writes queued right behind this one share its commit,
                    // unless a caller's own transaction is open.
                    if (IsWrite(request) && !inTransaction_) {
                        // With Put A, Put B, Get C, Put D queued, A and B form one batch, C runs
                        // next and D starts another batch. Stopping at the first non-write keeps
                        // the posted order, so C sees A and B but not D.
                        writes.push_back(std::move(request));
                        while (writes.size() < kMaxSharedCommit && !requests_.empty() &&
                               IsWrite(requests_.front())) {
                            writes.push_back(std::move(requests_.front()));
                            requests_.pop_front();
                        }
                    }
                }
                // A filled batch means request was moved from and must not be dispatched.
                if (!writes.empty()) {
                    if (active_.load(std::memory_order_acquire)) {
                        std::lock_guard<std::mutex> file(fileLock_);
                        RunWrites(writes);
                    }
                    writes.clear();
                    continue;
                }
                // While stopping, queued reads are dropped without an answer, but writes still run
                // so their data reaches the file.
                if (stopping_.load(std::memory_order_acquire) && request.type == KeyValueRequestType::Get)
                    continue;
                if (!active_.load(std::memory_order_acquire)) continue;
                std::lock_guard<std::mutex> file(fileLock_);
                Dispatch(request);
            }
            std::lock_guard<std::mutex> file(fileLock_);
            CloseDatabase();
        });
        // A request that threw was reported by the guard; the file is closed
        // and opened again from the top, unless the store is stopping.
        if (outcome != GuardOutcome::kCompleted) {
            std::lock_guard<std::mutex> file(fileLock_);
            CloseDatabase();
        }
    }
}

void KeyValueStore::Dispatch(KeyValueRequest& request) {
    // Clear is left out because it closes and reopens the file itself.
    bool posts = request.type == KeyValueRequestType::Get || request.type == KeyValueRequestType::Put ||
                 request.type == KeyValueRequestType::Delete;
    // A file that a move or a recovery could not reopen is tried again; a
    // request that still finds none fails instead of running on no file.
    if (posts && database_ == nullptr && !OpenDatabase()) {
        // Without a file a read reports the key as not found, while a write must report that it
        // was not stored.
        request.status = request.type == KeyValueRequestType::Get ? ENOENT : EIO;
        PostCompletion(request);
        return;
    }
    switch (request.type) {
        case KeyValueRequestType::Get:
            ExecuteGet(request);
            break;
        case KeyValueRequestType::Put:
            ExecutePut(request);
            break;
        case KeyValueRequestType::Delete:
            ExecuteDelete(request);
            break;
        case KeyValueRequestType::Clear:
            ExecuteClear(request);
            break;
        case KeyValueRequestType::BeginTransaction:
            BeginTransaction();
            break;
        case KeyValueRequestType::EndTransaction:
            EndTransaction();
            break;
        default:
            break;
    }
}

// Called with fileLock_ held and no transaction open. For Put A, Delete B, Put C where B fails, C
// is not tried, A is rolled back, and then all three run singly, so A and C can still succeed.
void KeyValueStore::RunWrites(std::vector<KeyValueRequest>& writes) {
    // One write, or no file to run them on: each goes its own way.
    if (writes.size() == 1 || database_ == nullptr) {
        for (KeyValueRequest& request : writes) Dispatch(request);
        return;
    }
    BeginTransaction();
    if (!inTransaction_) {
        for (KeyValueRequest& request : writes) Dispatch(request);
        return;
    }
    bool ok = true;
    // Only puts refresh the size: with auto_vacuum off, deleted rows leave free pages in the file
    // and the page count does not shrink.
    bool wrote = false;
    for (KeyValueRequest& request : writes) {
        if (request.type == KeyValueRequestType::Put) {
            ok = WriteRow(request);
            wrote = true;
        } else {
            ok = DeleteRow(request);
        }
        if (!ok) break;
    }
    bool committed = false;
    if (ok) {
        // Stepped directly instead of through EndTransaction, because the code decides whether the
        // batch may be answered.
        const int code = StepSlot(kEndSlot);
        if (code == SQLITE_DONE) {
            inTransaction_ = false;
            committed = true;
        } else {
            RecoverBrokenFile(code);
        }
    }
    if (committed) {
        // Answered only now: a write reported done is in the file.
        if (wrote) sqlite3_exec(database_, "PRAGMA page_count;", CollectPragma, this, nullptr);
        for (KeyValueRequest& request : writes) PostCompletion(request);
        return;
    }
    // Something in the batch failed: undo it (the journal rolls back) and run
    // each write by itself, so that each gets its own outcome.
    if (database_ != nullptr && !sqlite3_get_autocommit(database_))
        sqlite3_exec(database_, "ROLLBACK;", nullptr, nullptr, nullptr);
    inTransaction_ = false;
    // A table created in the batch vanished with the rollback. Were its name still known, HasTable
    // would skip creating it and the rerun's insert would fail to prepare.
    ReloadKnownTables();
    for (KeyValueRequest& request : writes) {
        request.status = 0;
        Dispatch(request);
    }
}

// Moves the request away, so callers must set status and value before this and not use the request
// afterwards.
void KeyValueStore::PostCompletion(KeyValueRequest& request) {
    std::lock_guard<std::mutex> lock(completionLock_);
    completions_.push_back(std::move(request));
}

// Returns the cached statement, preparing it on first use or after a close finalized it. On null
// the file may already have been replaced and reopened, yet the current request still has to be
// failed by the caller.
sqlite3_stmt* KeyValueStore::SlotStatement(int slotIndex) {
    StatementSlot& slot = statements_[slotIndex];
    slot.connection = database_;
    int code = SQLITE_OK;
    if (slot.statement == nullptr) code = slot.Prepare(kSlotTexts[slotIndex]);
    if (code != SQLITE_OK || slot.statement == nullptr) {
        // A statement that cannot be prepared fails its request; a damaged
        // file is made again.
        slot.Finalize();
        RecoverBrokenFile(code);
        return nullptr;
    }
    return slot.statement;
}

// Returns the raw code without recovering, so BEGIN and END report SQLITE_DONE on success.
// Resetting before the step lets a statement that has already finished run again.
int KeyValueStore::StepSlot(int slotIndex) {
    StatementSlot& slot = statements_[slotIndex];
    slot.connection = database_;
    int code = SQLITE_OK;
    if (slot.statement == nullptr) code = slot.Prepare(kSlotTexts[slotIndex]);
    if (code == SQLITE_OK && slot.statement != nullptr) {
        sqlite3_reset(slot.statement);
        code = sqlite3_step(slot.statement);
    }
    return code;
}

// A reset alone keeps the old bindings. Since empty keys and values bind nothing, the next request
// would otherwise reuse the previous request's key or data.
void KeyValueStore::ResetStatement(sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

void KeyValueStore::ExecuteGet(KeyValueRequest& request) {
    if (grouped_) {
        String last = LastPathComponent(request.key.CStr());
        if (!last.EqualsCString("*")) return;
        String table = store_paths::ParentPath(request.key.CStr());
        // Listing does not create a missing table; an unknown group is answered with ENOENT.
        if (!ListTable(request, table.CStr())) {
            request.status = ENOENT;
            PostCompletion(request);
        }
        return;
    }
    sqlite3_stmt* statement = SlotStatement(kGetSlot);
    if (statement == nullptr) {
        request.status = EIO;
        PostCompletion(request);
        return;
    }
    int code = BindKey(statement, request.key.CStr());
    if (code != SQLITE_OK) {
        ResetStatement(statement);
        RecoverBrokenFile(code);
        request.status = EIO;
        PostCompletion(request);
        return;
    }
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
        // The pointer belongs to the statement and dies on reset, so the bytes are copied out
        // first. A NULL or zero-length value gives a null pointer and is answered as ENOENT.
        const void* blob = sqlite3_column_blob(statement, 0);
        if (blob == nullptr) {
            request.status = ENOENT;
        } else {
            int bytes = sqlite3_column_bytes(statement, 0);
            request.value.Resize(static_cast<uint64_t>(bytes));
            std::memcpy(request.value.Data(), blob, static_cast<size_t>(bytes));
        }
    } else if (code == SQLITE_DONE) {
        request.status = ENOENT;
        request.value.Resize(0);
    } else {
        // Must come before recovery, which finalizes the slot and leaves this pointer dangling.
        ResetStatement(statement);
        RecoverBrokenFile(code);
        request.status = EIO;
        PostCompletion(request);
        return;
    }
    ResetStatement(statement);
    PostCompletion(request);
}

// Posts one completion per row and then the end marker. The completion queue keeps that order, so
// the marker follows its rows.
bool KeyValueStore::ListTable(KeyValueRequest& request, const char* table) {
    if (!HasTable(table, false)) return false;
    TableStatement select(database_, "SELECT KEY,DATA FROM \"%w\";", table);
    if (select.code != SQLITE_OK || select.statement == nullptr) {
        RecoverBrokenFile(select.code);
        return false;
    }
    int code;
    while ((code = sqlite3_step(select.statement)) == SQLITE_ROW) {
        const unsigned char* key = sqlite3_column_text(select.statement, 0);
        const unsigned char* data = sqlite3_column_text(select.statement, 1);
        // Rows with a NULL key or value are left out of the listing, including those written by a
        // put with an empty value.
        if (key == nullptr || data == nullptr) continue;
        KeyValueRequest row;
        row.type = KeyValueRequestType::Get;
        row.key.Append(reinterpret_cast<const char*>(key));
        size_t length = std::strlen(reinterpret_cast<const char*>(data));
        row.value.Resize(length);
        if (length != 0) std::memcpy(row.value.Data(), data, length);
        // Copied, not moved: later rows and the end marker need the same callbacks.
        row.onCleared = request.onCleared;
        row.onWritten = request.onWritten;
        row.onValue = request.onValue;
        row.onError = request.onError;
        row.status = request.status;
        PostCompletion(row);
    }
    KeyValueRequest end;
    end.type = KeyValueRequestType::Get;
    end.key.Append("--end--");
    end.value = ByteArray(request.value);
    end.onCleared = request.onCleared;
    end.onWritten = request.onWritten;
    end.onValue = request.onValue;
    end.onError = request.onError;
    end.status = request.status;
    PostCompletion(end);
    if (!Succeeded(code)) {
        RecoverBrokenFile(code);
        return false;
    }
    return true;
}

// Inside a caller's own transaction this answer is posted before that transaction is committed.
void KeyValueStore::ExecutePut(KeyValueRequest& request) {
    if (WriteRow(request)) {
        sqlite3_exec(database_, "PRAGMA page_count;", CollectPragma, this, nullptr);
    } else {
        request.status = EIO;
    }
    PostCompletion(request);
}

// Leaves the request's key, value and status untouched, so RunWrites can run it again. Grouped
// "audio/volume" writes row "volume" in table "audio", creating the table if needed; ungrouped
// uses the whole key as the row key.
bool KeyValueStore::WriteRow(KeyValueRequest& request) {
    String rowKey;
    sqlite3_stmt* statement = nullptr;
    std::optional<TableStatement> built;
    String table;
    if (grouped_) {
        table = store_paths::ParentPath(request.key.CStr());
        if (!HasTable(table.CStr(), true)) return false;
        built.emplace(database_, "INSERT OR REPLACE INTO \"%w\"(KEY,DATA) VALUES(?,?);", table.CStr());
        if (built->code != SQLITE_OK || built->statement == nullptr) return false;
        statement = built->statement;
        rowKey = LastPathComponent(request.key.CStr());
    } else {
        statement = SlotStatement(kPutSlot);
        if (statement == nullptr) return false;
        rowKey.AppendCString(request.key.CStr());
    }
    bool ok = false;
    int code = BindKey(statement, rowKey.CStr());
    // An empty value stays unbound and is stored as NULL.
    if (code == SQLITE_OK && !request.value.Empty()) {
        const void* bytes = request.value.Data();
        int length = static_cast<int>(request.value.Count());
        // Grouped data is bound as text to match its TEXT column and ListTable's text reads;
        // ungrouped data stays a blob.
        code = grouped_ ? sqlite3_bind_text(statement, 2, static_cast<const char*>(bytes), length,
                                            SQLITE_TRANSIENT)
                        : sqlite3_bind_blob(statement, 2, bytes, length, SQLITE_TRANSIENT);
    }
    if (code != SQLITE_OK) {
        ResetStatement(statement);
        // Recovery closes the file, and sqlite3_close would fail while this statement is alive.
        built.reset();
        RecoverBrokenFile(code);
        return false;
    }
    code = sqlite3_step(statement);
    ResetStatement(statement);
    ok = Succeeded(code);
    built.reset();
    if (!ok) RecoverBrokenFile(code);
    return ok;
}

void KeyValueStore::ExecuteDelete(KeyValueRequest& request) {
    if (!DeleteRow(request)) request.status = EIO;
    PostCompletion(request);
}

// Deleting an absent key succeeds, as the statement still ends in SQLITE_DONE. Like WriteRow, it
// leaves the request unchanged for a rerun.
bool KeyValueStore::DeleteRow(KeyValueRequest& request) {
    String rowKey;
    sqlite3_stmt* statement = nullptr;
    std::optional<TableStatement> built;
    if (grouped_) {
        String table = store_paths::ParentPath(request.key.CStr());
        if (!HasTable(table.CStr(), true)) return false;
        built.emplace(database_, "DELETE FROM \"%w\" WHERE KEY = ?;", table.CStr());
        if (built->code != SQLITE_OK || built->statement == nullptr) {
            // Copied out because the reset destroys the object holding it.
            int failedCode = built->code;
            built.reset();
            RecoverBrokenFile(failedCode);
            return false;
        }
        statement = built->statement;
        rowKey = LastPathComponent(request.key.CStr());
    } else {
        statement = SlotStatement(kDeleteSlot);
        if (statement == nullptr) return false;
        rowKey.AppendCString(request.key.CStr());
    }
    int code = BindKey(statement, rowKey.CStr());
    if (code != SQLITE_OK) {
        ResetStatement(statement);
        built.reset();
        RecoverBrokenFile(code);
        return false;
    }
    code = sqlite3_step(statement);
    ResetStatement(statement);
    built.reset();
    if (!Succeeded(code)) {
        RecoverBrokenFile(code);
        return false;
    }
    return true;
}

// The file is closed before its folder is emptied. Known tables are cleared before reopening
// because OpenDatabase only adds the names it finds.
void KeyValueStore::ExecuteClear(KeyValueRequest& request) {
    CloseDatabase();
    RemoveFolderContents(folder_.CStr());
    EnsureDirectory(folder_.CStr());
    knownTables_.Clear();
    OpenDatabase();
    PostCompletion(request);
}

// A second begin is ignored, as SQLite does not nest BEGIN. Failure shows only in inTransaction_
// staying false, which RunWrites checks.
void KeyValueStore::BeginTransaction() {
    if (inTransaction_) return;
    const int code = StepSlot(kBeginSlot);
    if (code == SQLITE_DONE)
        inTransaction_ = true;
    else if (code != SQLITE_OK)
        RecoverBrokenFile(code);
}

// If END fails because the file is busy, the transaction stays open and inTransaction_ stays true,
// so a later call can try again.
void KeyValueStore::EndTransaction() {
    if (!inTransaction_) return;
    const int code = StepSlot(kEndSlot);
    if (code == SQLITE_DONE)
        inTransaction_ = false;
    else if (code != SQLITE_OK)
        RecoverBrokenFile(code);
}

}  // namespace kel

// Named key-value stores, each kept in one SQLite file and served by a worker
// thread of its own. Requests are posted from any thread; their callbacks run
// later on the main thread when the stores are pumped (PumpKeyValueStores).
// A grouped store keeps one table per group ("group/key" keys), an ungrouped
// store one "cache" table of blobs.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cache/kvstore/store_folders.h"
#include "core/containers/ordered_map.h"
#include "core/containers/zero_array.h"
#include "core/memory/shared_ref.h"
#include "core/text/inline_string.h"
#include "cache/kvstore/store_pump.h"

namespace kel {

enum class StoreScope : int32_t { CacheFolder = 0, UserFolder = 1 };

enum class KeyValueRequestType : int32_t {
    Empty = -1,
    Get = 0,
    Put = 1,
    Delete = 2,
    Clear = 3,
    None = 4,
    BeginTransaction = 5,
    EndTransaction = 6,
};

using KeyValueCleared = std::function<void()>;
using KeyValueWritten = std::function<void(const char* key)>;
using KeyValueRead = std::function<void(const char* key, ByteArray value)>;
using KeyValueFailed = std::function<void(const char* key, int32_t error, const char* message)>;

// One posted request. Moved between the poster, the request queue, the worker
// and the completion queue; never shared.
struct KeyValueRequest {
    KeyValueRequestType type = KeyValueRequestType::Empty;
    InlineString<260> key;
    ByteArray value;
    KeyValueCleared onCleared;
    KeyValueWritten onWritten;
    KeyValueRead onValue;
    KeyValueFailed onError;
    int32_t status = 0;  // 0, or ENOENT (not found) or EIO (the file failed)
};

// A cached prepared statement and the connection it belongs to.
struct StatementSlot {
    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
    int Prepare(const char* text);
    void Finalize();
};

// Called, when set, with launcher message 17 (error 0) before a store file
// moves and 18 after it, with the old and the new file path.
using StoreFileMoveReporter = void (*)(int32_t message, int32_t error, const char* oldPath,
                                       const char* newPath);
void SetStoreFileMoveReporter(StoreFileMoveReporter reporter);

// The application id of the store files: "Vorn" read little-endian.
inline constexpr uint32_t kKeyValueApplicationId = 0x6e726f56u;
inline constexpr uint32_t kKeyValueUserVersion = 2;

uint32_t TableNameHash(const char* name);

// Threads: the main thread opens, pumps and destroys a store; Get/Put/Delete
// may be posted from any thread (under requestLock_). The worker alone runs
// SQL; the launcher link's reader thread moves the file, serialised with the
// worker's requests by fileLock_. completions_ is under completionLock_.
// sizeInBytes_, active_, failed_ and stopping_ are atomics read anywhere;
// failed_ turns true under requestLock_, so a request is either queued before
// it (and answered by the failure) or answered at once after it.
// A failed store answers every request with EIO: nobody waits on a store
// whose file cannot be opened.
class KeyValueStore : public StoreFolderListener, public PumpedKeyValueStore {
public:
    KeyValueStore(const char* name, StoreScope scope, const char* gameTitle, bool grouped);
    ~KeyValueStore() override;
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    // Ungrouped: the row key. Grouped: "group/*" enumerates the group, one
    // onValue per row and one more with "--end--".
    void Get(const char* key, KeyValueRead onValue, KeyValueFailed onError);
    void Put(const char* key, ByteArray bytes, KeyValueWritten onWritten, KeyValueFailed onError);
    void Delete(const char* key, KeyValueWritten onWritten, KeyValueFailed onError);
    // Any request type; the program's own callers use the three above.
    void Post(KeyValueRequest request);

    // Main thread: runs the callbacks of at most 99 finished requests.
    void DeliverCompletions();

    void OnCacheFolderChanged(const char* oldBase, const char* newBase) override;
    void OnUserFolderChanged(const char* oldBase, const char* newBase) override;
    // Closes the file, moves it into `folder` and opens it there.
    virtual void MoveToFolder(const char* folder);

    uint64_t Capacity() const { return 4294967296ull; }
    uint64_t SizeInBytes() const { return sizeInBytes_.load(std::memory_order_acquire); }
    bool SetCallback(std::function<void()> callback);

    void DeliverResults() override { DeliverCompletions(); }
    uint64_t StoredBytes() const override { return SizeInBytes(); }
    int32_t UsageScope() const override { return static_cast<int32_t>(scope_); }

    const char* RequestedName() const { return requestedName_.CStr(); }
    const char* Name() const { return name_.CStr(); }
    StoreScope Scope() const { return scope_; }
    bool Grouped() const { return grouped_; }
    // The folder cannot be made or the file cannot be opened; known as soon as
    // the attempt fails, and said once in the log.
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    bool Active() const { return active_.load(std::memory_order_acquire); }
    // Finished requests waiting for delivery.
    size_t CompletionCount();
    // The store file's path now.
    String FilePath() const;

protected:
    // Worker-side handlers; they run on the worker only (or under fileLock_).
    virtual void ExecutePut(KeyValueRequest& request);
    virtual void ExecuteGet(KeyValueRequest& request);
    virtual void ExecuteDelete(KeyValueRequest& request);
    virtual void ExecuteClear(KeyValueRequest& request);
    virtual void BeginTransaction();
    virtual void EndTransaction();

private:
    friend struct KeyValueStoreWorkerAccess;
    using KnownTables = OrderedMap<uint32_t, InlineString<260>, std::less<uint32_t>, 16>;

    void RunWorker(int32_t workerNumber);
    // Marks the store failed, answers what is queued with EIO and logs the
    // one line that says why and what to do. `reason` names the cause.
    void MarkFailed(const char* where, const char* reason);
    // The cause of the last OpenDatabase that returned false.
    String OpenFailure() const;
    void Dispatch(KeyValueRequest& request);
    // Puts and deletes taken from the queue together: one transaction, and
    // their answers posted once it is committed.
    void RunWrites(std::vector<KeyValueRequest>& writes);
    void PostCompletion(KeyValueRequest& request);
    bool ListTable(KeyValueRequest& request, const char* table);
    bool WriteRow(KeyValueRequest& request);
    bool DeleteRow(KeyValueRequest& request);

    bool OpenDatabase();
    bool CloseDatabase();
    void NoteReplacedFile(int code);
    void RecoverBrokenFile(int code);
    // The prepared statement of a slot, or null (the file recovered) when it
    // cannot be prepared.
    sqlite3_stmt* SlotStatement(int slotIndex);
    // Prepares a slot's statement when needed and runs it once; its result code.
    int StepSlot(int slotIndex);
    static void ResetStatement(sqlite3_stmt* statement);
    bool EnsureTable(const char* table);
    bool HasTable(const char* table, bool create);
    bool KnowsTable(const char* table) const;
    static void RememberTable(KnownTables& into, const char* table);
    void Migrate();
    // Known tables as the file has them, after a rollback undid created ones.
    void ReloadKnownTables();
    void RemoveStoreFile(const String& path);
    static int CollectPragma(void* store, int columns, char** values, char** names);
    static int CollectTableNames(void* tables, int columns, char** values, char** names);

    InlineString<260> requestedName_;
    InlineString<260> name_;
    InlineString<260> folder_;
    InlineString<260> gameTitle_;
    StoreScope scope_;
    std::atomic<bool> active_{false};
    std::atomic<bool> failed_{false};
    bool grouped_;
    std::mutex requestLock_;
    std::condition_variable requestReady_;
    std::deque<KeyValueRequest> requests_;
    sqlite3* database_ = nullptr;
    StatementSlot statements_[5];
    KnownTables knownTables_;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> sizeInBytes_{0};
    bool inTransaction_ = false;
    int32_t pageSize_ = 0;
    uint32_t userVersion_ = 0;
    uint32_t applicationId_ = 0;
    // The SQLite code and the system's errno of the last failed open.
    int openCode_ = SQLITE_OK;
    int openErrno_ = 0;
    std::mutex completionLock_;
    std::deque<KeyValueRequest> completions_;
    std::function<void()> keptCallback_;
    // Serialises the file's close, move and reopen with the worker's requests.
    std::mutex fileLock_;
};

// The shared store of this name, scope and mode, opened on first use. Main
// thread only.
SharedRef<KeyValueStore> OpenKeyValueStore(const char* name, StoreScope scope, const char* gameTitle,
                                           bool grouped);

}  // namespace kel

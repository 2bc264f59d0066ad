// Settings groups: named sets of key-value pairs kept in the stores "Settings"
// (per user) and "GlobalSettings" (shared). A group reads all its pairs once,
// asynchronously; readers and writers wait a bounded time for that read, and
// every change is written through to the store at once. A group whose store
// cannot be opened is failed: it never waits and keeps its values in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/containers/zero_array.h"
#include "core/memory/shared_ref.h"

namespace kel {

using SettingsRowHandler = std::function<void(const char* key, ByteArray value)>;
using SettingsDoneHandler = std::function<void(const char* key)>;
using SettingsErrorHandler = std::function<void(const char* key, int32_t error, const char* message)>;

// What a group needs of its store. Requests run in the order queued; their
// handlers run on the thread that pumps the stores (the main thread).
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual void QueueRead(const char* fullKey, SettingsRowHandler onRow, SettingsErrorHandler onError) = 0;
    virtual void QueueWrite(const char* fullKey, ByteArray value, SettingsDoneHandler onDone,
                            SettingsErrorHandler onError) = 0;
    virtual void QueueDelete(const char* fullKey, SettingsDoneHandler onDone,
                             SettingsErrorHandler onError) = 0;
    // True once the store is known not to open: nothing it holds will come.
    virtual bool Failed() const { return false; }
};

// The application's storage owner: opens the stores its groups, lists and
// settings live in, and pumps them. The key-value stores implement it in the
// application; the platform layer only sees this face. Main thread only.
class StorageOwner {
public:
    virtual ~StorageOwner() = default;
    // `grouped`: one table per group ("group/key" keys). Empty when the store
    // cannot be had.
    virtual SharedRef<SettingsStore> OpenStore(const char* name, bool perUser, bool grouped) = 0;
    // Runs the handlers of every store's finished requests on this thread. A
    // plain function, so a group may keep it past the owner's life.
    using Pump = void (*)();
    virtual Pump StorePump() const = 0;
    // Waits until every open store has written what was queued before the
    // call, at most `timeoutMs` each; false when one did not finish in time.
    virtual bool FlushStores(uint32_t timeoutMs) = 0;
};

// 32-bit FNV-1 over the bytes up to the first NUL: multiply, then XOR.
uint32_t SettingsKeyHash(const char* key, size_t length);

// Where a group's read stands: still coming, done (also for a group never
// written), or failed with its store.
enum class SettingsLoad { kNotYet, kReady, kFailed };

// Main thread only; no lock of its own. The store's handlers reach it only
// through the owner's pump on the main thread.
class SettingsGroup {
public:
    using LoadedCallback = std::function<void(SettingsGroup&)>;
    static constexpr uint64_t kWaitMs = 3000;

    SettingsGroup() = default;
    ~SettingsGroup() { Clear(); }
    SettingsGroup(const SettingsGroup&) = delete;
    SettingsGroup& operator=(const SettingsGroup&) = delete;

    // Scope 1: "Settings", per user; any other: "GlobalSettings", shared.
    void Open(StorageOwner& owner, uint32_t scope, const char* name);
    void OpenWithCallback(StorageOwner& owner, const char* name, LoadedCallback onLoaded);
    void Load();
    void WaitLoaded();

    bool GetInt(const char* key, int32_t& out);
    // `length` is the buffer's capacity on entry, the value's length after.
    bool GetBytes(const char* key, void* buffer, uint32_t& length);
    uint32_t GetLength(const char* key);
    bool Set(const char* key, const void* bytes, uint32_t length);
    bool SetInt(const char* key, int64_t value);
    // Takes the key out of the group and out of the store.
    void Remove(const char* key);
    // Releases the store, the callback, the entries and the name.
    void Clear();

    void OnRow(const char* key, const ByteArray& value);
    void OnReadError(const char* key, int32_t error, const char* message);

    bool Loaded() const { return loaded_; }
    // A store found failed here finishes the group first, as a wait would.
    SettingsLoad Status();
    const std::string& Name() const { return name_; }
    uint32_t Scope() const { return scope_; }
    bool HasStore() const { return static_cast<bool>(store_); }
    size_t EntryCount() const { return entries_.size(); }
    // The group name, "/" unless it already ends in one, then the key.
    std::string FullKey(const char* key) const;

    // Milliseconds of the monotonic clock; tests put in their own.
    static uint64_t (*clock)();

private:
    struct KeyHash {
        size_t operator()(const std::string& key) const { return SettingsKeyHash(key.data(), key.size()); }
    };
    // The handlers hold this, not the group: a group that went leaves them
    // with nothing to deliver to.
    struct Link {
        SettingsGroup* group;
    };

    void Persist(const std::string& key);
    void Finish();
    // True when the store is known failed; the first time, an unloaded group
    // finishes as it is.
    bool NoticeFailedStore();

    uint32_t scope_ = 1;
    std::string name_;
    SharedRef<SettingsStore> store_;
    std::unordered_map<std::string, std::string, KeyHash> entries_;
    // Keys set before the read finished; the read's older rows leave them be.
    std::unordered_set<std::string> setBeforeLoad_;
    bool loaded_ = false;
    // No store, or one that cannot be opened: nothing is read or written.
    bool storeFailed_ = false;
    LoadedCallback onLoaded_;
    StorageOwner::Pump pump_ = nullptr;
    std::shared_ptr<Link> link_;
};

// The "player" group and the 24-byte device identifier sent at login.
struct PlayerGroup {
    SettingsGroup group;
    uint8_t deviceUid[24] = {};
};

// The "player" group's on-loaded callback: reads "uid" into the identifier,
// or stores 48 "F" when there is none.
void LoadDeviceUid(PlayerGroup& player);
// Waits for the group's read, then clears and frees the record.
void DeletePlayerGroup(PlayerGroup* player);

// The "console" group's lines: keys "0" (the most recent) up to "99", until
// the first missing or empty one, appended to `history` oldest first.
void LoadHistoryLines(SettingsGroup& group, std::vector<std::string>& history);

}  // namespace kel

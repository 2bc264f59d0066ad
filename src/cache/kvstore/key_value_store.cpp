// The key-value store: opening and sharing, posting, the main-thread delivery
// and the folder moves. The worker loop and the handlers are in
// key_value_store_worker.cpp, the file itself in key_value_store_file.cpp.
#include "cache/kvstore/key_value_store.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "core/memory/weak_ref.h"

namespace kel {

namespace {

// Carries requests from the caller to a worker thread and brings the answers back. Post queues a
// request under requestLock_, and finished ones wait under completionLock_ until
// DeliverCompletions runs their callbacks. A store that could not start answers with EIO over the
// same completion path, so callers need no second way to learn of failure. Folder moves close,
// move and reopen the file under fileLock_.
std::atomic<int32_t> gNextWorkerNumber{1};
std::atomic<StoreFileMoveReporter> gMoveReporter{nullptr};

// The stores OpenKeyValueStore made, in order of creation. Main thread only.
std::vector<WeakRef<KeyValueStore>>& OpenedStores() {
    // Weak references, so this list keeps no store alive; OpenKeyValueStore drops the dead entries
    // as it searches.
    static std::vector<WeakRef<KeyValueStore>> stores;
    return stores;
}

void ReportMove(int32_t message, int32_t error, const char* oldPath, const char* newPath) {
    // Read once into a local, so the null test and the call use the same pointer even if another
    // thread replaces the reporter in between.
    StoreFileMoveReporter reporter = gMoveReporter.load(std::memory_order_acquire);
    if (reporter != nullptr) reporter(message, error, oldPath, newPath);
}

}  // namespace

void SetStoreFileMoveReporter(StoreFileMoveReporter reporter) {
    gMoveReporter.store(reporter, std::memory_order_release);
}

// Multiplies by 31 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105, and an
// empty name gives 0. Bytes count as signed, so 0xFF subtracts 1; reading them as unsigned would
// change the hash of names outside ASCII.
uint32_t TableNameHash(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p != '\0'; ++p) h = h * 31u + static_cast<uint32_t>(static_cast<int8_t>(*p));
    return h;
}

KeyValueStore::KeyValueStore(const char* name, StoreScope scope, const char* gameTitle, bool grouped)
    : scope_(scope), grouped_(grouped) {
    // Stays as the caller gave it, while name_ may gain an instance suffix below;
    // OpenKeyValueStore matches on this one.
    requestedName_.Append(name);
    name_.Append(name);
    gameTitle_.Append(gameTitle);
    for (StatementSlot& slot : statements_) slot = StatementSlot{};
    String base =
        scope == StoreScope::CacheFolder ? StoreBaseFolders::CacheFolder() : StoreBaseFolders::UserFolder();
    String folder = store_paths::JoinPath(base.CStr(), gameTitle);
    folder_.Append(folder.CStr());

    if (scope == StoreScope::UserFolder) {
        int32_t instance = StoreBaseFolders::InstanceNumber();
        if (instance > 0) {
            // FilePath is built from name_, so it is taken once before and once after the suffix:
            // for "settings" and instance 2 the files are settings.qcache and settings-2.qcache.
            // An own file that already exists is never overwritten here.
            String firstFile = FilePath();
            name_.AppendFormat("-%d", instance);
            String ownFile = FilePath();
            // The later instance starts from the first one's settings.
            if (store_paths::IsRegularFile(firstFile.CStr()) && !store_paths::IsRegularFile(ownFile.CStr()))
                store_paths::CopyFile(firstFile.CStr(), ownFile.CStr(), false);
        }
    }
    // Joins the listeners once fully built: a folder move on the launcher
    // link's thread must not meet a half-made store.
    if (!EnsureDirectory(folder_.CStr())) {
        // Saved at once, since later calls may change errno.
        const int error = errno;
        MarkFailed(folder_.CStr(), error != 0 ? std::strerror(error) : "the folder cannot be made");
        // A failed store still follows folder moves, which is why the destructor may find a
        // database to close.
        StoreFolderListeners::Add(this);
        return;
    }
    int32_t number = gNextWorkerNumber.fetch_add(1, std::memory_order_relaxed);
    // Active before the worker starts: it drops requests of an inactive store.
    active_.store(true, std::memory_order_release);
    // std::thread throws when the system cannot start one. Caught here, the store lives on as a
    // failed one whose requests get EIO.
    try {
        worker_ = std::thread([this, number] { RunWorker(number); });
    } catch (...) {
        active_.store(false, std::memory_order_release);
        MarkFailed(FilePath().CStr(), "its worker thread cannot be started");
    }
    StoreFolderListeners::Add(this);
}

KeyValueStore::~KeyValueStore() {
    StoreFolderListeners::Remove(this);
    {
        // The flag changes under the lock the requests use, so a worker about to wait on it cannot
        // miss both the flag and the wake-up, which would leave the join below hanging.
        std::lock_guard<std::mutex> lock(requestLock_);
        stopping_.store(true, std::memory_order_release);
    }
    requestReady_.notify_all();
    if (worker_.joinable()) worker_.join();
    // A failed store's file may have been opened by a folder move.
    if (database_ != nullptr) CloseDatabase();
    keptCallback_ = nullptr;
    // Answers not yet delivered are dropped without their callbacks being run.
    completions_.clear();
    knownTables_.Clear();
}

// Built afresh from folder_ and name_ on each call, so a change to either shows at once; the
// constructor and MoveToFolder rely on this. Folder "/a/b" and name "x" give "/a/b/x.qcache", with
// or without a slash at the folder's end.
String KeyValueStore::FilePath() const {
    String path;
    path.AppendCString(folder_.CStr());
    size_t n = folder_.Length();
    if (n != 0 && folder_[n - 1] != '/' && folder_[n - 1] != '\\') path.AppendCString("/");
    path.AppendCString(name_.CStr());
    path.AppendCString(".qcache");
    return path;
}

void KeyValueStore::Post(KeyValueRequest request) {
    request.status = 0;
    {
        std::lock_guard<std::mutex> lock(requestLock_);
        // Tested under the lock that MarkFailed holds while it sets the flag and takes the queue.
        // A request is therefore either in the queue it takes or sees the flag here, and none is
        // left behind.
        if (!failed_.load(std::memory_order_acquire)) {
            requests_.push_back(std::move(request));
            requestReady_.notify_one();
            return;
        }
    }
    // No worker will run it: it fails now, answered at the next pump.
    request.status = EIO;
    PostCompletion(request);
}

void KeyValueStore::MarkFailed(const char* where, const char* reason) {
    std::deque<KeyValueRequest> queued;
    {
        std::lock_guard<std::mutex> lock(requestLock_);
        // The first failure wins: a later call neither logs again nor touches the queue.
        if (failed_.exchange(true, std::memory_order_acq_rel)) return;
        queued.swap(requests_);
    }
    for (KeyValueRequest& request : queued) {
        request.status = EIO;
        PostCompletion(request);
    }
    Logger::Instance().Log(
        "store \"%s\" cannot be opened at \"%s\": %s; this run keeps its values in memory only. Free space on "
        "that disk, make its folder writable or move aside what is in the way, then start the client again",
        requestedName_.CStr(), where, reason);
}

// Returns without waiting for the value. Either callback may be empty, as the delivery tests each
// before calling it.
void KeyValueStore::Get(const char* key, KeyValueRead onValue, KeyValueFailed onError) {
    KeyValueRequest request;
    request.type = KeyValueRequestType::Get;
    request.key.Append(key);
    request.onValue = std::move(onValue);
    request.onError = std::move(onError);
    Post(std::move(request));
}

void KeyValueStore::Put(const char* key, ByteArray bytes, KeyValueWritten onWritten, KeyValueFailed onError) {
    KeyValueRequest request;
    request.type = KeyValueRequestType::Put;
    request.key.Append(key);
    request.value = std::move(bytes);
    request.onWritten = std::move(onWritten);
    request.onError = std::move(onError);
    Post(std::move(request));
}

void KeyValueStore::Delete(const char* key, KeyValueWritten onWritten, KeyValueFailed onError) {
    KeyValueRequest request;
    request.type = KeyValueRequestType::Delete;
    request.key.Append(key);
    request.onWritten = std::move(onWritten);
    request.onError = std::move(onError);
    Post(std::move(request));
}

bool KeyValueStore::SetCallback(std::function<void()> callback) {
    keptCallback_ = std::move(callback);
    return true;
}

size_t KeyValueStore::CompletionCount() {
    std::lock_guard<std::mutex> lock(completionLock_);
    return completions_.size();
}

void KeyValueStore::DeliverCompletions() {
    std::unique_lock<std::mutex> lock(completionLock_);
    // At most 99 answers a call, so callbacks that keep posting cannot hold the caller for ever.
    // With 250 waiting, three calls deliver 99, 99 and 52.
    for (int delivered = 0; delivered < 99 && !completions_.empty(); ++delivered) {
        // Moved out and popped before the unlock, so the request stays valid however the queue
        // changes while its callback runs.
        KeyValueRequest request = std::move(completions_.front());
        completions_.pop_front();
        // No callback runs under the lock: it may post to this store.
        lock.unlock();
        if (request.status != 0) {
            if (request.onError) {
                const char* text = std::strerror(request.status);
                InlineString<64> message;
                if (text == nullptr || text[0] == '\0')
                    message.Format("Error (%d)", request.status);
                else
                    message.Append(text);
                request.onError(request.key.CStr(), request.status, message.CStr());
            }
        } else {
            switch (request.type) {
                case KeyValueRequestType::Get:
                    if (request.onValue) request.onValue(request.key.CStr(), ByteArray(request.value));
                    break;
                case KeyValueRequestType::Put:
                case KeyValueRequestType::Delete:
                    if (request.onWritten) request.onWritten(request.key.CStr());
                    break;
                case KeyValueRequestType::Clear:
                    if (request.onCleared) request.onCleared();
                    break;
                default:
                    break;
            }
        }
        // Taken again before the loop condition reads the queue.
        lock.lock();
    }
}

// The paths passed in are ignored and the base is read again, so it must already name the new
// folder when this is called.
void KeyValueStore::OnCacheFolderChanged(const char*, const char*) {
    if (scope_ != StoreScope::CacheFolder) return;
    String base = StoreBaseFolders::CacheFolder();
    MoveToFolder(store_paths::JoinPath(base.CStr(), gameTitle_.CStr()).CStr());
}

void KeyValueStore::OnUserFolderChanged(const char*, const char*) {
    if (scope_ != StoreScope::UserFolder) return;
    String base = StoreBaseFolders::UserFolder();
    MoveToFolder(store_paths::JoinPath(base.CStr(), gameTitle_.CStr()).CStr());
}

// Changes folder_ first so that FilePath yields the new path, and puts it back wherever the file
// stays behind. The lock is held to the end, across the time the database is closed.
void KeyValueStore::MoveToFolder(const char* folder) {
    std::lock_guard<std::mutex> lock(fileLock_);
    InlineString<260> oldFolder(folder_);
    String oldPath = FilePath();
    folder_ = InlineString<260>::FromCString(folder);
    String newPath = FilePath();
    if (!EnsureDirectory(folder) || std::strcmp(oldPath.CStr(), newPath.CStr()) == 0) {
        folder_ = oldFolder;
        return;
    }
    // Each message 17 is followed by one 18; the early return above sends neither.
    ReportMove(17, 0, oldPath.CStr(), newPath.CStr());
    int error = 0;
    if (!CloseDatabase()) {
        folder_ = oldFolder;
        ReportMove(18, 0, oldPath.CStr(), newPath.CStr());
        return;
    }
    error = store_paths::MovePath(oldPath.CStr(), newPath.CStr());
    // A file already at the destination gives way to the store's own: it is removed and the move
    // tried once more.
    if (error == EEXIST) {
        error = store_paths::RemoveFile(newPath.CStr());
        if (error == 0) error = store_paths::MovePath(oldPath.CStr(), newPath.CStr());
    }
    if (error == 0)
        RemoveDirectoryIfEmpty(oldFolder.CStr());
    else
        folder_ = oldFolder;
    // The stores keep working in whichever folder is now theirs.
    knownTables_.Clear();
    // Reached after a failed move too; folder_ then names the old folder again, so the old file is
    // reopened.
    OpenDatabase();
    ReportMove(18, error, oldPath.CStr(), newPath.CStr());
}

SharedRef<KeyValueStore> OpenKeyValueStore(const char* name, StoreScope scope, const char* gameTitle,
                                           bool grouped) {
    auto& stores = OpenedStores();
    for (size_t i = 0; i < stores.size();) {
        SharedRef<KeyValueStore> store = stores[i].Lock();
        if (!store) {
            // The next entry slides into place i, so the index stays put.
            stores.erase(stores.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Compared with the requested name: a later instance's suffixed name would not match, and
        // a second store would open on the same file.
        if (store->Scope() == scope && store->Grouped() == grouped &&
            std::strcmp(store->RequestedName(), name) == 0)
            return store;
        ++i;
    }
    SharedRef<KeyValueStore> store = MakeShared<KeyValueStore>(name, scope, gameTitle, grouped);
    if (!store) return store;
    stores.push_back(WeakRef<KeyValueStore>(store));
    // The registry too gets a weak reference, so the callers' references decide how long the store
    // lives.
    KeyValueStoreRegistry::Add(WeakRef<PumpedKeyValueStore>(SharedRef<PumpedKeyValueStore>(store)));
    return store;
}

}  // namespace kel

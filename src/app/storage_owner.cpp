// The key-value stores behind the application's storage owner, and the flush
// the shut-down runs before it lets the stores close.
#include "app/storage_owner.h"

#include <chrono>
#include <thread>

#include "core/memory/shared_block.h"
#include "cache/kvstore/store_pump.h"

namespace kel {

namespace {

// A settings group's face of a key-value store.
class KeyValueSettingsStore final : public SettingsStore {
public:
    explicit KeyValueSettingsStore(SharedRef<KeyValueStore> store) : store_(std::move(store)) {}
    void QueueRead(const char* fullKey, SettingsRowHandler onRow, SettingsErrorHandler onError) override {
        store_->Get(fullKey, std::move(onRow), std::move(onError));
    }
    void QueueWrite(const char* fullKey, ByteArray value, SettingsDoneHandler onDone,
                    SettingsErrorHandler onError) override {
        store_->Put(fullKey, std::move(value), std::move(onDone), std::move(onError));
    }
    void QueueDelete(const char* fullKey, SettingsDoneHandler onDone, SettingsErrorHandler onError) override {
        store_->Delete(fullKey, std::move(onDone), std::move(onError));
    }
    bool Failed() const override { return store_->Failed(); }

private:
    SharedRef<KeyValueStore> store_;
};

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

SharedRef<SettingsStore> KeyValueStorageOwner::OpenStore(const char* name, bool perUser, bool grouped) {
    SharedRef<KeyValueStore> store = OpenKeyValueStore(
        name, perUser ? StoreScope::UserFolder : StoreScope::CacheFolder, gameTitle_.c_str(), grouped);
    if (!store) return SharedRef<SettingsStore>();
    bool known = false;
    for (const WeakRef<KeyValueStore>& weak : opened_)
        if (weak.Lock().Get() == store.Get()) known = true;
    if (!known) opened_.push_back(WeakRef<KeyValueStore>(store));
    return SharedRef<SettingsStore>(MakeShared<KeyValueSettingsStore>(store));
}

StorageOwner::Pump KeyValueStorageOwner::StorePump() const {
    return [] { PumpKeyValueStores(); };
}

bool KeyValueStorageOwner::FlushStores(uint32_t timeoutMs) {
    bool all = true;
    for (const WeakRef<KeyValueStore>& weak : opened_) {
        SharedRef<KeyValueStore> store = weak.Lock();
        if (store && !FlushKeyValueStore(*store, timeoutMs)) all = false;
    }
    return all;
}

bool FlushKeyValueStore(KeyValueStore& store, uint32_t timeoutMs) {
    if (store.Failed() || !store.Active()) return false;
    // The queue is first in, first out: the marker's answer comes after every
    // write queued before it. A grouped store answers a missing table, an
    // ungrouped one a missing key, both with an error.
    auto done = std::make_shared<bool>(false);
    store.Get(
        store.Grouped() ? "--flush--/*" : "--flush--", [done](const char*, ByteArray) { *done = true; },
        [done](const char*, int32_t, const char*) { *done = true; });
    const uint64_t start = NowMs();
    for (;;) {
        PumpKeyValueStores();
        if (*done) return true;
        if (NowMs() >= start + timeoutMs || store.Failed()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace kel

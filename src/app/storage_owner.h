// The application's storage owner: the settings groups, the preload list and
// the graphics settings open their key-value stores through it, in the folder
// named after the game. It also flushes them before the shut-down closes them.
#pragma once

#include <string>
#include <vector>

#include "cache/kvstore/key_value_store.h"
#include "core/memory/weak_ref.h"
#include "platform/settings_group.h"

namespace kel {

// Main thread only (the stores themselves say which thread touches what).
class KeyValueStorageOwner final : public StorageOwner {
public:
    explicit KeyValueStorageOwner(std::string gameTitle) : gameTitle_(std::move(gameTitle)) {}

    SharedRef<SettingsStore> OpenStore(const char* name, bool perUser, bool grouped) override;
    Pump StorePump() const override;
    bool FlushStores(uint32_t timeoutMs) override;

    const char* Name() const { return "client"; }
    const std::string& GameTitle() const { return gameTitle_; }

private:
    std::string gameTitle_;
    // The stores opened through this owner, for the flush.
    std::vector<WeakRef<KeyValueStore>> opened_;
};

// Waits until `store` has run every request queued before the call: a marker
// read queued behind them answers once they are done. Pumps the stores while
// it waits, at most `timeoutMs`; false on a time-out or a store that no longer
// runs requests. Main thread.
bool FlushKeyValueStore(KeyValueStore& store, uint32_t timeoutMs);

}  // namespace kel

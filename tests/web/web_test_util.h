// Helpers of the web suite: ticking a record until its exchange settles, the
// log captured into a file, and an in-memory settings store.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "core/diag/logger.h"
#include "core/captured_log.h"
#include "core/memory/shared_block.h"
#include "platform/settings_group.h"

namespace kel::test {

// Ticks every millisecond until `done` holds, at most ten seconds.
inline bool TickUntil(const std::function<void()>& tick, const std::function<bool()>& done) {
    for (int i = 0; i < 10000; ++i) {
        tick();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A grouped store in memory: reads and writes answer at once.
class MemorySettingsStore final : public SettingsStore {
public:
    void QueueRead(const char* fullKey, SettingsRowHandler onRow, SettingsErrorHandler) override {
        std::string prefix(fullKey);
        prefix.pop_back();  // the "*"
        for (const auto& [key, value] : rows) {
            if (key.rfind(prefix, 0) != 0) continue;
            ByteArray bytes;
            bytes.Resize(value.size(), kResizeNoZero);
            if (!value.empty()) std::memcpy(bytes.Data(), value.data(), value.size());
            onRow(key.substr(prefix.size()).c_str(), std::move(bytes));
        }
        onRow("--end--", ByteArray());
    }
    void QueueWrite(const char* fullKey, ByteArray value, SettingsDoneHandler onDone, SettingsErrorHandler) override {
        rows[fullKey].assign(reinterpret_cast<const char*>(value.Data()), static_cast<size_t>(value.Count()));
        onDone(fullKey);
    }
    void QueueDelete(const char* fullKey, SettingsDoneHandler onDone, SettingsErrorHandler) override {
        rows.erase(fullKey);
        onDone(fullKey);
    }
    std::map<std::string, std::string> rows;
};

class MemoryStorageOwner final : public StorageOwner {
public:
    MemoryStorageOwner() : store(MakeShared<MemorySettingsStore>()) {}
    SharedRef<SettingsStore> OpenStore(const char*, bool, bool) override { return store; }
    Pump StorePump() const override {
        return [] {};
    }
    bool FlushStores(uint32_t) override { return true; }
    SharedRef<MemorySettingsStore> store;
};

}  // namespace kel::test

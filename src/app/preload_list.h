// The sprite preload list: the object sprites the player needed recently, up
// to 1536 keys, most recently used last. Kept in the store "ObjCache" under
// "PreloadList" so the next run can render them while the game loads.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/client_state_listener.h"
#include "core/containers/zero_array.h"
#include "core/memory/shared_ref.h"
#include "platform/settings_group.h"

namespace kel {

class MyrApp;

// Main thread only; the store's answers arrive through the store pump.
class SpritePreloadList final : public ClientStateListener {
public:
    static constexpr uint32_t kCapacity = 1536;
    static constexpr uint8_t kFormat = 3;
    static constexpr uint8_t kVersion = 4;

    SpritePreloadList(MyrApp* app, StorageOwner& owner);
    ~SpritePreloadList() override;
    SpritePreloadList(const SpritePreloadList&) = delete;
    SpritePreloadList& operator=(const SpritePreloadList&) = delete;

    void OnStateChanged(int32_t, int32_t) override {}

    // Queues the saved form for writing; nothing without a store.
    void Save();
    void OnRow(const char* key, const ByteArray& value);
    // The saved form of the current entries: format, version, big-endian
    // count, then each key's 8 bytes little-endian.
    ByteArray Encode() const;
    // A sprite finished rendering: a listed key moves to the end; otherwise
    // the oldest goes when full (returned, so its pin can be dropped) and the
    // key is appended with the changed flag set.
    std::optional<uint64_t> MarkUsed(uint64_t key);

    const std::vector<uint64_t>& Entries() const { return entries_; }
    bool HasStore() const { return static_cast<bool>(store_); }

    MyrApp* app;
    bool ready = false;
    uint64_t cursor = 0;
    int32_t progress = 0;
    uint64_t lastSaveCheckMs = 0;
    bool changed = false;

private:
    struct Link {
        SpritePreloadList* list;
    };
    std::vector<uint64_t> entries_;
    SharedRef<SettingsStore> store_;
    std::shared_ptr<Link> link_;
};

// The program's build time, 0 when the build texts do not parse.
time_t GetBuildTimestamp();
// The same from texts like "Nov 22 2019" and "16:47:55".
time_t BuildTimestampFrom(const char* date, const char* time);

}  // namespace kel

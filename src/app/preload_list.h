// The sprite preload list's store side: the object sprites the player needed
// recently are the keys of the app's object-icon list (up to 1536, most
// recently used last); this keeps them in the store "ObjCache" under
// "PreloadList" so the next run can render them while the game loads.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include "asset/image/object_icon_list.h"
#include "core/containers/zero_array.h"
#include "core/memory/shared_ref.h"
#include "core/text/build_timestamp.h"
#include "platform/client_state_listener.h"
#include "platform/settings_group.h"

namespace kel {

class MyrApp;

// Main thread only; the store's answers arrive through the store pump. A
// sprite in use is recorded by the graphic components in the icon list.
class SpritePreloadList final : public ClientStateListener {
public:
    static constexpr uint32_t kCapacity = ObjectIconList::kCapacity;
    static constexpr uint8_t kFormat = 3;
    static constexpr uint8_t kVersion = 4;

    // `icons` must outlive the list: its destructor saves their keys.
    SpritePreloadList(MyrApp* app, StorageOwner& owner, ObjectIconList& icons);
    ~SpritePreloadList() override;
    SpritePreloadList(const SpritePreloadList&) = delete;
    SpritePreloadList& operator=(const SpritePreloadList&) = delete;

    void OnStateChanged(int32_t, int32_t) override {}

    // Queues the saved form for writing; nothing without a store.
    void Save();
    void OnRow(const char* key, const ByteArray& value);
    // The saved form of the list's keys: format, version, big-endian count,
    // then each key's 8 bytes little-endian, oldest first.
    ByteArray Encode() const;
    ObjectIconList& Icons() { return icons_; }
    const ObjectIconList& Icons() const { return icons_; }
    bool HasStore() const { return static_cast<bool>(store_); }

    MyrApp* app;
    // Every key preloaded (or none to preload). The icon list's own flag:
    // the components' recording reads it (ObjectIconList::Record).
    bool& ready;
    uint64_t cursor = 0;
    int32_t progress = 0;
    uint64_t lastSaveCheckMs = 0;

private:
    struct Link {
        SpritePreloadList* list;
    };
    ObjectIconList& icons_;
    SharedRef<SettingsStore> store_;
    std::shared_ptr<Link> link_;
};

// The build time from texts like "Nov 22 2019" and "16:47:55", as local
// time; the program's own stamp is the foundation's GetBuildTimestamp.
time_t BuildTimestampFrom(const char* date, const char* time);

}  // namespace kel

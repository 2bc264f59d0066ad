// Small client-state listeners whose only work is dropping or resetting
// per-state data when the client changes state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/client_state_listener.h"
#include "app/startup_callbacks.h"
#include "core/containers/hash_table.h"
#include "core/containers/lru_hash_cache.h"
#include "core/memory/shared_ref.h"
#include "world/actors/large_model_entity.h"
#include "world/scene/scene_entity.h"

namespace kel {

class MyrApp;

// Names of sounds announced in the current state, each until its expiry
// tick; any change empties it. Main thread only.
class AudioNameList final : public ClientStateListener {
public:
    struct Entry {
        std::string text;
        uint32_t expiryTick = 0;
    };
    explicit AudioNameList(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;
    // Drops every entry whose expiry tick is before `tick`, keeping the
    // others in order.
    void DropExpired(uint32_t tick);

    std::list<Entry> names;

private:
    [[maybe_unused]] MyrApp& app_;
};

// Interface events held for the current state; kept across a lost link
// (state 35) so they replay once it is back. Main thread only.
class InterfaceEventStore final : public ClientStateListener {
public:
    struct Handlers {
        std::function<void()> first, second, third;
    };
    explicit InterfaceEventStore(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::vector<int32_t> pendingEvents;
    HashTable<int32_t, int32_t> eventCounts;
    std::list<Handlers> handlers;

private:
    [[maybe_unused]] MyrApp& app_;
};

// Packet bookkeeping of the current connection. Main thread only.
class PacketStateHolder final : public ClientStateListener {
public:
    explicit PacketStateHolder(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::vector<uint8_t> buffer;
    uint32_t sentCount = 0;
    uint32_t receivedCount = 0;

private:
    [[maybe_unused]] MyrApp& app_;
};

// A value and two shared objects that belong to one state. Main thread only.
class SharedPairHolder final : public ClientStateListener {
public:
    explicit SharedPairHolder(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    int64_t value = 0;
    SharedRef<void> first;
    SharedRef<void> second;
    std::vector<uint8_t> bytes;

private:
    [[maybe_unused]] MyrApp& app_;
};

// An id cache that outlives state changes: at most kCapacity shared objects,
// the least recently used pushed out first. Main thread only.
class LargeTableHolder final : public ClientStateListener {
public:
    static constexpr size_t kCapacity = 1024;
    explicit LargeTableHolder(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t, int32_t) override {}

    LruHashCache<int32_t, SharedRef<void>, kCapacity> ids;

private:
    [[maybe_unused]] MyrApp& app_;
};

// The game kind the process runs: 1 for the first game row, 2 for the
// fourth, 0 otherwise. Set by the start-up; main thread only.
int32_t CurrentGameKind();
void SetGameKindFromRow(int32_t gameRow);

// The game-kind holder: records of one, three and four texts; leaving the
// login screen (state 10) drops the three- and four-text records. Main thread
// only.
class TextRecordLists final : public ClientStateListener {
public:
    explicit TextRecordLists(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::vector<std::array<std::string, 1>> ones;
    std::vector<std::array<std::string, 3>> threes;
    std::vector<std::array<std::string, 4>> fours;

private:
    [[maybe_unused]] MyrApp& app_;
};

// The server's eight tile paths, which the actor list keeps: every change
// empties them, and the entities that showed them go at once. Main thread
// only.
class TransientEntitySlots final : public ClientStateListener {
public:
    using Slots = std::array<std::unique_ptr<TilePath>, 8>;
    TransientEntitySlots(MyrApp& app, Slots& paths, TilePathDisplays& shown)
        : slots(paths), shown_(shown), app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    Slots& slots;

private:
    TilePathDisplays& shown_;
    [[maybe_unused]] MyrApp& app_;
};

// A list of entity entries; every change resets each entry's model and
// drops the entries. Main thread only.
class PooledEntryList : public ClientStateListener {
public:
    explicit PooledEntryList(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::list<std::unique_ptr<SceneEntity>> entries;

private:
    [[maybe_unused]] MyrApp& app_;
};

// The live entities, reset the same way. A world reload sets `keepNodes`
// so that the reset keeps the freed nodes for the entities that come
// straight back.
class EntityList final : public PooledEntryList {
public:
    explicit EntityList(MyrApp& app) : PooledEntryList(app) {}

    bool keepNodes = false;
};

// Lists of records keyed by id, and a table of records by key; entering
// the login screen (state 10) empties both. Main thread only.
class KeyedListMap final : public ClientStateListener {
public:
    // Five texts or byte strings.
    using Record = std::array<std::string, 5>;
    explicit KeyedListMap(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::function<void()> callable;
    std::map<int32_t, std::list<Record>> lists;
    HashTable<int32_t, Record> table;

private:
    [[maybe_unused]] MyrApp& app_;
};

// Eight values that the account screens start from: entering state 23 sets
// them to 0, 0, 10, -3, -2, -2, -2, -2, entering the login screen sets the
// third to 0. Main thread only.
class StateValueDefaults final : public ClientStateListener {
public:
    explicit StateValueDefaults(MyrApp& app) : app_(app) { values.fill(-2); }
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::vector<int32_t> list;
    std::array<int32_t, 8> values;

private:
    [[maybe_unused]] MyrApp& app_;
};

// The world draw object's place among the listeners. The world frame (the
// scene wiring's driver) holds the loading text and the loading screen and
// hears each change after every listener, as the world goldens were made.
class WorldDrawObject final : public ClientStateListener {
public:
    explicit WorldDrawObject(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

private:
    [[maybe_unused]] MyrApp& app_;
};

}  // namespace kel

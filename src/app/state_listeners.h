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
#include "core/containers/ordered_map.h"
#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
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

// Where an entry of a region cache stands. Several entries may share one key.
struct RegionEntryKey {
    int32_t a = 0;
    int32_t b = 0;
    int32_t x = 0;
    int32_t z = 0;
    uint8_t level = 0;
    bool operator==(const RegionEntryKey&) const = default;
};

// Map order: a (signed), level, b (signed), then x and z as unsigned words.
struct RegionEntryKeyLess {
    bool operator()(const RegionEntryKey& l, const RegionEntryKey& r) const {
        if (l.a != r.a) return l.a < r.a;
        if (l.level != r.level) return l.level < r.level;
        if (l.b != r.b) return l.b < r.b;
        if (l.x != r.x) return static_cast<uint32_t>(l.x) < static_cast<uint32_t>(r.x);
        return static_cast<uint32_t>(l.z) < static_cast<uint32_t>(r.z);
    }
};

// The record of the thing an entry stands for; owned by that thing, and
// emptied when the entry goes.
struct RegionPositionRecord {
    int32_t id = -1;
    uint32_t idWord = 0;
    uint32_t counter = 0;
    uint8_t flag = 0;
    int32_t secondId = -1;
    SharedRef<void> handle;
    uint64_t value = 0;
    int32_t thirdId = -1;

    void Reset() { *this = RegionPositionRecord{}; }
};

// The square the camera shows: origin and size in map units.
struct RegionMapArea {
    int32_t x0 = 0;
    int32_t z0 = 0;
    int32_t size = 0;
};

// Per-region entries keyed by map position, dropped when they fall outside
// the area around the player. The plain cache is held without being
// registered; the one with a list is registered. Main thread only.
class RegionCache : public ClientStateListener {
public:
    struct Entry {
        SharedRef<void> data;
        RegionPositionRecord* position = nullptr;  // not owned
    };
    using EntryMap = OrderedMap<RegionEntryKey, Entry, RegionEntryKeyLess>;
    // Keys collected in one pass; 64 fit before the list goes to the heap.
    using KeyList = InlineVector<RegionEntryKey, 64>;

    // Mode words that suspend the eviction; the second also widens the area.
    static constexpr int32_t kModeKeep = 6;
    static constexpr int32_t kModeWiden = 7;

    explicit RegionCache(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;
    // Empties every entry's position record, then frees them all.
    virtual void Reset(int32_t oldState, int32_t newState);
    // Refreshes the area from the camera, then drops every entry outside it
    // (the border itself is inside), unless the mode word suspends that.
    virtual void EvictOutOfArea();

    // Takes the camera's current square: it replaces the area, or in mode 7
    // widens a non-empty one to cover both.
    void UpdateEntryArea(const RegionMapArea& view);
    // Erases every entry whose key equals one of `keys`, in order, and frees
    // the list's storage.
    void EraseEntryKeys(KeyList&& keys);

    EntryMap entries;
    uint64_t loadedMask = 0;
    uint64_t pendingMask = 0;
    int32_t mode = 3;
    int32_t minX = 0, maxX = 0, minZ = 0, maxZ = 0;  // inclusive
    // The camera's current square; empty keeps the area as it is.
    std::function<RegionMapArea()> cameraArea;

private:
    [[maybe_unused]] MyrApp& app_;
};

class RegionCacheWithList final : public RegionCache {
public:
    explicit RegionCacheWithList(MyrApp& app) : RegionCache(app) { handles.reserve(256); }
    // The list goes first, as the destructor releases it first.
    ~RegionCacheWithList() override { handles.clear(); }

    std::vector<SharedRef<void>> handles;
};

// Eight entity objects that live for one state: every change lets each
// release its model resources and destroys it. Main thread only.
class TransientEntitySlots final : public ClientStateListener {
public:
    using Slots = std::array<std::unique_ptr<SceneEntity>, 8>;
    explicit TransientEntitySlots(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;
    // Releases and destroys every entity of `slots`, leaving them empty.
    static void DestroyAll(Slots& slots);

    Slots slots;

private:
    [[maybe_unused]] MyrApp& app_;
};

// Two groups of eight entity objects and eight entries beside them; every
// change empties both groups and sets the entries back to their start.
// Main thread only.
class TransientEntitySlotPairs final : public ClientStateListener {
public:
    struct Entry {
        int32_t first = -1;
        int32_t values[5] = {};
        int32_t seventh = -1;
    };
    explicit TransientEntitySlotPairs(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    TransientEntitySlots::Slots firstGroup;
    TransientEntitySlots::Slots secondGroup;
    std::array<Entry, 8> entries;

private:
    [[maybe_unused]] MyrApp& app_;
};

// One owned object, one shared handle and a list of owned objects, made
// with a flag set and a -1 marker. Main thread only.
class OwnedObjectList final : public ClientStateListener {
public:
    explicit OwnedObjectList(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t, int32_t) override {}

    bool flag = true;
    std::unique_ptr<SceneEntity> owned;
    SharedRef<void> handle;
    std::vector<std::unique_ptr<SceneEntity>> objects;
    int32_t marker = -1;

private:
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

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
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/client_state_listener.h"

namespace kel {

class MyrApp;

// Eight values the scripts read; their meaning is theirs. Main thread only.
class StateValueDefaults final : public ClientStateListener {
public:
    explicit StateValueDefaults(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::array<int32_t, 8> values{-2, -2, -2, -2, -2, -2, -2, -2};

private:
    [[maybe_unused]] MyrApp& app_;
};

// Names of sounds announced in the current state; any change empties it.
// Main thread only.
class AudioNameList final : public ClientStateListener {
public:
    explicit AudioNameList(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    std::list<std::string> names;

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
    std::unordered_map<int32_t, int32_t> eventCounts;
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
    std::shared_ptr<void> first;
    std::shared_ptr<void> second;
    std::vector<uint8_t> bytes;

private:
    [[maybe_unused]] MyrApp& app_;
};

// An id cache that outlives state changes. Main thread only.
class LargeTableHolder final : public ClientStateListener {
public:
    static constexpr size_t kCapacity = 1024;
    explicit LargeTableHolder(MyrApp& app) : app_(app) { ids.reserve(kCapacity); }
    void OnStateChanged(int32_t, int32_t) override {}

    std::unordered_map<int32_t, std::shared_ptr<void>> ids;

private:
    [[maybe_unused]] MyrApp& app_;
};

// Records of one, three and four texts; leaving the login screen (state 10)
// drops the three- and four-text records. Main thread only.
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

// Per-region entries keyed by map position. The plain cache is held without
// being registered; the one with a list is registered. Main thread only.
class RegionCache : public ClientStateListener {
public:
    struct Entry {
        int32_t id = -1;
        uint32_t hits = 0;
        uint32_t misses = 0;
        std::shared_ptr<void> data;
    };
    using Position = std::pair<int32_t, int32_t>;  // x, y

    explicit RegionCache(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override;
    // Marks every entry empty, then frees them all.
    virtual void Reset(int32_t oldState, int32_t newState);

    std::map<Position, Entry> entries;
    uint64_t loadedMask = 0;
    uint64_t pendingMask = 0;

private:
    [[maybe_unused]] MyrApp& app_;
};

class RegionCacheWithList final : public RegionCache {
public:
    explicit RegionCacheWithList(MyrApp& app) : RegionCache(app) {}
    // The list goes first, as the destructor releases it first.
    ~RegionCacheWithList() override { handles.clear(); }

    std::vector<std::shared_ptr<void>> handles;
};

// The listeners whose reaction belongs to subsystems not built yet (entities,
// the GL world object, the input reporter, keyed lists): they register and
// hear every change, and keep only the last one seen. Main thread only.
class PendingStateListener : public ClientStateListener {
public:
    explicit PendingStateListener(MyrApp& app) : app_(app) {}
    void OnStateChanged(int32_t oldState, int32_t newState) override {
        lastChange = {oldState, newState};
        ++changes;
    }

    std::pair<int32_t, int32_t> lastChange{0, 0};
    uint32_t changes = 0;

private:
    [[maybe_unused]] MyrApp& app_;
};

#define KEL_PENDING_STATE_LISTENER(Name)                          \
    class Name final : public PendingStateListener {              \
    public:                                                       \
        explicit Name(MyrApp& app) : PendingStateListener(app) {} \
    }
KEL_PENDING_STATE_LISTENER(TransientEntitySlots);
KEL_PENDING_STATE_LISTENER(TransientEntitySlotPairs);
KEL_PENDING_STATE_LISTENER(OwnedObjectList);
KEL_PENDING_STATE_LISTENER(PooledEntryList);
KEL_PENDING_STATE_LISTENER(WorldDrawObject);
KEL_PENDING_STATE_LISTENER(InputEventReporter);
KEL_PENDING_STATE_LISTENER(KeyedListMap);
KEL_PENDING_STATE_LISTENER(EntityList);
#undef KEL_PENDING_STATE_LISTENER

}  // namespace kel

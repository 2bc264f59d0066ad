// The change log of component properties: one record per (kind, id) that a
// script or a server message changed, each with its sequence number and the
// time it falls due, and the time-ordered set of records still pending. The
// interface reads it to bring tracked components up to date; scripts mark
// their writes of client variables here (kind 1 an int, kind 2 a string).
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "core/containers/any_value.h"

namespace kel {

struct ComponentChange {
    int32_t kind = 0;
    int32_t id = 0;
    int32_t sequence = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    int64_t timeMs = 0;
    std::array<AnyValue, 3> values;
};

class ComponentChangeLog {
public:
    using Clock = int64_t (*)();
    using Key = std::pair<int32_t, int32_t>;
    static constexpr int64_t kPendingDelayMs = 500;

    ComponentChangeLog();

    // The record of (kind, id), made with the next sequence number when absent.
    ComponentChange& GetOrAdd(int32_t kind, int32_t id);
    // Stamps the record due now + 500 ms and keeps it in the pending set.
    void MarkPending(ComponentChange& change);

    const ComponentChange* Find(int32_t kind, int32_t id) const;
    bool IsPending(int32_t kind, int32_t id) const;
    size_t PendingCount() const { return pending_.size(); }
    void SetClock(Clock clock) { clock_ = clock; }
    void Clear();

private:
    static int64_t SteadyMs();

    std::map<Key, ComponentChange> records_;
    // (due time, key): the records in the order they fall due.
    std::set<std::pair<int64_t, Key>> pending_;
    int32_t nextSequence_ = 0;
    Clock clock_;
};

}  // namespace kel

// The change log of component properties and client variables: one record per
// (kind, id) that a script or a server message changed, each with up to three
// values. Records touched by the server wait in the immediate queue for the
// next replay; records a script changed are held in the pending queue for
// 500 ms so a server message already on its way does not undo the change at
// once. Both queues run in record creation order. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "core/containers/any_value.h"
#include "platform/client_state_listener.h"

namespace kel {

struct ComponentChangeRecord {
    int32_t kind = 0;  // 1, 2 client variables; the others component properties
    int32_t id = 0;    // variable id or packed component id
    uint32_t sequence = 0;
    uint8_t inPending = 0;
    uint8_t inImmediate = 0;
    int64_t dueTimeMs = 0;  // held until then; 0 when not held
    uint8_t hasValues = 0;
    std::array<AnyValue, 3> values;
};

// What the replay needs of the interface and the game link.
class ComponentChangeApplier {
public:
    virtual ~ComponentChangeApplier() = default;
    // Applies the values of a record that has them; false keeps the record
    // queued for a later tick (a variable whose definition still loads).
    virtual bool ApplyRecord(ComponentChangeRecord& record) = 0;
    // Tells the server how many interface updates came; false without a link.
    virtual bool SendUpdateConfirm(uint32_t counter) = 0;
};

class ComponentChangeLog : public ClientStateListener {
public:
    using Clock = int64_t (*)();
    using Key = std::pair<int32_t, int32_t>;
    static constexpr int64_t kPendingDelayMs = 500;

    ComponentChangeLog();

    // The record of (kind, id), made with the next sequence number when
    // absent; `created` tells which.
    ComponentChangeRecord& GetOrAdd(int32_t kind, int32_t id, bool* created = nullptr);
    // Holds the record until now + 500 ms in the pending queue.
    void MarkPending(ComponentChangeRecord& record);
    // Marks the record changed; one not held moves to the immediate queue.
    void Touch(ComponentChangeRecord& record);

    // A property change of kind 4, 8 or 10: from a script only held, from the
    // server touched with its values (kind 4 stores b, a, c).
    void RecordChange4(bool fromServer, int32_t id, int32_t a, int32_t b, int32_t c);
    void RecordChange8(bool fromServer, int32_t id, int32_t a, int32_t b, int32_t c);
    void RecordChange10(bool fromServer, int32_t id, int32_t a, int32_t b, int32_t c);
    // The server sets bits low..high of variable `baseId` to `value`.
    // `storedValue` is the variable's value in the client's store, taken
    // when the record is new. A value that does not fit leaves the bits.
    void ApplyServerValues(int32_t baseId, int32_t low, int32_t high, int32_t value, int32_t storedValue);

    // Once a tick: applies the immediate records and the held ones whose
    // time has come, drops them from the log, then confirms the update count
    // to the server when asked.
    void Tick(ComponentChangeApplier& applier);

    // Any change of state except to or from 35 (link lost) empties the log.
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    ComponentChangeRecord* Find(int32_t kind, int32_t id);
    const ComponentChangeRecord* Find(int32_t kind, int32_t id) const;
    bool IsPending(int32_t kind, int32_t id) const;
    size_t PendingCount() const { return pending_.size(); }
    size_t ImmediateCount() const { return immediate_.size(); }
    size_t RecordCount() const { return records_.size(); }
    // The keys of each queue, oldest record first.
    std::vector<Key> ImmediateKeys() const;
    std::vector<Key> PendingKeys() const;
    void SetClock(Clock clock) { clock_ = clock; }
    void Clear();

    // Raised by every server packet that changes interface state.
    uint32_t updateCounter = 0;
    uint8_t confirmFlag = 0;

private:
    using QueueEntry = std::pair<uint32_t, Key>;  // (sequence, key)
    static int64_t SteadyMs();
    void RecordChange(int32_t kind, bool fromServer, int32_t id, int32_t first, int32_t second, int32_t third);
    void Unqueue(ComponentChangeRecord& record);

    std::map<Key, ComponentChangeRecord> records_;
    std::set<QueueEntry> immediate_;
    std::set<QueueEntry> pending_;
    uint32_t nextSequence_ = 0;
    Clock clock_;
};

}  // namespace kel

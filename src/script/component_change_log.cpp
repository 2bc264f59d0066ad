// The change log's records, its two queues and the server's bit-range writes.
#include "script/component_change_log.h"

#include <chrono>

#include "core/containers/value_type_descriptor.h"
#include "defs/types/var_store.h"

namespace kel {

// Collects changes by kind and id until Tick hands them to an applier. A server change normally
// queues for the next Tick, while a local change puts its record on hold for kPendingDelayMs, and
// server values arriving meanwhile wait in that record. Finished records are dropped, refused ones
// stay queued. The inPending and inImmediate flags must always match the two sets, so queue moves
// go through Unqueue first.
ComponentChangeLog::ComponentChangeLog() : clock_(&SteadyMs) {}

int64_t ComponentChangeLog::SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The sequence is given once, at creation. Both queues sort by it, so a record changed again keeps
// its first place.
ComponentChangeRecord& ComponentChangeLog::GetOrAdd(int32_t kind, int32_t id, bool* created) {
    auto [it, inserted] = records_.try_emplace(Key{kind, id});
    if (inserted) {
        it->second.kind = kind;
        it->second.id = id;
        it->second.sequence = nextSequence_++;
    }
    if (created) *created = inserted;
    return it->second;
}

void ComponentChangeLog::Unqueue(ComponentChangeRecord& record) {
    // The sets find an entry by sequence and key together, so neither may change while the record
    // is queued.
    const QueueEntry entry{record.sequence, Key{record.kind, record.id}};
    if (record.inPending) pending_.erase(entry);
    if (record.inImmediate) immediate_.erase(entry);
    record.inPending = 0;
    record.inImmediate = 0;
}

void ComponentChangeLog::MarkPending(ComponentChangeRecord& record) {
    // Each local change restarts the hold: changes at 1000 and 1200 ms make the record due at 1200
    // plus the delay. A record waiting in the immediate queue moves over with its values.
    record.dueTimeMs = clock_() + kPendingDelayMs;
    Unqueue(record);
    pending_.insert({record.sequence, Key{record.kind, record.id}});
    record.inPending = 1;
}

void ComponentChangeLog::Touch(ComponentChangeRecord& record) {
    record.hasValues = 1;
    // A held record keeps its hold; the caller may still overwrite its values.
    if (record.dueTimeMs != 0) return;
    Unqueue(record);
    immediate_.insert({record.sequence, Key{record.kind, record.id}});
    record.inImmediate = 1;
}

void ComponentChangeLog::RecordChange(int32_t kind, bool fromServer, int32_t id, int32_t first, int32_t second,
                                      int32_t third) {
    ComponentChangeRecord& record = GetOrAdd(kind, id);
    // A local change stores none of its three values; it only holds back what the server says
    // about the same key.
    if (!fromServer) {
        MarkPending(record);
        return;
    }
    Touch(record);
    record.values[0].AssignInt(first);
    record.values[1].AssignInt(second);
    record.values[2].AssignInt(third);
}

void ComponentChangeLog::RecordChange4(bool fromServer, int32_t id, int32_t a, int32_t b, int32_t c) {
    // Kind 4 keeps its first two values swapped: a, b, c of 1, 2, 3 are stored as 2, 1, 3.
    RecordChange(4, fromServer, id, b, a, c);
}

void ComponentChangeLog::RecordChange8(bool fromServer, int32_t id, int32_t a, int32_t b, int32_t c) {
    RecordChange(8, fromServer, id, a, b, c);
}

void ComponentChangeLog::RecordChange10(bool fromServer, int32_t id, int32_t a, int32_t b, int32_t c) {
    RecordChange(10, fromServer, id, a, b, c);
}

void ComponentChangeLog::ApplyServerValues(int32_t baseId, int32_t low, int32_t high, int32_t value,
                                           int32_t storedValue) {
    bool created = false;
    ComponentChangeRecord& record = GetOrAdd(1, baseId, &created);
    Touch(record);
    // The stored value only seeds a record that is new or holds no int yet. Later writes build on
    // the record's own value, so two writes to different bit ranges before a Tick both survive.
    if (created || record.values[0].TypeNumber() != AnyValueTypeIdInt()) record.values[0].AssignInt(storedValue);
    // An int the replay hands to the variable store, as the plain sets do.
    record.values[0].SetDescriptor(&ValueTypeDescriptor::Integer());
    record.hasValues = 1;
    bool accepted = false;
    record.values[0].AssignInt(WriteBitRange(record.values[0].AsInt(), low, high, value, accepted));
}

void ComponentChangeLog::OnStateChanged(int32_t oldState, int32_t newState) {
    // Losing the link and coming back from it both keep the log; any other state change empties
    // it.
    if (oldState == client_state::kLinkLost || newState == client_state::kLinkLost) return;
    Clear();
    updateCounter = 0;
    confirmFlag = 0;
}

void ComponentChangeLog::Tick(ComponentChangeApplier& applier) {
    // Walks a snapshot of the queue: applying may record further changes.
    auto apply = [this, &applier](std::set<QueueEntry>& queue, bool held, int64_t now, std::vector<Key>& done) {
        const std::vector<QueueEntry> entries(queue.begin(), queue.end());
        for (const QueueEntry& entry : entries) {
            ComponentChangeRecord* record = Find(entry.second.first, entry.second.second);
            // Applying an earlier entry may have removed this record since the snapshot was taken.
            if (record == nullptr) continue;
            if (held && record->dueTimeMs > now) continue;
            // A held record the server never answered has no values and finishes without a call.
            // When the applier refuses, the entry stays queued for the next Tick.
            if (record->hasValues && !applier.ApplyRecord(*record)) continue;
            queue.erase(entry);
            record->inPending = 0;
            record->inImmediate = 0;
            done.push_back(entry.second);
        }
    };
    std::vector<Key> immediateDone, pendingDone;
    apply(immediate_, false, 0, immediateDone);
    apply(pending_, true, clock_(), pendingDone);
    // Dropping the record also ends its hold, so the next change to this key starts a new record
    // with a later sequence.
    for (const Key& key : pendingDone) records_.erase(key);
    for (const Key& key : immediateDone) records_.erase(key);
    // The flag falls only once the confirmation was sent; otherwise the next Tick tries again.
    if (confirmFlag != 0 && applier.SendUpdateConfirm(updateCounter)) confirmFlag = 0;
}

ComponentChangeRecord* ComponentChangeLog::Find(int32_t kind, int32_t id) {
    auto it = records_.find(Key{kind, id});
    return it == records_.end() ? nullptr : &it->second;
}

const ComponentChangeRecord* ComponentChangeLog::Find(int32_t kind, int32_t id) const {
    auto it = records_.find(Key{kind, id});
    return it == records_.end() ? nullptr : &it->second;
}

bool ComponentChangeLog::IsPending(int32_t kind, int32_t id) const {
    const ComponentChangeRecord* record = Find(kind, id);
    return record && record->inPending;
}

std::vector<ComponentChangeLog::Key> ComponentChangeLog::ImmediateKeys() const {
    std::vector<Key> keys;
    for (const QueueEntry& entry : immediate_) keys.push_back(entry.second);
    return keys;
}

std::vector<ComponentChangeLog::Key> ComponentChangeLog::PendingKeys() const {
    std::vector<Key> keys;
    for (const QueueEntry& entry : pending_) keys.push_back(entry.second);
    return keys;
}

// The sequence counter is left running, so records made afterwards still get fresh numbers.
void ComponentChangeLog::Clear() {
    immediate_.clear();
    pending_.clear();
    records_.clear();
}

}  // namespace kel

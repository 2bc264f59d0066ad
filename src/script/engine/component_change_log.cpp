// The change log's records and pending set.
#include "script/engine/component_change_log.h"

#include <chrono>

namespace kel {

ComponentChangeLog::ComponentChangeLog() : clock_(&SteadyMs) {}

int64_t ComponentChangeLog::SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ComponentChange& ComponentChangeLog::GetOrAdd(int32_t kind, int32_t id) {
    auto [it, inserted] = records_.try_emplace(Key{kind, id});
    if (inserted) {
        it->second.kind = kind;
        it->second.id = id;
        it->second.sequence = nextSequence_++;
    }
    return it->second;
}

void ComponentChangeLog::MarkPending(ComponentChange& change) {
    const Key key{change.kind, change.id};
    // A record is pending once: an earlier stamp gives way to the new one.
    pending_.erase({change.timeMs, key});
    change.timeMs = clock_() + kPendingDelayMs;
    pending_.insert({change.timeMs, key});
}

const ComponentChange* ComponentChangeLog::Find(int32_t kind, int32_t id) const {
    auto it = records_.find(Key{kind, id});
    return it == records_.end() ? nullptr : &it->second;
}

bool ComponentChangeLog::IsPending(int32_t kind, int32_t id) const {
    const ComponentChange* change = Find(kind, id);
    return change && pending_.count({change->timeMs, Key{kind, id}}) != 0;
}

void ComponentChangeLog::Clear() {
    records_.clear();
    pending_.clear();
}

}  // namespace kel

// The client variables the scripts and definitions read and set, with the
// changes waiting to reach the client tick. Embedded in the application: its
// tables take their nodes from arenas inside it, so steady play allocates
// nothing for them.
#pragma once

#include <array>
#include <cstdint>

#include "core/containers/hash_table.h"
#include "core/containers/pooled_hash_map.h"

namespace kel {

class DefinitionRegistry;

// One variable's value: its kind as the definitions give it, and the value.
struct ClientVariableValue {
    int32_t type = 0;
    int64_t value = 0;
};

// A variable that changed: when the change is due, and whether the pending
// value becomes the current one then.
struct ClientVariableChange {
    int64_t dueMs = 0;
    bool copy = false;
};

// The ids of the last 64 changed variables, which scripts read; the write
// index counts every id pushed. Main thread only.
struct ChangedVariableRing {
    static constexpr uint32_t kSize = 64;
    void Push(int32_t id) { ids[writeIndex++ % kSize] = id; }

    std::array<int32_t, kSize> ids{};
    uint32_t writeIndex = 0;
};

// What the changed variables switch for the client tick.
struct ClientVariableFlags {
    bool menu = false;  // client code 5: the right-click menu is wanted
    bool draw = true;   // client code 6: cleared by a non-zero value
};

// Main thread only.
class ClientVariableStore {
public:
    // Bucket counts: the largest table primes not above 2049 and 129.
    static constexpr uint32_t kValueBuckets = HashPrimeAtMost(2049);
    static constexpr uint32_t kChangeBuckets = HashPrimeAtMost(129);
    static constexpr size_t kValueNodes = 2048;
    static constexpr size_t kChangeNodes = 128;

    using ValueTable = GrowableHashMap<int32_t, ClientVariableValue, kValueNodes>;
    using ChangeSet = GrowableHashMap<int32_t, ClientVariableChange, kChangeNodes>;
    using Clock = int64_t (*)();

    ClientVariableStore();
    ClientVariableStore(const ClientVariableStore&) = delete;
    ClientVariableStore& operator=(const ClientVariableStore&) = delete;

    // Forgets every value and change; the nodes go back to their arenas.
    void Clear();
    // The id of the next variable whose pending value is due, now made
    // current; -1 when there is none. Due changes that copy nothing are
    // dropped on the way; changes of variables without a definition, and
    // those not due yet, stay.
    int32_t NextChange();

    // The registry whose player variables the changes are checked against;
    // none (the start) lets no change through.
    void SetRegistry(const DefinitionRegistry* registry) { registry_ = registry; }
    // The milliseconds the due times are measured in.
    void SetClock(Clock clock) { clock_ = clock; }
    int64_t NowMs() const { return clock_(); }
    // The current value of variable `id`; 0 for one never set.
    int64_t CurrentValue(int32_t id) const;
    // Takes every due change for the tick: each id goes into `ring`, and the
    // ids whose definition has client code 5 or 6 set the menu or the draw
    // flag from their value. Answers how many ids came.
    int32_t DeliverChanges(ClientVariableFlags& flags, ChangedVariableRing& ring);

    bool flag = true;
    // Added to the current time for timed values.
    int64_t delayMs = 500;
    ValueTable current{kValueBuckets};
    ValueTable pending{kValueBuckets};
    ChangeSet changes{kChangeBuckets};
    int32_t cursor = -1;  // -1 while idle

private:
    static int64_t SteadyMs();

    const DefinitionRegistry* registry_ = nullptr;
    Clock clock_ = &SteadyMs;
};

}  // namespace kel

// The client's player-variable store: the values scripts, server packets and
// definitions read and write (domain 0), and the change set through which
// each write reaches the client tick once due. Embedded in the application:
// its tables take their nodes first from arenas inside it, so steady play
// allocates nothing for them. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/containers/hash_table.h"
#include "core/containers/pooled_hash_map.h"
#include "defs/types/var_store.h"

namespace kel {

class DefinitionRegistry;

// What the changed variables switch for the client tick.
struct ClientVariableFlags {
    bool menu = false;  // client code 5: the right-click menu is wanted
    bool draw = true;   // client code 6: cleared by a non-zero value
};

// When a variable's change reaches the client tick. A marked (pending)
// change is announced to the tick when due; an unmarked one, a script's own
// write, only holds back the server's echo for the delay and is then dropped.
struct VarChangeRecord {
    int32_t id = 0;
    int64_t dueMs = 0;
    bool pending = false;
};

class ClientVariableStore final : public VarStore {
public:
    // Bucket counts: the largest table primes not above 2049 and 129.
    static constexpr uint32_t kValueBuckets = HashPrimeAtMost(2049);
    static constexpr uint32_t kChangeBuckets = HashPrimeAtMost(129);
    static constexpr size_t kValueNodes = 2048;
    static constexpr size_t kChangeNodes = 128;
    static constexpr int32_t kDelayMs = 500;

    using ValueTable = GrowableHashMap<int32_t, AnyValue, kValueNodes>;
    using ChangeSet = GrowableHashMap<int32_t, VarChangeRecord, kChangeNodes>;
    using Clock = int64_t (*)();

    ClientVariableStore();

    // The current value, else the fallback store's, else the variable's default.
    const AnyValue& Find(const VarDefinition& variable) const override;
    // A script's write: stored at once, and its change falls due `delay` after now.
    void Set(const VarDefinition& variable, const AnyValue& value) override;
    bool Holds(int32_t id) const override { return current.Find(id) != nullptr; }
    // Forgets every value and change; the nodes go back to their arenas.
    void Clear() override;

    // The server's writes: stored, and the change marked for the client tick.
    void SetFromServer(const VarDefinition& variable, const AnyValue& value);
    void SetBitsFromServer(const VarpBitDefinition& bits, int32_t value);

    // The id of the next variable whose marked change is due, its pending
    // value (when one waits) now current; -1 when there is none. Due
    // unmarked changes are dropped on the way; changes of variables without
    // a definition, and those not due yet, stay.
    int32_t NextChange();
    // Takes every due change for the tick: each id goes to `changed`, in
    // the order they fall due, and the ids whose definition has client code
    // 5 or 6 set the menu or the draw flag from their value. Answers how
    // many ids came.
    int32_t DeliverChanges(ClientVariableFlags& flags, const std::function<void(int32_t)>& changed);

    // The registry whose player variables the changes are checked against;
    // none (the start) lets no change through.
    void SetRegistry(const DefinitionRegistry* registry) { registry_ = registry; }
    // The values read for variables this store holds none of; they stay
    // when this store is cleared. None reads the defaults.
    void SetFallback(const VarStore* fallback) { fallback_ = fallback; }
    // The milliseconds the due times are measured in.
    void SetClock(Clock clock) { clock_ = clock; }
    int64_t NowMs() const { return clock_(); }
    // The current int or long of variable `id` (the fallback's when this
    // store holds none); 0 for one never set or of another kind.
    int64_t CurrentValue(int32_t id) const;

    bool flag = true;
    // Added to the current time for timed values.
    int32_t delay = kDelayMs;
    ValueTable current{kValueBuckets};
    // Values waiting for their change to fall due before they become current.
    ValueTable pending{kValueBuckets};
    ChangeSet changes{kChangeBuckets};
    // The walk over the change set, -1 while none is under way.
    int32_t scanPosition = -1;
    // The time a change the server made stands at until the tick takes it.
    int64_t referenceMs = 0;

private:
    static int64_t SteadyMs();

    const DefinitionRegistry* registry_ = nullptr;
    const VarStore* fallback_ = nullptr;
    Clock clock_ = &SteadyMs;
};

}  // namespace kel

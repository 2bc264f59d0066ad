// Variable stores: the current values of one domain's variables by id, and the
// bit-field rule by which a varpbit reads and writes its range inside its
// variable. A variable never set has no node and reads its domain's default,
// returned by reference, so reading costs no allocation. The player's store
// also keeps, per variable, when its change is due to reach the client tick.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/containers/any_value.h"
#include "core/containers/hash_table.h"
#include "defs/types/var_definitions.h"

namespace kel {

class VarStore {
public:
    VarStore() = default;
    virtual ~VarStore() = default;
    VarStore(const VarStore&) = delete;
    VarStore& operator=(const VarStore&) = delete;

    // The stored value, or the variable's default when it was never set.
    virtual const AnyValue& Find(const VarDefinition& variable) const;
    virtual void Set(const VarDefinition& variable, const AnyValue& value);
    // The varpbit's field of its variable's int, as an unsigned number.
    virtual int32_t GetBits(const VarpBitDefinition& bits) const;
    // Replaces the field by `value` when it fits (0..mask), else keeps the old
    // bits; the variable is written in both cases. `accepted` may be null.
    virtual void SetBits(const VarpBitDefinition& bits, int32_t value, bool* accepted);

    // The int of a variable (0 for a value of another kind).
    int32_t FindInt(const VarDefinition& variable) const;
    void SetInt(const VarDefinition& variable, int32_t value);
    // Whether the store holds a value of its own for the variable.
    bool Holds(int32_t id) const { return values.Find(id) != nullptr; }
    void Clear() { values.ClearAndFree(); }

    HashTable<int32_t, AnyValue> values;
};

// When a player variable's change reaches the client tick; pending while the
// change waits for its turn.
struct VarChangeRecord {
    int32_t id = 0;
    int64_t dueMs = 0;
    bool pending = false;
};

class PlayerVarStore : public VarStore {
public:
    using Clock = int64_t (*)();
    static constexpr int32_t kDelayMs = 500;

    PlayerVarStore();

    // A script's write: stored, and its change falls due `delay` after now.
    void Set(const VarDefinition& variable, const AnyValue& value) override;
    // The server's writes: stored, and the change marked for the client tick.
    void SetFromServer(const VarDefinition& variable, const AnyValue& value);
    void SetBitsFromServer(const VarpBitDefinition& bits, int32_t value);

    void SetClock(Clock clock) { clock_ = clock; }
    int64_t NowMs() const { return clock_(); }
    void ClearAll() {
        Clear();
        changes.ClearAndFree();
        scanPosition = -1;
    }

    int32_t delay = kDelayMs;
    HashTable<int32_t, VarChangeRecord> changes;
    // The walk over the change table, -1 while none is under way.
    int32_t scanPosition = -1;
    // The time a change the server made stands at until the tick takes it.
    int64_t referenceMs = 0;

private:
    static int64_t SteadyMs();
    Clock clock_;
};

// The field of a varpbit inside the int `v`, and `v` with the field replaced
// by `n` (`accepted` false and `v` unchanged when n does not fit).
int32_t ReadBitField(int32_t v, const VarpBitDefinition& bits);
int32_t WriteBitField(int32_t v, const VarpBitDefinition& bits, int32_t n, bool& accepted);

}  // namespace kel
